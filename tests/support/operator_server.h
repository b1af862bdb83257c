#pragma once
/// The operator's tool (`baulotse-operator`) driven from tests: a signed template release of
/// the example template, served over HTTP on a loopback port. POSIX only.

#include <memory>
#include <string>
#include <vector>

namespace baulotse::test {

/// The built operator's tool.
std::string operatorTool();

/// Runs the operator's tool with `args` to its end, standard output discarded; its exit
/// status, or -1 when it did not exit normally.
int runOperator(const std::vector<std::string>& args);

/// "baulotse-operator serve FOLDER" for the life of the object.
class OperatorServer {
public:
    explicit OperatorServer(const std::string& folder);
    ~OperatorServer();
    OperatorServer(const OperatorServer&) = delete;
    OperatorServer& operator=(const OperatorServer&) = delete;

    /// The served base address; empty when the server did not start.
    [[nodiscard]] const std::string& url() const { return url_; }

private:
    int pid_ = -1;
    std::string url_;
};

/// What `publishExampleRelease` signs into the manifest.
struct ReleaseOptions {
    std::string domain = "apps.example.de";
    std::string templateVersion = "1.4.0";
    std::string operatorGitHub; ///< left out of the manifest when empty
};

/// A signed release of the example template in `root`/upload, made with a new key pair
/// (`root`/operator.key, `root`/operator.pub), and served. The public key text is stored
/// in `publicKey`. Null when a step failed.
std::unique_ptr<OperatorServer> publishExampleRelease(const std::string& root,
                                                      const ReleaseOptions& options,
                                                      std::string& publicKey);

} // namespace baulotse::test
