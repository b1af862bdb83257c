#pragma once
/// A fresh folder for one test, removed with everything in it at the end.

#include "base/text.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace baulotse::test {

class TempDir {
public:
    TempDir() {
        static std::atomic<unsigned> counter{0};
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("baulotse-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    /// The folder as UTF-8 text.
    [[nodiscard]] std::string path() const { return fromPath(path_); }
    /// A path inside the folder.
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const {
        return path_ / toPath(name);
    }

private:
    std::filesystem::path path_;
};

/// The whole content of `file`; empty when it cannot be read.
inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace baulotse::test
