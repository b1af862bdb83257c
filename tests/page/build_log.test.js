// „Warum?“ on a failed build: the failed steps with their last log lines and what to do, as
// text only, reachable with the keyboard; a client error keeps the build list open.
import assert from "node:assert/strict";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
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
  until,
  writeFile,
} from "./support.js";

const checkAdvice =
  "Die Prüfung deines Projekts hat einen Fehler gefunden: Klicke bei deinem Projekt auf „Prüfen & bauen“, " +
  "dann zeigt dein Computer denselben Fehler, und du kannst ihn in VS Code beheben.";

/// A log as the GitHub CLI prints it for a failed check step and a failed later step.
function clientLog() {
  const at = (second) => `2026-03-06T09:16:${String(second).padStart(2, "0")}.1234567Z`;
  const check = (second, text) => `pruefen-und-bauen\tPruefen und bauen\t${at(second)} ${text}\n`;
  return (
    `pruefen-und-bauen\tPruefen und bauen\t\ufeff${at(0)} ##[group]Run npm ci\n` +
    check(1, "> html-validate index.html && vitest run && vite build") +
    check(
      2,
      "\x1b[41m\x1b[1m FAIL \x1b[22m\x1b[49m src/gruss.test.js > gruss > um 10 Uhr: Guten Morgen!",
    ) +
    check(3, "\x1b[31mAssertionError\x1b[39m: expected 'Guten Tag!' to be 'Guten Morgen!'") +
    check(4, "<b>kein Markup</b> <img src=x onerror=alert(1)>") +
    check(5, "##[error]Process completed with exit code 1.") +
    `pruefen-und-bauen\tPost Run actions/checkout@v4\t${at(6)} Cleaning up orphan processes\n`
  );
}

describe("why a build failed", () => {
  let world;
  let folder;

  before(async () => {
    world = await World.start();
    folder = (
      await world.api("create", { parent: path.join(world.home, "Projekte"), name: "shop" })
    ).path;
    await world.api("publish", { path: folder });
    const head = headOf(folder);
    writeFile(
      path.join(world.ghDir, "runs.json"),
      JSON.stringify([
        runOf("shop", 31, {
          head,
          conclusion: "failure",
          title: "Neue Begrüßung",
          at: "2026-03-06T09:15:00Z",
        }),
        runOf("shop", 30, { head: "1".repeat(40), conclusion: "failure", title: "Ohne Protokoll" }),
        runOf("shop", 29, { head: "2".repeat(40), title: "Erster Stand" }),
      ]) + "\n",
    );
    writeFile(path.join(world.ghDir, "run-log-31.txt"), clientLog());
  });
  afterEach(() => world.checkPages());
  after(() => world?.close());

  async function openBuilds(page) {
    await loaded(page);
    await card(page, "shop").getByRole("button", { name: "Build-Status" }).click();
    const list = page.getByRole("dialog", { name: "Build-Status: shop" });
    await list.waitFor();
    return list.locator("li.run");
  }

  test("„Warum?“ shows the advice and each failed step's lines as text", async () => {
    const page = await world.newPage();
    const requests = recordRequests(page);
    const rows = await openBuilds(page);
    // Only failed runs ask why.
    assert.deepEqual(
      await Promise.all(
        [0, 1, 2].map((i) => rows.nth(i).getByRole("button", { name: "Warum?" }).count()),
      ),
      [1, 1, 0],
    );
    await screenshot(page, "build-status-failed");
    await rows.nth(0).getByRole("button", { name: "Warum?" }).click();

    const dialog = page.getByRole("dialog", { name: "Build fehlgeschlagen" });
    await dialog.waitFor();
    assert.deepEqual(requests.find((r) => r.path === "build-log").body, { path: folder, run: 31 });
    assert.equal(await dialog.locator(".notice").textContent(), checkAdvice);
    assert.equal(
      await dialog.locator("p.muted").textContent(),
      "Neue Begrüßung · 06.03.2026, 10:15",
    );
    assert.deepEqual(await dialog.getByRole("heading", { level: 3 }).allTextContents(), [
      "pruefen-und-bauen › Pruefen und bauen",
      "pruefen-und-bauen › Post Run actions/checkout@v4",
    ]);
    const logs = dialog.getByRole("region");
    assert.deepEqual(
      await logs.evaluateAll((nodes) => nodes.map((node) => node.textContent.split("\n"))),
      [
        [
          "##[group]Run npm ci",
          "> html-validate index.html && vitest run && vite build",
          " FAIL  src/gruss.test.js > gruss > um 10 Uhr: Guten Morgen!",
          "AssertionError: expected 'Guten Tag!' to be 'Guten Morgen!'",
          "<b>kein Markup</b> <img src=x onerror=alert(1)>",
          "##[error]Process completed with exit code 1.",
        ],
        ["Cleaning up orphan processes"],
      ],
    );
    assert.equal(await dialog.locator("pre *").count(), 0, "log lines are text, never markup");
    assert.equal(
      await logs.first().getAttribute("aria-label"),
      "Meldungen von „Pruefen und bauen“",
    );
    assert.deepEqual(await page.locator("#dialog-actions button").allTextContents(), [
      "Auf GitHub öffnen",
      "Schließen",
    ]);
    await screenshot(page, "build-failed");

    // Keyboard: the dialog starts on „Schließen“; „Auf GitHub öffnen“ opens the run and keeps
    // the dialog; the scrollable lines can be reached; Escape closes it.
    const focused = () =>
      page.evaluate(
        () =>
          document.activeElement.getAttribute("aria-label") || document.activeElement.textContent,
      );
    assert.equal(await focused(), "Schließen");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focused(), "Auf GitHub öffnen");
    await page.keyboard.press("Enter");
    await until(
      () =>
        world
          .calls("xdg-open")
          .some((c) => c[0] === `https://github.com/${githubUser}/shop/actions/runs/31`),
      "the run page",
    );
    assert.equal(await dialog.isVisible(), true);
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focused(), "Meldungen von „Post Run actions/checkout@v4“");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focused(), "Meldungen von „Pruefen und bauen“");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "hidden" });
  });

  test("a failure of the GitHub CLI is a notice and the build list stays open", async () => {
    const page = await world.newPage();
    const rows = await openBuilds(page);
    await rows.nth(1).getByRole("button", { name: "Warum?" }).click();
    await expectToast(
      page,
      `GitHub CLI meldet: failed to get run: HTTP 404: Not Found (https://api.github.com/repos/${githubUser}/shop/actions/runs/30?exclude_pull_requests=true)`,
      "error",
    );
    assert.equal(await page.getByRole("dialog", { name: "Build-Status: shop" }).isVisible(), true);
  });
});
