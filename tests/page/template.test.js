// The example template is a real project: its lock file is resolved from the npm registry
// and carries the package name where creation renames it, and in a project made from it
// "npm ci && npm test" passes and "npm run dev" serves the site on 127.0.0.1:5173.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { root, until } from "./support.js";

const template = path.join(root, "tools/example-template");
const templateName = '"name": "veltrix-template"';
const occurrences = (text, part) => text.split(part).length - 1;

test("the lock file is version 3, resolved from the npm registry, with the name twice", () => {
  const text = fs.readFileSync(path.join(template, "package-lock.json"), "utf8");
  assert.equal(occurrences(text, templateName), 2);
  assert.equal(
    occurrences(fs.readFileSync(path.join(template, "package.json"), "utf8"), templateName),
    1,
  );
  const lock = JSON.parse(text);
  assert.equal(lock.lockfileVersion, 3);
  const unresolved = Object.entries(lock.packages)
    .filter(
      ([where, entry]) =>
        where !== "" &&
        !(entry.resolved?.startsWith("https://registry.npmjs.org/") && entry.integrity),
    )
    .map(([where]) => where);
  assert.deepEqual(unresolved, []);
});

test("a project made from the template passes its checks and serves its preview", async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "baulotse-template-"));
  let dev;
  t.after(async () => {
    // The preview writes into the project until it has ended: stop it first, then remove.
    if (dev && dev.exitCode === null && dev.signalCode === null) {
      const ended = new Promise((resolve) => dev.once("exit", resolve));
      try {
        process.kill(-dev.pid, "SIGTERM");
      } catch {
        // already ended
      }
      await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 10000))]);
    }
    fs.rmSync(dir, { recursive: true, force: true, maxRetries: 10 });
  });
  const project = path.join(dir, "mein-laden");
  fs.cpSync(template, project, { recursive: true });
  for (const file of ["package.json", "package-lock.json"]) {
    const target = path.join(project, file);
    fs.writeFileSync(
      target,
      fs.readFileSync(target, "utf8").replaceAll(templateName, '"name": "mein-laden"'),
    );
  }
  // Plain output: under CI the tools colour their lines, which would split the words matched below.
  const env = { ...process.env, NO_COLOR: "1", FORCE_COLOR: "0" };
  const npm = (...args) =>
    execFileSync("npm", args, {
      cwd: project,
      env,
      encoding: "utf8",
      stdio: ["ignore", "pipe", "pipe"],
    });

  npm("ci", "--no-audit", "--no-fund");
  const checked = npm("test");
  assert.match(checked, /Tests\s+\d+ passed/);
  assert.ok(fs.existsSync(path.join(project, "dist", "index.html")), "npm test builds the site");

  dev = spawn("npm", ["run", "dev"], { cwd: project, detached: true, stdio: "ignore" });
  const page = await until(
    async () => {
      try {
        const answer = await fetch("http://127.0.0.1:5173/");
        return answer.ok ? await answer.text() : null;
      } catch {
        return null;
      }
    },
    "the preview on 127.0.0.1:5173",
    120000,
  );
  assert.match(page, /<title>Meine Website<\/title>/);
  assert.match(page, /\/@vite\/client/, "the preview reloads the page when a file changes");
});
