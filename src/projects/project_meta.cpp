/*
 * Writes, reads and checks the project marker. marshalProjectMeta writes the keys in a fixed
 * order. parseProjectMeta accepts only a size-limited JSON object with known keys, then checks the
 * version, the name pattern and the template version. readProjectMeta reads one byte more than the
 * limit so that an oversized file reaches the size check.
 */
#include "projects/project_meta.h"

#include "base/text.h"
#include "internal/release/release.h"
#include "platform/files.h"
#include "projects/project_names.h"

#include <boost/json/serialize.hpp>
#include <boost/json/stream_parser.hpp>
#include <boost/json/string.hpp>

namespace baulotse {

namespace {

std::unexpected<Error> invalidMeta() {
    return fail(Error::technical(std::string(invalidMetaMessage)));
}

std::string jsonString(std::string_view text) {
    return boost::json::serialize(boost::json::string(text));
}

/// The first complete JSON value of `bytes`; nothing when they do not begin with one.
std::optional<boost::json::value> firstValue(std::string_view bytes) {
    boost::json::stream_parser parser;
    boost::system::error_code ec;
    // write_some stops once a value is complete, so bytes after the first value are not examined.
    parser.write_some(bytes.data(), bytes.size(), ec);
    if (ec) {
        return std::nullopt;
    }
    if (!parser.done()) {
        parser.finish(ec); // a lone number is complete only at the end of the input
        if (ec || !parser.done()) {
            return std::nullopt;
        }
    }
    return parser.release();
}

} // namespace

std::string marshalProjectMeta(const projectMeta& meta) {
    std::string out = "{\n  \"version\": " + std::to_string(meta.version) + ",\n";
    out += "  \"project\": " + jsonString(meta.project);
    // An empty template version is left out; parsing reads the missing key back as an empty
    // string.
    if (!meta.templateVersion.empty()) {
        out += ",\n  \"template_version\": " + jsonString(meta.templateVersion);
    }
    out += "\n}\n";
    return out;
}

Result<projectMeta> parseProjectMeta(std::string_view bytes) {
    if (bytes.size() > maxMarkerBytes) {
        return invalidMeta();
    }
    std::optional<boost::json::value> value = firstValue(bytes);
    if (!value || !value->is_object()) {
        return invalidMeta();
    }
    projectMeta meta;
    // Any key other than the three known ones makes the marker invalid. A null value leaves that
    // field at its default.
    for (const auto& [key, field] : value->as_object()) {
        if (key == "version") {
            // Any signed value is read here; the check below then requires exactly 1.
            if (field.is_int64()) {
                meta.version = field.get_int64();
            } else if (field.is_uint64()) {
                return invalidMeta(); // beyond any version this program knows
            } else if (!field.is_null()) {
                return invalidMeta();
            }
        } else if (key == "project" || key == "template_version") {
            std::string& target = key == "project" ? meta.project : meta.templateVersion;
            if (field.is_string()) {
                target = std::string(field.get_string());
            } else if (!field.is_null()) {
                return invalidMeta();
            }
        } else {
            return invalidMeta();
        }
    }
    // For example, version 2 parses as a number but is rejected here.
    if (meta.version != 1 || !matchesNamePattern(meta.project) ||
        (!meta.templateVersion.empty() && !release::ValidVersion(meta.templateVersion))) {
        return invalidMeta();
    }
    return meta;
}

Result<projectMeta> readProjectMeta(std::string_view folder) {
    // Reading at most maxMarkerBytes + 1 bytes is enough for parseProjectMeta to see that a file
    // is too long.
    auto bytes = files::readFile(toPath(folder) / toPath(markerFileName), maxMarkerBytes + 1);
    if (!bytes) {
        return fail(bytes.error());
    }
    return parseProjectMeta(*bytes);
}

} // namespace baulotse
