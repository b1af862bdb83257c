/*
 * Sets POSIX rules as the default path style for this build.
 */
#include "projects/paths.h"

namespace baulotse {

const PathStyle nativePathStyle = PathStyle::posix;

} // namespace baulotse
