// Prints how long the program takes to take in a template of the largest size allowed
// (30 MiB, 2,000 files): manifest check, download with size and digest check, extraction;
// against unzip and bsdtar on the same archive, the download against the curl program, and
// SHA-256 against sha256sum. Figures only: nothing here fails on timing.
#include "base/text.h"
#include "internal/release/release.h"
#include "internal/templatezip/templatezip.h"
#include "support/fake_http_server.h"
#include "support/signed_manifest.h"
#include "template/template_client.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;
using namespace baulotse;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int fileCount = 2000;
constexpr std::size_t randomBytesPerFile = 15000; // does not compress
constexpr std::size_t textBytesPerFile = 4000;    // compresses well

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}
double mebibytes(std::size_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

/// The names of the archive's files: the four every template needs, then sources.
std::vector<std::string> entryNames() {
    std::vector<std::string> names{"package.json", "package-lock.json", "Dockerfile",
                                   ".github/workflows/build.yml"};
    for (int i = 0; names.size() < static_cast<std::size_t>(fileCount); ++i) {
        names.push_back("src/module" + std::to_string(i / 50) + "/file" + std::to_string(i) +
                        ".js");
    }
    return names;
}

/// A ZIP archive (deflate) of `fileCount` files written to `path`; returns its bytes.
std::string makeArchive(const fs::path& path, std::size_t& unpacked) {
    std::mt19937_64 random(42);
    std::vector<std::string> contents;
    for (const std::string& name : entryNames()) {
        std::string data(randomBytesPerFile, '\0');
        for (char& c : data) {
            c = static_cast<char>(random());
        }
        std::string line = "export const " + name.substr(0, 8) + " = () => 'baulotse';\n";
        while (data.size() < randomBytesPerFile + textBytesPerFile) {
            data += line;
        }
        contents.push_back(std::move(data));
    }
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        std::exit(1);
    }
    unpacked = 0;
    const auto names = entryNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        zip_source_t* source =
            zip_source_buffer(archive, contents[i].data(), contents[i].size(), 0);
        if (source == nullptr || zip_file_add(archive, names[i].c_str(), source, 0) < 0) {
            std::fprintf(stderr, "cannot add %s\n", names[i].c_str());
            std::exit(1);
        }
        unpacked += contents[i].size();
    }
    if (zip_close(archive) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Runs a shell command and returns its time; negative when it failed.
double timeCommand(const std::string& command) {
    auto start = Clock::now();
    int rc = std::system(command.c_str());
    auto took = seconds(Clock::now() - start);
    return rc == 0 ? took : -1.0;
}

void freshFolder(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
}

void printRatio(const char* what, double ours, double theirs) {
    if (theirs < 0) {
        std::printf("  %-34s not available\n", what);
        return;
    }
    std::printf("  %-34s %8.3f s   ours / theirs = %.2f\n", what, theirs, ours / theirs);
}

} // namespace

int main() {
    const fs::path work =
        fs::temp_directory_path() / ("baulotse-bench-" + std::to_string(getpid()));
    freshFolder(work);
    const fs::path archivePath = work / "vorlage.zip";

    std::size_t unpacked = 0;
    const std::string archive = makeArchive(archivePath, unpacked);
    std::printf("template: %d files, archive %.2f MiB, unpacked %.2f MiB\n", fileCount,
                mebibytes(archive.size()), mebibytes(unpacked));
    if (archive.size() > static_cast<std::size_t>(release::maxTemplateSize)) {
        std::printf("note: the archive is larger than a manifest may announce\n");
    }

    // The operator's side: a signed manifest and the archive on a loopback server.
    testing::TestSigner signer;
    testing::ManifestFields fields;
    fields.templateFile = "vorlage.zip";
    fields.templateSHA256 = testing::sha256Hex(archive);
    fields.templateSize = static_cast<std::int64_t>(archive.size());
    testing::FakeHttpServer server;
    server.route(
        "/vorlagen/manifest.json",
        {.status = 200, .headers = {}, .body = signer.envelope(testing::manifestDocument(fields))});
    server.route("/vorlagen/vorlage.zip", {.status = 200, .headers = {}, .body = archive});

    struct NoDesktop final : Platform {
        std::optional<std::string> findTool(const std::string&) const override { return {}; }
        std::optional<std::string> findVSCode() const override { return {}; }
        Status launchVSCode(const std::string&, const std::string&) const override { return {}; }
        Status openConsole(const std::string&, const std::string&, const ConsoleChain&,
                           const std::vector<std::string>&) const override {
            return {};
        }
        Status openFolder(const std::string&) const override { return {}; }
        Status openURL(const std::string&) const override { return {}; }
        Result<std::string> pickFolder(const std::string&) const override { return {}; }
        void prepare(ProcessSpec&) const override {}
        std::string searchPath() const override { return {}; }
    } desktop;
    auto app = newApp({.configDir = fromPath(work),
                       .home = fromPath(work),
                       .baseURL = server.url("/vorlagen/"),
                       .publicKey = signer.publicKeyText(),
                       .defaultDomain = "example.de",
                       .platform = &desktop,
                       .scheme = AppOptions::Scheme::allowHttp});
    if (!app) {
        std::fprintf(stderr, "newApp: %s\n", app.error().message().c_str());
        return 1;
    }

    // Ours: verified manifest, checked download, extraction into an empty folder.
    const Context ctx = Context::background();
    const fs::path oursDir = work / "ours";
    freshFolder(oursDir);
    auto t0 = Clock::now();
    auto current = manifest(**app, ctx, Freshness::fresh);
    auto t1 = Clock::now();
    if (!current) {
        std::fprintf(stderr, "manifest: %s\n", current.error().message().c_str());
        return 1;
    }
    auto bytes = download(**app, ctx, (*current)->Template);
    auto t2 = Clock::now();
    if (!bytes) {
        std::fprintf(stderr, "download: %s\n", bytes.error().message().c_str());
        return 1;
    }
    auto extracted = templatezip::Extract(*bytes, oursDir);
    auto t3 = Clock::now();
    if (!extracted) {
        std::fprintf(stderr, "extract: %s\n", extracted.error().message.c_str());
        return 1;
    }
    const double ours = seconds(t3 - t0);
    const double oursExtract = seconds(t3 - t2);
    std::printf("ours (one run):\n");
    std::printf("  manifest fetch + verify            %8.3f s\n", seconds(t1 - t0));
    std::printf("  download + size and SHA-256 check  %8.3f s  (loopback HTTP)\n",
                seconds(t2 - t1));
    std::printf("  check + extraction                 %8.3f s\n", oursExtract);
    std::printf("  total                              %8.3f s\n", ours);

    // Theirs: the same archive from a local file into an empty folder.
    std::printf("reference tools, same archive from a local file (ours total / theirs; "
                "ours extraction only / theirs):\n");
    const fs::path unzipDir = work / "unzip";
    freshFolder(unzipDir);
    double unzip = timeCommand("unzip -q '" + archivePath.string() + "' -d '" + unzipDir.string() +
                               "' >/dev/null 2>&1");
    printRatio("unzip -q, ours total", ours, unzip);
    printRatio("unzip -q, ours extraction", oursExtract, unzip);
    const fs::path tarDir = work / "bsdtar";
    freshFolder(tarDir);
    double bsdtar = timeCommand("bsdtar -xf '" + archivePath.string() + "' -C '" + tarDir.string() +
                                "' >/dev/null 2>&1");
    printRatio("bsdtar -xf, ours total", ours, bsdtar);
    printRatio("bsdtar -xf, ours extraction", oursExtract, bsdtar);

    // The transfer alone, by the curl program from the same loopback server.
    const double curlCli =
        timeCommand("curl -s -o /dev/null '" + server.url("/vorlagen/vorlage.zip") + "'");
    printRatio("curl -s -o /dev/null, ours download", seconds(t2 - t1), curlCli);

    // SHA-256 throughput over the archive held in memory, against sha256sum on the file.
    constexpr int rounds = 5;
    auto h0 = Clock::now();
    std::size_t guard = 0;
    for (int i = 0; i < rounds; ++i) {
        guard += release::SHA256Hex(archive).size();
    }
    const double oursHash = seconds(Clock::now() - h0) / rounds;
    const double theirsHash =
        timeCommand("sha256sum '" + archivePath.string() + "' >/dev/null 2>&1");
    std::printf("SHA-256 of %.2f MiB (%zu digits per run):\n", mebibytes(archive.size()),
                guard / rounds);
    std::printf("  ours (libsodium, mean of %d)       %8.1f MiB/s\n", rounds,
                mebibytes(archive.size()) / oursHash);
    if (theirsHash > 0) {
        std::printf("  sha256sum (one run, with start-up) %8.1f MiB/s\n",
                    mebibytes(archive.size()) / theirsHash);
    }

    fs::remove_all(work);
    return 0;
}
