/*
 * Holds the parts of the app window that are the same on every system. It checks the runtime
 * registration through a registry reader passed in by the caller, builds the browser's switches,
 * and writes the forwarding start page with its file address. It also manages one private profile
 * per run. RunProfile::create first clears leftover "run-*" folders whose lock no program holds,
 * then takes a lock file and creates a fresh folder beside it. The RunProfile object holds that
 * lock while it lives, and its destructor removes the folder and then the lock file.
 */
#include "platform/window_host.h"

#include "base/text.h"
#include "platform/files.h"

#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <utility>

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

std::vector<std::string> appWindowArguments(const std::string& startAddress,
                                            const std::string& profileDir,
                                            const WindowPlacement& placement, Sandbox sandbox) {
    // The size and position come in the device-independent pixels of the placement, the unit these
    // window switches take.
    std::vector<std::string> args{
        "--app=" + startAddress,
        "--user-data-dir=" + profileDir,
        "--window-size=" + std::to_string(placement.width) + "," + std::to_string(placement.height),
        "--window-position=" + std::to_string(placement.x) + "," + std::to_string(placement.y),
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

std::string startPageFor(const std::string& url) {
    std::string attribute;
    // The address is placed inside a double-quoted attribute, so these characters are replaced by
    // entities. For example, "a?x=1&y=2" becomes "a?x=1&amp;y=2".
    for (char c : url) {
        switch (c) {
        case '&':
            attribute += "&amp;";
            break;
        case '"':
            attribute += "&quot;";
            break;
        case '<':
            attribute += "&lt;";
            break;
        case '>':
            attribute += "&gt;";
            break;
        default:
            attribute += c;
        }
    }
    // The page's own title follows at once; this one shows only if forwarding stalls.
    return "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"refresh\" content=\"0; url=" +
           attribute +
           "\">\n<title>Baulotse wird gestartet …</title>\n</head>\n<body></body>\n</html>\n";
}

std::string fileURL(const std::string& path) {
    std::string url = "file://";
    if (path.size() >= 2 && path[1] == ':') {
        url += '/'; // a drive letter: file:///C:/...
    }
    static constexpr std::string_view hex = "0123456789ABCDEF";
    for (unsigned char c : path) {
        if (c == '\\') {
            url += '/';
        } else if (std::isalnum(c) != 0 || std::string_view("/-._~:").find(static_cast<char>(c)) !=
                                               std::string_view::npos) {
            url += static_cast<char>(c);
        } else {
            // Every other byte, including each byte of a multi-byte UTF-8 character, is
            // percent-encoded as two upper-case hex digits.
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

namespace {

constexpr std::string_view runPrefix = "run-";
constexpr std::string_view lockSuffix = ".lock";

void removeTree(const std::filesystem::path& folder, int attempts) {
    // Helper processes of the browser may still hold or close files for a moment after it
    // ended.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::error_code ec;
        // The error_code form keeps remove_all from throwing. After each failed attempt the loop
        // waits 200 ms, including after the last one, so ten attempts wait at most about two
        // seconds.
        std::filesystem::remove_all(folder, ec);
        if (!ec) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

} // namespace

void removeLeftoverProfiles(const std::string& userDataDir) {
    namespace fs = std::filesystem;
    const fs::path base = toPath(userDataDir);
    std::error_code ec;
    std::vector<fs::path> entries;
    // Entries are collected first and removed afterwards, so that removal does not change the
    // directory while it is being iterated. If the folder cannot be read, ec is set and nothing is
    // collected.
    for (const fs::directory_entry& entry : fs::directory_iterator(base, ec)) {
        std::string name = fromPath(entry.path().filename());
        if (name.starts_with(runPrefix)) {
            entries.push_back(entry.path());
        }
    }
    // Each profile is reached through one entry. For "run-ab.lock", the folder is base/"run-ab".
    // The entry "run-ab" itself is skipped when "run-ab.lock" exists, and is removed directly when
    // it does not. A lock file whose folder is already gone gets its lock, finds nothing to
    // remove, and is then deleted.
    for (const fs::path& entry : entries) {
        std::string name = fromPath(entry.filename());
        const bool isLock = name.ends_with(lockSuffix);
        const fs::path folder =
            isLock ? base / toPath(name.substr(0, name.size() - lockSuffix.size())) : entry;
        const fs::path lockPath = isLock ? entry : base / toPath(name + std::string(lockSuffix));
        if (!isLock && fs::exists(lockPath, ec)) {
            continue; // handled with its lock file
        }
        // A profile is created after its lock file, so one without a lock file was left by
        // a run that ended before it could remove it.
        std::optional<FileLock> lock;
        if (isLock) {
            lock = FileLock::tryLock(fromPath(lockPath));
            if (!lock) {
                continue; // in use by a program running now
            }
        }
        removeTree(folder, 1);
        // The lock is released before its file is deleted. The lock file goes only when the folder
        // is really gone, so a folder that could not be removed keeps its lock file and is found
        // again on a later run.
        lock.reset();
        if (isLock && !fs::exists(folder, ec)) {
            fs::remove(lockPath, ec);
        }
    }
}

// The handle is moved out and none is left behind, so the moved-from object's destructor releases
// nothing.
FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, none)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, none);
    }
    return *this;
}

FileLock::~FileLock() {
    release();
}

Result<RunProfile> RunProfile::create(const std::string& userDataDir) {
    namespace fs = std::filesystem;
    const fs::path base = toPath(userDataDir);
    if (Status made = files::createDirectories(base, files::Access::ownerOnly); !made) {
        return fail(made.error());
    }
    // Leftovers are cleared before the new lock is taken, so this run's own lock file is never
    // among them.
    removeLeftoverProfiles(userDataDir);
    // A browser started on a profile that is still in use hands the page to the running
    // instance and exits at once, so every run gets a folder of its own.
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name(runPrefix);
        for (int i = 0; i < 4; ++i) {
            // The name is built from four random words written in hex. Each candidate is checked
            // against both the folder and its lock file before use, and after 16 names that are
            // all taken, creation gives up with file_exists.
            unsigned word = random();
            name += hexLower(std::string_view(reinterpret_cast<const char*>(&word), sizeof word));
        }
        const fs::path folder = base / toPath(name);
        const std::string lockPath = fromPath(base / toPath(name + std::string(lockSuffix)));
        std::error_code ec;
        if (fs::exists(lockPath, ec) || fs::exists(folder, ec)) {
            continue;
        }
        // The lock is taken before the folder exists. This is the order removeLeftoverProfiles
        // relies on when it treats a folder without a lock file as a leftover.
        std::optional<FileLock> lock = FileLock::tryLock(lockPath);
        if (!lock) {
            return fail(Error::technical("lock " + lockPath + ": cannot create or lock the file"));
        }
        if (Status made = files::createDirectory(folder, files::Access::ownerOnly); !made) {
            lock.reset();
            fs::remove(toPath(lockPath), ec);
            // Another process created the same folder after the existence check, so a new name is
            // tried.
            if (made.error().code() == std::errc::file_exists) {
                continue;
            }
            return fail(made.error());
        }
        // The object is built before Default is filled. Each later failure returns, which destroys
        // profile and removes its folder and lock file again.
        RunProfile profile(fromPath(folder), lockPath, std::move(*lock));
        const fs::path defaults = folder / "Default";
        if (Status made = files::createDirectory(defaults, files::Access::ownerOnly); !made) {
            return fail(made.error());
        }
        if (Status written = files::writeFile(defaults / "Preferences", profilePreferences,
                                              files::Access::ownerOnly);
            !written) {
            return fail(written.error());
        }
        return profile;
    }
    return fail(Error::system("create profile folder in " + userDataDir,
                              std::make_error_code(std::errc::file_exists)));
}

// The folder is left empty in the moved-from object, which makes its destructor return at once;
// the profile is removed only once.
RunProfile::RunProfile(RunProfile&& other) noexcept
    : folder_(std::exchange(other.folder_, {})), lockPath_(std::exchange(other.lockPath_, {})),
      lock_(std::exchange(other.lock_, std::nullopt)) {}

RunProfile::~RunProfile() {
    if (folder_.empty()) {
        return;
    }
    // The folder gets up to ten removal attempts, because the browser's helper processes may still
    // hold files. The lock is released only afterwards, so that a second program cannot take the
    // folder for a leftover and remove it at the same time.
    removeTree(toPath(folder_), 10);
    lock_.reset();
    std::error_code ec;
    if (!std::filesystem::exists(toPath(folder_), ec)) {
        std::filesystem::remove(toPath(lockPath_), ec);
    }
}

Result<std::string> RunProfile::writeStartPage(const std::string& url) const {
    const std::filesystem::path page = toPath(folder_) / "start.html";
    if (Status written = files::writeFile(page, startPageFor(url), files::Access::ownerOnly);
        !written) {
        return fail(written.error());
    }
    // Returns the file address of the page the browser is started on.
    return fileURL(fromPath(page));
}

} // namespace baulotse
