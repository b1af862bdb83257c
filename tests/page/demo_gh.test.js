// The demo's GitHub CLI stand-in (tools/demo/gh): the answers the program relies on, with a
// real Git pushing through the demo home's url.insteadOf to local bare repositories.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const root = path.resolve(import.meta.dirname, "../..");
const fields =
  "databaseId,status,conclusion,url,headSha,displayTitle,createdAt,event,headBranch,workflowName";

function fixture(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "demo-gh-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const env = {
    ...process.env,
    HOME: path.join(dir, "home"),
    BAULOTSE_DEMO_GITHUB: path.join(dir, "github"),
    GIT_CONFIG_NOSYSTEM: "1",
  };
  delete env.GIT_CONFIG_GLOBAL;
  fs.mkdirSync(env.HOME);
  const gh = (...args) =>
    spawnSync(path.join(root, "tools/demo/gh"), args, { cwd: work, env, encoding: "utf8" });
  const git = (...args) => execFileSync("git", args, { cwd: work, env, encoding: "utf8" }).trim();
  const work = path.join(dir, "work");
  fs.mkdirSync(work);
  git(
    "config",
    "--global",
    `url.${env.BAULOTSE_DEMO_GITHUB}/repos/.insteadOf`,
    "https://github.com/",
  );
  git("init", "--quiet", "--initial-branch=main");
  git("config", "user.name", "demo-nutzer");
  git("config", "user.email", "demo@example.invalid");
  const commit = (file, text, message) => {
    fs.mkdirSync(path.dirname(path.join(work, file)), { recursive: true });
    fs.writeFileSync(path.join(work, file), text);
    git("add", "--all");
    git("commit", "--quiet", "--message", message);
    return git("rev-parse", "HEAD");
  };
  // The call by which the program publishes a project.
  const createRepo = (name, description = "x") =>
    gh(
      "repo",
      "create",
      name,
      "--private",
      "--source",
      ".",
      "--remote",
      "origin",
      "--push",
      "--description",
      description,
    );
  return { gh, git, commit, createRepo, env };
}

test("signed out until auth login; api user then names the demo account", (t) => {
  const { gh } = fixture(t);
  const out = gh("api", "user");
  assert.equal(out.status, 4);
  assert.match(out.stderr, /gh auth login/);
  assert.equal(
    gh("auth", "login", "--hostname", "github.com", "--git-protocol", "https", "--web").status,
    0,
  );
  const user = JSON.parse(gh("api", "user").stdout);
  assert.equal(user.login, "demo-nutzer");
  assert.ok(user.id > 0);
});

test("repo create pushes to a bare repository; runs follow the pushed commits on main", (t) => {
  const { gh, git, commit, createRepo } = fixture(t);
  gh("auth", "login");
  const first = commit(
    ".github/workflows/build.yml",
    "name: App pruefen und Image bauen\n",
    "Erste Version",
  );
  const created = createRepo("site", "Erstellt mit dem Baulotsen");
  assert.equal(created.status, 0, created.stderr);
  // Git rewrites the address only when it connects; the setting keeps what the client wrote.
  assert.equal(
    git("config", "--get", "remote.origin.url"),
    "https://github.com/demo-nutzer/site.git",
  );

  const again = createRepo("site");
  assert.equal(again.status, 1);
  assert.match(again.stderr.toLowerCase(), /already exists/);

  const second = commit("index.html", "<p>neu</p>\n", 'Text "geändert"');
  const local = commit("README.md", "nur lokal\n", "nicht hochgeladen");
  git("push", "--quiet", "origin", `${second}:refs/heads/main`);

  const list = gh("run", "list", "--repo", "demo-nutzer/site", "--limit", "8", "--json", fields);
  assert.equal(list.status, 0, list.stderr);
  const runs = JSON.parse(list.stdout);
  assert.deepEqual(
    runs.map((run) => [run.headSha, run.displayTitle]),
    [
      [second, 'Text "geändert"'],
      [first, "Erste Version"],
    ],
  );
  for (const run of runs) {
    assert.equal(run.status, "completed");
    assert.equal(run.conclusion, "success");
    assert.equal(run.event, "push");
    assert.equal(run.headBranch, "main");
    assert.equal(run.workflowName, "App pruefen und Image bauen");
    assert.match(run.url, /^https:\/\/github\.com\/demo-nutzer\/site\/actions\/runs\/\d+$/);
    assert.match(run.createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  }
  assert.notEqual(runs[0].databaseId, runs[1].databaseId);
  assert.ok(!runs.some((run) => run.headSha === local), "an unpushed commit has no run");

  const limited = JSON.parse(
    gh("run", "list", "--repo", "demo-nutzer/site", "--limit", "1", "--json", "headSha").stdout,
  );
  assert.deepEqual(limited, [{ headSha: second }]);
});

test("a version without the workflow file gets no run; unknown repositories and calls fail", (t) => {
  const { gh, commit, createRepo } = fixture(t);
  gh("auth", "login");
  commit("index.html", "<p>ohne Workflow</p>\n", "ohne Workflow");
  assert.equal(createRepo("bare").status, 0);
  assert.deepEqual(
    JSON.parse(
      gh("run", "list", "--repo", "demo-nutzer/bare", "--limit", "8", "--json", fields).stdout,
    ),
    [],
  );

  assert.equal(
    gh("run", "list", "--repo", "demo-nutzer/other", "--limit", "8", "--json", fields).status,
    1,
  );
  assert.equal(
    gh(
      "api",
      "--method",
      "PUT",
      "repos/demo-nutzer/other/collaborators/demo-operator",
      "-f",
      "permission=pull",
    ).status,
    1,
  );
  assert.equal(gh("pr", "list").status, 2);
});

test("the operator's invitation is recorded per repository", (t) => {
  const { gh, commit, createRepo, env } = fixture(t);
  gh("auth", "login");
  commit("index.html", "<p>x</p>\n", "x");
  createRepo("site");
  const invited = gh(
    "api",
    "--method",
    "PUT",
    "repos/demo-nutzer/site/collaborators/demo-operator",
    "-f",
    "permission=pull",
  );
  assert.equal(invited.status, 0, invited.stderr);
  assert.equal(
    fs.readFileSync(path.join(env.BAULOTSE_DEMO_GITHUB, "collaborators.log"), "utf8"),
    "demo-nutzer/site demo-operator pull\n",
  );
});

test("a commit whose message has „[fehler]“ is a failed run, with the failed step's log", (t) => {
  const { gh, git, commit, createRepo } = fixture(t);
  gh("auth", "login");
  commit(".github/workflows/build.yml", "name: App pruefen und Image bauen\n", "Erste Version");
  createRepo("site");
  const broken = commit("index.html", "<p>kaputt</p>\n", "Test [Fehler] ausprobieren");
  git("push", "--quiet", "origin", "main");

  const runs = JSON.parse(
    gh("run", "list", "--repo", "demo-nutzer/site", "--limit", "8", "--json", fields).stdout,
  );
  assert.deepEqual(
    runs.map((run) => [run.headSha === broken, run.status, run.conclusion]),
    [
      [true, "completed", "failure"],
      [false, "completed", "success"],
    ],
  );

  const failed = gh(
    "run",
    "view",
    String(runs[0].databaseId),
    "--repo",
    "demo-nutzer/site",
    "--log-failed",
  );
  assert.equal(failed.status, 0, failed.stderr);
  const lines = failed.stdout.split("\n");
  assert.equal(lines.pop(), "");
  assert.ok(lines.length > 40);
  for (const line of lines) {
    assert.match(
      line,
      /^pruefen-und-bauen\tPruefen und bauen\t\ufeff?\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z /,
    );
  }
  assert.ok(lines[0].includes("\ufeff") && !lines[1].includes("\ufeff"));
  assert.ok(
    lines.some((line) => line.includes("\x1b[31m")),
    "the test runner's colours",
  );
  assert.match(lines.at(-1), /##\[error\]Process completed with exit code 1\.$/);

  const passed = gh(
    "run",
    "view",
    String(runs[1].databaseId),
    "--repo",
    "demo-nutzer/site",
    "--log-failed",
  );
  assert.equal(passed.status, 0, passed.stderr);
  assert.equal(passed.stdout, "");

  const unknown = gh("run", "view", "17", "--repo", "demo-nutzer/site", "--log-failed");
  assert.equal(unknown.status, 1);
  assert.match(unknown.stderr, /^failed to get run: HTTP 404: Not Found/);
  assert.equal(
    gh("run", "view", String(runs[0].databaseId), "--repo", "demo-nutzer/site").status,
    2,
  );
});
