// The parts of the file helpers that are the same on every system.
#include "platform/files.h"

namespace baulotse::files {

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, invalid)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        (void)close();
        handle_ = std::exchange(other.handle_, invalid);
        path_ = std::move(other.path_);
    }
    return *this;
}

File::~File() {
    (void)close();
}

} // namespace baulotse::files
