/*
 * Stands in for the desktop: each operation is recorded as a PlatformCall in a list guarded by
 * `mu_` and answered with the test's chosen failure, or success when none is set. Tool lookups are
 * recorded too, and prepared children are counted. The fields the test fills, tools, failure and
 * picked, are read as they stand. The accessors return copies taken under the lock.
 */
#include "support/recording_platform.h"

namespace baulotse::testing {

// The name is recorded before the lookup, so unknown tools appear in lookups() as well.
std::optional<std::string> RecordingPlatform::findTool(const std::string& name) const {
    {
        std::lock_guard lock(mu_);
        lookups_.push_back(name);
    }
    auto found = tools.find(name);
    if (found == tools.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Every operation goes through here, so a call is recorded even when it answers with the failure.
Status RecordingPlatform::record(PlatformCall call) const {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
    if (failure) {
        return fail(*failure);
    }
    return {};
}

Status RecordingPlatform::launchVSCode(const std::string& program,
                                       const std::string& folder) const {
    // The program is recorded as target and the folder as folder.
    return record({.operation = "launchVSCode",
                   .folder = folder,
                   .title = {},
                   .chain = {},
                   .environment = {},
                   .target = program});
}

Status RecordingPlatform::restartProgram(const std::string& program) const {
    return record({.operation = "restartProgram",
                   .folder = {},
                   .title = {},
                   .chain = {},
                   .environment = {},
                   .target = program});
}

Status RecordingPlatform::openConsole(const std::string& folder, const std::string& title,
                                      const ConsoleChain& chain,
                                      const std::vector<std::string>& environment) const {
    return record({.operation = "openConsole",
                   .folder = folder,
                   .title = title,
                   .chain = chain,
                   .environment = environment,
                   .target = {}});
}

Status RecordingPlatform::openFolder(const std::string& folder) const {
    return record({.operation = "openFolder",
                   .folder = folder,
                   .title = {},
                   .chain = {},
                   .environment = {},
                   .target = {}});
}

Status RecordingPlatform::openURL(const std::string& address) const {
    return record({.operation = "openURL",
                   .folder = {},
                   .title = {},
                   .chain = {},
                   .environment = {},
                   .target = address});
}

// Recorded like the others and fails with the same chosen failure; otherwise answers `picked`,
// which may be empty.
Result<std::string> RecordingPlatform::pickFolder(const std::string& initial) const {
    if (Status recorded = record({.operation = "pickFolder",
                                  .folder = initial,
                                  .title = {},
                                  .chain = {},
                                  .environment = {},
                                  .target = {}});
        !recorded) {
        return fail(recorded.error());
    }
    return picked;
}

// Sets the flags on the child first, then counts under the lock.
void RecordingPlatform::prepare(ProcessSpec& child) const {
    child.creationFlags |= 0x08000000; // CREATE_NO_WINDOW
    child.hideWindow = true;
    std::lock_guard lock(mu_);
    ++prepared_;
}

// Returns a copy taken under the lock.
std::vector<PlatformCall> RecordingPlatform::calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

int RecordingPlatform::prepared() const {
    std::lock_guard lock(mu_);
    return prepared_;
}

std::vector<std::string> RecordingPlatform::lookups() const {
    std::lock_guard lock(mu_);
    return lookups_;
}

} // namespace baulotse::testing
