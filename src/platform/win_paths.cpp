/*
 * Applies Windows path rules as text only. normalize is the core: join, parent and key build on
 * it, and key adds case folding so that paths can be compared. splitList and buildSearchPath turn
 * several ";"-separated path lists into one search path. Each entry is kept only if it is absolute
 * and the first with its key.
 */
#include "platform/win_paths.h"

#include "base/text.h"
#include "internal/unicode/unicode.h"

#include <unordered_set>

namespace baulotse::winpath {

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

bool isAbsolute(std::string_view path) {
    if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == ':' && isSeparator(path[2])) {
        return true;
    }
    return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

std::string normalize(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    std::string root;
    size_t pos = 0;
    bool rooted = false;
    if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') {
        root = path.substr(0, 2);
        pos = 2;
        // "C:\x" is rooted and keeps "C:\" as its root. "C:x" keeps only "C:" and stays relative,
        // so a ".." there is not swallowed by the root.
        if (pos < path.size() && isSeparator(path[pos])) {
            root += '\\';
            rooted = true;
        }
    } else if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        // A share or device path: its two leading separators are part of its name.
        root = "\\\\";
        // For a share or device path, pos stays at 0; the segment loop skips the two leading
        // separators itself.
        rooted = true;
    } else if (isSeparator(path[0])) {
        root = "\\";
        rooted = true;
    }

    std::vector<std::string_view> segments;
    while (pos < path.size()) {
        while (pos < path.size() && isSeparator(path[pos])) {
            ++pos;
        }
        size_t end = pos;
        while (end < path.size() && !isSeparator(path[end])) {
            ++end;
        }
        std::string_view segment = path.substr(pos, end - pos);
        pos = end;
        if (segment.empty() || segment == ".") {
            continue;
        }
        if (segment == "..") {
            // A ".." cancels the previous segment unless that segment is itself a kept "..". For
            // example, "C:/a//b/./../c/" gives the segments a and c, so the result is "C:\a\c".
            // "..\..\x" keeps both steps up. In a rooted path a ".." at the root is dropped, so
            // "\..\x" gives "\x".
            if (!segments.empty() && segments.back() != "..") {
                segments.pop_back();
            } else if (!rooted) {
                // Nothing to remove in a relative path: the step up stays meaningful.
                segments.push_back(segment);
            }
            continue;
        }
        segments.push_back(segment);
    }

    std::string out = root;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) {
            out += '\\';
        }
        out += segments[i];
    }
    // This point is reached only for non-empty input, so a relative path that cancels out, such as
    // "a\..", becomes "." and not the empty text.
    return out.empty() ? "." : out;
}

std::string join(const std::vector<std::string_view>& pieces) {
    std::string joined;
    for (std::string_view piece : pieces) {
        if (piece.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += '\\';
        }
        joined += piece;
    }
    return normalize(joined);
}

std::string parent(std::string_view path) {
    std::string normal = normalize(path);
    size_t cut = normal.find_last_of('\\');
    if (cut == std::string::npos) {
        return normal;
    }
    std::string head = normal.substr(0, cut);
    // Keep the separator of a root: the parent of "C:\x" is "C:\", of "\x" is "\".
    if (head.empty() || (head.size() == 2 && head[1] == ':') || head == "\\") {
        head = normal.substr(0, cut + 1);
    }
    // For a bare root such as "C:\", the widened head equals the path itself, so the root is its
    // own parent.
    if (head == normal) {
        return normal;
    }
    return head;
}

std::string foldCase(std::string_view text) {
    std::u16string wide = utf8ToUtf16(text);
    // Case is folded one UTF-16 unit at a time. A lower-case form that needs more than one unit is
    // not applied, so that unit stays as it is.
    for (char16_t& unit : wide) {
        // Windows folds letter case per UTF-16 unit; surrogate halves have no case.
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            continue;
        }
        char32_t lower = unicode::simpleLower(unit);
        if (lower <= 0xFFFF) {
            unit = static_cast<char16_t>(lower);
        }
    }
    return utf16ToUtf8(wide);
}

std::string key(std::string_view path) {
    return foldCase(normalize(path));
}

std::vector<std::string> splitList(std::string_view list) {
    std::vector<std::string> entries;
    if (list.empty()) {
        return entries;
    }
    std::string current;
    bool quoted = false;
    // A double quote only toggles the quoted state and is never copied. So `"C:\a;b";D:\` splits
    // into "C:\a;b" and "D:\". A trailing ";" adds an empty last entry, and ";" alone gives two
    // empty entries.
    for (char c : list) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == ';' && !quoted) {
            entries.push_back(std::move(current));
            current.clear();
            continue;
        }
        current += c;
    }
    entries.push_back(std::move(current));
    return entries;
}

std::string buildSearchPath(const std::vector<std::string>& sources) {
    std::string out;
    std::unordered_set<std::string> seen;
    for (const std::string& source : sources) {
        for (const std::string& entry : splitList(source)) {
            std::string_view trimmed = trimSpace(entry);
            // Quotes are stripped after the white space is trimmed, so ` "C:\x" ` becomes C:\x.
            while (!trimmed.empty() && trimmed.front() == '"') {
                trimmed.remove_prefix(1);
            }
            while (!trimmed.empty() && trimmed.back() == '"') {
                trimmed.remove_suffix(1);
            }
            // A folder whose name holds ";" cannot be written into a list that every reader
            // cuts at ";": the pieces would be new entries ("C:\x;." would add ".", the
            // current folder).
            if (trimmed.empty() || !isAbsolute(trimmed) ||
                trimmed.find(';') != std::string_view::npos) {
                continue;
            }
            // Duplicates are found by key, but the text written out is the first form met. For
            // example, the sources "C:\Tools;c:\tools\" and "D:\x;Tools" give "C:\Tools;D:\x": the
            // second entry has the same key, and "Tools" is not absolute.
            if (!seen.insert(key(trimmed)).second) {
                continue;
            }
            if (!out.empty()) {
                out += ';';
            }
            out += trimmed;
        }
    }
    return out;
}

} // namespace baulotse::winpath
