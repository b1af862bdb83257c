/*
 * Picks Windows-style paths as this build's native path style.
 */
#include "app/paths.h"

namespace baulotse {

// The native path style for builds that link this file.
const PathStyle nativePathStyle = PathStyle::windows;

} // namespace baulotse
