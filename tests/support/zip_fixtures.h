#pragma once
// Archives for the tests of the template archive and of what unpacks one: well-formed ones made
// with libzip, and broken ones (lying sizes, wrong CRC-32, odd host systems and attributes) from a
// small raw writer.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zip.h>

namespace baulotse::templatezip::testing {

namespace fs = std::filesystem;

inline fs::path u8path(std::string_view utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::uint32_t crc32(std::string_view data) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (char ch : data) {
        c = table[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

/// A deflate stream of uncompressed ("stored") blocks holding `data`.
inline std::string deflateStored(std::string_view data) {
    std::string out;
    do {
        const std::size_t n = std::min<std::size_t>(data.size(), 65535);
        const bool last = n == data.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(n & 0xFF);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n & 0xFF);
        out += static_cast<char>((~n >> 8) & 0xFF);
        out.append(data.substr(0, n));
        data.remove_prefix(n);
    } while (!data.empty());
    return out;
}

constexpr std::uint8_t hostDos = 0;
constexpr std::uint8_t hostUnix = 3;
constexpr std::uint32_t unixRegular = 0100644u << 16;

/// One entry for `rawZip`. Unset fields follow from `content`.
struct RawEntry {
    std::string name{};
    std::string content{};               ///< the uncompressed data
    std::uint16_t method = 0;            ///< 0 stored, 8 deflate (as stored blocks), or other
    std::optional<std::string> stored{}; ///< the data bytes as written, instead of encoding
    std::optional<std::uint32_t> crc{};  ///< recorded CRC-32; default: of `content`
    std::optional<std::uint32_t> size{}; ///< declared uncompressed size; default: content's
    std::uint16_t flags = 0x0800;        ///< general purpose bits; 0x0800: name in UTF-8
    std::uint8_t host = hostUnix;        ///< host system of "version made by"
    std::uint32_t attributes = unixRegular;
};

/// A ZIP file written byte by byte, with whatever the entries claim.
inline std::string rawZip(const std::vector<RawEntry>& entries) {
    std::string out;
    auto u16 = [](std::string& s, std::uint32_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    auto u32 = [&](std::string& s, std::uint32_t v) {
        u16(s, v & 0xFFFF);
        u16(s, v >> 16);
    };
    std::string central;
    for (const RawEntry& e : entries) {
        const std::string data = e.stored        ? *e.stored
                                 : e.method == 8 ? deflateStored(e.content)
                                                 : e.content;
        const std::uint32_t crc = e.crc.value_or(crc32(e.content));
        const auto size = e.size.value_or(static_cast<std::uint32_t>(e.content.size()));
        const auto offset = static_cast<std::uint32_t>(out.size());
        auto common = [&](std::string& s) {
            u16(s, 20); // version needed
            u16(s, e.flags);
            u16(s, e.method);
            u16(s, 0);    // time
            u16(s, 0x21); // date: 1980-01-01
            u32(s, crc);
            u32(s, static_cast<std::uint32_t>(data.size()));
            u32(s, size);
            u16(s, static_cast<std::uint32_t>(e.name.size()));
            u16(s, 0); // extra field length
        };
        u32(out, 0x04034b50);
        common(out);
        out += e.name;
        out += data;

        u32(central, 0x02014b50);
        u16(central, static_cast<std::uint32_t>(e.host) << 8 | 20);
        common(central);
        u16(central, 0); // comment length
        u16(central, 0); // disk
        u16(central, 0); // internal attributes
        u32(central, e.attributes);
        u32(central, offset);
        central += e.name;
    }
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, static_cast<std::uint32_t>(entries.size()));
    u16(out, static_cast<std::uint32_t>(entries.size()));
    u32(out, static_cast<std::uint32_t>(central.size()));
    u32(out, centralOffset);
    u16(out, 0);
    return out;
}

/// One file for `libzipArchive`.
struct File {
    std::string name;
    std::string content;
    /// When set: the host system and external attributes to record.
    std::optional<std::pair<std::uint8_t, std::uint32_t>> attributes = std::nullopt;
};

enum class Compression { deflate, store };

/// A ZIP file made by libzip in memory, entries in the given order.
inline std::string libzipArchive(const std::vector<File>& files,
                                 Compression compression = Compression::deflate) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    EXPECT_NE(buffer, nullptr);
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr) << zip_error_strerror(&error);
    for (const File& f : files) {
        zip_source_t* data = zip_source_buffer(archive, f.content.data(), f.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, f.name.c_str(), data, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0) << f.name << ": " << zip_strerror(archive);
        const auto i = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(
            archive, i, compression == Compression::store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        if (f.attributes) {
            zip_file_set_external_attributes(archive, i, 0, f.attributes->first,
                                             f.attributes->second);
        }
    }
    EXPECT_EQ(zip_close(archive), 0) << zip_strerror(archive);
    std::string bytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    EXPECT_EQ(zip_source_open(buffer), 0);
    EXPECT_EQ(zip_source_stat(buffer, &stat), 0);
    bytes.resize(stat.size);
    EXPECT_EQ(zip_source_read(buffer, bytes.data(), bytes.size()),
              static_cast<zip_int64_t>(bytes.size()));
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

/// The four files every template needs, with small contents.
inline std::vector<File> requiredTemplateFiles() {
    return {
        {"package.json", "{\"name\": \"veltrix-template\"}\n"},
        {"package-lock.json", "{\"name\": \"veltrix-template\"}\n"},
        {"Dockerfile", "FROM node:24\n"},
        {".github/workflows/build.yml", "name: App pruefen und Image bauen\n"},
    };
}

/// The required files as raw entries.
inline std::vector<RawEntry> requiredRawEntries() {
    std::vector<RawEntry> entries;
    for (const File& f : requiredTemplateFiles()) {
        entries.push_back(RawEntry{.name = f.name, .content = f.content});
    }
    return entries;
}

/// The required files followed by `extra`.
inline std::vector<File> templateWith(std::vector<File> extra) {
    std::vector<File> files = requiredTemplateFiles();
    files.insert(files.end(), extra.begin(), extra.end());
    return files;
}

/// The required files as raw entries followed by `extra`.
inline std::vector<RawEntry> rawTemplateWith(std::vector<RawEntry> extra) {
    std::vector<RawEntry> entries = requiredRawEntries();
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

/// A fresh, empty folder below the system's temporary folder, removed afterwards.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        root_ = fs::temp_directory_path() /
                ("baulotse-templatezip-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(root_);
        target_ = root_ / "projekt";
        fs::create_directory(target_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    /// Every path below the target, relative and with "/" separators, sorted.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& item : fs::recursive_directory_iterator(target_)) {
            const std::u8string relative =
                item.path().lexically_relative(target_).generic_u8string();
            names.emplace_back(relative.begin(), relative.end());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;
    fs::path target_;
};

} // namespace baulotse::templatezip::testing
