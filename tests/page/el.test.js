// The page's element builder sets no handler from a string: every "on…" attribute but an
// onclick function is refused with an error, so no inline handler reaches the document.
import assert from "node:assert/strict";
import { after, afterEach, before, describe, test } from "node:test";
import { World, loaded } from "./support.js";

describe("el()", () => {
  let world;
  before(async () => {
    world = await World.start();
  });
  afterEach(() => world.checkPages());
  after(() => world?.close());

  test("refuses every on… attribute but an onclick function", async () => {
    const page = await world.newPage();
    await loaded(page);
    const refusals = await page.evaluate(() => {
      const attempts = {
        onmouseover: { onmouseover: "alert(1)" },
        "onclick as text": { onclick: "alert(1)" },
        "capital ONCLICK": { ONCLICK: "alert(1)" },
        "onerror function": { onerror: () => {} },
        "onload left out": { onload: undefined },
      };
      return Object.entries(attempts).map(([what, attributes]) => {
        try {
          el("img", attributes);
          return `${what}: built`;
        } catch (err) {
          return `${what}: ${err.name}: ${err.message}`;
        }
      });
    });
    assert.deepEqual(refusals, [
      'onmouseover: TypeError: el("img"): "onmouseover" refused; the only handler is an onclick function',
      'onclick as text: TypeError: el("img"): "onclick" refused; the only handler is an onclick function',
      'capital ONCLICK: TypeError: el("img"): "ONCLICK" refused; the only handler is an onclick function',
      'onerror function: TypeError: el("img"): "onerror" refused; the only handler is an onclick function',
      'onload left out: TypeError: el("img"): "onload" refused; the only handler is an onclick function',
    ]);

    // The one handler it takes is a listener, never an attribute.
    const built = await page.evaluate(() => {
      let clicks = 0;
      const node = el(
        "button",
        { type: "button", onclick: () => clicks++, "aria-label": "Probe" },
        "Probe",
      );
      node.click();
      return { clicks, attributes: node.getAttributeNames() };
    });
    assert.deepEqual(built, { clicks: 1, attributes: ["type", "aria-label"] });
  });
});
