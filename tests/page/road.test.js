// A new user's whole road in one test, walked once with the mouse and once with the
// keyboard alone: the checklist with missing tools, installing and signing in, creating a
// project, publishing, changing a file, uploading with a description, the build status and
// the release request.
import assert from "node:assert/strict";
import path from "node:path";
import { afterEach, describe, test } from "node:test";
import {
  World,
  card,
  expectToast,
  githubUser,
  headOf,
  loaded,
  recordRequests,
  runOf,
  screenshot,
  tabTo,
  until,
  writeFile,
} from "./support.js";

/// How the user acts: with the mouse, or only with the keyboard (Tab to the control, then
/// Enter; typing into the focused field).
const mouse = {
  press: (page, control) => control.click(),
  type: (page, field, text) => field.fill(text),
};

const keyboard = {
  press: async (page, control) => {
    await tabTo(page, control);
    await page.keyboard.press("Enter");
  },
  type: async (page, field, text) => {
    await tabTo(page, field);
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Delete");
    await page.keyboard.type(text);
  },
};

for (const [how, user] of [
  ["mouse", mouse],
  ["keyboard", keyboard],
]) {
  describe(`a new user's road (${how})`, () => {
    let world;
    afterEach(async () => {
      world?.checkPages();
      await world?.close();
    });

    test("from missing tools to a release request", async () => {
      world = await World.start({ tools: "missing" });
      const page = await world.newPage({ permissions: ["clipboard-read", "clipboard-write"] });
      const requests = recordRequests(page);
      const shot = (name) => screenshot(page, `road-${how}-${name}`);
      const button = (name, scope = page) => scope.getByRole("button", { name, exact: true });

      // 1. The checklist shows what is missing, with its buttons.
      await loaded(page);
      const rows = page.locator("#tools li.tool");
      assert.deepEqual(await rows.evaluateAll((nodes) => nodes.map((n) => n.className)), [
        "tool ok",
        "tool missing",
        "tool missing",
        "tool missing",
        "tool missing",
      ]);
      assert.equal(
        await page
          .locator("#tools")
          .getByRole("button", { name: /installieren/ })
          .count(),
        3,
      );
      assert.equal(
        await page.locator("#setup-summary").textContent(),
        "Einmalig nötig: Bitte die markierten Punkte von oben nach unten erledigen und danach „Erneut prüfen“ klicken.",
      );
      await shot("1-setup-missing");

      // Two quick clicks send one request.
      const installNode = page.getByRole("button", { name: "Node.js installieren" });
      if (user === mouse) await installNode.dblclick();
      else await user.press(page, installNode);
      await expectToast(
        page,
        "Die Download-Seite wurde im Browser geöffnet. Nach der Installation „Erneut prüfen“ klicken.",
        "success",
      );
      assert.deepEqual(
        requests.filter((r) => r.path === "install").map((r) => r.body),
        [{ tool: "node" }],
      );
      await until(
        () => world.calls("xdg-open").some((c) => c[0] === "https://nodejs.org/"),
        "the download page",
      );

      world.installPrograms();
      await user.press(page, button("Erneut prüfen"));
      const login = button("Bei GitHub anmelden");
      await login.waitFor();
      await shot("2-setup-login");
      await user.press(page, login);
      await expectToast(
        page,
        "Die Anmeldung läuft im neuen Fenster. Bitte den Anweisungen folgen. Im Fenster: „Y“ bestätigen, den Code im Browser eingeben und danach „Erneut prüfen“ klicken.",
        "success",
      );
      await until(() => world.calls("x-terminal-emulator").length === 1, "the sign-in console");

      world.signIn();
      await user.press(page, button("Erneut prüfen"));
      await until(
        async () => (await page.locator("#tools li.tool.ok").count()) === 5,
        "all rows ok",
      );
      assert.equal(
        await page.locator("#setup-summary").textContent(),
        "Alles bereit. Du kannst Projekte erstellen und veröffentlichen.",
      );
      assert.equal(await page.locator("#tools button").count(), 0);
      await shot("3-setup-ready");

      // 2. Create a project; VS Code opens it.
      await user.type(page, page.getByRole("textbox", { name: "Projektname" }), "Mein Laden");
      assert.equal(await page.locator("#name").inputValue(), "mein-laden");
      await user.press(page, button("Projekt erstellen und in VS Code öffnen"));
      await expectToast(
        page,
        "Projekt „mein-laden“ wurde erstellt. VS Code wird geöffnet …",
        "success",
      );
      const folder = path.join(world.home, "Projekte", "mein-laden");
      await until(() => world.calls("code").length === 1, "VS Code");
      assert.deepEqual(world.calls("code")[0], [folder]);
      const laden = card(page, "mein-laden");
      await laden.waitFor();
      assert.deepEqual(await laden.locator(".badge").allTextContents(), [
        "Noch nicht veröffentlicht",
        "Vorlage 1.4.0",
      ]);
      await shot("4-project-created");

      // 3. Publish, with the list of files.
      await user.press(page, button("Auf GitHub veröffentlichen", laden));
      const publishDialog = page.getByRole("dialog", {
        name: "„mein-laden“ auf GitHub veröffentlichen",
      });
      await publishDialog.waitFor();
      const listed = await publishDialog.locator(".file-path").allTextContents();
      assert.ok(listed.includes("package.json"), listed.join(", "));
      assert.equal(await publishDialog.locator("li.file.blocked").count(), 0);
      await shot("5-publish-dialog");
      await user.press(page, button("Privat veröffentlichen"));
      await until(
        async () =>
          (await page.locator("#toast-text").textContent()).startsWith(
            "Privat auf GitHub veröffentlicht. Der erste Build startet jetzt automatisch.",
          ),
        "publishing",
      );
      await until(
        async () => (await laden.locator(".badge").allTextContents()).includes("Auf GitHub"),
        "the card",
      );

      // 4. Change a file; the card counts it after a reload.
      writeFile(
        path.join(folder, "public", "index.html"),
        "<!DOCTYPE html><title>Mein Laden</title><h1>Willkommen</h1>\n",
      );
      await page.reload();
      await loaded(page);
      assert.ok(
        (await laden.locator(".badge").allTextContents()).includes("1 Änderung nicht hochgeladen"),
      );
      assert.equal(
        await button("Änderungen hochladen", laden).getAttribute("class"),
        "btn primary",
      );
      await shot("6-project-changed");

      // 5. Upload with a description.
      await user.press(page, button("Änderungen hochladen", laden));
      const uploadDialog = page.getByRole("dialog", {
        name: "Änderungen von „mein-laden“ hochladen",
      });
      await uploadDialog.waitFor();
      assert.deepEqual(await uploadDialog.locator(".file-path").allTextContents(), [
        "public/index.html",
      ]);
      await user.type(
        page,
        page.getByRole("textbox", { name: "Was hast du geändert?" }),
        "Neue Startseite",
      );
      await shot("7-upload-dialog");
      await user.press(page, button("Jetzt hochladen"));
      await expectToast(
        page,
        "Hochgeladen. GitHub prüft und baut die neue Version jetzt.",
        "success",
      );
      const upload = requests.filter((r) => r.path === "upload").at(-1);
      assert.deepEqual(upload.body, { path: folder, message: "Neue Startseite" });
      await until(
        async () => (await laden.locator(".badge").allTextContents()).includes("Alles hochgeladen"),
        "the card",
      );

      // 6. Build status with the current-state marker.
      const head = headOf(folder);
      writeFile(
        path.join(world.ghDir, "runs.json"),
        JSON.stringify([
          runOf("mein-laden", 2, { head, title: "Neue Startseite" }),
          runOf("mein-laden", 1, {
            head: "0".repeat(40),
            title: "Erster Stand",
            at: "2026-03-05T12:00:00Z",
          }),
        ]) + "\n",
      );
      await user.press(page, button("Build-Status", laden));
      const buildDialog = page.getByRole("dialog", { name: "Build-Status: mein-laden" });
      await buildDialog.waitFor();
      const times = await buildDialog.locator(".run-time").allTextContents();
      assert.ok(times[0].endsWith(" · aktueller Stand"), times[0]);
      assert.ok(!times[1].includes("aktueller Stand"), times[1]);
      await shot("8-build-status");
      await user.press(page, button("Schließen", buildDialog));
      await buildDialog.waitFor({ state: "hidden" });

      // 7. Release request: copy the text, then send it by e-mail.
      await user.press(page, button("Freigabe anfragen", laden));
      const releaseDialog = page.getByRole("dialog", { name: "Freigabe anfragen" });
      await releaseDialog.waitFor();
      const text = await page.locator("#release-text").inputValue();
      assert.ok(
        text.includes(
          "Projekt: mein-laden\nGewünschte Adresse: https://mein-laden.apps.example.com\n",
        ),
        text,
      );
      assert.ok(text.includes(`Repository: https://github.com/${githubUser}/mein-laden\n`), text);
      await shot("9-release-request");
      await user.press(page, button("Text kopieren"));
      await expectToast(
        page,
        "Text kopiert. Jetzt einfach in eine E-Mail oder Nachricht an deinen Betreiber einfügen.",
        "success",
      );
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), text);
      await user.press(page, button("Per E-Mail senden"));
      await expectToast(
        page,
        "Dein E-Mail-Programm wurde geöffnet. Bitte die Nachricht absenden.",
        "success",
      );
      await until(
        () => world.calls("xdg-open").some((c) => c[0].startsWith("mailto:freigabe@example.com")),
        "the mail",
      );
    });
  });
}
