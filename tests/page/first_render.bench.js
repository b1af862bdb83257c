// Benchmark: the time from navigating to the start address until the checklist, the template
// line and the project list are rendered, in a warm headless Chromium against the real
// program with stand-in tools and a signed manifest from a loopback template server. Prints
// the median of the runs, where the time went (from the browser's resource timing) and a
// "compass" line for scripts/bench.
//
//   node first_render.bench.js [runs]
import { World } from "./support.js";

const runs = Number(process.argv[2] || 15);

// Runs in the page before its own script: notes the moment all three start loads have
// rendered, measured like every resource time from the start of the navigation.
function watchFirstRender() {
  const rendered = () => {
    const tools = document.querySelector("#tools li.tool");
    const template = document.getElementById("template-info");
    const projects = document.querySelector("#projects > *");
    return tools && template && !template.textContent.includes("wird geladen") && projects;
  };
  const observer = new MutationObserver(() => {
    if (window.__firstRender === undefined && rendered()) {
      window.__firstRender = performance.now();
      observer.disconnect();
    }
  });
  observer.observe(document, { childList: true, subtree: true, characterData: true });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const world = await World.start();
try {
  const context = await world.browser.newContext({ viewport: { width: 1080, height: 900 } });
  await context.addInitScript(watchFirstRender);
  const page = await context.newPage();
  const totals = [];
  const parts = {};
  for (let i = 0; i < runs + 2; i++) {
    await page.goto(world.url);
    await page.waitForFunction(() => window.__firstRender !== undefined, null, { timeout: 20000 });
    const sample = await page.evaluate(() => {
      const entry = {};
      for (const r of performance.getEntriesByType("resource")) {
        const name = new URL(r.name).pathname;
        entry[name] = { start: r.startTime, end: r.responseEnd };
      }
      const nav = performance.getEntriesByType("navigation")[0];
      entry["document"] = { start: 0, end: nav.responseEnd };
      entry["DOMContentLoaded"] = { start: 0, end: nav.domContentLoadedEventEnd };
      return { total: window.__firstRender, entry };
    });
    if (i < 2) continue; // the first loads warm the browser and the program's caches
    totals.push(sample.total);
    for (const [name, times] of Object.entries(sample.entry)) {
      (parts[name] ||= []).push(times);
    }
  }
  console.log(`first render over ${runs} loads: median ${median(totals).toFixed(1)} ms`);
  console.log("where the time went (median start → end, ms since the navigation began):");
  for (const [name, list] of Object.entries(parts)) {
    const start = median(list.map((t) => t.start));
    const end = median(list.map((t) => t.end));
    console.log(
      `  ${name.padEnd(20)} ${start.toFixed(1).padStart(7)} → ${end.toFixed(1).padStart(7)}`,
    );
  }
  console.log(
    `compass\tpage first render\t${median(totals).toFixed(0)} ms\theadless Chromium, warm\t-\t<= 250 ms`,
  );
} finally {
  await world.close();
}
