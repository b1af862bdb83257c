/*
 * Keeps one log target for the whole process behind a mutex: setupLog rotates and opens the file,
 * and logLine stamps each message with the local time and writes it to that file, or to standard
 * error while none is open.
 */
#include "base/log.h"

#include "platform/os.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace baulotse {

namespace {

std::mutex logMu;
std::FILE* logFile = nullptr; // guarded by logMu; stderr while null

std::string twoDigits(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

} // namespace

// Pads the year with zeros to four digits and every other part to two, so year 7 gives "0007" and
// minute 5 gives "05"; wider values stay whole, because padding only adds characters.
std::string logPrefix(int year, int month, int day, int hour, int minute, int second) {
    std::string y = std::to_string(year);
    while (y.size() < 4) {
        y.insert(y.begin(), '0');
    }
    return y + "/" + twoDigits(month) + "/" + twoDigits(day) + " " + twoDigits(hour) + ":" +
           twoDigits(minute) + ":" + twoDigits(second) + " ";
}

void setupLog(const std::filesystem::path& configDir) {
    std::lock_guard lock(logMu);
    // A log opened earlier is closed first: Windows cannot rename an open file.
    if (logFile != nullptr) {
        std::fclose(logFile);
        logFile = nullptr;
    }
    std::filesystem::path file = configDir / "baulotse.log";
    std::error_code ec;
    // A missing file sets ec, so on a first run there is no rotation.
    auto size = std::filesystem::file_size(file, ec);
    if (!ec && size > 1024 * 1024) {
        std::filesystem::path old = file;
        old += ".old";
        std::filesystem::rename(file, old, ec); // a failed rotation is ignored
    }
    if (auto opened = os::openAppendPrivate(file)) {
        logFile = *opened;
    }
}

void logLine(std::string_view message) {
    os::LocalTime t = os::localTime(std::chrono::system_clock::now());
    std::string line = logPrefix(t.year, t.month, t.day, t.hour, t.minute, t.second);
    line.append(message);
    // back() is safe here, because the prefix alone is never empty.
    if (line.back() != '\n') {
        line += '\n';
    }
    // The lock covers only the write and the flush, so formatting runs unlocked and lines from
    // several threads never interleave.
    std::lock_guard lock(logMu);
    std::FILE* out = logFile != nullptr ? logFile : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

} // namespace baulotse
