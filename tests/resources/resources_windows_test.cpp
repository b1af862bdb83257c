// The Windows resources that resources/baulotse.rc gives Baulotse.exe: icon group, German
// version information and the application manifest. Every Windows test program links the
// same resources, so this test reads them from itself at run time.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

/// The bytes of resource `id` of `type` in this program; empty when there is none.
std::span<const unsigned char> resourceBytes(LPCWSTR type, WORD id) {
    // A null module means the executable of the running process, so the test reads the resources
    // linked into itself.
    HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
    if (info == nullptr) {
        return {};
    }
    HGLOBAL loaded = LoadResource(nullptr, info);
    if (loaded == nullptr) {
        return {};
    }
    // The span points into the loaded module image and owns nothing. It stays usable as long as
    // the program runs.
    return {static_cast<const unsigned char*>(LockResource(loaded)),
            static_cast<std::size_t>(SizeofResource(nullptr, info))};
}

// The value is little-endian, as in resource structures. The span does not check bounds here, so
// callers must keep `at + 1` inside it.
uint16_t le16(std::span<const unsigned char> b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t le32(std::span<const unsigned char> b, std::size_t at) {
    return static_cast<uint32_t>(le16(b, at)) | (static_cast<uint32_t>(le16(b, at + 2)) << 16);
}

// The value is big-endian, the byte order that PNG uses for chunk fields.
uint32_t be32(std::span<const unsigned char> b, std::size_t at) {
    return (static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
           (static_cast<uint32_t>(b[at + 2]) << 8) | static_cast<uint32_t>(b[at + 3]);
}

/// One entry of an icon group (GRPICONDIRENTRY, 14 bytes).
struct IconEntry {
    int width;
    int height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t bytes;
    uint16_t id;
};

std::vector<IconEntry> iconGroup(std::span<const unsigned char> group) {
    std::vector<IconEntry> entries;
    // A group header is 6 bytes: a reserved word of 0, a type of 1 and an entry count. Anything
    // else gives no entries.
    if (group.size() < 6 || le16(group, 0) != 0 || le16(group, 2) != 1) {
        return entries;
    }
    const std::size_t count = le16(group, 4);
    // Reading stops at the count or at the last complete 14-byte entry. For example, a count of 5
    // needs 6 + 5 × 14 = 76 bytes, and a shorter group yields fewer entries, which the size
    // assertion then reports.
    for (std::size_t i = 0; i < count && 6 + (i + 1) * 14 <= group.size(); ++i) {
        // The entry layout is width, height, colour count and reserved byte, then planes at +4,
        // bit count at +6, image size at +8 and icon id at +12.
        const std::size_t at = 6 + i * 14;
        // A width or height byte of 0 stands for 256.
        entries.push_back({group[at] == 0 ? 256 : group[at], group[at + 1] == 0 ? 256 : group[at + 1],
                           le16(group, at + 4), le16(group, at + 6), le32(group, at + 8),
                           le16(group, at + 12)});
    }
    return entries;
}

/// This program's version information block, as GetFileVersionInfoW gives it.
std::vector<unsigned char> versionBlock() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // When the buffer is too small, the returned length equals the buffer size, because the
        // path was cut off. The loop then doubles the buffer and tries again.
        DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (got < path.size()) {
            path.resize(got);
            break;
        }
        path.resize(path.size() * 2);
    }
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<unsigned char> block(size);
    // A size of 0 means the file has no version information. The block is cleared so callers see
    // it empty.
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        block.clear();
    }
    return block;
}

/// A string of the version block; nothing found gives "<missing>".
std::wstring versionString(std::vector<unsigned char>& block, const std::wstring& name) {
    void* value = nullptr;
    UINT length = 0;
    // The key 040704B0 is the language word followed by the code page word, in hex. The test below
    // checks that the translation table names the same pair.
    std::wstring query = L"\\StringFileInfo\\040704B0\\" + name;
    if (block.empty() || !VerQueryValueW(block.data(), query.c_str(), &value, &length) ||
        value == nullptr) {
        return L"<missing>";
    }
    // The length counts wide characters, not bytes.
    std::wstring text(static_cast<const wchar_t*>(value), length);
    // The length counts the terminating zero.
    while (!text.empty() && text.back() == L'\0') {
        text.pop_back();
    }
    return text;
}

TEST(Resources, IconGroupOneHoldsFivePngImages) {
    auto group = resourceBytes(RT_GROUP_ICON, 1);
    ASSERT_FALSE(group.empty()) << "icon group 1 missing";
    std::vector<IconEntry> entries = iconGroup(group);
    ASSERT_EQ(entries.size(), 5u);

    std::vector<int> sizes;
    for (const IconEntry& entry : entries) {
        SCOPED_TRACE(entry.width);
        EXPECT_EQ(entry.width, entry.height);
        EXPECT_EQ(entry.bitCount, 32);
        EXPECT_EQ(entry.planes, 1);
        sizes.push_back(entry.width);

        auto image = resourceBytes(RT_ICON, entry.id);
        ASSERT_EQ(image.size(), entry.bytes);
        // At least 33 bytes are needed: the 8-byte signature, then the complete IHDR chunk with
        // its length (4), type (4), data (13) and CRC (4).
        ASSERT_GE(image.size(), 33u);
        static constexpr std::array<unsigned char, 8> pngSignature{0x89, 'P', 'N', 'G',
                                                                   '\r', '\n', 0x1a, '\n'};
        EXPECT_TRUE(std::equal(pngSignature.begin(), pngSignature.end(), image.begin()));
        // The first chunk's type sits at offset 12, after the signature and the 4-byte length.
        // Width and height follow at 16 and 20, bit depth at 24 and colour type at 25.
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(image.data()) + 12, 4), "IHDR");
        // Comparing with the PNG header confirms that an entry byte of 0 really meant a 256-pixel
        // image.
        EXPECT_EQ(be32(image, 16), static_cast<uint32_t>(entry.width));
        EXPECT_EQ(be32(image, 20), static_cast<uint32_t>(entry.height));
        EXPECT_EQ(image[24], 8) << "bit depth";
        EXPECT_EQ(image[25], 6) << "colour type RGBA";
    }
    // The order of the entries is not checked, only the set of sizes.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64, 256}));
}

TEST(Resources, VersionInformationIsGerman) {
    std::vector<unsigned char> block = versionBlock();
    ASSERT_FALSE(block.empty()) << "no version information";

    static const std::array<std::pair<const wchar_t*, const wchar_t*>, 5> cases{{
        {L"FileDescription", L"Baulotse"},
        {L"ProductName", L"Baulotse"},
        {L"FileVersion", L"1.0.0"},
        {L"ProductVersion", L"1.0.0"},
        {L"OriginalFilename", L"Baulotse.exe"},
    }};
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(versionString(block, name), expected) << std::wstring(name);
    }

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
    // Four bytes hold the first language and code page pair as two words.
    ASSERT_GE(length, 4u);
    std::array<WORD, 2> translation{};
    std::memcpy(translation.data(), value, sizeof translation);
    EXPECT_EQ(translation[0], 0x0407);
    // 1200 is 0x04B0, so this pair matches the string table key 040704B0 queried above.
    EXPECT_EQ(translation[1], 1200);

    // The root path "\\" yields the fixed-size version structure.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed{};
    std::memcpy(&fixed, value, sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    // The high word is the major number and the low word the minor, so 0x00010000 is 1.0. The LS
    // value of 0 gives 0 for the third and fourth numbers, which matches "1.0.0".
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST(Resources, ManifestDeclaresDpiAwarenessAndCommonControls) {
    auto bytes = resourceBytes(RT_MANIFEST, 1);
    ASSERT_FALSE(bytes.empty()) << "manifest resource 1 missing";
    // The manifest is searched as plain text, not parsed as XML.
    std::string_view manifest(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    // Each text must appear exactly as written, so a change to attribute order, quoting or spacing
    // in the manifest fails the test.
    static constexpr std::array<std::string_view, 7> expected{
        ">true</dpiAware>",
        ">system</dpiAwareness>",
        ">true</longPathAware>",
        R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
        R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
        R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
        R"(publicKeyToken="6595b64144ccf1df")",
    };
    for (std::string_view text : expected) {
        EXPECT_NE(manifest.find(text), std::string_view::npos) << text;
    }
}

} // namespace
