#pragma once
/// The environment of the children that the Windows launcher starts (process_windows.cpp).
/// Include only from *_windows.cpp files and Windows tests.

#include "base/error.h"
#include "platform/process.h"

#include <string>
#include <string_view>
#include <vector>

namespace baulotse::win {

/// A Unicode environment block for a child: one entry per name, a later entry
/// replacing an earlier one of the same name in any letter case at the earlier one's
/// place; entries end with NUL, the block with another. Fails on an entry holding a NUL
/// character.
Result<std::wstring> environmentBlock(const std::vector<std::string>& entries);

/// The name part of an environment entry; a per-drive entry ("=C:=C:\x") keeps its
/// leading "=" in the name.
std::string_view environmentName(std::string_view entry);

} // namespace baulotse::win
