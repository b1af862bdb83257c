/*
 * Provides the two helpers both launchers share: this program's environment flattened into
 * "name=value" entries, and the check that refuses a spec whose program, working folder, input
 * file, any argument or any environment entry holds a NUL character.
 */
#include "platform/process.h"

#include "platform/os.h"

#include <algorithm>

namespace baulotse {

namespace {

bool holdsNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

} // namespace

std::vector<std::string> ownEnvironment() {
    std::vector<std::string> entries;
    for (const auto& [name, value] : os::environment()) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

Status refuseNul(const ProcessSpec& spec) {
    if (holdsNul(spec.program) || holdsNul(spec.folder) || holdsNul(spec.input)) {
        return fail(Error::technical("cannot start a program: path contains a NUL character"));
    }
    // Checked after the three paths, so a spec with several faults reports the path one, whose
    // message names no text; argument and environment refusals name the program.
    if (std::ranges::any_of(spec.arguments, holdsNul)) {
        return fail(Error::technical(spec.program + ": argument contains a NUL character"));
    }
    if (std::ranges::any_of(spec.environment, holdsNul)) {
        return fail(Error::technical(spec.program + ": environment contains a NUL character"));
    }
    return {};
}

} // namespace baulotse
