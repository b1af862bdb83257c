// Strict JSON decoding of the envelope and the manifest document, and writing them.

#include "internal/release/release.h"

#include <boost/json.hpp>
#include <limits>

namespace baulotse::release {

namespace json = boost::json;

namespace {

/// A JSON text of `key` (quoted and escaped) for messages.
std::string quoted(std::string_view key) {
    // For example the path template.size becomes "template.size", quotes included, with any quote
    // or control character inside escaped.
    return json::serialize(json::string_view(key));
}

// int64, uint64 and double values all fall to the default and read as "number".
std::string_view kindName(const json::value& v) {
    switch (v.kind()) {
    case json::kind::object:
        return "object";
    case json::kind::array:
        return "array";
    case json::kind::string:
        return "string";
    case json::kind::bool_:
        return "boolean";
    case json::kind::null:
        return "null";
    default:
        return "number";
    }
}

/// "<path>: <text>", where the path names the key (with its parents, "template.size").
std::string atKey(std::string_view path, std::string_view text) {
    // Example: ("template.size", "number out of range") gives "template.size": number out of
    // range, with the quotes.
    return quoted(path) + ": " + std::string(text);
}

std::string child(std::string_view path, std::string_view key) {
    return path.empty() ? std::string(key) : std::string(path) + "." + std::string(key);
}

// On null and on a type error `out` keeps its previous value, so a null key leaves the field at
// its default.
Status readString(const json::value& v, std::string_view path, std::string& out) {
    if (v.is_null())
        return {}; // null reads like an absent key
    if (!v.is_string())
        return std::unexpected(atKey(path, "expected a string, found " + std::string(kindName(v))));
    out = std::string(v.get_string());
    return {};
}

Status readInt(const json::value& v, std::string_view path, std::int64_t& out) {
    switch (v.kind()) {
    case json::kind::null:
        return {};
    case json::kind::int64:
        out = v.get_int64();
        return {};
    case json::kind::uint64: // only above the int64 range
        return std::unexpected(atKey(path, "number out of range"));
    case json::kind::double_: {
        // The reader turns every number with a fraction or exponent, and every integer
        // beyond 64 bits, into a double; none of them is an integer of the field.
        const double d = v.get_double();
        // Example: 1.5 or 1e3 yields the fraction-or-exponent message, while 1e19, or an integer
        // written out beyond the uint64 range, is at least 9.3e18 and reports out of range.
        if (d >= 9.3e18 || d <= -9.3e18)
            return std::unexpected(atKey(path, "number out of range"));
        return std::unexpected(atKey(path, "expected an integer without fraction or exponent"));
    }
    default:
        // Booleans, strings, arrays and objects end here, as in "expected an integer, found
        // string".
        return std::unexpected(
            atKey(path, "expected an integer, found " + std::string(kindName(v))));
    }
}

Status readTime(const json::value& v, std::string_view path, Timestamp& out) {
    if (v.is_null())
        return {};
    if (!v.is_string())
        return std::unexpected(atKey(path, "expected a string, found " + std::string(kindName(v))));
    auto parsed = Timestamp::Parse(v.get_string());
    if (!parsed)
        return std::unexpected(atKey(path, "invalid RFC 3339 date and time " +
                                               quoted(std::string_view(v.get_string()))));
    out = std::move(*parsed);
    return {};
}

/// The object behind `v`, or an error. A nested null yields no object and no error, like an
/// absent key; the document itself must be an object.
Result<const json::object*> objectAt(const json::value& v, std::string_view path) {
    // Only the document itself is read with the empty path, so a top-level null is refused as
    // "expected an object, found null" without a key prefix, while a nested null is skipped.
    if (v.is_null() && !path.empty())
        return nullptr;
    if (!v.is_object()) {
        std::string text = "expected an object, found " + std::string(kindName(v));
        return std::unexpected(path.empty() ? text : atKey(path, text));
    }
    return &v.get_object();
}

std::string unknownKey(std::string_view path, std::string_view key) {
    return "unknown key " + quoted(child(path, key));
}

Status readArtifact(const json::value& v, std::string_view path, Artifact& out) {
    auto obj = objectAt(v, path);
    if (!obj)
        return std::unexpected(obj.error());
    if (*obj == nullptr)
        return {};
    // Keys are read in document order and the first error stops the loop; fields read before it
    // remain written in `out`, and an absent key leaves its field untouched.
    for (const auto& [key, value] : **obj) {
        const std::string at = child(path, key);
        Status st;
        if (key == "version")
            st = readString(value, at, out.Version);
        else if (key == "file")
            st = readString(value, at, out.File);
        else if (key == "sha256")
            st = readString(value, at, out.SHA256);
        else if (key == "size")
            st = readInt(value, at, out.Size);
        else
            return std::unexpected(unknownKey(path, key));
        if (!st)
            return st;
    }
    return {};
}

Status readRecord(const json::value& v, Manifest& out) {
    auto obj = objectAt(v, "");
    if (!obj)
        return std::unexpected(obj.error());
    if (*obj == nullptr)
        return {};
    // Keys must match exactly, letter case included; any other key fails the whole record, for
    // example unknown key "Schema".
    for (const auto& [key, value] : **obj) {
        const std::string at(key);
        Status st;
        if (key == "schema")
            st = readInt(value, at, out.Schema);
        else if (key == "published")
            st = readTime(value, at, out.Published);
        else if (key == "domain")
            st = readString(value, at, out.Domain);
        else if (key == "operator_github")
            st = readString(value, at, out.OperatorGitHub);
        else if (key == "operator_email")
            st = readString(value, at, out.OperatorEmail);
        else if (key == "template")
            st = readArtifact(value, at, out.Template);
        else if (key == "app")
            st = readArtifact(value, at, out.App);
        else
            return std::unexpected(unknownKey("", key));
        if (!st)
            return st;
    }
    return {};
}

Status readRecord(const json::value& v, envelope& out) {
    auto obj = objectAt(v, "");
    if (!obj)
        return std::unexpected(obj.error());
    if (*obj == nullptr)
        return {};
    for (const auto& [key, value] : **obj) {
        const std::string at(key);
        Status st;
        // The envelope admits only "payload" and "signature"; both stay base64 text here and are
        // decoded later by `Verify`.
        if (key == "payload")
            st = readString(value, at, out.Payload);
        else if (key == "signature")
            st = readString(value, at, out.Signature);
        else
            return std::unexpected(unknownKey("", key));
        if (!st)
            return st;
    }
    return {};
}

// The four whitespace characters JSON allows between tokens; anything else after the value, a
// vertical tab or form feed included, counts as trailing data.
bool jsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

template <class Record>
Status decodeInto(std::string_view bytes, Record& target) {
    json::parser parser;
    json::error_code ec;
    std::size_t used = 0;
    try {
        // `write_some` stops after the first complete value and reports in `used` how many bytes
        // it consumed, so bytes after that value are not parsed.
        used = parser.write_some(bytes.data(), bytes.size(), ec);
    } catch (const std::exception& e) { // memory exhaustion is the only thing it throws
        return std::unexpected(std::string(e.what()));
    }
    if (ec)
        return std::unexpected(ec.message() + " at byte " + std::to_string(used));
    const json::value value = parser.release();
    // The record is read before the trailing bytes are examined, so a text with both a content
    // error and trailing data reports the content error.
    if (Status st = readRecord(value, target); !st)
        return st;
    for (std::size_t i = used; i < bytes.size(); ++i)
        if (!jsonSpace(bytes[i]))
            return std::unexpected(std::string("unexpected trailing data"));
    return {};
}

// All four keys are written even when empty or zero.
json::object artifactJSON(const Artifact& a) {
    json::object o;
    o["version"] = a.Version;
    o["file"] = a.File;
    o["sha256"] = a.SHA256;
    o["size"] = a.Size;
    return o;
}

} // namespace

Status strictDecode(std::string_view bytes, envelope& target) {
    return decodeInto(bytes, target);
}

Status strictDecode(std::string_view bytes, Manifest& target) {
    return decodeInto(bytes, target);
}

std::string Marshal(const Manifest& m) {
    json::object o;
    o["schema"] = m.Schema;
    // A timestamp that kept its parsed text is written back with exactly that text; otherwise it
    // is formatted anew.
    o["published"] = m.Published.Text().empty() ? m.Published.Format() : m.Published.Text();
    o["domain"] = m.Domain;
    // The operator fields are left out when empty; reading them back leaves the absent fields at
    // their defaults.
    if (!m.OperatorGitHub.empty())
        o["operator_github"] = m.OperatorGitHub;
    if (!m.OperatorEmail.empty())
        o["operator_email"] = m.OperatorEmail;
    o["template"] = artifactJSON(m.Template);
    o["app"] = artifactJSON(m.App);
    // Boost.JSON objects keep insertion order and serialize without whitespace, so the keys come
    // out compactly as schema, published, domain, the operator fields, template and app.
    return json::serialize(o);
}

std::string Marshal(const envelope& env) {
    json::object o;
    o["payload"] = env.Payload;
    o["signature"] = env.Signature;
    // Both fields are written even when empty.
    return json::serialize(o);
}

} // namespace baulotse::release
