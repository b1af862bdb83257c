// Opening links and folders and starting the editor on the POSIX desktop.

#include "platform/platform_posix.h"
#include "platform/process.h"

namespace baulotse {

namespace posix {

namespace {

/// The one routine behind `openURL` and `openFolder`.
Status shellOpen(const PosixPlatform& platform, const std::string& target) {
    if (target.find('\0') != std::string::npos) {
        return fail(Error::technical("cannot open a target that contains a NUL character"));
    }
    std::optional<std::string> opener = platform.findTool("xdg-open");
    if (!opener) {
        return fail(Error::technical("xdg-open not found on the search path"));
    }
    return startDetached({.program = *opener, .arguments = {target}});
}

} // namespace

Status PosixPlatform::launchVSCode(const std::string& program, const std::string& folder) const {
    return startDetached({.program = program, .arguments = {folder}});
}

Status PosixPlatform::restartProgram(const std::string& program) const {
    // Only the Windows program updates itself; the development launcher takes its settings
    // as arguments that a restart would not know.
    return startDetached({.program = program, .arguments = {}});
}

Status PosixPlatform::openFolder(const std::string& folder) const {
    return shellOpen(*this, folder);
}

Status PosixPlatform::openURL(const std::string& address) const {
    return shellOpen(*this, address);
}

void PosixPlatform::prepare(ProcessSpec&) const {}

} // namespace posix

const Platform& nativePlatform() {
    static const posix::PosixPlatform platform;
    return platform;
}

} // namespace baulotse
