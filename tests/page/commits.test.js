// What reaches GitHub is what was checked: blocked files in local commits that never reached
// GitHub keep publishing and uploading closed until „Commits zurücknehmen“ puts them back
// into the list of changes, and a file that holds a key is blocked with the advice to move
// the key into .env, without a .gitignore button.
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
  loaded,
  recordRequests,
  screenshot,
  tabTo,
  until,
  writeFile,
} from "./support.js";

const commitsTitle = "Diese Dateien stecken in Commits, die noch nicht auf GitHub sind:";
const keyNotice =
  "Diese Datei enthält einen Zugangsschlüssel. Bitte den Schlüssel aus der Datei entfernen und in die Datei .env des Projekts eintragen – .env wird nie hochgeladen.";

/// Commits `files` with plain Git in the project folder, as the user would in a console or
/// in the editor.
function commitByHand(folder, ...files) {
  git(folder, "add", "--", ...files);
  git(
    folder,
    "-c",
    "user.name=Lena",
    "-c",
    "user.email=lena@example.com",
    "commit",
    "-q",
    "-m",
    "Zugang",
  );
}

describe("blocked files in local commits and files that hold a key", () => {
  let world;
  let parent;
  const actions = (page) => page.locator("#dialog-actions button").allTextContents();

  before(async () => {
    world = await World.start();
    parent = path.join(world.home, "Projekte");
  });
  afterEach(() => world.checkPages());
  after(() => world?.close());

  test("upload: a committed .env closes the upload; taken back and excluded, it never reaches GitHub", async () => {
    const folder = (await world.api("create", { parent, name: "laden" })).path;
    await world.api("publish", { path: folder });
    writeFile(path.join(folder, ".env"), "API_KEY=geheim\n");
    commitByHand(folder, ".env");

    const page = await world.newPage();
    await loaded(page);
    const requests = recordRequests(page);
    const laden = card(page, "laden");
    await laden.getByRole("button", { name: "Änderungen hochladen" }).click();
    const dialog = page.getByRole("dialog", { name: "Änderungen von „laden“ hochladen" });
    const commits = dialog.getByRole("region", { name: commitsTitle });
    await commits.waitFor();
    const committed = commits.locator("li.file.blocked");
    assert.equal(await committed.count(), 1);
    assert.match(await committed.locator(".file-path").textContent(), /^\.env – \S/);
    assert.equal(await commits.getByRole("button", { name: /gitignore/ }).count(), 0);
    assert.deepEqual(await actions(page), ["Schließen"]);
    assert.equal(await page.locator("#commit-message").count(), 0);
    await screenshot(page, "commits-blocked");

    // Taken back: the commit is gone, the file stays and comes back as a blocked new file.
    await commits.getByRole("button", { name: "Commits zurücknehmen" }).click();
    await commits.waitFor({ state: "detached" });
    assert.deepEqual(requests.find((r) => r.path === "uncommit").body, { path: folder });
    const blocked = dialog.locator("li.file.blocked");
    assert.equal(await blocked.count(), 1);
    assert.equal(await blocked.locator(".file-status").textContent(), "neu");
    assert.match(await blocked.locator(".file-path").textContent(), /^\.env – \S/);
    assert.equal(
      await dialog.locator(".notice.error").textContent(),
      "Rot markierte Dateien sind gesperrt. Bitte entfernen oder in .gitignore aufnehmen.",
    );
    assert.deepEqual(await actions(page), ["Schließen"]);
    assert.equal(fs.readFileSync(path.join(folder, ".env"), "utf8"), "API_KEY=geheim\n");

    await dialog.getByRole("button", { name: ".env in .gitignore aufnehmen" }).click();
    await until(async () => (await blocked.count()) === 0, "the blocked row to go");
    assert.deepEqual(await actions(page), ["Abbrechen", "Jetzt hochladen"]);

    // Closed without uploading, the card counts what the dialog changed.
    await page.locator("#dialog-actions").getByRole("button", { name: "Abbrechen" }).click();
    await until(() => requests.some((r) => r.path === "projects"), "the project list");
    await until(
      async () =>
        (await laden.locator(".badge").allTextContents()).includes("1 Änderung nicht hochgeladen"),
      "the card's count",
    );

    await laden.getByRole("button", { name: "Änderungen hochladen" }).click();
    await dialog.waitFor();
    assert.deepEqual(await dialog.locator(".file-path").allTextContents(), [".gitignore"]);
    await page.getByRole("button", { name: "Jetzt hochladen" }).click();
    await expectToast(
      page,
      "Hochgeladen. GitHub prüft und baut die neue Version jetzt.",
      "success",
    );

    const remote = path.join(world.ghDir, "remotes", githubUser, "laden.git");
    const pushed = git(remote, "log", "--all", "--name-only", "--format=").split("\n");
    assert.ok(pushed.includes(".gitignore"), pushed.join(", "));
    assert.equal(pushed.includes(".env"), false, pushed.join(", "));
    assert.ok(git(remote, "show", "main:.gitignore").split("\n").includes("/.env"));
  });

  test("publishing: a file with a key has no .gitignore button; the commits are taken back with the keyboard", async () => {
    const folder = (await world.api("create", { parent, name: "werkstatt" })).path;
    writeFile(path.join(folder, ".env"), "API_KEY=geheim\n");
    commitByHand(folder, ".env");
    writeFile(
      path.join(folder, "src", "key.js"),
      `export const token = "${"ghp_" + "a".repeat(36)}";\n`,
    );

    const page = await world.newPage();
    await loaded(page);
    await card(page, "werkstatt")
      .getByRole("button", { name: "Auf GitHub veröffentlichen" })
      .click();
    const dialog = page.getByRole("dialog", { name: "„werkstatt“ auf GitHub veröffentlichen" });
    const commits = dialog.getByRole("region", { name: commitsTitle });
    await commits.waitFor();
    const key = dialog
      .getByRole("region", { name: "Geänderte Dateien" })
      .locator("li.file", { hasText: "src/key.js" });
    assert.match(
      await key.locator(".file-path").textContent(),
      /^src\/key\.js – enthält einen Zugangsschlüssel \(/,
    );
    assert.equal(await key.getAttribute("class"), "file blocked");
    assert.equal(await key.getByRole("button").count(), 0);
    // Only the key is blocked among the changed files: no advice to exclude it.
    assert.deepEqual(await dialog.locator(".notice.error").allTextContents(), [keyNotice]);
    assert.match(await commits.locator(".file-path").textContent(), /^\.env – \S/);
    assert.deepEqual(await actions(page), ["Schließen"]);
    await screenshot(page, "publish-key-and-commits");

    await tabTo(page, commits.getByRole("button", { name: "Commits zurücknehmen" }));
    await page.keyboard.press("Enter");
    await commits.waitFor({ state: "detached" });
    const env = dialog
      .locator("li.file")
      .filter({ has: page.locator(".file-path", { hasText: /^\.env – / }) });
    assert.equal(await env.locator(".file-status").textContent(), "neu");
    assert.equal(
      await env.getByRole("button", { name: ".env in .gitignore aufnehmen" }).count(),
      1,
    );
    assert.equal(await key.getByRole("button").count(), 0);
    assert.deepEqual(await dialog.locator(".notice.error").allTextContents(), [
      "Rot markierte Dateien sind gesperrt. Bitte entfernen oder in .gitignore aufnehmen und erneut versuchen.",
      keyNotice,
    ]);
    assert.deepEqual(await actions(page), ["Schließen"]);
    assert.equal(git(folder, "rev-list", "--all").trim(), "");
    assert.equal(fs.readFileSync(path.join(folder, ".env"), "utf8"), "API_KEY=geheim\n");
    await page.locator("#dialog-actions").getByRole("button", { name: "Schließen" }).click();
    await dialog.waitFor({ state: "hidden" });
  });
});
