// Publishing and uploading with the list of changed files, blocked files and the
// .gitignore button, the build status (also following a running build) and the release
// request with copying and e-mail.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import {
  World,
  card,
  expectToast,
  git,
  githubUser,
  headOf,
  loaded,
  recordRequests,
  runOf,
  screenshot,
  until,
  writeFile,
} from "./support.js";

const published = "Privat auf GitHub veröffentlicht. Der erste Build startet jetzt automatisch.";

describe("publishing, uploading, builds and release", () => {
  let world;
  let folder;
  const writeRuns = (runs) =>
    writeFile(path.join(world.ghDir, "runs.json"), JSON.stringify(runs) + "\n");
  const remote = () => path.join(world.ghDir, "remotes", githubUser, "shop.git");

  before(async () => {
    world = await World.start();
    folder = (
      await world.api("create", { parent: path.join(world.home, "Projekte"), name: "shop" })
    ).path;
  });
  afterEach(() => world.checkPages());
  after(() => world?.close());

  test("a blocked file offers only „Schließen“ and sends nothing", async () => {
    writeFile(path.join(folder, ".env.local"), "SECRET=1\n");
    const page = await world.newPage();
    await loaded(page);
    const requests = recordRequests(page);
    await card(page, "shop").getByRole("button", { name: "Auf GitHub veröffentlichen" }).click();
    const dialog = page.getByRole("dialog", { name: "„shop“ auf GitHub veröffentlichen" });
    await dialog.waitFor();
    const blocked = dialog.locator("li.file.blocked");
    assert.equal(await blocked.count(), 1);
    assert.match(await blocked.locator(".file-path").textContent(), /^\.env\.local – \S/);
    assert.equal(await blocked.locator(".file-status").textContent(), "neu");
    assert.equal(
      await dialog.locator(".notice.error").textContent(),
      "Rot markierte Dateien sind gesperrt. Bitte entfernen oder in .gitignore aufnehmen und erneut versuchen.",
    );
    assert.deepEqual(await page.locator("#dialog-actions button").allTextContents(), ["Schließen"]);
    await screenshot(page, "publish-blocked");
    await page.locator("#dialog-actions").getByRole("button", { name: "Schließen" }).click();
    await dialog.waitFor({ state: "hidden" });
    assert.deepEqual(
      requests.map((r) => r.path),
      ["changes"],
    );
  });

  test("publishing lists the files and creates the private repository", async () => {
    fs.rmSync(path.join(folder, ".env.local"));
    const page = await world.newPage();
    await loaded(page);
    await card(page, "shop").getByRole("button", { name: "Auf GitHub veröffentlichen" }).click();
    const dialog = page.getByRole("dialog", { name: "„shop“ auf GitHub veröffentlichen" });
    await dialog.waitFor();
    assert.ok((await dialog.locator(".file-path").allTextContents()).includes("package.json"));
    assert.equal(await dialog.locator("li.file.blocked").count(), 0);
    assert.deepEqual(await page.locator("#dialog-actions button").allTextContents(), [
      "Abbrechen",
      "Privat veröffentlichen",
    ]);
    await page.getByRole("button", { name: "Privat veröffentlichen" }).click();
    await until(
      async () => (await page.locator("#toast-text").textContent()).startsWith(published),
      "publishing",
    );
    assert.match(await page.locator("#toast").getAttribute("class"), /\bsuccess\b/);
    assert.ok(
      git(remote(), "ls-tree", "-r", "--name-only", "main").split("\n").includes("package.json"),
    );

    const shop = card(page, "shop");
    await until(
      async () => (await shop.locator(".badge").allTextContents()).includes("Auf GitHub"),
      "the card",
    );
    assert.deepEqual(await shop.locator(".badge").allTextContents(), [
      "Auf GitHub",
      "Alles hochgeladen",
      "Vorlage 1.4.0",
    ]);
    assert.equal(
      await shop.getByRole("button", { name: "Änderungen hochladen" }).getAttribute("class"),
      "btn secondary",
    );
    await screenshot(page, "project-published");
  });

  test("an upload without changes shows no message field and still sends „Aktualisierung“", async () => {
    const page = await world.newPage();
    await loaded(page);
    const requests = recordRequests(page);
    await card(page, "shop").getByRole("button", { name: "Änderungen hochladen" }).click();
    const dialog = page.getByRole("dialog", { name: "Änderungen von „shop“ hochladen" });
    await dialog.waitFor();
    assert.equal(
      await dialog.locator("p").first().textContent(),
      "Es gibt keine neuen Dateien. Der aktuelle Stand wird nur mit GitHub abgeglichen.",
    );
    assert.equal(
      await dialog.locator(".notice").first().textContent(),
      "Keine geänderten Dateien.",
    );
    assert.equal(await page.locator("#commit-message").count(), 0);
    await page.getByRole("button", { name: "Jetzt hochladen" }).click();
    await expectToast(
      page,
      "Es gab keine neuen Änderungen. Der bisherige Stand ist auf GitHub.",
      "success",
    );
    assert.deepEqual(requests.find((r) => r.path === "upload").body, {
      path: folder,
      message: "Aktualisierung",
    });
  });

  test("301 changed files: 300 rows and „… und 1 weitere“; the upload sends the description", async () => {
    for (let i = 0; i < 301; i++)
      writeFile(
        path.join(folder, "public", "bilder", `bild-${String(i).padStart(3, "0")}.txt`),
        `${i}\n`,
      );
    const page = await world.newPage();
    await loaded(page);
    const shop = card(page, "shop");
    assert.ok(
      (await shop.locator(".badge").allTextContents()).includes("301 Änderungen nicht hochgeladen"),
    );
    assert.equal(
      await shop.getByRole("button", { name: "Änderungen hochladen" }).getAttribute("class"),
      "btn primary",
    );
    const requests = recordRequests(page);
    await shop.getByRole("button", { name: "Änderungen hochladen" }).click();
    const dialog = page.getByRole("dialog", { name: "Änderungen von „shop“ hochladen" });
    await dialog.waitFor();
    assert.equal(await dialog.locator("li.file:not(.more)").count(), 300);
    assert.equal(await dialog.locator("li.file.more").textContent(), "… und 1 weitere");
    const message = page.getByRole("textbox", { name: "Was hast du geändert?" });
    assert.equal(await message.inputValue(), "Aktualisierung");
    assert.equal(await page.evaluate(() => document.activeElement.id), "commit-message");
    await screenshot(page, "upload-301-files");
    await message.fill("Neue Bilder");
    await page.getByRole("button", { name: "Jetzt hochladen" }).click();
    await expectToast(
      page,
      "Hochgeladen. GitHub prüft und baut die neue Version jetzt.",
      "success",
    );
    assert.deepEqual(requests.find((r) => r.path === "upload").body, {
      path: folder,
      message: "Neue Bilder",
    });
    assert.equal(git(remote(), "log", "-1", "--format=%s", "main").trim(), "Neue Bilder");
  });

  test("build status: states, the current-state marker, opening a run and the actions page", async () => {
    const head = headOf(folder);
    writeRuns([
      runOf("shop", 12, { head, title: "Neue Bilder", at: "2026-03-06T09:15:00Z" }),
      runOf("shop", 11, {
        head: "1".repeat(40),
        conclusion: "failure",
        title: "",
        at: "2026-03-05T08:00:00Z",
      }),
      runOf("shop", 10, { head: "2".repeat(40), conclusion: "cancelled", title: "Erster Stand" }),
    ]);
    const page = await world.newPage();
    await loaded(page);
    await card(page, "shop").getByRole("button", { name: "Build-Status" }).click();
    const dialog = page.getByRole("dialog", { name: "Build-Status: shop" });
    await dialog.waitFor();
    const rows = dialog.locator("li.run");
    assert.deepEqual(await rows.locator(".run-state").allTextContents(), [
      "✓ erfolgreich",
      "✗ fehlgeschlagen",
      "abgebrochen",
    ]);
    assert.deepEqual(await rows.locator("strong").allTextContents(), [
      "Neue Bilder",
      "Build",
      "Erster Stand",
    ]);
    assert.equal(
      await rows.nth(0).locator(".run-time").textContent(),
      "06.03.2026, 10:15 · aktueller Stand",
    );
    assert.equal(await rows.nth(1).locator(".run-time").textContent(), "05.03.2026, 09:00");
    await screenshot(page, "build-status");

    await rows.nth(0).getByRole("button", { name: "Öffnen" }).click();
    await until(
      () =>
        world
          .calls("xdg-open")
          .some((c) => c[0] === `https://github.com/${githubUser}/shop/actions/runs/12`),
      "the run page",
    );
    assert.equal(await dialog.isVisible(), true);
    await page.getByRole("button", { name: "Alle auf GitHub ansehen" }).click();
    await dialog.waitFor({ state: "hidden" });
    await until(
      () =>
        world
          .calls("xdg-open")
          .some((c) => c[0] === `https://github.com/${githubUser}/shop/actions`),
      "the actions page",
    );
  });

  test("a running build turns into „✓ erfolgreich“ in the open dialog without a click", async () => {
    const head = headOf(folder);
    writeRuns([runOf("shop", 13, { head, status: "in_progress" })]);
    const page = await world.newPage({ clock: true });
    await loaded(page);
    const requests = recordRequests(page);
    await card(page, "shop").getByRole("button", { name: "Build-Status" }).click();
    const state = page.locator("#dialog li.run .run-state");
    await until(async () => (await state.count()) === 1, "the dialog");
    assert.equal(await state.textContent(), "läuft …");
    await screenshot(page, "build-running");

    // A refresh that fails changes nothing and shows no notice.
    writeFile(path.join(world.ghDir, "fail-run-list"), "HTTP 502\n");
    await page.clock.runFor(10000);
    await until(
      () => requests.filter((r) => r.path === "builds").length === 2,
      "the first refresh",
    );
    await page.waitForTimeout(300);
    assert.equal(await state.textContent(), "läuft …");
    assert.equal(await page.locator("#toast").isVisible(), false);
    assert.equal(await page.locator("#busy").isVisible(), false);

    fs.rmSync(path.join(world.ghDir, "fail-run-list"));
    writeRuns([runOf("shop", 13, { head })]);
    await page.clock.runFor(10000);
    await until(async () => (await state.textContent()) === "✓ erfolgreich", "the finished build");
    await screenshot(page, "build-finished");

    // Nothing runs any more: no further refresh.
    const count = requests.filter((r) => r.path === "builds").length;
    await page.clock.runFor(30000);
    await page.waitForTimeout(300);
    assert.equal(requests.filter((r) => r.path === "builds").length, count);
    await page.keyboard.press("Escape");
  });

  test("a build dialog closed while a build runs stops asking", async () => {
    writeRuns([runOf("shop", 14, { head: headOf(folder), status: "queued" })]);
    const page = await world.newPage({ clock: true });
    await loaded(page);
    const requests = recordRequests(page);
    await card(page, "shop").getByRole("button", { name: "Build-Status" }).click();
    await page.getByRole("dialog", { name: "Build-Status: shop" }).waitFor();
    await page.getByRole("button", { name: "Schließen" }).click();
    await page.clock.runFor(30000);
    await page.waitForTimeout(300);
    assert.equal(requests.filter((r) => r.path === "builds").length, 1);
  });

  test("release request: the text, „Text kopieren“ to the clipboard and „Per E-Mail senden“", async () => {
    const head = headOf(folder);
    writeRuns([runOf("shop", 15, { head })]);
    const page = await world.newPage({ permissions: ["clipboard-read", "clipboard-write"] });
    await loaded(page);
    const requests = recordRequests(page);
    await card(page, "shop").getByRole("button", { name: "Freigabe anfragen" }).click();
    const dialog = page.getByRole("dialog", { name: "Freigabe anfragen" });
    await dialog.waitFor();
    const text = page.getByRole("textbox", { name: "Text der Freigabeanfrage" });
    const request = await text.inputValue();
    assert.ok(
      request.startsWith(
        "Hallo,\n\nbitte prüfe und veröffentliche folgende Version:\n\nProjekt: shop\n",
      ),
      request,
    );
    assert.ok(request.includes(`Commit: ${head}`));
    assert.equal(await page.evaluate(() => document.activeElement.id), "release-text");
    assert.deepEqual(await page.locator("#dialog-actions button").allTextContents(), [
      "Schließen",
      "Text kopieren",
      "Per E-Mail senden",
    ]);
    assert.equal(
      await page.getByRole("button", { name: "Per E-Mail senden" }).getAttribute("class"),
      "btn primary",
    );
    assert.equal(
      await page.getByRole("button", { name: "Text kopieren" }).getAttribute("class"),
      "btn secondary",
    );
    await screenshot(page, "release-request");

    await page.getByRole("button", { name: "Text kopieren" }).click();
    await expectToast(
      page,
      "Text kopiert. Jetzt einfach in eine E-Mail oder Nachricht an deinen Betreiber einfügen.",
      "success",
    );
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), request);

    await page.getByRole("button", { name: "Per E-Mail senden" }).click();
    await expectToast(
      page,
      "Dein E-Mail-Programm wurde geöffnet. Bitte die Nachricht absenden.",
      "success",
    );
    assert.deepEqual(
      requests.filter((r) => r.path === "release-request").map((r) => r.body),
      [
        { path: folder, mail: false },
        { path: folder, mail: true },
      ],
    );
    await until(
      () => world.calls("xdg-open").some((c) => c[0].startsWith("mailto:")),
      "the mail program",
    );
  });

  test("„Text kopieren“ falls back to the document's copy command when the clipboard refuses", async () => {
    writeRuns([runOf("shop", 15, { head: headOf(folder) })]);
    const page = await world.newPage({ open: false });
    await page.addInitScript(() => {
      navigator.clipboard.writeText = () =>
        Promise.reject(new DOMException("refused", "NotAllowedError"));
      document.addEventListener("copy", () => {
        window.copiedSelection =
          String(document.getSelection()) ||
          (() => {
            const area = document.activeElement;
            return area.value.slice(area.selectionStart, area.selectionEnd);
          })();
      });
    });
    await page.goto(world.url);
    await loaded(page);
    await card(page, "shop").getByRole("button", { name: "Freigabe anfragen" }).click();
    const text = page.getByRole("textbox", { name: "Text der Freigabeanfrage" });
    await text.waitFor();
    await page.getByRole("button", { name: "Text kopieren" }).click();
    await expectToast(
      page,
      "Text kopiert. Jetzt einfach in eine E-Mail oder Nachricht an deinen Betreiber einfügen.",
      "success",
    );
    assert.equal(await page.evaluate(() => window.copiedSelection), await text.inputValue());
  });
  test("„In .gitignore aufnehmen“ excludes a blocked file at once; publishing then leaves it out of the remote", async () => {
    const secret = (
      await world.api("create", { parent: path.join(world.home, "Projekte"), name: "geheim" })
    ).path;
    writeFile(path.join(secret, ".env.local"), "SECRET=1\n");
    const page = await world.newPage();
    await loaded(page);
    const requests = recordRequests(page);
    await card(page, "geheim").getByRole("button", { name: "Auf GitHub veröffentlichen" }).click();
    const dialog = page.getByRole("dialog", { name: "„geheim“ auf GitHub veröffentlichen" });
    await dialog.getByRole("button", { name: ".env.local in .gitignore aufnehmen" }).click();
    await until(
      async () => (await dialog.locator("li.file.blocked").count()) === 0,
      "the blocked row to go",
    );
    assert.deepEqual(requests.find((r) => r.path === "ignore").body, {
      path: secret,
      file: ".env.local",
    });
    assert.ok((await dialog.locator(".file-path").allTextContents()).includes(".gitignore"));
    assert.deepEqual(await page.locator("#dialog-actions button").allTextContents(), [
      "Abbrechen",
      "Privat veröffentlichen",
    ]);
    await screenshot(page, "publish-after-ignore");
    await page.getByRole("button", { name: "Privat veröffentlichen" }).click();
    await until(
      async () => (await page.locator("#toast-text").textContent()).startsWith(published),
      "publishing",
    );
    assert.match(await page.locator("#toast").getAttribute("class"), /\bsuccess\b/);
    const files = git(
      path.join(world.ghDir, "remotes", githubUser, "geheim.git"),
      "ls-tree",
      "-r",
      "--name-only",
      "main",
    ).split("\n");
    assert.ok(files.includes("package.json"));
    assert.ok(files.includes(".gitignore"));
    assert.equal(files.includes(".env.local"), false);
  });
});

describe("release request without an e-mail address", () => {
  let world;
  before(async () => {
    world = await World.start({ email: false });
  });
  afterEach(() => world.checkPages());
  after(() => world?.close());

  test("no e-mail button, and „Text kopieren“ is the primary button", async () => {
    const parent = path.join(world.home, "Projekte");
    const project = await world.api("create", { parent, name: "ohnemail" });
    await world.api("publish", { path: project.path });
    writeFile(
      path.join(world.ghDir, "runs.json"),
      JSON.stringify([runOf("ohnemail", 21, { head: headOf(project.path) })]) + "\n",
    );
    const page = await world.newPage();
    await loaded(page);
    await card(page, "ohnemail").getByRole("button", { name: "Freigabe anfragen" }).click();
    await page.getByRole("dialog", { name: "Freigabe anfragen" }).waitFor();
    assert.deepEqual(await page.locator("#dialog-actions button").allTextContents(), [
      "Schließen",
      "Text kopieren",
    ]);
    assert.equal(
      await page.getByRole("button", { name: "Text kopieren" }).getAttribute("class"),
      "btn primary",
    );
    await screenshot(page, "release-without-mail");
    await page.getByRole("button", { name: "Schließen" }).click();
  });
});
