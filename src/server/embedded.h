#pragma once
/// The page files, embedded into the program at build time.

#include <optional>
#include <string_view>

namespace baulotse {

/// The content of an embedded file such as "ui/index.html"; nothing when there is none.
std::optional<std::string_view> embeddedFile(std::string_view name);

} // namespace baulotse
