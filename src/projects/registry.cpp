/*
 * Reads and rewrites the project registry file. decodeRegistryFile turns its JSON into cleaned
 * absolute paths, and encodeRegistryFile turns a list back into bytes. The public operations take
 * `mu` and call load, which treats an unreadable file as empty, and save, which writes a fresh
 * temporary file in the same folder, flushes and closes it, and replaces the registry with it. add
 * and remove are therefore read-modify-write cycles under one lock, and lookup takes the lock
 * through list.
 */
#include "projects/registry.h"

#include "base/log.h"
#include "base/text.h"
#include "internal/unicode/unicode.h"
#include "platform/files.h"
#include "platform/os.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <random>

namespace baulotse {

namespace {

// Only name collisions use up attempts; any other creation error returns at once.
constexpr int tempNameAttempts = 10000;

/// Creates ".projects-<random digits>.tmp" in `dir`, exclusively and private.
Result<std::pair<files::File, std::filesystem::path>>
createTempFile(const std::filesystem::path& dir) {
    std::random_device random;
    Error last = Error::technical("no temporary file name left");
    for (int attempt = 0; attempt < tempNameAttempts; ++attempt) {
        std::filesystem::path name = dir / toPath(".projects-" + std::to_string(random()) + ".tmp");
        auto file = files::createExclusive(name, files::Access::ownerOnly);
        if (file) {
            return std::pair{std::move(*file), name};
        }
        if (file.error().code() != std::errc::file_exists) {
            return fail(file.error());
        }
        last = file.error();
    }
    return fail(last);
}

} // namespace

std::string encodeRegistryFile(const std::vector<std::string>& projects) {
    if (projects.empty()) {
        // An empty list is written as null rather than as an empty array; decodeRegistryFile reads
        // both back as no entries.
        return "{\n  \"projects\": null\n}\n";
    }
    std::string out = "{\n  \"projects\": [\n";
    for (std::size_t i = 0; i < projects.size(); ++i) {
        out += "    ";
        // Serializing through boost::json escapes quotes, backslashes and control characters that
        // a path may contain.
        out += boost::json::serialize(boost::json::string(projects[i]));
        out += i + 1 < projects.size() ? ",\n" : "\n";
    }
    out += "  ]\n}\n";
    return out;
}

Result<std::vector<std::string>> decodeRegistryFile(std::string_view bytes, PathStyle style) {
    const Error invalid = Error::technical("invalid project registry");
    boost::system::error_code ec;
    boost::json::value doc = boost::json::parse(bytes, ec);
    if (ec) {
        return fail(invalid);
    }
    std::vector<std::string> out;
    // A document that is only null, or an object without "projects", counts as an empty registry
    // rather than as an error.
    if (doc.is_null()) {
        return out;
    }
    if (!doc.is_object()) {
        return fail(invalid);
    }
    const boost::json::value* projects = doc.as_object().if_contains("projects");
    if (projects == nullptr || projects->is_null()) {
        return out;
    }
    if (!projects->is_array()) {
        return fail(invalid);
    }
    // Every entry is type-checked before any is kept, so a non-string entry rejects the whole
    // file, even one that lies past the maxProjects cut.
    for (const boost::json::value& entry : projects->as_array()) {
        if (!entry.is_string()) {
            return fail(invalid);
        }
    }
    for (const boost::json::value& entry : projects->as_array()) {
        if (out.size() == maxProjects) {
            break;
        }
        std::string_view text = entry.get_string();
        // Relative paths are dropped silently; they do not make the file invalid.
        if (isAbsolutePath(text, style)) {
            out.push_back(cleanPath(text, style));
        }
    }
    return out;
}

std::vector<std::string> ProjectRegistry::load() {
    auto bytes = files::readFile(toPath(path));
    if (!bytes) {
        return {};
    }
    // A missing file and a malformed file both give an empty list, but only the malformed case is
    // logged.
    auto projects = decodeRegistryFile(*bytes);
    if (!projects) {
        logLine("ignoring unreadable project registry");
        return {};
    }
    return std::move(*projects);
}

Status ProjectRegistry::save(const std::vector<std::string>& projects) {
    const std::filesystem::path file = toPath(path);
    const std::filesystem::path dir = file.parent_path();
    // On the first save the registry's folder may not exist yet, so it is created here with
    // private access.
    if (auto made = os::createPrivateDirectories(dir); !made) {
        return made;
    }
    const std::string bytes = encodeRegistryFile(projects);
    auto temp = createTempFile(dir);
    if (!temp) {
        return fail(temp.error());
    }
    auto& [out, tempPath] = *temp;
    Status result = out.write(bytes);
    if (result) {
        result = out.sync();
    }
    // Closed in every case; its error counts only when writing and flushing succeeded.
    Status closed = out.close();
    if (result) {
        result = closed;
    }
    if (result) {
        result = files::replaceFile(tempPath, file);
    }
    // On any failure the temporary file is deleted and errors from the deletion are ignored; the
    // old registry file stays as it was because it was never opened for writing.
    if (!result) {
        std::error_code ignored;
        std::filesystem::remove(tempPath, ignored);
    }
    return result;
}

std::vector<std::string> ProjectRegistry::list() {
    std::lock_guard lock(mu);
    return load();
}

Status ProjectRegistry::add(const std::string& folder) {
    if (!unicode::validUtf8(folder)) {
        // The file is UTF-8 JSON: such an entry would make the whole registry unreadable.
        return fail(Error::technical("project path is not valid UTF-8"));
    }
    std::lock_guard lock(mu);
    std::vector<std::string> projects = load();
    for (const std::string& entry : projects) {
        // An entry that is already present, even one at the back, is not moved to the front; add
        // returns success without saving.
        if (samePath(entry, folder)) {
            return {};
        }
    }
    projects.insert(projects.begin(), folder);
    // Example: with 200 entries, inserting a new folder at the front makes 201, and the last,
    // oldest entry is dropped.
    if (projects.size() > maxProjects) {
        projects.resize(maxProjects);
    }
    return save(projects);
}

Status ProjectRegistry::remove(const std::string& folder) {
    std::lock_guard lock(mu);
    std::vector<std::string> kept;
    for (std::string& entry : load()) {
        if (!samePath(entry, folder)) {
            kept.push_back(std::move(entry));
        }
    }
    return save(kept);
}

// Returns the spelling stored in the registry, which may differ from `folder` in whatever way
// samePath tolerates.
std::optional<std::string> ProjectRegistry::lookup(const std::string& folder) {
    for (std::string& entry : list()) {
        if (samePath(entry, folder)) {
            return std::move(entry);
        }
    }
    return std::nullopt;
}

} // namespace baulotse
