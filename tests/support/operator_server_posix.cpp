/*
 * Runs the operator's tool as a child process. runOperator runs one command to its end.
 * OperatorServer keeps "serve" running and takes its address from the first line it prints.
 * publishExampleRelease chains keygen, pack, sign and serve into a served release under `root`,
 * returning null at the first step that fails.
 */
#include "base/text.h"
#include "support/operator_server.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace baulotse::test {

namespace fs = std::filesystem;

std::string operatorTool() {
    return BAULOTSE_BINARY_DIR "/baulotse-operator";
}

// Only standard output goes to /dev/null, and only in the child; standard error stays inherited. A
// failed execv exits with 127, which callers treat as failure. Ended by a signal gives -1.
int runOperator(const std::vector<std::string>& args) {
    const std::string tool = operatorTool();
    pid_t pid = fork();
    if (pid == 0) {
        // execv takes char*; the strings are not modified.
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::freopen("/dev/null", "w", stdout);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

OperatorServer::OperatorServer(const std::string& folder) {
    const std::string tool = operatorTool();
    int out[2];
    // Without a pipe, pid_ stays -1 and url_ stays empty, so the destructor does nothing.
    if (pipe(out) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // The child's standard output goes into the pipe.
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(tool.c_str(), tool.c_str(), "serve", folder.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::FILE* stream = fdopen(out[0], "r");
    char line[256] = {};
    // Blocks until the server prints its first line, which is taken, trimmed, as the base address.
    // If the child ends without printing, fgets returns null and url_ stays empty.
    if (std::fgets(line, sizeof line, stream) != nullptr) {
        url_ = trimSpace(line);
    }
    std::fclose(stream);
}

OperatorServer::~OperatorServer() {
    // Blocks until the server has ended after SIGTERM.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::unique_ptr<OperatorServer> publishExampleRelease(const std::string& root,
                                                      const ReleaseOptions& options,
                                                      std::string& publicKey) {
    const fs::path base = toPath(root);
    fs::create_directories(base);
    // A base name: keygen writes operator.key and operator.pub from it, and sign is given key +
    // ".key".
    const std::string key = fromPath(base / "operator");
    const std::string archive = fromPath(base / ("vorlage-" + options.templateVersion + ".zip"));
    const std::string app = fromPath(base / "Baulotse-1.0.0.exe");
    // The app to be signed is a small file whose text begins with "MZ".
    std::ofstream(base / "Baulotse-1.0.0.exe", std::ios::binary) << "MZ program";
    // Short-circuits: pack does not run when keygen fails.
    if (runOperator({"keygen", key}) != 0 ||
        runOperator({"pack", BAULOTSE_SOURCE_DIR "/tools/example-template", archive}) != 0) {
        return nullptr;
    }
    std::vector<std::string> sign = {"sign",
                                     "--key",
                                     key + ".key",
                                     "--domain",
                                     options.domain,
                                     "--template",
                                     archive,
                                     "--template-version",
                                     options.templateVersion,
                                     "--app",
                                     app,
                                     "--app-version",
                                     "1.0.0"};
    // The flag is passed only when a value is set.
    if (!options.operatorGitHub.empty()) {
        sign.insert(sign.end(), {"--operator-github", options.operatorGitHub});
    }
    // The output folder is the last argument.
    sign.push_back(fromPath(base / "upload"));
    if (runOperator(sign) != 0) {
        return nullptr;
    }
    // Read in full, trailing newline included, after signing succeeded.
    std::ifstream in(base / "operator.pub", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    publicKey = text.str();
    auto server = std::make_unique<OperatorServer>(fromPath(base / "upload"));
    // A server without an address is destroyed here, which terminates its child.
    if (server->url().empty()) {
        return nullptr;
    }
    return server;
}

} // namespace baulotse::test
