#include "platform/command_line.h"

namespace baulotse {

std::string quoteWindowsArgument(std::string_view argument) {
    if (argument.empty()) {
        return "\"\"";
    }
    bool hasBlank = argument.find_first_of(" \t") != std::string_view::npos;
    bool hasSpecial = argument.find_first_of("\"\\") != std::string_view::npos;
    if (!hasBlank && !hasSpecial) {
        return std::string(argument);
    }

    std::string out;
    out.reserve(argument.size() + 8);
    if (hasBlank) {
        out += '"';
    }
    // Backslashes are literal unless a double quote follows them; only then do they
    // need doubling, together with the escape for the quote itself.
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            out.append(backslashes + 1, '\\');
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        out += c;
    }
    if (hasBlank) {
        // The closing quote must not be escaped by trailing backslashes.
        out.append(backslashes, '\\');
        out += '"';
    }
    return out;
}

std::string windowsCommandLine(std::string_view program,
                               const std::vector<std::string>& arguments) {
    std::string line = quoteWindowsArgument(program);
    for (const std::string& argument : arguments) {
        line += ' ';
        line += quoteWindowsArgument(argument);
    }
    return line;
}

} // namespace baulotse
