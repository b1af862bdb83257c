// Prints how long the project list takes for 100 registered projects, each a Git repository
// with a GitHub remote and a few changes, against the same two Git calls per project run
// one after the other by a shell loop. The list is measured building its rows one after
// the other and side by side.
#include "app/app.h"
#include "base/text.h"
#include "compass.h"
#include "local_app.h"
#include "projects/project_list.h"
#include "projects/project_meta.h"
#include "server/endpoints.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using baulotse::bench::Clock;
using namespace baulotse;
namespace fs = std::filesystem;

namespace {

constexpr int projectCount = 100;

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// Single-quoted for sh.
std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

bool sh(const std::string& script) {
    return std::system(script.c_str()) == 0;
}

} // namespace

int main() {
    test::TempDir root;
    const fs::path projects = root / "Projekte";
    fs::create_directories(projects);

    // 100 repositories: one commit, then a modified, a staged, a deleted and two new files.
    std::vector<std::string> folders;
    std::string setup = "set -e\n";
    for (int i = 0; i < projectCount; ++i) {
        const std::string name = "projekt-" + std::to_string(i);
        const fs::path folder = projects / name;
        fs::create_directories(folder / "src");
        std::ofstream(folder / markerFileName.data())
            << marshalProjectMeta({.version = 1, .project = name, .templateVersion = "1.0.0"});
        for (const char* file : {"src/index.js", "src/app.js", "README.md", "package.json"}) {
            std::ofstream(folder / file) << "// " << file << "\n";
        }
        folders.push_back(fromPath(folder));
        setup +=
            "cd " + quote(folders.back()) +
            " && git init -q --initial-branch=main"
            " && git remote add origin https://github.com/acme/" +
            name +
            ".git"
            " && git add -A && git -c user.name=b -c user.email=b@example.invalid commit -qm v1"
            " && echo changed >> src/app.js && echo staged >> README.md && git add README.md"
            " && rm package.json && echo new > src/neu.js && echo x > notizen.txt\n";
    }
    if (!sh(setup)) {
        std::fprintf(stderr, "setting up the repositories failed\n");
        return 1;
    }

    std::unique_ptr<App> app = bench::localApp(toPath(root.path()));
    App& a = *app;
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (!a.registry.add(*it)) {
            std::fprintf(stderr, "registering failed\n");
            return 1;
        }
    }
    const Context ctx = Context::background();

    // The same two calls per project, one after the other, by a shell loop.
    std::string loop = "for d in";
    for (const std::string& folder : folders) {
        loop += " " + quote(folder);
    }
    loop += "; do cd \"$d\" && git config --get remote.origin.url >/dev/null"
            " && git status --porcelain=v1 -z --untracked-files=all >/dev/null; done";

    // Warm the file system caches once before measuring.
    sh(loop);
    (void)inspectAll(a, ctx, a.registry.list(), {.parallel = 1});

    auto start = Clock::now();
    bool shellOK = sh(loop);
    const double shellMs = millisSince(start);

    std::printf("project list of %d projects (2 Git calls each), one run each\n", projectCount);
    std::printf("  shell loop, one after the other:   %8.1f ms%s\n", shellMs,
                shellOK ? "" : " (a call failed)");
    for (std::size_t parallel : {1u, 2u, 4u, 8u}) {
        start = Clock::now();
        auto rows = inspectAll(a, ctx, a.registry.list(), {.parallel = parallel});
        const double ms = millisSince(start);
        long counted = 0;
        bool linked = true;
        for (const projectInfo& row : rows) {
            counted += row.changes;
            linked = linked && !row.repoURL.empty();
        }
        std::printf("  list, %zu at a time:                 %8.1f ms  ratio to shell %.2f  (rows "
                    "%zu, changes %ld, all linked: %s)\n",
                    parallel, ms, ms / shellMs, rows.size(), counted, linked ? "yes" : "no");
    }
    start = Clock::now();
    auto reply = apiProjects(a, ctx, ApiRequest{});
    const double apiMs = millisSince(start);
    std::printf("  list endpoint body (4 at a time):  %8.1f ms  ratio to shell %.2f%s\n", apiMs,
                apiMs / shellMs, reply ? "" : " (failed)");

    // The compass: the endpoint as the page calls it against the shell loop, best of three.
    const double shellBest = bench::bestOf(3, [&] { return sh(loop); });
    const double apiBest =
        bench::bestOf(3, [&] { return apiProjects(a, ctx, ApiRequest{}).has_value(); });
    bench::compass(
        bench::format("project list of %d repositories", projectCount), bench::millis(apiBest),
        "shell loop of the Git calls " + bench::millis(shellBest),
        apiBest > 0 && shellBest > 0 ? bench::format("%.2fx shell", apiBest / shellBest) : "");
    return 0;
}
