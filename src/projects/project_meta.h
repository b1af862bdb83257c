#pragma once
/// The project marker file ".veltrix.json": what makes a folder a project of this program.
///
/// The file is written once, when the project is created, and never rewritten. Only a
/// folder whose marker reads correctly can be added, is listed as valid and can be acted on.

#include "base/error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace baulotse {

/// The marker file's name in the root of a project folder.
inline constexpr std::string_view markerFileName = ".veltrix.json";
/// The largest marker file that is accepted, in bytes.
inline constexpr std::size_t maxMarkerBytes = 4096;
/// The one error of a marker that is too large, not JSON, or not valid.
inline constexpr std::string_view invalidMetaMessage = "invalid project metadata";

/// The content of a marker file.
struct projectMeta {
    std::int64_t version = 0;    ///< marker format version; 1
    std::string project;         ///< the project name
    std::string templateVersion; ///< the template version it was made from; may be empty
};

/// The marker file's bytes: the object {"version", "project", "template_version"} (the last
/// left out when empty) pretty-printed with two blanks per level, one key per line, and a
/// final line feed.
std::string marshalProjectMeta(const projectMeta& meta);

/// Decodes the first JSON value of `bytes` as a marker (whatever follows it is not looked
/// at) and checks it: only the three keys, each of its JSON type (null leaves a field
/// empty), version 1, a project name matching the name pattern, and an empty or valid
/// template version. Every failure, and more than `maxMarkerBytes` bytes, is the technical
/// error `invalidMetaMessage`.
Result<projectMeta> parseProjectMeta(std::string_view bytes);

/// Reads and checks the marker file of `folder`. A file that cannot be opened or read gives
/// the file system's error unchanged, so that callers can tell a missing folder or file
/// (`Error::notFound()`) apart; anything else wrong gives `invalidMetaMessage`. At most
/// `maxMarkerBytes` + 1 bytes are read.
Result<projectMeta> readProjectMeta(std::string_view folder);

} // namespace baulotse
