#include "platform/platform.h"

namespace baulotse {

namespace {

/// One POSIX shell word that the shell reads back unchanged: inside single quotes nothing
/// is special, and a single quote itself is closed, escaped and reopened.
std::string shellQuote(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

} // namespace

std::string renderForCmd(const ConsoleChain& chain) {
    std::string out;
    for (const ConsoleStep& step : chain.steps) {
        if (!out.empty()) {
            out += " && ";
        }
        if (step.kind == ConsoleStep::Kind::echo) {
            // "echo." prints an empty line; a bare "echo" would report the echo setting.
            out += step.text.empty() ? "echo." : "echo " + step.text;
            continue;
        }
        for (size_t i = 0; i < step.words.size(); ++i) {
            if (i > 0) {
                out += ' ';
            }
            out += step.words[i];
        }
    }
    return out;
}

std::string renderForSh(const ConsoleChain& chain) {
    std::string out;
    for (const ConsoleStep& step : chain.steps) {
        if (!out.empty()) {
            out += " && ";
        }
        if (step.kind == ConsoleStep::Kind::echo) {
            // printf rather than echo: some shells' echo reads backslashes and options.
            out += step.text.empty() ? "echo" : "printf '%s\\n' " + shellQuote(step.text);
            continue;
        }
        for (size_t i = 0; i < step.words.size(); ++i) {
            if (i > 0) {
                out += ' ';
            }
            out += shellQuote(step.words[i]);
        }
    }
    return out;
}

} // namespace baulotse
