// TLS with the system's certificate store: a server whose certificate no trusted authority
// signed is refused. The server is the openssl program on loopback.
#include "platform/http_client.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace baulotse {
namespace {

namespace fs = std::filesystem;

/// `openssl s_server` on 127.0.0.1 with a fresh self-signed certificate for 127.0.0.1.
class SelfSignedServer {
public:
    // Writes a key and a self-signed certificate into `dir`, then starts s_server and reads its
    // port. If any step fails, the constructor returns early with port_ still 0, which the test
    // checks.
    explicit SelfSignedServer(const fs::path& dir) {
        const std::string cert = (dir / "cert.pem").string();
        const std::string key = (dir / "key.pem").string();
        const std::string make = "openssl req -x509 -newkey ec -pkeyopt "
                                 "ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 "
                                 "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                 key + "' -out '" + cert + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            return;
        }
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        // The child sends its stdout into the pipe and becomes s_server. Port 0 lets the system
        // pick a free port. _exit(127) is reached only if exec fails.
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                   cert.c_str(), "-key", key.c_str(), "-www", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent closes its write end so that reading hits end of file if the child exits
        // without printing the ACCEPT line; the loop then ends with port_ still 0.
        close(out[1]);
        // The first line names the port the system chose: "ACCEPT 127.0.0.1:<port>".
        std::FILE* lines = fdopen(out[0], "r");
        char line[256] = {};
        while (lines != nullptr && std::fgets(line, sizeof line, lines) != nullptr) {
            std::string text(line);
            if (auto at = text.find("ACCEPT 127.0.0.1:"); at != std::string::npos) {
                port_ = std::stoi(text.substr(at + 17));
                break;
            }
        }
        // The stream is kept open while the server runs, and closed in the destructor.
        stdout_ = lines;
    }
    // Terminates and reaps the child only when fork succeeded (pid_ > 0), then closes the stream;
    // pid_ 0 in the child never gets here because it execs or exits.
    ~SelfSignedServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (stdout_ != nullptr) {
            std::fclose(stdout_);
        }
    }
    // Copying is deleted because two copies would each signal and wait for the same process and
    // close the same stream.
    SelfSignedServer(const SelfSignedServer&) = delete;
    SelfSignedServer& operator=(const SelfSignedServer&) = delete;

    [[nodiscard]] int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::FILE* stdout_ = nullptr;
};

TEST(HttpClientTLS, RefusesACertificateNoTrustedAuthoritySigned) {
    // The test is skipped, not failed, on machines without the openssl program.
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "the openssl program is not installed";
    }
    // The folder name carries the process id, so test runs in parallel do not share a key or
    // certificate.
    const fs::path dir = fs::temp_directory_path() / ("baulotse-tls-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        SelfSignedServer server(dir);
        ASSERT_NE(server.port(), 0) << "openssl s_server did not start";
        const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
        auto response = newHttpClient(std::chrono::seconds(30))
                            ->get(Context::background(), {.url = url, .headers = {}, .limit = {}});
        ASSERT_FALSE(response) << "status " << response->status;
        EXPECT_TRUE(response.error().message().starts_with("GET " + url + ": "))
            << response.error().message();
        // The refusal must say that the certificate was the reason, not just report a generic
        // connection failure.
        EXPECT_NE(response.error().message().find("certificate"), std::string::npos)
            << response.error().message();
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace baulotse
