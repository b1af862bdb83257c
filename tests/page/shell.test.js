// The page shell: token handling, API client failures, notices, the busy guard, the
// template line and update banner, accessibility and the two layouts.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import {
  World,
  accessibilityTree,
  expectToast,
  loaded,
  recordRequests,
  screenshot,
  until,
} from "./support.js";

describe("page shell", () => {
  let world;
  before(async () => {
    world = await World.start();
  });
  afterEach(() => world.checkPages());
  after(() => world?.close());

  test("the token leaves the address bar and a reload still works with the stored token", async () => {
    const page = await world.newPage();
    assert.equal(page.url(), world.origin + "/");
    await loaded(page);
    assert.equal(await page.evaluate(() => sessionStorage.getItem("baulotse-token")), world.token);
    const requests = recordRequests(page);
    await page.reload();
    await loaded(page);
    assert.equal(page.url(), world.origin + "/");
    assert.ok(requests.some((r) => r.path === "tools"));
    assert.equal(await page.locator("#tools li.tool.ok").count(), 5);
  });

  test("a ready report: all rows ok, the ready summary, no buttons; version, template line, no banner", async () => {
    const page = await world.newPage();
    await loaded(page);
    assert.deepEqual(await page.locator("#tools li.tool strong").allTextContents(), [
      "Git",
      "Node.js",
      "Visual Studio Code",
      "GitHub CLI",
      "GitHub-Anmeldung",
    ]);
    assert.equal(await page.locator("#tools button").count(), 0);
    assert.equal(
      await page.locator("#setup-summary").textContent(),
      "Alles bereit. Du kannst Projekte erstellen und veröffentlichen.",
    );
    assert.equal(await page.locator("#version").textContent(), "Version 1.0.0");
    assert.equal(
      await page.locator("#template-info").textContent(),
      "Neueste Vorlage: Version 1.4.0 (veröffentlicht am 05.03.2026). Sie wird beim Erstellen frisch geladen und geprüft.",
    );
    assert.equal(await page.locator("#update").isHidden(), true);
    assert.equal(
      await page.locator("#projects").textContent(),
      "Noch keine Projekte. Erstelle oben dein erstes Projekt.",
    );
    assert.equal(await page.locator("#parent").textContent(), path.join(world.home, "Projekte"));
  });

  test("a page opened without a token sends an empty token and shows „Nicht erlaubt.“", async () => {
    const page = await world.newPage({ open: false });
    const tokens = [];
    page.on("request", (request) => {
      if (request.url().includes("/api/")) tokens.push(request.headers()["x-baulotse-token"]);
    });
    await page.goto(world.origin + "/");
    await expectToast(page, "Nicht erlaubt.", "error");
    await until(() => page.locator("#template-info.error").count(), "the template error");
    assert.equal(await page.locator("#template-info").textContent(), "Nicht erlaubt.");
    assert.equal(
      await page.locator("#setup-summary").textContent(),
      "Einmalig nötig: Bitte die markierten Punkte von oben nach unten erledigen und danach „Erneut prüfen“ klicken.",
    );
    assert.equal(await page.locator("#tools li").count(), 0);
    assert.ok(tokens.length >= 3);
    assert.ok(
      tokens.every((t) => t === ""),
      JSON.stringify(tokens),
    );
  });

  test("notices: 20 s for errors, 8 s otherwise, a new one replaces the old and restarts the timer", async () => {
    const page = await world.newPage({ clock: true });
    await loaded(page);
    const toast = page.locator("#toast");
    const add = page.getByRole("button", { name: "Vorhandenes Projekt hinzufügen" });
    const shows = (selector) => toast.evaluate((n, s) => n.matches(s), selector);
    const plainFolder = path.join(world.dir, "kein-projekt");
    fs.mkdirSync(plainFolder, { recursive: true });
    const created = await world.api("create", {
      parent: path.join(world.home, "Projekte"),
      name: "uhrtest",
    });
    await world.api("remove", { path: created.path });

    // An error stays 20 seconds.
    fs.writeFileSync(world.recordFile("zenity-answer"), plainFolder);
    await add.click();
    await until(() => shows(".error:popover-open"), "the error notice");
    await page.clock.runFor(19500);
    assert.equal(await toast.isVisible(), true);
    await page.clock.runFor(1000);
    assert.equal(await toast.isVisible(), false);

    // A success notice stays 8 seconds.
    fs.writeFileSync(world.recordFile("zenity-answer"), created.path);
    await add.click();
    await until(() => shows(".success:popover-open"), "the success notice");
    assert.equal(await page.locator("#toast-text").textContent(), "„uhrtest“ wurde hinzugefügt.");
    await page.clock.runFor(7900);
    assert.equal(await toast.isVisible(), true);
    await page.clock.runFor(200);
    assert.equal(await toast.isVisible(), false);

    // An error 5 s after a success notice replaces it and restarts the timer with 20 s.
    await world.api("remove", { path: created.path });
    await add.click();
    await until(() => shows(".success:popover-open"), "the second success notice");
    await page.clock.runFor(5000);
    fs.writeFileSync(world.recordFile("zenity-answer"), plainFolder);
    await add.click();
    await until(() => shows(".error:popover-open"), "the replacing error notice");
    await page.clock.runFor(7900);
    assert.equal(await toast.isVisible(), true, "the success notice's timer no longer counts");
    await page.clock.runFor(12200);
    assert.equal(await toast.isVisible(), false);

    // The close button hides a notice at once.
    await add.click();
    await until(() => shows(":popover-open"), "the last notice");
    await page.getByRole("button", { name: "Meldung schließen" }).click();
    assert.equal(await toast.isVisible(), false);
    fs.rmSync(world.recordFile("zenity-answer"));
    await world.api("remove", { path: created.path });
  });

  test("the window's focus reloads the project list at most once per 5 seconds; the ping runs every 20 s", async () => {
    const page = await world.newPage({ clock: true });
    await loaded(page);
    const requests = recordRequests(page);
    const count = (route) => requests.filter((r) => r.path === route).length;
    const focus = () => page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await focus(); // within 5 s of the start
    await page.clock.runFor(5500);
    await focus();
    await until(() => count("projects") === 1, "the focus refresh");
    await focus();
    await page.clock.runFor(3000);
    await focus();
    await page.clock.runFor(12000);
    await until(() => count("ping") >= 1, "the ping");
    await focus();
    await until(() => count("projects") === 2, "the second focus refresh");
    assert.equal(count("projects"), 2);
    assert.equal(count("ping"), 1);
  });

  test("two quick clicks send one request; a second page meets the server's 409", async () => {
    const first = await world.newPage();
    await loaded(first);
    const requests = recordRequests(first);
    fs.writeFileSync(world.recordFile("zenity-hold"), "");
    try {
      const add = first.getByRole("button", { name: "Vorhandenes Projekt hinzufügen" });
      await add.dblclick();
      await first.locator("#busy").waitFor({ state: "visible" });
      assert.equal(await first.locator("#busy-text").textContent(), "Ordnerauswahl ist geöffnet …");
      await screenshot(first, "busy-overlay");

      const second = await world.newPage();
      await loaded(second);
      await second.getByRole("button", { name: "Vorhandenes Projekt hinzufügen" }).click();
      await expectToast(second, "Bitte warten: Eine andere Aktion läuft noch.", "error");
    } finally {
      fs.rmSync(world.recordFile("zenity-hold"), { force: true });
    }
    await first.locator("#busy").waitFor({ state: "hidden" });
    assert.equal(requests.filter((r) => r.path === "add-existing").length, 1);
  });

  test("the context menu is suppressed", async () => {
    const page = await world.newPage();
    await loaded(page);
    const prevented = await page.evaluate(() => {
      const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      return !document.querySelector("#name").dispatchEvent(event);
    });
    assert.equal(prevented, true);
  });

  test("accessibility tree: landmarks, live regions, labelled controls, a modal dialog labelled by its title", async () => {
    const page = await world.newPage();
    await loaded(page);
    const visible = await accessibilityTree(page);
    const named = (role, name) => visible.find((n) => n.role === role && n.name === name);

    assert.ok(named("heading", "Baulotse"), "the page heading");
    for (const heading of ["Einrichtung", "Neues Projekt", "Meine Projekte"])
      assert.ok(named("heading", heading), heading);
    for (const label of [
      "Erneut prüfen",
      "Ordner wählen …",
      "Projekt erstellen und in VS Code öffnen",
      "Vorhandenes Projekt hinzufügen",
    ]) {
      assert.ok(named("button", label), label);
    }
    const name = named("textbox", "Projektname");
    assert.ok(name, "the name field");
    assert.match(name.description || "", /Kleinbuchstaben/);
    assert.ok(visible.some((n) => n.role === "main"));
    assert.ok(visible.some((n) => n.role === "banner"));
    // The logo letter is hidden from screen readers.
    assert.equal(
      visible.some((n) => n.role === "StaticText" && n.name === "B"),
      false,
    );

    const live = await page.evaluate(() =>
      ["tools", "projects", "toast"].map((id) =>
        document.getElementById(id).getAttribute("aria-live"),
      ),
    );
    assert.deepEqual(live, ["polite", "polite", "polite"]);
    assert.equal(await page.locator("#busy .busy-head").getAttribute("aria-live"), "assertive");
    assert.equal(await page.locator("#busy .busy-head").getAttribute("role"), "status");
    const checklist = named("list", "Programme");
    assert.ok(checklist, "the checklist is a named list");
    assert.equal(checklist.properties.live, "polite");
    // Every button and field has a name.
    const unnamed = visible.filter((n) => ["button", "textbox"].includes(n.role) && !n.name);
    assert.deepEqual(unnamed, []);
  });

  test("layouts at 1080 and 640 pixels have no horizontal overflow", async () => {
    for (const width of [1080, 640, 360]) {
      const page = await world.newPage({ width, height: 900 });
      await loaded(page);
      await page.locator("#name").fill("mein-sehr-langer-projektname-fuer-tests");
      const overflow = await page.evaluate(
        () => document.documentElement.scrollWidth - document.documentElement.clientWidth,
      );
      assert.equal(overflow, 0, `overflow at ${width} px`);
      if (width <= 640) {
        const direction = await page
          .locator(".folder-row")
          .evaluate((n) => getComputedStyle(n).flexDirection);
        assert.equal(direction, "column");
      }
      await screenshot(page, `layout-${width}`);
    }
  });
});

describe("page shell with an update and a lost server", () => {
  let world;
  before(async () => {
    world = await World.start({ appVersion: "1.1.0" });
  });
  afterEach(() => world.checkPages());
  after(() => world?.close());

  test("a newer program version shows the banner, whose button opens the download page", async () => {
    const page = await world.newPage();
    await loaded(page);
    assert.equal(await page.locator("#update").isVisible(), true);
    assert.equal(
      await page.locator("#update-text").textContent(),
      "Eine neue Version des Baulotsen ist verfügbar (1.1.0).",
    );
    await screenshot(page, "update-banner");
    await page.getByRole("button", { name: "Neue Version herunterladen" }).click();
    // The first call opened the page itself (browser mode); the second is the download page.
    await until(() => world.calls("xdg-open").length === 2, "the browser to open");
    assert.match(world.calls("xdg-open")[1][0], /^http:\/\/127\.0\.0\.1:\d+\/$/);
    assert.equal(await page.locator("#toast").isVisible(), false);
  });

  test("„Jetzt aktualisieren“ posts the update and shows its answer", async () => {
    const page = await world.newPage();
    await loaded(page);
    const banner = page.locator("#update");
    // The rendered labels: the markup's line breaks around a label are not part of it.
    assert.deepEqual(await banner.getByRole("button").allInnerTexts(), [
      "Jetzt aktualisieren",
      "Neue Version herunterladen",
    ]);
    assert.match(await page.locator("#update-now").getAttribute("class"), /\bprimary\b/);

    // The development launcher on Linux cannot replace itself and says so.
    const posted = page.waitForRequest(
      (r) => r.url().endsWith("/api/update") && r.method() === "POST",
    );
    await page.getByRole("button", { name: "Jetzt aktualisieren" }).click();
    assert.equal((await posted).postData(), "{}");
    await expectToast(page, "Aktualisieren ist nur im Windows-Programm möglich.", "error");

    // The Windows program's answer, in the browser: the new version comes in a new tab.
    await page.route("**/api/update", (route) =>
      route.fulfill({
        contentType: "application/json",
        body: '{"data":"Der Baulotse wird neu gestartet …"}',
      }),
    );
    await page.getByRole("button", { name: "Jetzt aktualisieren" }).click();
    await expectToast(
      page,
      "Der Baulotse wird neu gestartet … Die neue Version öffnet sich in einem neuen Tab.",
      "success",
    );
    await screenshot(page, "update-restarting");
  });

  test("the server gone: a guarded action says „Der Baulotse antwortet nicht. …“", async () => {
    const page = await world.newPage();
    await loaded(page);
    world.stopProgram();
    await page.getByRole("button", { name: "Vorhandenes Projekt hinzufügen" }).click();
    await expectToast(
      page,
      "Der Baulotse antwortet nicht. Bitte das Programm neu starten.",
      "error",
    );
    await screenshot(page, "server-gone");
  });
});
