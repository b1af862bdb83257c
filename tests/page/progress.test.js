// The busy overlay while a long action runs: the step, the transfer bar and „Abbrechen“,
// against a template server on a slow line.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import { World, expectToast, loaded, screenshot, tabTo, until } from "./support.js";

describe("progress of a long action", () => {
  let world;
  before(async () => {
    // The template trickles in for several seconds.
    world = await World.start({ templatePace: { chunk: 1024, pauseMs: 250 } });
  });
  afterEach(() => world.checkPages());
  after(() => world?.close());

  /// Starts creating `name` and waits until the overlay shows the running download.
  async function startCreating(page, name) {
    const field = page.getByRole("textbox", { name: "Projektname" });
    await field.fill(name);
    await page.locator("#create").click();
    await page.locator("#busy").waitFor({ state: "visible" });
    await until(
      async () => (await page.locator("#busy-step").textContent()) === "Vorlage wird geladen …",
      "the download step",
    );
    await page.locator("#busy-transfer").waitFor({ state: "visible" });
    return page.getByRole("button", { name: "Abbrechen" });
  }

  /// After a stop: the notice says so, the overlay is gone and no folder was left behind.
  async function expectStopped(page, name) {
    await expectToast(page, "Abgebrochen.", "error");
    await page.locator("#busy").waitFor({ state: "hidden" });
    assert.equal(fs.existsSync(path.join(world.home, "Projekte", name)), false);
    assert.equal((await world.api("progress")).running, false);
  }

  test("the overlay shows the step and the transfer, and „Abbrechen“ stops it by mouse", async () => {
    const page = await world.newPage();
    await loaded(page);
    const cancel = await startCreating(page, "langsam");
    const bar = page.getByRole("progressbar");
    await until(async () => Number(await bar.getAttribute("value")) > 0, "bytes on the bar");
    const [value, max] = [
      Number(await bar.getAttribute("value")),
      Number(await bar.getAttribute("max")),
    ];
    assert.equal(max, fs.statSync(world.templateZip).size);
    assert.ok(value <= max);
    // A template below 1 MB is counted in kilobytes.
    const kilobytes = new RegExp(`^\\d+ von ${Math.round(max / 1000)} kB$`);
    assert.match(await page.locator("#busy-bytes").textContent(), kilobytes);
    // The bar is named by its transfer line; the busy text stays the assertive region, the
    // step line a polite one.
    assert.equal(await bar.getAttribute("id"), "busy-bar");
    assert.equal(await page.locator("label[for=busy-bar]").count(), 1);
    assert.equal(await page.locator("#busy-step").getAttribute("aria-live"), "polite");
    assert.equal(await page.locator("#busy .busy-head").getAttribute("aria-live"), "assertive");
    assert.equal(
      await page.locator("#busy-text").textContent(),
      "Neueste Vorlage wird geladen und geprüft …",
    );
    assert.match(await cancel.getAttribute("class"), /\bsecondary\b/);
    await screenshot(page, "busy-progress");

    await cancel.click();
    await expectStopped(page, "langsam");
    assert.equal(await page.locator("#busy-step").textContent(), "");
  });

  test("„Abbrechen“ is reached with Tab and pressed with Enter, and Escape presses it", async () => {
    const page = await world.newPage();
    await loaded(page);
    const cancel = await startCreating(page, "per-tastatur");
    // Larger transfers are counted in megabytes, as exact as their size needs.
    for (const [done, total, text] of [
      [12.3e6, 29e6, "12 von 29 MB"],
      [2.46e6, 4.2e6, "2,5 von 4,2 MB"],
    ]) {
      const progress = {
        running: true,
        step: "Vorlage wird geladen …",
        done,
        total,
        cancellable: true,
      };
      await page.route("**/api/progress", (route) => route.fulfill({ json: { data: progress } }));
      await until(async () => (await page.locator("#busy-bytes").textContent()) === text, text);
      await page.unroute("**/api/progress");
    }
    await tabTo(page, cancel);
    await page.keyboard.press("Enter");
    await expectStopped(page, "per-tastatur");

    await startCreating(page, "per-escape");
    await page.keyboard.press("Escape");
    await expectStopped(page, "per-escape");

    // The polling ended with the action: no more questions come.
    const asked = [];
    page.on("request", (request) => {
      if (request.url().endsWith("/api/progress")) asked.push(request.url());
    });
    await page.waitForTimeout(1200);
    assert.deepEqual(asked, []);
  });
});
