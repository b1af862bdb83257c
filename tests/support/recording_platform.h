#pragma once
/// A `Platform` for tests: tools are found in a table the test fills, the search path is a
/// text the test sets, and every desktop operation is recorded instead of performed, with
/// an answer the test can choose. Safe to use from several threads.

#include "platform/platform.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace baulotse::testing {

/// One recorded desktop operation.
struct PlatformCall {
    /// "openConsole", "openURL", "openFolder", "launchVSCode", "restartProgram", "pickFolder"
    std::string operation;
    std::string folder;                   ///< working folder or folder argument
    std::string title;                    ///< openConsole
    ConsoleChain chain;                   ///< openConsole
    std::vector<std::string> environment; ///< openConsole
    std::string target;                   ///< openURL address, launchVSCode/restartProgram program
};

class RecordingPlatform : public Platform {
public:
    /// Tool name → full program path; a name not listed is not installed.
    std::map<std::string, std::string> tools;
    /// What `findVSCode` answers.
    std::optional<std::string> vscode;
    /// What `searchPath` answers.
    std::string path;
    /// The answer of the recorded operations (openConsole, openURL, openFolder,
    /// launchVSCode, restartProgram); success when unset.
    std::optional<Error> failure;
    /// What `pickFolder` answers.
    std::string picked;

    std::optional<std::string> findTool(const std::string& name) const override;
    std::optional<std::string> findVSCode() const override { return vscode; }
    Status launchVSCode(const std::string& program, const std::string& folder) const override;
    Status restartProgram(const std::string& program) const override;
    Status openConsole(const std::string& folder, const std::string& title,
                       const ConsoleChain& chain,
                       const std::vector<std::string>& environment) const override;
    Status openFolder(const std::string& folder) const override;
    Status openURL(const std::string& address) const override;
    Result<std::string> pickFolder(const std::string& initial) const override;
    /// Sets what the Windows implementation sets (no window), and counts the call: the
    /// runner calls it exactly when it is about to start a child.
    void prepare(ProcessSpec& child) const override;
    std::string searchPath() const override { return path; }

    /// Every recorded operation, in order.
    std::vector<PlatformCall> calls() const;
    /// How many children were prepared.
    int prepared() const;
    /// Every tool name asked for, in order.
    std::vector<std::string> lookups() const;

private:
    Status record(PlatformCall call) const;

    mutable std::mutex mu_;
    mutable std::vector<PlatformCall> calls_;
    mutable std::vector<std::string> lookups_;
    mutable int prepared_ = 0;
};

} // namespace baulotse::testing
