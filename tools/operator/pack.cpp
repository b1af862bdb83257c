// pack and check: the project template archive, refused in the program's own words.

#include "internal/templatezip/templatezip.h"
#include "tool.h"

#include <algorithm>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace baulotse::optool {

namespace {

/// The package name that project creation replaces by the project name, and how often it
/// must occur in each file.
constexpr std::string_view templateName = R"("name": "veltrix-template")";
constexpr std::array<std::pair<std::string_view, std::size_t>, 2> renamedFiles{{
    {"package.json", 1},
    {"package-lock.json", 2},
}};
/// The program writes this marker into every new project; a template must not bring one.
constexpr std::string_view markerFile = ".veltrix.json";

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::size_t countOccurrences(std::string_view text, std::string_view what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size()))
        ++count;
    return count;
}

Result<std::string> readEntry(const templatezip::Archive& archive, const templatezip::Entry& e) {
    zip_file_t* f = zip_fopen_index(archive.handle(), e.index, 0);
    if (f == nullptr)
        return std::unexpected(e.name + ": " + zip_strerror(archive.handle()));
    std::string data(e.size, '\0');
    const zip_int64_t n = zip_fread(f, data.data(), data.size());
    std::string error = n < 0 ? zip_file_strerror(f) : "";
    zip_fclose(f);
    if (n < 0)
        return std::unexpected(e.name + ": " + error);
    data.resize(static_cast<std::size_t>(n));
    return data;
}

/// One file system object to be stored, with its name in the archive.
struct Item {
    std::string name; ///< relative path with "/"
    fs::path path;
    fs::file_type type;
};

/// Everything below `folder` except folders themselves (names make folders), sorted by
/// name so that the same folder always gives the same archive order.
Result<std::vector<Item>> collect(const fs::path& folder) {
    std::vector<Item> items;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
    if (ec)
        return std::unexpected("read " + folder.string() + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec)
            return std::unexpected("read " + folder.string() + ": " + ec.message());
        const fs::file_type type = it->symlink_status(ec).type();
        if (ec)
            return std::unexpected("examine " + it->path().string() + ": " + ec.message());
        if (type == fs::file_type::directory)
            continue;
        // Lexically: fs::relative would resolve a link and store it under its target's name.
        items.push_back({it->path().lexically_relative(folder).generic_string(), it->path(), type});
    }
    if (ec)
        return std::unexpected("read " + folder.string() + ": " + ec.message());
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return a.name < b.name; });
    return items;
}

/// The Unix file type bits stored for an item. Everything is stored as it is, so that the
/// archive check, not this tool, decides what a template may hold.
mode_t unixMode(fs::file_type type) {
    switch (type) {
    case fs::file_type::regular:
        return S_IFREG | 0644;
    case fs::file_type::symlink:
        return S_IFLNK | 0777;
    case fs::file_type::fifo:
        return S_IFIFO | 0644;
    case fs::file_type::socket:
        return S_IFSOCK | 0644;
    case fs::file_type::block:
        return S_IFBLK | 0644;
    case fs::file_type::character:
        return S_IFCHR | 0644;
    default:
        return S_IFREG | 0644;
    }
}

/// Writes the items into a new ZIP file: deflated regular files with Unix attributes.
Status writeZip(const fs::path& zipFile, const std::vector<Item>& items) {
    int code = 0;
    zip_t* za = zip_open(zipFile.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (za == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text = "create " + zipFile.string() + ": " + zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    const auto fail = [&](const std::string& what) -> Status {
        std::string text = what + ": " + zip_strerror(za);
        zip_discard(za);
        return std::unexpected(text);
    };
    // Link targets are stored as data and must live until the archive is written.
    std::vector<std::string> linkTargets;
    linkTargets.reserve(items.size());
    for (const Item& item : items) {
        zip_source_t* source = nullptr;
        if (item.type == fs::file_type::regular) {
            source = zip_source_file(za, item.path.c_str(), 0, -1);
        } else {
            std::error_code ec;
            linkTargets.push_back(item.type == fs::file_type::symlink
                                      ? fs::read_symlink(item.path, ec).string()
                                      : std::string());
            source = zip_source_buffer(za, linkTargets.back().data(), linkTargets.back().size(), 0);
        }
        if (source == nullptr)
            return fail("add " + item.name);
        const zip_int64_t index = zip_file_add(za, item.name.c_str(), source, ZIP_FL_ENC_GUESS);
        if (index < 0) {
            zip_source_free(source);
            return fail("add " + item.name);
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 9) != 0 ||
            zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(unixMode(item.type))
                                                 << 16) != 0)
            return fail("add " + item.name);
    }
    if (zip_close(za) != 0)
        return fail("write " + zipFile.string());
    return {};
}

bool inside(const fs::path& file, const fs::path& folder) {
    std::error_code ec;
    const fs::path f = fs::weakly_canonical(file, ec);
    const fs::path d = fs::weakly_canonical(folder, ec);
    auto [a, b] = std::mismatch(d.begin(), d.end(), f.begin(), f.end());
    return a == d.end();
}

} // namespace

Status checkTemplateArchive(std::string_view bytes) {
    auto archive = templatezip::check(bytes);
    if (!archive)
        return std::unexpected(archive.error().message);
    for (const auto& [file, expected] : renamedFiles) {
        const auto& entries = archive->entries();
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto& e) { return asciiLower(e.name) == file; });
        if (entry == entries.end()) // the check above requires both files
            return std::unexpected("required file missing: " + std::string(file));
        auto content = readEntry(*archive, *entry);
        if (!content)
            return std::unexpected(content.error());
        if (countOccurrences(*content, templateName) != expected)
            return std::unexpected("Die Vorlage hat ein unerwartetes Format (" + std::string(file) +
                                   ").");
    }
    for (const auto& e : archive->entries())
        if (asciiLower(e.name) == markerFile)
            return std::unexpected("\"" + e.name +
                                   "\": the program writes this file into each new project");
    return {};
}

int pack(Args args) {
    if (args.size() != 2) {
        complain("usage: baulotse-operator pack TEMPLATE-FOLDER OUT.zip");
        return usage;
    }
    const fs::path folder = args[0];
    const fs::path out = args[1];
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        complain(folder.string() + " is not a folder");
        return failed;
    }
    if (inside(out, folder)) {
        complain("the archive must not be written into the template folder");
        return failed;
    }
    auto items = collect(folder);
    if (!items) {
        complain(items.error());
        return failed;
    }

    // Build into a temporary file and check the result exactly as the program will; only an
    // accepted archive takes the output name.
    fs::path temp = out;
    temp += ".partial-" + std::to_string(::getpid());
    fs::remove(temp, ec);
    if (Status st = writeZip(temp, *items); !st) {
        fs::remove(temp, ec);
        complain(st.error());
        return failed;
    }
    auto bytes = readFile(temp);
    Status verdict = bytes ? checkTemplateArchive(*bytes) : Status(std::unexpected(bytes.error()));
    if (!verdict) {
        fs::remove(temp, ec);
        std::cout << verdict.error() << "\n";
        complain("template refused; nothing written");
        return failed;
    }
    fs::rename(temp, out, ec);
    if (ec) {
        fs::remove(temp, ec);
        complain("write " + out.string() + ": " + ec.message());
        return failed;
    }
    std::cout << "packed " << items->size() << " files into " << out.string() << " ("
              << bytes->size() << " bytes)\n";
    return ok;
}

int check(Args args) {
    if (args.size() != 1) {
        complain("usage: baulotse-operator check ARCHIVE.zip");
        return usage;
    }
    auto bytes = readFile(args[0]);
    if (!bytes) {
        complain(bytes.error());
        return failed;
    }
    if (Status st = checkTemplateArchive(*bytes); !st) {
        std::cout << st.error() << "\n";
        return failed;
    }
    return ok;
}

} // namespace baulotse::optool
