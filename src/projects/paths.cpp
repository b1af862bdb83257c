/*
 * Lexical path rules in two styles. The POSIX rules are implemented here in cleanPosix. The
 * Windows rules are delegated to winpath's normalize, isAbsolute and key. joinPath and baseName
 * are built on cleanPath. canonicalPath is the only function that touches the file system.
 */
#include "projects/paths.h"

#include "base/text.h"
#include "platform/files.h"
#include "platform/win_paths.h"

#include <vector>

namespace baulotse {

namespace {

/// POSIX cleaning: "/" separates; ".." never climbs above the root and stays at the start
/// of a relative path.
std::string cleanPosix(std::string_view path) {
    // Only a leading "/" makes the path rooted; this decides both the output prefix and how ".."
    // is handled.
    const bool rooted = !path.empty() && path.front() == '/';
    std::vector<std::string_view> elements;
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view element = path.substr(pos, end - pos);
        pos = end + 1;
        // Empty elements come from repeated or trailing slashes; like ".", they are skipped.
        if (element.empty() || element == ".") {
            continue;
        }
        // A ".." removes a preceding ordinary element. At the root it is dropped; in a relative
        // path it is kept. For example, "a/../.." gives "..", and "/.." gives "/".
        if (element == "..") {
            if (!elements.empty() && elements.back() != "..") {
                elements.pop_back();
            } else if (!rooted) {
                elements.push_back(element);
            }
            continue;
        }
        elements.push_back(element);
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) {
            out += '/';
        }
        out += elements[i];
    }
    // For example, "a/.." leaves no elements and gives ".".
    return out.empty() ? "." : out;
}

} // namespace

char pathSeparator(PathStyle style) {
    return style == PathStyle::windows ? '\\' : '/';
}

std::string cleanPath(std::string_view path, PathStyle style) {
    if (style == PathStyle::posix) {
        return cleanPosix(path);
    }
    std::string clean = winpath::normalize(path);
    return clean.empty() ? "." : clean;
}

bool isAbsolutePath(std::string_view path, PathStyle style) {
    if (style == PathStyle::posix) {
        return !path.empty() && path.front() == '/';
    }
    return winpath::isAbsolute(path);
}

bool samePath(std::string_view a, std::string_view b, PathStyle style) {
    if (style == PathStyle::posix) {
        return cleanPosix(a) == cleanPosix(b);
    }
    // winpath::key supplies the case-insensitive comparison form.
    return winpath::key(a) == winpath::key(b);
}

// The separator is added even when `dir` already ends in one; cleaning then collapses the doubled
// separator. For example, "C:\Projekte\" and "haus" give "C:\Projekte\haus".
std::string joinPath(std::string_view dir, std::string_view name, PathStyle style) {
    std::string joined(dir);
    joined += pathSeparator(style);
    joined += name;
    return cleanPath(joined, style);
}

std::string baseName(std::string_view path, PathStyle style) {
    // Cleaning first removes trailing separators. For example, "/a/b/" gives "b", and "/" cuts to
    // an empty last element, which returns "/".
    std::string clean = cleanPath(path, style);
    std::size_t cut = clean.find_last_of(pathSeparator(style));
    std::string last = cut == std::string::npos ? clean : clean.substr(cut + 1);
    if (style == PathStyle::windows && cut == std::string::npos && last.size() >= 2 &&
        last[1] == ':') {
        last.erase(0, 2); // "C:name" is the element "name" on drive C
    }
    if (last.empty()) {
        return std::string(1, pathSeparator(style)); // a root
    }
    return last;
}

Result<std::string> canonicalPath(std::string_view path) {
    std::error_code ec;
    // A failure to make the path absolute is reported as a system error whose text starts with
    // "abs" and the input.
    std::filesystem::path absolute = std::filesystem::absolute(toPath(path), ec);
    if (ec) {
        return fail(Error::system("abs " + std::string(path), ec));
    }
    // The path is cleaned before realPath resolves links and letter case.
    auto real = files::realPath(toPath(cleanPath(fromPath(absolute))));
    if (!real) {
        return fail(real.error());
    }
    return fromPath(*real);
}

} // namespace baulotse
