// Prints how long the change list takes:
//  - for the example template as a new repository (every file new), with the content rule
//    (the access keys of publish/secrets.h) against without it;
//  - for a project of 20,000 new small files, against the one Git call the list makes
//    (`git status --porcelain=v1 -z --untracked-files=all`) run by a shell, with and
//    without the content rule, and as the endpoint's body (the list as JSON);
//  - how fast the content rule reads a mebibyte of text, against one Boost.Regex search.
// Each figure is the best of several runs, of the wall time and, since a busy machine
// stretches wall times, also of the processor time (the program's and its children's).
//
//   bench_changes                      all figures
//   bench_changes --profile on|off N   only the large list, N times, to run under a profiler
#include "base/text.h"
#include "compass.h"
#include "local_app.h"
#include "publish/changes.h"
#include "publish/secrets.h"
#include "server/json.h"
#include "server/records.h"
#include "support/temp_dir.h"

#include <boost/regex.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>

using namespace baulotse;
namespace fs = std::filesystem;

namespace {

constexpr int fileCount = 20000;
constexpr int runs = 7;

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

/// A fresh repository at `folder` whose files are all new; identity and settings of the
/// machine's own Git configuration are not needed for `git status`.
bool initRepository(const fs::path& folder) {
    return sh("cd " + quote(fromPath(folder)) + " && git init -q --initial-branch=main");
}

/// Processor time used so far by this program and its waited-for children, in seconds.
double cpuSeconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

/// The best wall time and the best processor time of `runs` runs of `work`, in seconds;
/// negative when a run failed.
struct Time {
    double wall = -1;
    double cpu = -1;
};
Time best(const std::function<bool()>& work) {
    Time t;
    for (int i = 0; i < runs; ++i) {
        const double cpuStart = cpuSeconds();
        const auto start = bench::Clock::now();
        if (!work()) {
            return {};
        }
        const double wall = bench::seconds(bench::Clock::now() - start);
        const double cpu = cpuSeconds() - cpuStart;
        t.wall = t.wall < 0 ? wall : std::min(t.wall, wall);
        t.cpu = t.cpu < 0 ? cpu : std::min(t.cpu, cpu);
    }
    return t;
}

struct Figures {
    Time on;
    Time off;
    std::size_t listed = 0;
    std::size_t blocked = 0;
};

Figures measure(App& app, const Context& ctx, const std::string& folder) {
    Figures f;
    f.off = best([&] { return changes(app, ctx, folder, ContentScan::off).has_value(); });
    f.on = best([&] {
        auto list = changes(app, ctx, folder, ContentScan::on);
        if (!list) {
            return false;
        }
        f.listed = list->size();
        f.blocked = 0;
        for (const fileChange& c : *list) {
            f.blocked += c.blocked.empty() ? 0 : 1;
        }
        return true;
    });
    return f;
}

std::string times(double ours, double theirs) {
    return ours > 0 && theirs > 0 ? bench::format("%.2fx", ours / theirs) : "";
}

void row(const char* label, Time t, Time reference) {
    std::printf("  %-36s %8.1f ms (ratio %.2f)   processor %8.1f ms (ratio %.2f)\n", label,
                t.wall * 1000, t.wall / reference.wall, t.cpu * 1000, t.cpu / reference.cpu);
}

/// The example template, every file new.
void templateFigures(App& app, const Context& ctx, const fs::path& root) {
    const fs::path site = root / "vorlage";
    fs::copy(fs::path(BAULOTSE_SOURCE_DIR) / "tools" / "example-template", site,
             fs::copy_options::recursive);
    if (!initRepository(site)) {
        std::fprintf(stderr, "setting up the template repository failed\n");
        std::exit(1);
    }
    const std::string folder = fromPath(site);
    (void)changes(app, ctx, folder, ContentScan::on); // warm the caches
    const Figures f = measure(app, ctx, folder);
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(site)) {
        if (entry.is_regular_file() && entry.path().string().find("/.git/") == std::string::npos) {
            bytes += entry.file_size();
        }
    }
    std::printf("change list of the example template (%zu new files, %ju bytes), best of %d\n",
                f.listed, bytes, runs);
    row("without the content rule:", f.off, f.off);
    row("with the content rule:", f.on, f.off);
    std::printf("  blocked: %zu\n", f.blocked);
    bench::compass("change list of the example template", bench::millis(f.on.wall),
                   "without the content rule " + bench::millis(f.off.wall),
                   times(f.on.wall, f.off.wall), "<= 1.3x");
}

/// How fast the content rule reads text: `secretReason` over a mebibyte of the template's
/// lock file (integrity digests, names, versions) and of its scripts and pages, against a
/// single Boost.Regex search for the same formats.
void scanFigures() {
    const fs::path site = fs::path(BAULOTSE_SOURCE_DIR) / "tools" / "example-template";
    std::string sources;
    for (const auto& entry : fs::recursive_directory_iterator(site)) {
        if (entry.is_regular_file() && entry.path().filename() != "package-lock.json") {
            sources += test::readText(entry.path());
        }
    }
    const std::string lock = test::readText(site / "package-lock.json");
    static const boost::regex pattern(
        R"((?<![A-Za-z0-9_-])(?:gh[pousr]_[A-Za-z0-9]{36}|github_pat_\w{82}|)"
        R"((?:AKIA|ASIA)[A-Z0-9]{16}|AIza[\w-]{35}|[sr]k_live_[A-Za-z0-9]{24,}|)"
        R"(xox[bpars]-[A-Za-z0-9-]{10,}|npm_[A-Za-z0-9]{36})(?![A-Za-z0-9_-])|)"
        R"(-----BEGIN (?:RSA |OPENSSH |EC |DSA |ENCRYPTED |)PRIVATE KEY-----|)"
        R"(-----BEGIN PGP PRIVATE KEY BLOCK-----)");
    std::printf("the content rule over one mebibyte of text without a key, best of %d\n", runs);
    for (const auto& [name, sample] :
         {std::pair{"package-lock.json", lock}, std::pair{"scripts and pages", sources}}) {
        std::string text;
        while (text.size() < secretScanLimit) {
            text += sample;
        }
        text.resize(secretScanLimit);
        const Time hand = best([&] { return secretReason(text).empty(); });
        const Time regex =
            best([&] { return !boost::regex_search(text.begin(), text.end(), pattern); });
        std::printf(
            "  %-18s secretReason %6.2f ms (%5.0f MB/s)   Boost.Regex %6.2f ms (%5.0f MB/s)\n",
            name, hand.wall * 1000, secretScanLimit / hand.wall / 1e6, regex.wall * 1000,
            secretScanLimit / regex.wall / 1e6);
    }
}

/// A new repository of `fileCount` small script files in two levels of folders.
std::string manyFiles(const fs::path& root) {
    const fs::path big = root / "viele";
    for (int i = 0; i < fileCount; ++i) {
        const fs::path folder =
            big / ("seite-" + std::to_string(i / 100)) / ("teil-" + std::to_string(i / 10 % 10));
        if (i % 10 == 0) {
            fs::create_directories(folder);
        }
        std::ofstream(folder / ("modul-" + std::to_string(i) + ".js"), std::ios::binary)
            << "// Modul " << i << "\nexport const wert" << i << " = " << i * 7
            << ";\nexport function zeige() {\n  return `Wert ${wert" << i << "}`;\n}\n";
    }
    if (!initRepository(big)) {
        std::fprintf(stderr, "setting up the large repository failed\n");
        std::exit(1);
    }
    return fromPath(big);
}

std::string statusCommand(const std::string& folder) {
    return "cd " + quote(folder) +
           " && git status --porcelain=v1 -z --untracked-files=all >/dev/null";
}

} // namespace

int main(int argc, char** argv) {
    test::TempDir root;
    std::unique_ptr<App> app = bench::localApp(toPath(root.path()));
    const Context ctx = Context::background();

    if (argc == 4 && std::string(argv[1]) == "--profile") {
        const std::string folder = manyFiles(toPath(root.path()));
        const ContentScan scan = std::string(argv[2]) == "off" ? ContentScan::off : ContentScan::on;
        sh(statusCommand(folder));
        std::fprintf(stderr, "profiling now\n");
        for (int i = 0, n = std::atoi(argv[3]); i < n; ++i) {
            (void)changes(*app, ctx, folder, scan);
        }
        return 0;
    }

    scanFigures();
    templateFigures(*app, ctx, toPath(root.path()));

    const std::string folder = manyFiles(toPath(root.path()));
    const std::string status = statusCommand(folder);
    sh(status); // warm the caches (and Git's index)
    (void)changes(*app, ctx, folder, ContentScan::on);

    const Time git = best([&] { return sh(status); });
    const Figures many = measure(*app, ctx, folder);
    auto listed = changes(*app, ctx, folder, ContentScan::on);
    const Time json = best([&] {
        return listed && !encodeJSON(sortedObject({{"files", toJSONArray(*listed)}})).empty();
    });
    const Time endpoint = best([&] {
        auto list = changes(*app, ctx, folder, ContentScan::on);
        return list && !encodeJSON(sortedObject({{"files", toJSONArray(*list)}})).empty();
    });
    std::printf("change list of %d new small files (%zu listed), best of %d, ratios to git\n",
                fileCount, many.listed, runs);
    row("git status by a shell:", git, git);
    row("list without the content rule:", many.off, git);
    row("list with the content rule:", many.on, git);
    row("list with the content rule, JSON:", endpoint, git);
    row("the JSON alone:", json, git);

    bench::compass(bench::format("change list of %d new files", fileCount),
                   bench::millis(many.on.wall),
                   "git status " + bench::millis(git.wall) +
                       " (no content: " + bench::millis(many.off.wall) + ")",
                   times(many.on.wall, git.wall) + " git", "<= 3x git");
    return 0;
}
