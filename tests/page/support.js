// The world a page test runs in: a local signed template server (the operator's tool), the
// real program started by the development launcher, real Git, the GitHub CLI stand-in and
// recording stand-ins for the desktop programs, and Debian's Chromium driven by
// playwright-core. Every page made here fails its test on a console error, an uncaught
// exception or a content-security-policy violation.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

export const root = path.resolve(import.meta.dirname, "../..");
// The programs under test: the native build, or another build folder (the benchmarks' Release).
const buildDir = process.env.BAULOTSE_BUILD_DIR || path.join(root, "build/native");
const devProgram = path.join(buildDir, "baulotse-dev");
const operatorTool = path.join(buildDir, "baulotse-operator");
const ghStub = path.join(root, "tests/support/gh-stub");
export const screenshotDir = path.join(root, "build/page-screenshots");
export const githubUser = "lena-test";

/// The flags of every headless Chromium the page tests start.
export const browserFlags = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// Programs of the machine the world must not see: the desktop programs are replaced by
// recording stand-ins, the browser would turn the program's browser mode into an app window.
const hiddenPrograms = new Set([
  "chromium",
  "chromium-browser",
  "google-chrome",
  "xdg-open",
  "zenity",
  "code",
  "node",
  "nodejs",
  "npm",
  "npx",
  "gh",
  "x-terminal-emulator",
  "xterm",
  "winget",
]);

const write = (file, text, mode = 0o644) => {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text, { mode });
};

const run = (program, args, options = {}) =>
  execFileSync(program, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"], ...options });

/// Reads lines from a child's stream until one matches; rejects after `limitMs`.
function waitForLine(stream, pattern, limitMs, what) {
  return new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => {
      stream.off("data", onData);
      reject(new Error(`${what}: no matching line within ${limitMs} ms; got: ${text}`));
    }, limitMs);
    const onData = (chunk) => {
      text += chunk;
      const match = text.match(pattern);
      if (match) {
        clearTimeout(timer);
        stream.off("data", onData);
        resolve(match);
      }
    };
    stream.on("data", onData);
  });
}

/// Polls `check` until it returns a truthy value (generous limit for a loaded machine).
export async function until(check, what, limitMs = 20000) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/// Serves the files of `folder` on a loopback port; a template archive (".zip") is sent in
/// pieces of `chunk` bytes with `pauseMs` after each, as over a slow line. Resolves to the
/// server and its base address.
async function slowTemplateServer(folder, { chunk, pauseMs }) {
  const server = http.createServer((request, response) => {
    const name = path.basename(decodeURIComponent(new URL(request.url, "http://x").pathname));
    let body;
    try {
      body = fs.readFileSync(path.join(folder, name));
    } catch {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Length": body.length });
    if (!name.endsWith(".zip")) {
      response.end(body);
      return;
    }
    let sent = 0;
    const next = () => {
      if (response.destroyed) return;
      if (sent >= body.length) {
        response.end();
        return;
      }
      response.write(body.subarray(sent, sent + chunk));
      sent += chunk;
      setTimeout(next, pauseMs);
    };
    next();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

export class World {
  /// Options: tools "ready" (every tool present, signed in) or "missing" (Node.js too old,
  /// no editor, no GitHub CLI); email: whether the manifest names the operator's e-mail;
  /// appVersion: the program version the manifest offers; template: false starts the
  /// program with a template server that does not answer; templatePace {chunk, pauseMs}
  /// sends the template archive slowly.
  static async start(options = {}) {
    const world = new World(options);
    try {
      await world.#start();
    } catch (err) {
      await world.close();
      throw err;
    }
    return world;
  }

  constructor({
    tools = "ready",
    email = true,
    appVersion = "1.0.0",
    template = true,
    templatePace,
  } = {}) {
    this.options = { tools, email, appVersion, template, templatePace };
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), "baulotse-page-"));
    this.home = path.join(this.dir, "home");
    this.stubs = path.join(this.dir, "stubs");
    this.system = path.join(this.dir, "system");
    this.record = path.join(this.dir, "record");
    this.ghDir = path.join(this.dir, "gh");
    this.site = path.join(this.dir, "site");
    this.children = [];
    this.pages = [];
  }

  async #start() {
    for (const folder of [this.home, this.stubs, this.system, this.record, this.ghDir, this.site]) {
      fs.mkdirSync(folder, { recursive: true });
    }
    this.#makeSystemFolder();
    this.#makeStandIns();
    if (this.options.tools === "ready") this.installTools();

    // The operator's side: a key, the example template, a signed manifest, a local server.
    const ops = path.join(this.dir, "operator");
    fs.mkdirSync(ops);
    run(operatorTool, ["keygen", path.join(ops, "key")]);
    this.publicKey = fs.readFileSync(path.join(ops, "key.pub"), "utf8").trim();
    this.keyFile = path.join(ops, "key.key");
    this.templateZip = path.join(ops, "template-1.4.0.zip");
    run(operatorTool, ["pack", path.join(root, "tools/example-template"), this.templateZip]);
    this.appFile = path.join(ops, "Baulotse-" + this.options.appVersion + ".exe");
    write(this.appFile, "MZ program bytes");
    this.sign({ email: this.options.email });
    let templateURL = "http://127.0.0.1:9/";
    if (this.options.templatePace) {
      const slow = await slowTemplateServer(this.site, this.options.templatePace);
      this.slowServer = slow.server;
      templateURL = slow.url;
    } else if (this.options.template) {
      const server = this.#spawn(operatorTool, ["serve", this.site, "--port", "0"], {});
      const [line] = await waitForLine(
        server.stdout,
        /http:\/\/127\.0\.0\.1:\d+\//,
        20000,
        "template server",
      );
      templateURL = line;
    }

    // A display for the folder picker: anything that accepts a connection on the socket.
    this.displaySocket = path.join(this.dir, "display.sock");
    this.display = net.createServer((socket) => socket.destroy());
    await new Promise((resolve) => this.display.listen(this.displaySocket, resolve));

    this.program = this.#spawn(
      devProgram,
      ["--template-url", templateURL, "--public-key", this.publicKey, "--allow-http"],
      {
        HOME: this.home,
        PATH: `${this.stubs}:${this.system}`,
        WAYLAND_DISPLAY: this.displaySocket,
        GH_STUB_DIR: this.ghDir,
        LANG: "C.UTF-8",
        TZ: "Europe/Berlin",
      },
    );
    const [, url, port, token] = await waitForLine(
      this.program.stderr,
      /(http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{64}))/,
      20000,
      "program start address",
    );
    this.url = url;
    this.origin = `http://127.0.0.1:${port}`;
    this.token = token;
    this.browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      args: browserFlags,
    });
  }

  /// A folder of links to the machine's programs, without those the world replaces.
  #makeSystemFolder() {
    for (const dir of ["/usr/local/bin", "/usr/bin", "/bin"]) {
      let names;
      try {
        names = fs.readdirSync(dir);
      } catch {
        continue;
      }
      for (const name of names) {
        if (hiddenPrograms.has(name) || name.startsWith("chromium")) continue;
        const link = path.join(this.system, name);
        if (!fs.existsSync(link)) {
          try {
            fs.symlinkSync(path.join(dir, name), link);
          } catch {
            // Another entry of the same name came first.
          }
        }
      }
    }
  }

  /// Recording stand-ins: each call appends its arguments, one per line, and a line "--"
  /// to record/NAME.log.
  #makeStandIns() {
    const recorder = (name, tail = "exit 0\n") =>
      write(
        path.join(this.stubs, name),
        `#!/bin/sh\n{ for a in "$@"; do printf '%s\\n' "$a"; done; echo --; } >> '${this.record}/${name}.log'\n${tail}`,
        0o755,
      );
    recorder("xdg-open");
    recorder("x-terminal-emulator");
    // The folder picker answers what record/zenity-answer holds, else cancels; while
    // record/zenity-hold exists it keeps the dialog "open".
    recorder(
      "zenity",
      `while [ -e '${this.record}/zenity-hold' ]; do sleep 0.1; done\n` +
        `if [ -f '${this.record}/zenity-answer' ]; then cat '${this.record}/zenity-answer'; echo; exit 0; fi\nexit 1\n`,
    );
    // Node.js 20 of the machine is too old for the tool check: it stays hidden until
    // "installed".
  }

  /// Puts the missing tools in place and signs in, as the user would after "Installieren".
  installTools() {
    this.installPrograms();
    this.signIn();
  }

  /// Node.js 24, the editor and the GitHub CLI, as the user would install them.
  installPrograms() {
    write(path.join(this.stubs, "node"), "#!/bin/sh\necho v24.11.1\n", 0o755);
    write(
      path.join(this.stubs, "code"),
      `#!/bin/sh\n{ for a in "$@"; do printf '%s\\n' "$a"; done; echo --; } >> '${this.record}/code.log'\n`,
      0o755,
    );
    if (!fs.existsSync(path.join(this.stubs, "gh")))
      fs.symlinkSync(ghStub, path.join(this.stubs, "gh"));
  }

  /// The GitHub sign-in, as the console window would complete it.
  signIn() {
    write(
      path.join(this.ghDir, "account.json"),
      JSON.stringify({ login: githubUser, id: 4242 }) + "\n",
    );
  }

  /// Signs a manifest for the packed template; `email` false leaves out the operator's
  /// e-mail address.
  sign({ email = true } = {}) {
    const args = [
      "sign",
      "--key",
      this.keyFile,
      "--template",
      this.templateZip,
      "--template-version",
      "1.4.0",
      "--app",
      this.appFile,
      "--app-version",
      this.options.appVersion,
      "--domain",
      "apps.example.com",
      "--published",
      "2026-03-05T10:00:00Z",
      "--operator-github",
      "ops-team",
    ];
    if (email) args.push("--operator-email", "freigabe@example.com");
    args.push(this.site);
    run(operatorTool, args);
  }

  /// Calls the program's API directly, as the page would: the answer's "data", or an
  /// Error with the answer's "error".
  async api(route, body) {
    const response = await fetch(`${this.origin}/api/${route}`, {
      method: body === undefined ? "GET" : "POST",
      headers: { "X-Baulotse-Token": this.token, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`${route}: ${answer.error}`);
    return answer.data;
  }

  /// The recorded calls of a stand-in: a list of argument lists.
  calls(name) {
    let text;
    try {
      text = fs.readFileSync(path.join(this.record, name + ".log"), "utf8");
    } catch {
      return [];
    }
    const calls = [];
    let current = [];
    for (const line of text.split("\n").slice(0, -1)) {
      if (line === "--") {
        calls.push(current);
        current = [];
      } else current.push(line);
    }
    return calls;
  }

  recordFile(name) {
    return path.join(this.record, name);
  }

  #spawn(program, args, env) {
    const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    this.children.push(child);
    // Keep both pipes drained (a full pipe would stop the program) and the last output at
    // hand for failure messages.
    child.output = "";
    for (const stream of [child.stdout, child.stderr]) {
      stream.setEncoding("utf8");
      stream.on("data", (chunk) => {
        child.output = (child.output + chunk).slice(-20000);
      });
    }
    return child;
  }

  /// Ends the program (as a closed window would: the server goes away).
  stopProgram() {
    if (this.program && this.program.exitCode === null) this.program.kill("SIGKILL");
  }

  /// A new page in a fresh browser context, guarded; opened at the start address unless
  /// `open` is false.
  async newPage({ width = 1080, height = 900, open = true, clock = false, permissions = [] } = {}) {
    const context = await this.browser.newContext({
      viewport: { width, height },
      locale: "de-DE",
      timezoneId: "Europe/Berlin",
    });
    if (permissions.length > 0)
      await context.grantPermissions(permissions, { origin: this.origin });
    const page = await context.newPage();
    await guard(page);
    if (clock) await page.clock.install();
    this.pages.push(page);
    if (open) await page.goto(this.url);
    // A controlled clock stands still: only runFor moves it, so durations are exact.
    if (clock) await page.clock.pauseAt(Date.now() + 1000);
    return page;
  }

  /// Fails when one of the world's pages saw an error.
  checkPages() {
    for (const page of this.pages) assertClean(page);
  }

  async close() {
    if (this.browser) await this.browser.close().catch(() => {});
    for (const child of this.children) {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    }
    if (this.display) this.display.close();
    if (this.slowServer) (this.slowServer.closeAllConnections(), this.slowServer.close());
    fs.rmSync(this.dir, { recursive: true, force: true, maxRetries: 3 });
  }
}

// ---- page guard ---------------------------------------------------------------------------
const problems = new WeakMap();

// Chromium logs every API answer with an error status as a failed resource load; those are
// answers the page handles and shows, not faults of the page.
const handledLoadFailure = (message) =>
  /^Failed to load resource: (the server responded with a status of (400|403|409)|net::ERR_CONNECTION_REFUSED)/.test(
    message.text(),
  ) && /\/api\//.test(message.location().url || "");

async function guard(page) {
  const list = [];
  problems.set(page, list);
  page.on("console", (message) => {
    if (message.type() === "error" && !handledLoadFailure(message))
      list.push("console error: " + message.text());
  });
  page.on("pageerror", (error) => list.push("uncaught exception: " + error.message));
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) => {
      console.error(`CSP violation: ${event.violatedDirective} ${event.blockedURI}`);
    });
  });
}

/// Fails when `page` logged a console error, threw, or broke the content security policy.
export function assertClean(page) {
  assert.deepEqual(problems.get(page) || [], [], "the page reported problems");
}

/// Takes a screenshot into build/page-screenshots.
export async function screenshot(page, name) {
  fs.mkdirSync(screenshotDir, { recursive: true });
  // A whole-page picture of an open dialog would show the backdrop only over one screen.
  const dialogOpen = await page.locator("#dialog[open]").count();
  await page.screenshot({
    path: path.join(screenshotDir, name + ".png"),
    fullPage: dialogOpen === 0,
  });
}

/// The API requests a page sends: {path, body} in order. The busy overlay's questions for
/// the progress are left out: they come with any action that runs longer than 150 ms.
export function recordRequests(page) {
  const sent = [];
  page.on("request", (request) => {
    const url = new URL(request.url());
    if (!url.pathname.startsWith("/api/") || url.pathname === "/api/progress") return;
    const text = request.postData();
    sent.push({
      path: url.pathname.slice(5),
      method: request.method(),
      body: text ? JSON.parse(text) : undefined,
    });
  });
  return sent;
}

/// Waits until the start loads are done: checklist, template line and project list.
export async function loaded(page) {
  await page.locator("#tools li.tool").first().waitFor({ timeout: 20000 });
  await until(
    () =>
      page.locator("#template-info").evaluate((node) => !node.textContent.includes("wird geladen")),
    "the template line",
  );
  await page.locator("#projects > *").first().waitFor({ timeout: 20000 });
}

/// Moves the focus to `control` with the Tab key alone; fails when Tab never reaches it.
export async function tabTo(page, control) {
  await control.waitFor();
  for (let i = 0; i < 250; i++) {
    if (await control.evaluate((node) => node === document.activeElement)) return;
    await page.keyboard.press("Tab");
  }
  throw new Error("not reachable with the keyboard: " + control);
}

/// The notice strip's text, waiting until it shows `text`.
export async function expectToast(page, text, kind) {
  const toast = page.locator("#toast");
  await toast.getByText(text, { exact: true }).waitFor({ timeout: 30000 });
  if (kind) assert.match(await toast.getAttribute("class"), new RegExp(`\\b${kind}\\b`));
}

/// A project card by its name.
export function card(page, name) {
  return page
    .locator("article.project")
    .filter({ has: page.getByRole("heading", { name, exact: true }) });
}

/// The full commit id of a folder's branch head.
export function headOf(folder) {
  return run("git", ["-C", folder, "rev-parse", "HEAD"]).trim();
}

export function writeFile(file, text) {
  write(file, text);
}

export function git(folder, ...args) {
  return run("git", ["-C", folder, ...args]);
}

/// A workflow run as the GitHub CLI lists it.
export function runOf(
  repo,
  id,
  { head, status = "completed", conclusion = "success", title = "Aktualisierung", at },
) {
  return {
    databaseId: id,
    status,
    conclusion: status === "completed" ? conclusion : "",
    url: `https://github.com/${githubUser}/${repo}/actions/runs/${id}`,
    headSha: head,
    displayTitle: title,
    createdAt: at || "2026-03-06T09:15:00Z",
    event: "push",
    headBranch: "main",
    workflowName: "App pruefen und Image bauen",
  };
}

/// The browser's own accessibility tree of a page: its nodes that are not ignored, as
/// {role, name, description, properties}.
export async function accessibilityTree(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send("Accessibility.getFullAXTree");
    return nodes
      .filter((node) => !node.ignored)
      .map((node) => ({
        role: node.role?.value,
        name: node.name?.value,
        description: node.description?.value,
        properties: Object.fromEntries((node.properties || []).map((p) => [p.name, p.value.value])),
      }));
  } finally {
    await cdp.detach();
  }
}
