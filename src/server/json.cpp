/*
 * Turns boost::json values into compact JSON text and reads the first JSON value out of a text.
 * encodeJSON starts an empty string, and write walks the value's kinds recursively, appending to
 * it. Strings and object keys go through writeString, which escapes them so the output holds no
 * raw <, > or &, and non-integer numbers go through writeDouble. parseFirstJSONValue feeds the
 * whole text to a stream parser once, and calls finish only when no value has completed yet.
 */
#include "server/json.h"

#include "internal/unicode/unicode.h"

#include <boost/json.hpp>
#include <charconv>
#include <cstdio>

namespace baulotse {

namespace {

void writeString(std::string& out, std::string_view raw) {
    static constexpr char hex[] = "0123456789abcdef";
    // Invalid UTF-8 is replaced before escaping, so the byte loop below only sees valid sequences.
    // Valid input is copied unchanged.
    std::string text = unicode::validUtf8(raw) ? std::string(raw) : unicode::sanitizeUtf8(raw);
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '<':
        case '>':
        case '&':
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
            continue;
        default:
            break;
        }
        if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
            continue;
        }
        // U+2028 and U+2029 are E2 80 A8 / E2 80 A9 in UTF-8.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // The two bytes after E2 are consumed by i += 2, so the escape replaces all three raw
            // bytes. The i + 2 < size test keeps that lookahead inside the text.
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        // Bytes from 0x20 up, including every other multibyte UTF-8 sequence, pass through as they
        // are.
        out += static_cast<char>(c);
    }
    out += '"';
}

void writeDouble(std::string& out, double d) {
    char buf[64];
    // to_chars without a format gives the shortest text that reads back to the same double, and 64
    // bytes is room enough for it. If the conversion fails, null is written in its place.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    if (ec != std::errc()) {
        out += "null";
        return;
    }
    out.append(buf, end);
}

void write(std::string& out, const boost::json::value& v) {
    switch (v.kind()) {
    case boost::json::kind::null:
        out += "null";
        break;
    case boost::json::kind::bool_:
        out += v.get_bool() ? "true" : "false";
        break;
    case boost::json::kind::int64:
        // Integers stay in their own kind, so a large int64 or uint64 is written exactly rather
        // than through a double.
        out += std::to_string(v.get_int64());
        break;
    case boost::json::kind::uint64:
        out += std::to_string(v.get_uint64());
        break;
    case boost::json::kind::double_:
        writeDouble(out, v.get_double());
        break;
    case boost::json::kind::string:
        writeString(out, v.get_string());
        break;
    case boost::json::kind::array: {
        out += '[';
        bool first = true;
        for (const auto& item : v.get_array()) {
            if (!first) {
                out += ',';
            }
            first = false;
            write(out, item);
        }
        out += ']';
        break;
    }
    case boost::json::kind::object: {
        out += '{';
        bool first = true;
        // Entries are written in the object's stored order, and keys are escaped like any other
        // string.
        for (const auto& entry : v.get_object()) {
            if (!first) {
                out += ',';
            }
            first = false;
            writeString(out, entry.key());
            out += ':';
            write(out, entry.value());
        }
        out += '}';
        break;
    }
    }
}

} // namespace

std::string encodeJSON(const boost::json::value& value) {
    std::string out;
    write(out, value);
    return out;
}

Result<boost::json::value> parseFirstJSONValue(std::string_view text) {
    boost::json::stream_parser parser;
    boost::system::error_code ec;
    // write_some stops at the end of the first complete value, so trailing text raises no error
    // and is not looked at.
    std::size_t used = parser.write_some(text.data(), text.size(), ec);
    (void)used;
    if (ec) {
        return fail(Error::technical("invalid JSON: " + ec.message()));
    }
    if (!parser.done()) {
        // The value may end exactly at the end of the text (a number, say).
        parser.finish(ec);
        // Empty text, or text that ends inside a value, is still not done after finish and fails
        // here.
        if (ec || !parser.done()) {
            return fail(Error::technical("incomplete JSON value"));
        }
    }
    return parser.release();
}

} // namespace baulotse
