// The new-project card (name check, folder choice, creation and VS Code), adding an
// existing project, removal, and a project whose folder went missing.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import {
  World,
  accessibilityTree,
  card,
  expectToast,
  loaded,
  recordRequests,
  screenshot,
  until,
} from "./support.js";

const hint = (page) => page.locator("#name-hint");

describe("new project", () => {
  let world;
  before(async () => {
    world = await World.start();
    fs.mkdirSync(path.join(world.dir, "Arbeit"));
    await world.api("create", { parent: path.join(world.dir, "Arbeit"), name: "kundenportal" });
  });
  afterEach(() => world.checkPages());
  after(() => world?.close());

  test("typing normalises the name as the user types", async () => {
    const page = await world.newPage();
    await loaded(page);
    const name = page.getByRole("textbox", { name: "Projektname" });
    for (const [typed, expected] of [
      ["Mein Projekt_2.0", "mein-projekt-2-0"],
      ["Über Straße", "ueber-strasse"],
      ["  Café  Olé!", "-caf-ol"],
      ["a".repeat(45), "a".repeat(40)],
    ]) {
      await name.fill("");
      await name.pressSequentially(typed);
      assert.equal(await name.inputValue(), expected, typed);
    }
    await name.fill("");
    await name.pressSequentially("Über Straße");
    assert.equal(
      await hint(page).textContent(),
      "Spätere Webadresse: https://ueber-strasse.apps.example.com",
    );
    assert.match(await hint(page).getAttribute("class"), /\bgood\b/);
    assert.equal(await name.getAttribute("aria-invalid"), "false");
    assert.equal(await page.locator("#create").isEnabled(), true);
    await name.fill("");
    await name.press("Backspace");
    assert.equal(
      await hint(page).textContent(),
      "Kleinbuchstaben, Zahlen und Bindestriche. Der Name wird später Teil der Webadresse.",
    );
    assert.equal(await name.getAttribute("aria-invalid"), null);
    assert.equal(await page.locator("#create").isDisabled(), true);
  });

  test("each name problem is shown and keeps the create button disabled", async () => {
    const page = await world.newPage();
    await loaded(page);
    await world.api("create", { parent: path.join(world.home, "Projekte"), name: "vorhanden" });
    await page.reload();
    await loaded(page);
    const name = page.getByRole("textbox", { name: "Projektname" });
    const reserved = "Dieser Name ist reserviert. Bitte einen anderen wählen.";
    for (const [typed, problem] of [
      ["a1", "Bitte mindestens 3 Zeichen verwenden."],
      ["1abc", "Der Name muss mit einem Buchstaben beginnen."],
      ["-abc", "Der Name muss mit einem Buchstaben beginnen."],
      ["abc-", "Der Name darf nicht mit einem Bindestrich enden."],
      ["lpt3", reserved],
      ["com9", reserved],
      ["www", reserved],
      ["baulotse", reserved],
      // Names beyond the ten of the description come from the server's list at build time.
      ["vorlagen", reserved],
      ["docs", reserved],
      ["vorhanden", "Ein Projekt mit diesem Namen gibt es bereits in deiner Liste."],
    ]) {
      await name.fill(typed);
      assert.equal(await hint(page).textContent(), problem, typed);
      assert.match(await hint(page).getAttribute("class"), /\berror\b/);
      assert.equal(await name.getAttribute("aria-invalid"), "true");
      assert.equal(await page.locator("#create").isDisabled(), true, typed);
    }
    await name.fill("lpt10");
    assert.equal(await page.locator("#create").isEnabled(), true, "lpt10 is not reserved");
    await screenshot(page, "name-problem");
    await name.fill("");
    await world.api("remove", { path: path.join(world.home, "Projekte", "vorhanden") });
  });

  test("folder choice: a cancelled picker keeps the folder, a chosen one is used for the next project", async () => {
    const page = await world.newPage();
    await loaded(page);
    const requests = recordRequests(page);
    const start = path.join(world.home, "Projekte");
    assert.equal(await page.locator("#parent").textContent(), start);

    await page.getByRole("button", { name: "Ordner wählen …" }).click();
    await until(() => requests.some((r) => r.path === "pick-folder"), "the picker request");
    await page.locator("#busy").waitFor({ state: "hidden" });
    assert.deepEqual(requests.find((r) => r.path === "pick-folder").body, { path: start });
    await until(() => world.calls("zenity").length === 1, "the picker");
    assert.equal(await page.locator("#parent").textContent(), start);
    assert.equal(await page.locator("#toast").isVisible(), false);

    const other = path.join(world.dir, "Ablage");
    fs.mkdirSync(other);
    fs.writeFileSync(world.recordFile("zenity-answer"), other);
    try {
      await page.getByRole("button", { name: "Ordner wählen …" }).click();
      await until(
        async () => (await page.locator("#parent").textContent()) === other,
        "the chosen folder",
      );
    } finally {
      fs.rmSync(world.recordFile("zenity-answer"));
    }

    await page.getByRole("textbox", { name: "Projektname" }).fill("zweitprojekt");
    await page.getByRole("textbox", { name: "Projektname" }).press("Enter");
    await expectToast(
      page,
      "Projekt „zweitprojekt“ wurde erstellt. VS Code wird geöffnet …",
      "success",
    );
    const created = path.join(other, "zweitprojekt");
    assert.deepEqual(requests.find((r) => r.path === "create").body, {
      parent: other,
      name: "zweitprojekt",
    });
    assert.equal(fs.existsSync(path.join(created, ".veltrix.json")), true);
    await until(() => world.calls("code").length === 1, "VS Code");
    assert.deepEqual(world.calls("code")[0], [created]);
    assert.equal(await page.getByRole("textbox", { name: "Projektname" }).inputValue(), "");

    const zweit = card(page, "zweitprojekt");
    await zweit.waitFor();
    assert.deepEqual(await zweit.locator(".badge").allTextContents(), [
      "Noch nicht veröffentlicht",
      "Vorlage 1.4.0",
    ]);
    assert.deepEqual(await zweit.getByRole("button").allTextContents(), [
      "Aus Liste entfernen",
      "In VS Code öffnen",
      "Vorschau starten",
      "Prüfen & bauen",
      "Ordner öffnen",
      "Auf GitHub veröffentlichen",
    ]);
    assert.deepEqual(await zweit.locator(".group-label").allTextContents(), [
      "Entwickeln",
      "Veröffentlichen",
    ]);
    await screenshot(page, "project-created");

    await page.getByRole("textbox", { name: "Projektname" }).fill("zweitprojekt");
    assert.equal(
      await hint(page).textContent(),
      "Ein Projekt mit diesem Namen gibt es bereits in deiner Liste.",
    );
  });

  test("project card actions: open targets and tasks send their requests and show the answer", async () => {
    const page = await world.newPage();
    await loaded(page);
    const requests = recordRequests(page);
    const project = card(page, "kundenportal");
    const folder = path.join(world.dir, "Arbeit", "kundenportal");

    await project.getByRole("button", { name: "Ordner öffnen" }).click();
    await until(() => world.calls("xdg-open").some((c) => c[0] === folder), "the folder to open");
    await project.getByRole("button", { name: "Prüfen & bauen" }).click();
    await expectToast(page, "Prüfung und Build laufen im neuen Fenster.", "success");
    await project.getByRole("button", { name: "Vorschau starten" }).click();
    await expectToast(
      page,
      "Die Vorschau startet im neuen Fenster und öffnet sich gleich im Browser. Zum Beenden das Fenster schließen.",
      "success",
    );
    await project.getByRole("button", { name: "In VS Code öffnen" }).click();
    await expectToast(page, "VS Code wird geöffnet …", "success");
    const sent = requests.filter((r) => r.path === "open" || r.path === "run").map((r) => r.body);
    assert.deepEqual(sent, [
      { path: folder, target: "folder", url: "" },
      { path: folder, task: "test" },
      { path: folder, task: "preview" },
      { path: folder, target: "vscode", url: "" },
    ]);
  });

  test("adding an existing project: a cancelled picker shows nothing, a chosen project is added", async () => {
    const page = await world.newPage();
    await loaded(page);
    const folder = path.join(world.dir, "Arbeit", "kundenportal");
    await world.api("remove", { path: folder });
    await page.reload();
    await loaded(page);
    assert.equal(await card(page, "kundenportal").count(), 0);
    const requests = recordRequests(page);

    await page.getByRole("button", { name: "Vorhandenes Projekt hinzufügen" }).click();
    await until(() => requests.filter((r) => r.path === "projects").length === 1, "the reload");
    assert.equal(await page.locator("#toast").isVisible(), false);

    fs.writeFileSync(world.recordFile("zenity-answer"), folder);
    try {
      await page.getByRole("button", { name: "Vorhandenes Projekt hinzufügen" }).click();
      await expectToast(page, "„kundenportal“ wurde hinzugefügt.", "success");
    } finally {
      fs.rmSync(world.recordFile("zenity-answer"));
    }
    await card(page, "kundenportal").waitFor();
  });

  test("removal asks first; only „Aus Liste entfernen“ removes, and the files stay", async () => {
    const page = await world.newPage();
    await loaded(page);
    const requests = recordRequests(page);
    const folder = path.join(world.dir, "Arbeit", "kundenportal");
    const project = card(page, "kundenportal");

    await project.getByRole("button", { name: "Aus Liste entfernen" }).click();
    const dialog = page.getByRole("dialog", { name: "Aus der Liste entfernen?" });
    await dialog.waitFor();
    assert.equal(
      await dialog.locator("#dialog-body").textContent(),
      "„kundenportal“ wird nur aus dieser Liste entfernt. Der Ordner und alle Dateien bleiben erhalten.",
    );
    const tree = await accessibilityTree(page);
    const node = tree.find((n) => n.role === "dialog");
    assert.equal(node?.name, "Aus der Liste entfernen?");
    assert.equal(node.properties.modal, true);
    // Behind a modal dialog the page is out of reach.
    assert.equal(
      tree.some((n) => n.role === "button" && n.name === "Vorhandenes Projekt hinzufügen"),
      false,
    );
    // The focus rule: no text field, so the last button has the focus.
    assert.equal(
      await page.evaluate(() => document.activeElement.textContent),
      "Aus Liste entfernen",
    );
    await screenshot(page, "dialog-remove");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "hidden" });

    await project.getByRole("button", { name: "Aus Liste entfernen" }).click();
    await dialog.getByRole("button", { name: "Abbrechen" }).click();
    await dialog.waitFor({ state: "hidden" });
    assert.equal(requests.filter((r) => r.path === "remove").length, 0);

    await project.getByRole("button", { name: "Aus Liste entfernen" }).click();
    await dialog.getByRole("button", { name: "Aus Liste entfernen" }).click();
    await expectToast(page, "Aus der Liste entfernt. Die Dateien bleiben erhalten.", "success");
    assert.deepEqual(
      requests.filter((r) => r.path === "remove").map((r) => r.body),
      [{ path: folder }],
    );
    await until(async () => (await card(page, "kundenportal").count()) === 0, "the card to go");
    assert.equal(fs.existsSync(path.join(folder, "package.json")), true);
  });

  test("a project whose folder is gone shows only its problem and the removal button", async () => {
    const parent = path.join(world.home, "Projekte");
    const created = await world.api("create", { parent, name: "verschwunden" });
    fs.rmSync(created.path, { recursive: true });
    const page = await world.newPage();
    await loaded(page);
    const gone = card(page, "verschwunden");
    await gone.waitFor();
    assert.equal(
      await gone.locator(".problem").textContent(),
      "Der Ordner fehlt oder ist kein Projekt des Baulotsen.",
    );
    assert.equal(await gone.locator(".badge").count(), 0);
    assert.deepEqual(await gone.getByRole("button").allTextContents(), ["Aus Liste entfernen"]);
    await screenshot(page, "project-missing");
    await world.api("remove", { path: created.path });
  });
});

describe("new project without a template server", () => {
  let world;
  before(async () => {
    world = await World.start({ template: false });
  });
  afterEach(() => world.checkPages());
  after(() => world?.close());

  test("the template line shows the error and the create button stays disabled", async () => {
    const page = await world.newPage();
    await until(() => page.locator("#template-info.error").count(), "the template error");
    await page.locator("#projects > *").first().waitFor();
    await page.getByRole("textbox", { name: "Projektname" }).fill("kundenportal");
    assert.match(await hint(page).getAttribute("class"), /\bgood\b/);
    assert.notEqual(await page.locator("#parent").textContent(), "Wird ermittelt …");
    assert.equal(await page.locator("#create").isDisabled(), true);
    assert.equal(await page.locator("#toast").isVisible(), false);
    await screenshot(page, "template-unreachable");
  });
});
