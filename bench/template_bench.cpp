// Prints how long the program takes to take in a template of the largest size allowed
// (30 MiB, 2,000 files): manifest check, download with size and digest check, extraction;
// the download against the curl program's bare transfer from the same loopback server, the
// download with progress reporting against the same transfer without, the check and
// extraction against unzip and bsdtar on the same archive, and SHA-256 against
// openssl and sha256sum on the same bytes. Figures only: nothing here fails on timing.
#include "base/text.h"
#include "compass.h"
#include "internal/release/release.h"
#include "internal/templatezip/templatezip.h"
#include "platform/sha256.h"
#include "support/fake_http_server.h"
#include "support/signed_manifest.h"
#include "template/template_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

constexpr int fileCount = 2000;
constexpr std::size_t randomBytesPerFile = 15000; // does not compress
constexpr std::size_t textBytesPerFile = 4000;    // compresses well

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

void freshFolder(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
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
        Status restartProgram(const std::string&) const override { return {}; }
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

    // The manifest as project creation fetches it: always fresh, then verified.
    const Context ctx = Context::background();
    const double manifestTime =
        bench::bestOf(5, [&] { return manifest(**app, ctx, Freshness::fresh).has_value(); });
    auto current = manifest(**app, ctx, Freshness::fresh);
    if (manifestTime < 0 || !current) {
        std::fprintf(stderr, "manifest: %s\n",
                     current ? "failed" : current.error().message().c_str());
        return 1;
    }
    std::printf("manifest fetch + verify: %s\n", bench::millis(manifestTime).c_str());

    // Download with the size and digest check, against the curl program's bare transfer of
    // the same file from the same loopback server.
    Result<std::string> bytes = fail(Error::technical("not run"));
    const double ours = bench::bestOf(5, [&] {
        bytes = download(**app, ctx, (*current)->Template);
        return bytes.has_value();
    });
    if (ours < 0) {
        std::fprintf(stderr, "download: %s\n", bytes.error().message().c_str());
        return 1;
    }
    const double curl = bench::bestOfCommand(5, "curl -s -o /dev/null '" +
                                                    server.url("/vorlagen/vorlage.zip") + "'");
    bench::compass(bench::format("template download + check (%.0f MiB)", mebibytes(archive.size())),
                   bench::millis(ours), "curl -s -o /dev/null " + bench::millis(curl),
                   curl > 0 ? bench::format("%.2fx curl", ours / curl) : "", "<= 1.10x");

    // The same download while an action reports its bytes (a lock and a store per piece
    // that arrives) against the same transfer and digest with nothing reported, in
    // alternating runs so that both see the same machine.
    const release::Artifact& artifact = (*current)->Template;
    double reported = -1;
    double silent = -1;
    for (int run = 0; run < 9; ++run) {
        Context action = ctx.withCancel();
        auto withProgress = [&] {
            ActionProgress::Report report((*app)->progress, action);
            return download(**app, action, artifact).has_value();
        };
        auto withoutProgress = [&] {
            Sha256 digest;
            auto body = fetch(**app, ctx, artifact.File, static_cast<std::size_t>(artifact.Size),
                              [&digest](std::string_view piece) { digest.update(piece); });
            auto hex = digest.finishHex();
            return body && hex && *hex == artifact.SHA256;
        };
        // Each goes first in every other run: neither gains from the other's warm caches.
        double with = -1;
        double without = -1;
        if (run % 2 == 0) {
            with = bench::bestOf(1, withProgress);
            without = bench::bestOf(1, withoutProgress);
        } else {
            without = bench::bestOf(1, withoutProgress);
            with = bench::bestOf(1, withProgress);
        }
        if (with < 0 || without < 0) {
            std::fprintf(stderr, "download with or without progress failed\n");
            return 1;
        }
        reported = reported < 0 ? with : std::min(reported, with);
        silent = silent < 0 ? without : std::min(silent, without);
    }
    bench::compass("template download with progress", bench::millis(reported),
                   "without " + bench::millis(silent),
                   bench::format("%.3fx without", reported / silent), "<= 1.02x");

    // Check and extraction into an empty folder, against unzip and bsdtar extracting the
    // same archive from a file into an empty folder.
    const fs::path into = work / "into";
    auto fresh = [&] {
        freshFolder(into);
    };
    double extractTime = -1;
    for (int run = 0; run < 3; ++run) {
        fresh(); // the folder's removal is not part of the run
        const auto start = bench::Clock::now();
        auto done = templatezip::Extract(*bytes, into);
        const double took = bench::seconds(bench::Clock::now() - start);
        if (!done) {
            std::fprintf(stderr, "extract: %s\n", done.error().message.c_str());
            return 1;
        }
        extractTime = extractTime < 0 ? took : std::min(extractTime, took);
    }
    const std::string quotedArchive = "'" + archivePath.string() + "'";
    const std::string quotedInto = "'" + into.string() + "'";
    const double unzip =
        bench::bestOfCommand(3, "unzip -q " + quotedArchive + " -d " + quotedInto, fresh);
    const double bsdtar =
        bench::bestOfCommand(3, "bsdtar -xf " + quotedArchive + " -C " + quotedInto, fresh);
    bench::compass("archive check + extraction", bench::millis(extractTime),
                   "unzip -q " + bench::millis(unzip),
                   unzip > 0 ? bench::format("%.2fx unzip", extractTime / unzip) : "");
    bench::compass("archive check + extraction", bench::millis(extractTime),
                   "bsdtar -xf " + bench::millis(bsdtar),
                   bsdtar > 0 ? bench::format("%.2fx bsdtar", extractTime / bsdtar) : "");

    // SHA-256 of a large file's bytes in memory, against the two programs on the same file
    // (from the page cache after the first run).
    constexpr std::size_t hashBytes = std::size_t{256} << 20;
    std::string data(hashBytes, '\0');
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
        const std::uint64_t word = random();
        std::memcpy(data.data() + i, &word, 8);
    }
    const fs::path hashFile = work / "daten.bin";
    std::ofstream(hashFile, std::ios::binary).write(data.data(), static_cast<long>(data.size()));
    const double oursHash = bench::bestOf(5, [&] { return sha256Hex(data).has_value(); });
    const std::string quotedFile = "'" + hashFile.string() + "'";
    const double openssl =
        bench::bestOfCommand(5, "openssl dgst -sha256 " + quotedFile + " >/dev/null");
    const double sha256sum = bench::bestOfCommand(5, "sha256sum " + quotedFile + " >/dev/null");
    auto rate = [&](double s) {
        return bench::format("%.0f MiB/s", mebibytes(hashBytes) / s);
    };
    bench::compass("SHA-256 of 256 MiB", rate(oursHash), "openssl dgst -sha256 " + rate(openssl),
                   openssl > 0 ? bench::format("%.2fx openssl", openssl / oursHash) : "",
                   ">= 0.80x");
    bench::compass("SHA-256 of 256 MiB", rate(oursHash), "sha256sum " + rate(sha256sum),
                   sha256sum > 0 ? bench::format("%.2fx sha256sum", sha256sum / oursHash) : "");

    fs::remove_all(work);
    return 0;
}
