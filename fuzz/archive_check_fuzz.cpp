// The template archive check on arbitrary bytes; an archive that passes has each of its
// entries written out, one at a time, to a scratch file that is removed again.
#include "internal/templatezip/templatezip.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <unistd.h>

using namespace baulotse;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path scratch =
        fs::temp_directory_path() / ("baulotse-fuzz-" + std::to_string(getpid()));
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    templatezip::Result<templatezip::Archive> archive = templatezip::check(bytes);
    if (!archive) {
        if (archive.error().message.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    if (archive->entries().empty() || archive->entries().size() > templatezip::maxEntries) {
        __builtin_trap();
    }
    for (const templatezip::Entry& entry : archive->entries()) {
        if (!templatezip::validName(entry.name) || entry.size > templatezip::maxEntrySize) {
            __builtin_trap();
        }
        std::error_code ignored;
        fs::remove(scratch, ignored);
        (void)templatezip::extractFile(*archive, entry, scratch);
    }
    std::error_code ignored;
    fs::remove(scratch, ignored);
    return 0;
}
