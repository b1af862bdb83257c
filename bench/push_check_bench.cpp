// Prints how long the check at the push boundary takes on a history of 1,000 commits that
// each change 10 files (10,000 files to judge, none blocked, so that every rule runs to its
// end), against the one Git call that lists those files.
#include "app/app.h"
#include "base/text.h"
#include "compass.h"
#include "local_app.h"
#include "publish/push_check.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace baulotse;
namespace fs = std::filesystem;

namespace {

constexpr int commits = 1000;
constexpr int filesPerCommit = 10;

/// A fast-import stream: every commit rewrites 10 of 50 small text files.
std::string history() {
    std::string stream;
    for (int c = 0; c < commits; ++c) {
        stream += "commit refs/heads/main\ncommitter B <b@example.invalid> " +
                  std::to_string(1700000000 + c) + " +0000\ndata 2\nv\n";
        for (int f = 0; f < filesPerCommit; ++f) {
            const int file = (c * filesPerCommit + f) % 50;
            std::string content = "export const wert" + std::to_string(file) + " = " +
                                  std::to_string(c) + ";\n";
            stream += "M 100644 inline src/teil" + std::to_string(file) + ".js\ndata " +
                      std::to_string(content.size()) + "\n" + content;
        }
        stream += "\n";
    }
    return stream;
}

} // namespace

int main() {
    test::TempDir root;
    const fs::path repo = root / "projekt";
    fs::create_directories(repo);
    std::ofstream(root / "history.fi", std::ios::binary) << history();
    const std::string cd = "cd '" + fromPath(repo) + "' && ";
    if (std::system((cd + "git init -q --initial-branch=main && git fast-import --quiet < '" +
                     fromPath(root / "history.fi") + "'")
                        .c_str()) != 0) {
        std::fprintf(stderr, "making the history failed\n");
        return 1;
    }

    std::unique_ptr<App> app = bench::localApp(toPath(root.path()));
    const Context ctx = Context::background();
    std::size_t blocked = 0;
    const double ours = bench::bestOf(5, [&] {
        auto found = blockedInCommits(*app, ctx, fromPath(repo), PushScope::wholeBranch);
        blocked = found ? found->size() : 0;
        return found.has_value();
    });
    const double listing = bench::bestOfCommand(
        5, cd + "git log --raw -z --no-renames --no-abbrev --diff-filter=d --root --format= main "
                ">/dev/null");
    if (ours < 0 || listing < 0) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf("push check of %d commits x %d files: %s (%zu blocked); the git log call alone: "
                "%s\n",
                commits, filesPerCommit, bench::millis(ours).c_str(), blocked,
                bench::millis(listing).c_str());
    bench::compass("push check, 1,000 commits x 10 files", bench::millis(ours),
                   "git log alone " + bench::millis(listing),
                   bench::format("%.1fx", ours / listing), "< 300 ms");
    return 0;
}
