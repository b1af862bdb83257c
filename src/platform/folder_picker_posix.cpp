// The folder picker on the POSIX desktop: zenity's directory selection.

#include "base/text.h"
#include "platform/platform_posix.h"
#include "platform/process.h"

#include <filesystem>

namespace baulotse::posix {

namespace {

constexpr const char* pickerFailed = "Die Ordnerauswahl konnte nicht geöffnet werden.";

} // namespace

Result<std::string> PosixPlatform::pickFolder(const std::string& initial) const {
    // zenity also ends with status 1 when it finds no display, which would read as a
    // cancel; without a display the picker cannot open at all.
    if (!displayAvailable()) {
        return fail(Error::user(pickerFailed));
    }
    std::optional<std::string> zenity = findTool("zenity");
    if (!zenity) {
        return fail(Error::user(pickerFailed));
    }
    ProcessSpec picker{
        .program = *zenity,
        .arguments = {"--file-selection", "--directory", "--title=Ordner auswaehlen"},
        .folder = {},
        .environment = ownEnvironment(),
    };
    std::error_code ec;
    if (!initial.empty() && initial.find('\0') == std::string::npos &&
        std::filesystem::is_directory(toPath(initial), ec)) {
        // The trailing "/" makes zenity open the folder itself rather than its parent.
        picker.arguments.push_back("--filename=" + initial + (initial.back() == '/' ? "" : "/"));
    }
    picker.environment.push_back("BAULOTSE_INITIAL_FOLDER=" + initial);

    // The dialog stays open as long as the user needs: no stop.
    std::string chosen;
    Result<ProcessExit> done = runProcess(
        picker, [&chosen](std::string_view chunk) { chosen += chunk; }, [](std::string_view) {},
        {});
    if (!done) {
        return fail(Error::user(pickerFailed));
    }
    if (done->code == 1) {
        return std::string();
    }
    if (done->code != 0) {
        return fail(Error::user(pickerFailed));
    }
    // Only the closing line feed is zenity's; blanks at the ends belong to the name.
    if (!chosen.empty() && chosen.back() == '\n') {
        chosen.pop_back();
    }
    if (trimSpace(chosen).empty()) {
        return std::string();
    }
    if (chosen.front() != '/' || chosen.find('\n') != std::string::npos) {
        return fail(Error::technical("invalid folder selection"));
    }
    return chosen;
}

} // namespace baulotse::posix
