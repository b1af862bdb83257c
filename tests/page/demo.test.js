// Walks the demo as a person would: scripts/demo --offline-github (the local GitHub stand-in)
// is started as the README says, and headless Chromium drives the page at the address it
// prints, from the setup checklist through creating, publishing and uploading a project and
// the build status to the release request, and a change that fails its build.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { browserFlags, card as cardOf, expectToast, headOf, root, screenshot } from "./support.js";

const project = "mein-laden";
// Generous: on a fresh build folder the demo builds, and fetches Node.js 24 once.
const startLimit = 15 * 60 * 1000;
const stepLimit = 60 * 1000;

let demoDir;
let demo;
let demoOutput = "";
let browser;
let page;

function startDemo() {
  demoDir = fs.mkdtempSync(path.join(os.tmpdir(), "baulotse-demo-"));
  const env = { ...process.env, BAULOTSE_SKIP_SETUP: "1", BAULOTSE_DEMO_DIR: demoDir };
  // No desktop: the program prints its address instead of opening a window.
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  demo = spawn(path.join(root, "scripts/demo"), ["--offline-github"], {
    cwd: root,
    env,
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
  });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`demo printed no address:\n${demoOutput}`)),
      startLimit,
    );
    const read = (chunk) => {
      demoOutput += chunk;
      const found = /^Baulotse: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+)$/m.exec(demoOutput);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    };
    demo.stdout.setEncoding("utf8").on("data", read);
    demo.stderr.setEncoding("utf8").on("data", read);
    demo.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`demo ended with ${code}:\n${demoOutput}`));
    });
  });
}

const home = () => path.join(demoDir, "home");
const projectDir = () => path.join(home(), "Projekte", project);
const gitHubDir = () => path.join(demoDir, "github");

const card = () => cardOf(page, project);

async function dialog(title) {
  const box = page.getByRole("dialog").filter({ hasText: title });
  await box.waitFor({ timeout: stepLimit });
  return box;
}

before(async () => {
  const address = await startDemo();
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: browserFlags,
  });
  page = await browser.newPage();
  page.setDefaultTimeout(stepLimit);
  await page.goto(address);
});

after(async () => {
  await browser?.close();
  if (demo && demo.exitCode === null) {
    try {
      process.kill(-demo.pid, "SIGTERM"); // the script, the template server and the program
    } catch {
      // already gone
    }
  }
  if (demoDir) fs.rmSync(demoDir, { recursive: true, force: true });
});

test("the checklist shows the demo's tools and the stand-in's account", async () => {
  const tools = page.locator("#tools");
  await tools.getByText("Angemeldet als demo-nutzer").waitFor();
  await tools.getByText(/^Version v2[4-9]\./).waitFor();
  await tools.getByText("gh version 2.0.0-demo (Baulotse-Demo ohne GitHub-Konto)").waitFor();
  await screenshot(page, "demo-1-checklist");
});

test("a project is created from the signed demo template", async () => {
  await page.locator("#template-info").filter({ hasText: "1.0.0" }).waitFor();
  await page.locator("#name").fill(project);
  await page
    .locator("#name-hint")
    .filter({ hasText: `https://${project}.demo.example` })
    .waitFor();
  await page.locator("#create").click();
  // The demo machine has no Visual Studio Code, and nothing pretends it has.
  await expectToast(
    page,
    `Projekt „${project}“ wurde erstellt. Bitte noch Visual Studio Code in Schritt 1 installieren.`,
    "warn",
  );
  await card().waitFor();

  const meta = JSON.parse(fs.readFileSync(path.join(projectDir(), ".veltrix.json"), "utf8"));
  assert.deepEqual(meta, { version: 1, project, template_version: "1.0.0" });
  const pkg = JSON.parse(fs.readFileSync(path.join(projectDir(), "package.json"), "utf8"));
  assert.equal(pkg.name, project);
  assert.equal(pkg.scripts.dev, "vite");
});

test("publishing creates the private repository, pushes and invites the operator", async () => {
  await card().getByRole("button", { name: "Auf GitHub veröffentlichen" }).click();
  const box = await dialog(`„${project}“ auf GitHub veröffentlichen`);
  await box.getByText("package.json").first().waitFor();
  await box.getByRole("button", { name: "Privat veröffentlichen" }).click();
  await expectToast(
    page,
    "Privat auf GitHub veröffentlicht. Der erste Build startet jetzt automatisch. " +
      "Der Betreiber wurde mit Leserechten eingeladen.",
    "success",
  );

  const bare = path.join(gitHubDir(), "repos", "demo-nutzer", `${project}.git`);
  const pushed = execFileSync("git", ["-C", bare, "log", "--format=%s", "main"], {
    encoding: "utf8",
  });
  assert.equal(pushed, "Erste Version aus dem Baulotsen\n");
  assert.equal(
    fs.readFileSync(path.join(gitHubDir(), "collaborators.log"), "utf8"),
    `demo-nutzer/${project} demo-operator pull\n`,
  );
});

test("a changed page is uploaded with its description", async () => {
  const index = path.join(projectDir(), "index.html");
  fs.writeFileSync(
    index,
    fs.readFileSync(index, "utf8").replace("Willkommen auf meiner Website", "Willkommen im Laden"),
  );
  await card().getByRole("button", { name: "Änderungen hochladen" }).click();
  const box = await dialog(`Änderungen von „${project}“ hochladen`);
  await box.getByText("index.html").waitFor();
  await box.locator("#commit-message").fill("Überschrift geändert");
  await box.getByRole("button", { name: "Jetzt hochladen" }).click();
  await expectToast(page, "Hochgeladen. GitHub prüft und baut die neue Version jetzt.", "success");
});

test("the build status lists a successful run for each pushed version", async () => {
  await card().getByRole("button", { name: "Build-Status" }).click();
  const box = await dialog(`Build-Status: ${project}`);
  await box.getByText("Überschrift geändert").waitFor();
  await box.getByText("Erste Version aus dem Baulotsen").waitFor();
  assert.equal(await box.getByText("✓ erfolgreich").count(), 2);
  assert.equal(await box.getByText("aktueller Stand").count(), 1);
  await screenshot(page, "demo-2-builds");
  await box.getByRole("button", { name: "Schließen" }).click();
  await box.waitFor({ state: "detached" });
});

test("the release request names the successful build of the current version", async () => {
  const head = headOf(projectDir());
  await card().getByRole("button", { name: "Freigabe anfragen" }).click();
  const box = await dialog("Freigabe anfragen");
  const text = await box.locator("#release-text").inputValue();
  const repo = `https://github.com/demo-nutzer/${project}`;
  assert.match(text, new RegExp(`^Projekt: ${project}$`, "m"));
  assert.match(text, new RegExp(`^Gewünschte Adresse: https://${project}\\.demo\\.example$`, "m"));
  assert.match(text, new RegExp(`^Repository: ${repo}$`, "m"));
  assert.match(text, new RegExp(`^Erfolgreicher Build: ${repo}/actions/runs/\\d+$`, "m"));
  assert.match(text, new RegExp(`^Commit: ${head}$`, "m"));
  // The operator's release address is in the demo manifest, so e-mail is offered.
  await box.getByRole("button", { name: "Per E-Mail senden" }).waitFor();
  await screenshot(page, "demo-3-release-request");
});

test("a change described with „[fehler]“ fails its build, and „Warum?“ shows the failing test", async () => {
  const index = path.join(projectDir(), "index.html");
  fs.writeFileSync(
    index,
    fs.readFileSync(index, "utf8").replace("Willkommen im Laden", "Willkommen im Fehlerladen"),
  );
  await page.keyboard.press("Escape");
  await card().getByRole("button", { name: "Änderungen hochladen" }).click();
  const upload = await dialog(`Änderungen von „${project}“ hochladen`);
  await upload.locator("#commit-message").fill("Fehler ausprobieren [fehler]");
  // After the upload the project list is loaded and drawn anew; a click meanwhile may be lost.
  const listed = page.waitForResponse((response) => response.url().endsWith("/api/projects"));
  await upload.getByRole("button", { name: "Jetzt hochladen" }).click();
  await expectToast(page, "Hochgeladen. GitHub prüft und baut die neue Version jetzt.", "success");
  await listed;

  await card().getByRole("button", { name: "Build-Status" }).click();
  const builds = await dialog(`Build-Status: ${project}`);
  const failed = builds.locator("li.run").filter({ hasText: "Fehler ausprobieren [fehler]" });
  await failed.getByText("✗ fehlgeschlagen").waitFor();
  await failed.getByRole("button", { name: "Warum?" }).click();
  const why = await dialog("Build fehlgeschlagen");
  await why.getByText("„Prüfen & bauen“").waitFor();
  assert.deepEqual(await why.getByRole("heading", { level: 3 }).allTextContents(), [
    "pruefen-und-bauen › Pruefen und bauen",
  ]);
  const lines = (await why.locator("pre").textContent()).split("\n");
  assert.equal(lines.length, 40);
  assert.ok(
    lines.includes(
      "AssertionError: expected 'Guten Tag!' to be 'Guten Morgen!' // Object.is equality",
    ),
  );
  assert.equal(lines.at(-1), "##[error]Process completed with exit code 1.");
  assert.ok(!lines.some((line) => line.includes("\x1b")), "no terminal colours");
  // The block shows its end, where the error is.
  assert.ok(
    await why
      .locator("pre")
      .evaluate(
        (box) =>
          box.scrollHeight > box.clientHeight &&
          box.scrollTop + box.clientHeight >= box.scrollHeight - 1,
      ),
  );
  await screenshot(page, "demo-4-build-failed");
  await why.getByRole("button", { name: "Schließen" }).click();
});
