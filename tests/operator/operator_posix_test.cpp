// The operator's tool, run as a program: key pair, template archive, signed manifest, and
// the local template server.

#include "internal/release/release.h"
#include "internal/templatezip/templatezip.h"
#include "platform/sha256.h"

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace baulotse {
namespace {

namespace fs = std::filesystem;

// The tool comes from the build folder and the template from the source tree, both fixed when the
// test is compiled.
const std::string tool = BAULOTSE_BINARY_DIR "/baulotse-operator";
const fs::path exampleTemplate = BAULOTSE_SOURCE_DIR "/tools/example-template";

std::string slurp(const fs::path& file) {
    // A file that cannot be opened reads as an empty string, because the iterator range is then
    // empty.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const fs::path& file, std::string_view text) {
    // The file is truncated and replaced, in binary mode so line endings stay as given.
    std::ofstream(file, std::ios::binary) << text;
}

struct Outcome {
    // The status stays -1 when the child did not exit normally, for example when it was killed by
    // a signal.
    int status = -1;
    std::string out;
    std::string err;
};

/// A child process of the tool with the given arguments.
pid_t start(const std::vector<std::string>& args, int stdoutFd, int stderrFd) {
    // argv[0] is the tool path. The const_cast only fits execv's signature. The pointers stay
    // valid because `args` outlives the call and the child copies them on fork.
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child swaps the given descriptors in as its standard output and error before exec.
        dup2(stdoutFd, 1);
        dup2(stderrFd, 2);
        execv(tool.c_str(), argv.data());
        // This is reached only if execv fails. _exit leaves at once, without running the parent's
        // exit handlers in the child.
        _exit(127);
    }
    return pid;
}

class OperatorTool : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        // An ASSERT in SetUp skips the test body when the tool has not been built.
        ASSERT_TRUE(fs::is_regular_file(tool)) << tool << " not built";
        std::string pattern = (fs::temp_directory_path() / "operator-test-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why it gets the string's own buffer.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    Outcome run(const std::vector<std::string>& args) {
        const fs::path outFile = dir / ".stdout", errFile = dir / ".stderr";
        // Both files are truncated on each run. The parent closes its descriptors after the fork
        // and reads the files only after waitpid, when the child has finished writing.
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const pid_t pid = start(args, out, err);
        close(out);
        close(err);
        int status = 0;
        waitpid(pid, &status, 0);
        Outcome o{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(outFile), slurp(errFile)};
        fs::remove(outFile);
        // The capture files are removed, so the folder keeps only what the tool itself wrote.
        fs::remove(errFile);
        return o;
    }

    /// A key pair made by the tool: {public key file, secret key file}.
    std::pair<fs::path, fs::path> keys(const std::string& name = "operator") {
        // keygen takes a base path and writes name.pub and name.key beside it. EXPECT rather than
        // ASSERT still returns the paths, so the caller fails on its own checks.
        const Outcome o = run({"keygen", (dir / name).string()});
        EXPECT_EQ(o.status, 0) << o.err;
        return {dir / (name + ".pub"), dir / (name + ".key")};
    }

    /// A copy of the example template that a test may spoil.
    fs::path templateCopy() {
        // The copy always goes to the same "template" folder, so a caller must remove it before
        // asking for another, as the pack loop does.
        const fs::path copy = dir / "template";
        fs::copy(exampleTemplate, copy, fs::copy_options::recursive);
        return copy;
    }

    std::vector<std::string> signArgs(const fs::path& key, const fs::path& zip,
                                      const fs::path& out) {
        // The program file is written only once, so signing twice in one test uses the same bytes.
        const fs::path app = dir / "Baulotse-1.0.1.exe";
        if (!fs::exists(app))
            spit(app, "MZ program bytes");
        // "--key" and its value sit at positions 1 and 2, which the missing-key case erases. The
        // email uses the --name=value form, the rest use separate words, and the output folder
        // comes last.
        return {"sign",
                "--key",
                key.string(),
                "--template",
                zip.string(),
                "--template-version",
                "1.2.0",
                "--app",
                app.string(),
                "--app-version",
                "1.0.1",
                "--domain",
                "apps.example.com",
                "--operator-github",
                "example-ops",
                "--operator-email=ops@example.com",
                out.string()};
    }
};

TEST_F(OperatorTool, KeygenWritesTheBuiltInKeyFormAndAPrivateSecretKey) {
    const auto [pub, key] = keys();
    const std::string text = slurp(pub);
    // A key file holds 45 bytes, the key text plus a final newline.
    ASSERT_EQ(text.size(), 45u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_TRUE(release::ParsePublicKey(text));

    struct stat st {};
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    // Only the owner may read or write the secret key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The secret key is never printed, and an existing key is never replaced.
    const std::string secret = slurp(key);
    const Outcome again = run({"keygen", (dir / "operator").string()});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(slurp(key), secret);
    // The first 20 characters of the secret key must not appear anywhere in the refused run's
    // output.
    EXPECT_EQ(again.out.find(secret.substr(0, 20)), std::string::npos);
}

TEST_F(OperatorTool, PackedAndSignedTemplateIsAcceptedByTheProgram) {
    const auto [pub, key] = keys();
    const fs::path zip = dir / "vorlage-1.2.0.zip";
    const Outcome packed = run({"pack", exampleTemplate.string(), zip.string()});
    ASSERT_EQ(packed.status, 0) << packed.out << packed.err;

    const Outcome checked = run({"check", zip.string()});
    EXPECT_EQ(checked.status, 0);
    // A valid archive is checked silently, with status 0 and empty output.
    EXPECT_EQ(checked.out, "");

    const fs::path site = dir / "site";
    const Outcome signedOut = run(signArgs(key, zip, site));
    ASSERT_EQ(signedOut.status, 0) << signedOut.out << signedOut.err;

    auto publicKey = release::ParsePublicKey(slurp(pub));
    ASSERT_TRUE(publicKey);
    auto manifest = release::Verify(slurp(site / "manifest.json"), *publicKey);
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->Domain, "apps.example.com");
    EXPECT_EQ(manifest->OperatorGitHub, "example-ops");
    EXPECT_EQ(manifest->OperatorEmail, "ops@example.com");
    EXPECT_EQ(manifest->App.Version, "1.0.1");
    EXPECT_EQ(manifest->Template.File, "vorlage-1.2.0.zip");
    // The publication time must lie within five minutes of now either way, in UTC as the trailing
    // Z shows.
    const auto age = std::chrono::system_clock::now() - manifest->Published.Seconds();
    EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(5));
    EXPECT_TRUE(manifest->Published.Text().ends_with("Z"));

    // The placed archive is what the manifest describes, and the program can extract it.
    const std::string archive = slurp(site / manifest->Template.File);
    // Size and SHA-256 of the placed files must match the manifest, and the program's own
    // extractor must unpack the archive.
    EXPECT_EQ(static_cast<std::int64_t>(archive.size()), manifest->Template.Size);
    EXPECT_EQ(sha256Hex(archive), manifest->Template.SHA256);
    EXPECT_EQ(sha256Hex(slurp(site / manifest->App.File)), manifest->App.SHA256);
    const fs::path project = dir / "project";
    fs::create_directory(project);
    auto extracted = templatezip::Extract(archive, project);
    ASSERT_TRUE(extracted) << extracted.error().message;
    EXPECT_EQ(slurp(project / "package.json"), slurp(exampleTemplate / "package.json"));
    // The hidden workflow folder is packed and unpacked along with the rest.
    EXPECT_TRUE(fs::is_regular_file(project / ".github/workflows/build.yml"));

    const Outcome verified = run({"verify", pub.string(), (site / "manifest.json").string()});
    EXPECT_EQ(verified.status, 0);
    // A successful verify prints the template version and nothing else.
    EXPECT_EQ(verified.out, "1.2.0\n");

    const auto [otherPub, otherKey] = keys("other");
    const Outcome wrongKey = run({"verify", otherPub.string(), (site / "manifest.json").string()});
    EXPECT_EQ(wrongKey.status, 1);
    // A manifest checked against another key pair is rejected with status 1.
    EXPECT_EQ(wrongKey.out, "invalid manifest signature\n");
}

TEST_F(OperatorTool, PackRefusesWhatTheProgramWouldRefuse) {
    using Spoil = std::function<void(const fs::path&)>;
    // Each case spoils a fresh copy in one way and gives the exact message expected on standard
    // output. "aux" is a reserved device name on Windows, so it is refused even as "aux.txt".
    const std::array<std::pair<Spoil, std::string>, 6> cases{{
        {[](const fs::path& t) {
             fs::create_directory(t / ".git");
             spit(t / ".git/config", "[core]\n");
         },
         "\".git/config\": unsafe path component"},
        {[](const fs::path& t) { fs::remove(t / "Dockerfile"); },
         "required file missing: Dockerfile"},
        {[](const fs::path& t) { fs::create_symlink("README.md", t / "link.md"); },
         "\"link.md\": only regular files are allowed"},
        {[](const fs::path& t) { spit(t / "aux.txt", "x"); }, "\"aux.txt\": unsafe path component"},
        {[](const fs::path& t) {
             spit(t / "package-lock.json", R"({"name": "veltrix-template", "lockfileVersion": 3})");
         },
         "Die Vorlage hat ein unerwartetes Format (package-lock.json)."},
        {[](const fs::path& t) { spit(t / ".veltrix.json", "{}"); },
         "\".veltrix.json\": the program writes this file into each new project"},
    }};
    for (const auto& [spoil, reason] : cases) {
        const fs::path folder = templateCopy();
        spoil(folder);
        // Every case writes the same zip path, so the exists check also shows that a refused pack
        // leaves no archive behind.
        const fs::path zip = dir / "out.zip";
        const Outcome o = run({"pack", folder.string(), zip.string()});
        EXPECT_EQ(o.status, 1) << reason;
        EXPECT_EQ(o.out, reason + "\n");
        EXPECT_FALSE(fs::exists(zip)) << reason;
        fs::remove_all(folder);
    }
}

TEST_F(OperatorTool, CheckAndSignRefuseInTheProgramsWords) {
    spit(dir / "junk.zip", "not a zip");
    const Outcome junk = run({"check", (dir / "junk.zip").string()});
    EXPECT_EQ(junk.status, 1);
    EXPECT_TRUE(junk.out.starts_with("invalid archive: ")) << junk.out;

    const auto [pub, key] = keys();
    const fs::path site = dir / "site";
    // sign checks the archive the same way check does and refuses with the same prefix.
    const Outcome unsignable = run(signArgs(key, dir / "junk.zip", site));
    EXPECT_EQ(unsignable.status, 1);
    EXPECT_TRUE(unsignable.out.starts_with("invalid archive: ")) << unsignable.out;

    const fs::path zip = dir / "vorlage.zip";
    ASSERT_EQ(run({"pack", exampleTemplate.string(), zip.string()}).status, 0);
    auto args = signArgs(key, zip, site);
    // A domain with upper-case letters is refused before any manifest is written.
    std::replace(args.begin(), args.end(), std::string("apps.example.com"),
                 std::string("Apps.Example.com"));
    const Outcome badDomain = run(args);
    EXPECT_EQ(badDomain.status, 1);
    EXPECT_EQ(badDomain.out, "invalid domain\n");
    EXPECT_FALSE(fs::exists(site / "manifest.json"));

    args = signArgs(key, zip, site);
    // Without --key the tool exits with 2, apart from the 1 it gives for refused input.
    args.erase(args.begin() + 1, args.begin() + 3); // no --key
    EXPECT_EQ(run(args).status, 2);
}

TEST_F(OperatorTool, ServeAnswersFilesOfItsFolderOnly) {
    namespace beast = boost::beast;
    namespace http = beast::http;
    using tcp = boost::asio::ip::tcp;

    const fs::path site = dir / "site";
    fs::create_directory(site);
    // The manifest content is irrelevant here, since serve only hands files out.
    spit(site / "manifest.json", R"({"payload":"","signature":""})");
    spit(dir / "secret.txt", "outside");
    // The link points outside the served folder and must not be followed.
    fs::create_symlink("../secret.txt", site / "link.txt");

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int devNull = open("/dev/null", O_WRONLY);
    // Port 0 lets the tool choose a free port, which it announces on its first line of standard
    // output.
    const pid_t pid = start({"serve", site.string(), "--port", "0"}, pipeFds[1], devNull);
    // The parent closes its write end, so the read loop gets end of file if the tool exits without
    // printing.
    close(pipeFds[1]);
    close(devNull);
    std::string line;
    char c;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(pipeFds[0]);
    const auto stop = [&] {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    };

    const std::string prefix = "http://127.0.0.1:";
    if (!line.starts_with(prefix) || !line.ends_with("/")) {
        stop();
        FAIL() << "first line: " << line;
    }
    const std::string port = line.substr(prefix.size(), line.size() - prefix.size() - 1);

    // Each request opens its own connection and sends HTTP/1.1 with a Host field.
    const auto request = [&](http::verb method, std::string target) {
        boost::asio::io_context ioc;
        tcp::socket socket(ioc);
        tcp::resolver resolver(ioc);
        boost::asio::connect(socket, resolver.resolve("127.0.0.1", port));
        http::request<http::empty_body> req{method, target, 11};
        req.set(http::field::host, "127.0.0.1");
        http::write(socket, req);
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // For HEAD the parser must skip the body: Content-Length is set, but no body follows.
        parser.skip(method == http::verb::head);
        http::read(socket, buffer, parser);
        return parser.release();
    };

    auto get = request(http::verb::get, "/manifest.json");
    EXPECT_EQ(get.result_int(), 200u);
    EXPECT_EQ(get.body(), slurp(site / "manifest.json"));
    EXPECT_EQ(get[http::field::content_type], "application/json");

    auto head = request(http::verb::head, "/manifest.json");
    EXPECT_EQ(head.result_int(), 200u);
    // HEAD reports the same length as GET's body while sending none.
    EXPECT_EQ(head[http::field::content_length], std::to_string(get.body().size()));
    EXPECT_EQ(head.body(), "");

    // Plain and percent-encoded parent steps, a missing file, the root, a target without a leading
    // slash and the outward link must all give 404.
    for (const char* target : {"/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt",
                               "/missing.json", "/", "manifest.json", "/link.txt"})
        EXPECT_EQ(request(http::verb::get, target).result_int(), 404u) << target;
    // Methods other than GET and HEAD get 405.
    EXPECT_EQ(request(http::verb::post, "/manifest.json").result_int(), 405u);
    stop();
}

} // namespace
} // namespace baulotse
