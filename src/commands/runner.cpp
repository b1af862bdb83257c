#include "commands/runner.h"

#include "base/text.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/process.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <sodium.h>
#include <unordered_set>
#include <utility>

namespace baulotse {

namespace {

std::string_view entryName(std::string_view entry) {
    std::size_t eq = entry.find('=', 1);
    return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && asciiLower(text.substr(0, prefix.size())) == prefix;
}

} // namespace

std::string toolLabel(std::string_view tool) {
    if (tool == "git") {
        return "Git";
    }
    if (tool == "node") {
        return "Node.js";
    }
    if (tool == "gh") {
        return "GitHub CLI";
    }
    if (tool == "vscode") {
        return "Visual Studio Code";
    }
    return std::string(tool);
}

std::size_t limitedBuffer::write(std::string_view data) {
    if (held_.size() < limit_) {
        held_.append(data.substr(0, limit_ - held_.size()));
    }
    return data.size();
}

std::string limitedBuffer::read(std::size_t count) {
    count = std::min(count, held_.size());
    std::string front = held_.substr(0, count);
    held_.erase(0, count);
    return front;
}

Result<std::string> RunResult::result() const {
    if (error) {
        return fail(*error);
    }
    return output;
}

std::vector<std::string> dedupEnvironment(const std::vector<std::string>& entries) {
    // Walk from the end so that the last entry of each name is the one kept.
    std::unordered_set<std::string> seen;
    std::vector<std::string> kept;
    kept.reserve(entries.size());
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (seen.insert(asciiLower(entryName(*it))).second) {
            kept.push_back(*it);
        }
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

std::string gitHooksFolder(const App& app) {
    std::filesystem::path base = app.configDir.empty()
                                     ? std::filesystem::temp_directory_path() / "baulotse"
                                     : toPath(app.configDir);
    return fromPath(base / "git-hooks");
}

std::vector<std::string> gitSealEntries(const App& app) {
    // Git reads these after every configuration file, so they win over a repository's own
    // settings. The hooks folder stays empty: the program never puts anything there.
    std::string hooks = gitHooksFolder(app);
    (void)files::createDirectories(toPath(hooks), files::Access::ownerOnly);
    const std::pair<const char*, std::string> settings[] = {
        {"core.hooksPath", hooks},       {"core.fsmonitor", "false"},
        {"commit.gpgSign", "false"},     {"tag.gpgSign", "false"},
        {"push.gpgSign", "false"},       {"log.showSignature", "false"},
        {"protocol.ext.allow", "never"},
    };
    std::vector<std::string> entries;
    entries.push_back("GIT_CONFIG_COUNT=" + std::to_string(std::size(settings)));
    for (std::size_t i = 0; i < std::size(settings); ++i) {
        entries.push_back("GIT_CONFIG_KEY_" + std::to_string(i) + "=" + settings[i].first);
        entries.push_back("GIT_CONFIG_VALUE_" + std::to_string(i) + "=" + settings[i].second);
    }
    return entries;
}

std::vector<std::string> commandEnv(App& app, EnvMode mode) {
    std::vector<std::string> entries;
    for (const auto& [name, value] : os::environment()) {
        if (asciiLower(name) == "path") {
            continue;
        }
        // Inherited Git settings (a repository or work-tree location, a credential helper)
        // must not steer a hidden Git run.
        if (mode == EnvMode::strict && startsWithIgnoringCase(name, "git_")) {
            continue;
        }
        entries.push_back(name + "=" + value);
    }
    if (mode == EnvMode::strict) {
        std::vector<std::string> seal = gitSealEntries(app);
        entries.insert(entries.end(), seal.begin(), seal.end());
    }
    entries.push_back("PATH=" + app.platform->searchPath());
    if (mode == EnvMode::strict) {
        for (const char* fixed :
             {"GIT_TERMINAL_PROMPT=0", "GCM_INTERACTIVE=never", "GH_PROMPT_DISABLED=1",
              "GH_NO_UPDATE_NOTIFIER=1", "GH_SPINNER_DISABLED=1", "NO_COLOR=1"}) {
            entries.emplace_back(fixed);
        }
    }
    return dedupEnvironment(entries);
}

std::string exitText(std::uint32_t code) {
    if (code < 65536) {
        return "exit status " + std::to_string(code);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint32_t rest = code; rest != 0; rest /= 16) {
        hex.insert(hex.begin(), digits[rest % 16]);
    }
    return "0x" + hex;
}

std::string commandErrorText(std::string_view label, std::string_view cause,
                             std::string_view output) {
    constexpr std::size_t tailBytes = 1200;
    std::string_view text = trimSpace(output);
    std::string shown;
    if (text.size() > tailBytes) {
        shown = "…";
        shown += text.substr(text.size() - tailBytes);
    } else {
        shown = text;
    }
    if (!shown.empty()) {
        return std::string(label) + " meldet: " + shown;
    }
    return std::string(label) + " ist fehlgeschlagen (" + std::string(cause) + ")";
}

namespace {

/// A private temporary file holding `content`, removed again when the guard goes.
class InputFile {
public:
    static Result<InputFile> create(std::string_view content) {
        char bytes[12];
        randombytes_buf(bytes, sizeof bytes);
        const std::string name =
            "baulotse-input-" + hexLower(std::string_view(bytes, sizeof bytes));
        std::error_code ec;
        std::filesystem::path path = std::filesystem::temp_directory_path(ec) / name;
        if (ec) {
            return fail(Error::system("temporary folder", ec));
        }
        auto file = files::createExclusive(path, files::Access::ownerOnly);
        if (!file) {
            return fail(file.error());
        }
        InputFile guard(path);
        if (auto written = file->write(content); !written) {
            return fail(written.error());
        }
        if (auto closed = file->close(); !closed) {
            return fail(closed.error());
        }
        return guard;
    }
    InputFile(InputFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    InputFile& operator=(InputFile&&) = delete;
    ~InputFile() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    [[nodiscard]] std::string path() const { return fromPath(path_); }

private:
    explicit InputFile(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

RunResult runSpec(App& app, const Context& ctx, const std::string& folder, std::string_view tool,
                  const std::vector<std::string>& arguments, const std::string& input) {
    const std::string label = toolLabel(tool);
    std::optional<std::string> program = app.platform->findTool(std::string(tool));
    if (!program) {
        return {.output = {},
                .error = Error::user(
                    label + " ist nicht installiert. Bitte zuerst in Schritt 1 einrichten.")};
    }

    Context runCtx = ctx.withTimeout(runTimeLimit);
    ProcessSpec spec{
        .program = *program,
        .arguments = arguments,
        .folder = folder,
        .environment = commandEnv(app, EnvMode::strict),
    };
    spec.input = input;
    app.platform->prepare(spec);

    limitedBuffer out(stdoutLimit);
    limitedBuffer err(stderrLimit);
    auto exit = runProcess(
        spec, [&out](std::string_view chunk) { out.write(chunk); },
        [&err](std::string_view chunk) { err.write(chunk); }, runCtx.token());

    std::string cause;
    if (!exit) {
        cause = exit.error().message();
    } else if (exit->code != 0) {
        cause = exitText(exit->code);
    } else {
        return {.output = out.str(), .error = std::nullopt};
    }
    std::string combined = err.str() + "\n" + out.str();
    std::string message = commandErrorText(label, cause, combined);
    return {.output = out.str(),
            .error =
                Error::command(std::move(message), CommandFailure{.label = label,
                                                                  .cause = std::move(cause),
                                                                  .output = std::move(combined)})};
}

} // namespace

RunResult run(App& app, const Context& ctx, const std::string& folder, std::string_view tool,
              const std::vector<std::string>& arguments) {
    return runSpec(app, ctx, folder, tool, arguments, {});
}

RunResult runWithInput(App& app, const Context& ctx, const std::string& folder,
                       std::string_view tool, const std::vector<std::string>& arguments,
                       std::string_view input) {
    auto file = InputFile::create(input);
    if (!file) {
        return {.output = {}, .error = file.error()};
    }
    return runSpec(app, ctx, folder, tool, arguments, file->path());
}

RunResult git(App& app, const Context& ctx, const std::string& folder,
              const std::vector<std::string>& arguments) {
    RunResult result = run(app, ctx, folder, "git", arguments);
    result.output = std::string(trimSpace(result.output));
    return result;
}

} // namespace baulotse
