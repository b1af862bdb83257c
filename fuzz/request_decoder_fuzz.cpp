// The request body decoder on arbitrary bodies, for every request shape: the first byte picks
// the shape and whether the content type fits, the rest is the body.
#include "server/api.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace baulotse;

namespace {

template <class Shape>
void decodeAs(const ApiRequest& request) {
    Result<Shape> shape = decode<Shape>(request);
    if (!shape && shape.error().message() != invalidRequest) {
        __builtin_trap(); // every refusal is the one user error
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t selector = data[0];
    ApiRequest request{
        .path = "/api/fuzz",
        .contentType = (selector & 0x80) != 0 ? "text/plain" : "application/json; charset=utf-8",
        .body = std::string(reinterpret_cast<const char*>(data + 1), size - 1),
        .bodyOverLimit = size - 1 > maxBodyBytes,
    };
    switch (selector % 8) {
    case 0:
        decodeAs<PathRequest>(request);
        break;
    case 1:
        decodeAs<CreateRequest>(request);
        break;
    case 2:
        decodeAs<InstallRequest>(request);
        break;
    case 3:
        decodeAs<OpenRequest>(request);
        break;
    case 4:
        decodeAs<RunRequest>(request);
        break;
    case 5:
        decodeAs<UploadRequest>(request);
        break;
    case 6:
        decodeAs<ReleaseRequestBody>(request);
        break;
    default:
        decodeAs<BuildLogRequest>(request);
        break;
    }
    return 0;
}
