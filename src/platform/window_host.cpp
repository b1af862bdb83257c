#include "platform/window_host.h"

#include "base/text.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <random>

namespace baulotse {

namespace {

constexpr const char* runtimeClient = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Developer tools off (availability 2 = disallowed) and no translation bar over the page.
constexpr std::string_view profilePreferences =
    R"({"devtools":{"availability":2},"translate":{"enabled":false}})";

} // namespace

bool runtimeRegistered(const RegistryStringReader& read) {
    const std::string client = runtimeClient;
    const std::array<std::pair<RegistryRoot, std::string>, 3> keys{{
        {RegistryRoot::localMachine,
         "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\" + client},
        {RegistryRoot::localMachine, "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\" + client},
        {RegistryRoot::currentUser, "Software\\Microsoft\\EdgeUpdate\\Clients\\" + client},
    }};
    for (const auto& [root, key] : keys) {
        std::optional<std::string> version = read(root, key, "pv");
        if (version && !version->empty() && *version != "0.0.0.0") {
            return true;
        }
    }
    return false;
}

std::vector<std::string> appWindowArguments(const WindowOptions& options,
                                            const std::string& profileDir, int x, int y,
                                            Sandbox sandbox) {
    std::vector<std::string> args{
        "--app=" + options.url,
        "--user-data-dir=" + profileDir,
        "--window-size=" + std::to_string(options.width) + "," + std::to_string(options.height),
        "--window-position=" + std::to_string(x) + "," + std::to_string(y),
        "--no-first-run",
        "--no-default-browser-check",
    };
    if (sandbox == Sandbox::disable) {
        // --test-type hides the warning bar that --no-sandbox would put over the page.
        args.emplace_back("--no-sandbox");
        args.emplace_back("--test-type");
    }
    return args;
}

Result<std::string> makeAppWindowProfile(const std::string& userDataDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = toPath(userDataDir);
    fs::create_directories(base, ec);
    if (ec) {
        return fail(Error::system("create " + userDataDir, ec));
    }
    // A browser started on a profile that is still in use hands the page to the running
    // instance and exits at once, so every run gets a folder of its own.
    std::random_device random;
    fs::path profile;
    for (int attempt = 0;; ++attempt) {
        std::string name = "run-";
        for (int i = 0; i < 4; ++i) {
            unsigned word = random();
            name += hexLower(std::string_view(reinterpret_cast<const char*>(&word), sizeof word));
        }
        profile = base / toPath(name);
        if (fs::create_directory(profile, ec)) {
            break;
        }
        if (ec || attempt == 16) {
            return fail(Error::system("create profile folder in " + userDataDir,
                                      ec ? ec : std::make_error_code(std::errc::file_exists)));
        }
    }
    auto discard = [&](Error e) {
        std::error_code ignored;
        fs::remove_all(profile, ignored);
        return fail(std::move(e));
    };
    const fs::path defaults = profile / "Default";
    fs::create_directory(defaults, ec);
    if (ec) {
        return discard(Error::system("create " + fromPath(defaults), ec));
    }
    const fs::path preferences = defaults / "Preferences";
    std::ofstream out(preferences, std::ios::binary | std::ios::trunc);
    out << profilePreferences;
    out.close();
    if (!out) {
        return discard(Error::system("write " + fromPath(preferences),
                                     std::make_error_code(std::errc::io_error)));
    }
    return fromPath(profile);
}

} // namespace baulotse
