// Prints how long the tool check takes (Git, Node.js, the editor, the GitHub CLI and the
// sign-in), against a shell running the same five calls one after the other. Git and
// Node.js are the machine's own; the GitHub CLI is the tests' stand-in (no network), the
// editor a one-line script. Figures only: nothing here fails on timing.
#include "app/app.h"
#include "base/text.h"
#include "commands/tools.h"
#include "compass.h"
#include "local_app.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace baulotse;
namespace fs = std::filesystem;

namespace {

/// The full path of `name` on the search path of this process; empty when it is not there.
std::string onPath(const std::string& name) {
    std::string path = os::getEnv("PATH").value_or("");
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find(':', start);
        const fs::path candidate = fs::path(path.substr(start, end - start)) / name;
        std::error_code ec;
        if (end != start && fs::is_regular_file(candidate, ec)) {
            return candidate.string();
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return {};
}

void script(const fs::path& file, const std::string& text) {
    std::ofstream(file) << "#!/bin/sh\n" << text << "\n";
    fs::permissions(file, fs::perms::owner_all);
}

} // namespace

int main() {
    test::TempDir root;
    const fs::path bin = root / "bin";
    const fs::path gh = root / "gh";
    fs::create_directories(bin);
    fs::create_directories(gh);
    for (const char* tool : {"git", "node"}) {
        const std::string found = onPath(tool);
        if (found.empty()) {
            script(bin / tool, "echo v24.0.0"); // a stand-in when the machine lacks it
        } else {
            fs::create_symlink(found, bin / tool);
        }
    }
    fs::create_symlink(BAULOTSE_SOURCE_DIR "/tests/support/gh-stub", bin / "gh");
    script(bin / "code", "echo 1.100.0");
    std::ofstream(gh / "account.json") << R"({"login":"octo-user","id":4711})";
    setenv("GH_STUB_DIR", gh.c_str(), 1);
    // The stand-ins first; the rest of the search path serves the scripts' own commands.
    const std::string path = bin.string() + ":" + os::getEnv("PATH").value_or("/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);

    std::unique_ptr<App> app = bench::localApp(toPath(root.path()));
    const Context ctx = Context::background();
    toolsReport report = checkTools(*app, ctx);
    std::printf("tool check: %s\n", report.ready ? "all five in place" : "not all in place");
    for (const toolStatus& row : report.tools) {
        std::printf("  %-8s %s\n", row.key.c_str(), row.detail.c_str());
    }

    const double ours = bench::bestOf(5, [&] { return checkTools(*app, ctx).tools.size() == 5; });
    const std::string loop = "for tool in git node code gh; do \"$tool\" --version; done"
                             " && gh api user";
    const double shell = bench::bestOfCommand(5, "{ " + loop + "; } >/dev/null 2>&1");
    bench::compass("tool check (5 tools)", bench::millis(ours),
                   "shell loop of the version calls " + bench::millis(shell),
                   shell > 0 ? bench::format("%.2fx shell", ours / shell) : "");
    return 0;
}
