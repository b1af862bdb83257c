/*
 * Sets Windows rules as the default path style for this build.
 */
#include "projects/paths.h"

namespace baulotse {

const PathStyle nativePathStyle = PathStyle::windows;

} // namespace baulotse
