// Enter in the review before publishing or uploading: it runs the dialog's default action
// from a field or the file list, leaves a focused button to press itself, and does nothing
// while a blocked file keeps the dialog information-only.
import assert from "node:assert/strict";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import { World, card, loaded, recordRequests, until, writeFile } from "./support.js";

const published = "Privat auf GitHub veröffentlicht. Der erste Build startet jetzt automatisch.";

describe("Enter in the review dialog", () => {
  let world;
  let parent;
  before(async () => {
    world = await World.start();
    parent = path.join(world.home, "Projekte");
  });
  afterEach(() => world.checkPages());
  after(() => world?.close());

  // Where Enter is pressed for the default action, and what it then sends.
  const configurations = [
    {
      name: "publishing",
      project: "kiosk",
      button: "Auf GitHub veröffentlichen",
      confirm: "Privat veröffentlichen",
      title: "„kiosk“ auf GitHub veröffentlichen",
      enter: async (dialog) =>
        dialog.getByRole("region", { name: "Geänderte Dateien" }).press("Enter"),
      route: "publish",
      body: (folder) => ({ path: folder }),
      done: published,
    },
    {
      name: "uploading",
      project: "markt",
      button: "Änderungen hochladen",
      confirm: "Jetzt hochladen",
      title: "Änderungen von „markt“ hochladen",
      published: true,
      enter: async (dialog) => {
        const field = dialog.getByRole("textbox", { name: "Was hast du geändert?" });
        await field.fill("Neue Texte");
        await field.press("Enter");
      },
      route: "upload",
      body: (folder) => ({ path: folder, message: "Neue Texte" }),
      done: "Hochgeladen. GitHub prüft und baut die neue Version jetzt.",
    },
  ];

  for (const configuration of configurations) {
    test(`${configuration.name}: Enter sends only when nothing is blocked and no button has the focus`, async () => {
      const folder = (await world.api("create", { parent, name: configuration.project })).path;
      if (configuration.published) await world.api("publish", { path: folder });
      writeFile(path.join(folder, ".env.local"), "SECRET=1\n");

      const page = await world.newPage();
      await loaded(page);
      const requests = recordRequests(page);
      const sent = () => requests.filter((r) => r.path === configuration.route);
      const open = () =>
        card(page, configuration.project)
          .getByRole("button", { name: configuration.button })
          .click();
      const dialog = page.getByRole("dialog", { name: configuration.title });
      const actions = () => page.locator("#dialog-actions button").allTextContents();

      // Blocked: Enter on the file list neither closes the dialog nor sends anything.
      await open();
      const files = dialog.getByRole("region", { name: "Geänderte Dateien" });
      await files.press("Enter");
      await page.waitForTimeout(300);
      assert.equal(await dialog.isVisible(), true);
      assert.deepEqual(await actions(), ["Schließen"]);

      // Excluded, the file no longer blocks; Enter on „Abbrechen“ still cancels.
      await dialog.getByRole("button", { name: ".env.local in .gitignore aufnehmen" }).click();
      await dialog.locator("li.file.blocked").waitFor({ state: "detached" });
      assert.deepEqual(await actions(), ["Abbrechen", configuration.confirm]);
      await page
        .locator("#dialog-actions")
        .getByRole("button", { name: "Abbrechen" })
        .press("Enter");
      await dialog.waitFor({ state: "hidden" });
      await page.waitForTimeout(300);
      assert.deepEqual(sent(), []);

      await open();
      await configuration.enter(dialog);
      await dialog.waitFor({ state: "hidden" });
      await until(() => sent().length === 1, "the request");
      assert.deepEqual(sent()[0].body, configuration.body(folder));
      const toast = page.locator("#toast-text");
      await until(
        async () => (await toast.textContent()).startsWith(configuration.done),
        "the notice",
      );
    });
  }
});
