#pragma once
/// What endpoint bodies see of the API: the request, the body decoder and the reply value.
///
/// An endpoint body has the shape (app, action context, request) → Result<json value>.
/// Returning `nullptr` (a JSON null) answers {"data": null}. Errors are answered by the
/// pipeline: user and command errors in their own words, anything else behind
/// "Technischer Fehler: ".

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"

#include <boost/json/value.hpp>
#include <functional>
#include <string>
#include <string_view>

namespace baulotse {

/// The largest request body the decoder reads.
inline constexpr std::size_t maxBodyBytes = 65536;

/// One API request as the endpoint body sees it.
struct ApiRequest {
    std::string path;           ///< the request path, for example "/api/create"
    std::string contentType;    ///< the Content-Type header, verbatim
    std::string body;           ///< at most maxBodyBytes + 1 bytes of the body
    bool bodyOverLimit = false; ///< the body had more than maxBodyBytes bytes
    /// What a successful body leaves to be done once its answer has been sent (the restart
    /// after an update). Not run when the body fails.
    mutable std::function<void()> afterAnswer = {};
};

using ApiHandler =
    std::function<Result<boost::json::value>(App&, const Context&, const ApiRequest&)>;

/// The message of every refused request body.
inline constexpr const char* invalidRequest = "Ungültige Anfrage.";

// ---- request shapes -----------------------------------------------------------------------

struct PathRequest {
    std::string path;
};
struct CreateRequest {
    std::string parent;
    std::string name;
};
struct InstallRequest {
    std::string tool;
};
struct OpenRequest {
    std::string path;
    std::string target;
    std::string url;
};
struct RunRequest {
    std::string path;
    std::string task;
};
struct UploadRequest {
    std::string path;
    std::string message;
};
struct ReleaseRequestBody {
    std::string path;
    bool mail = false;
};
struct IgnoreRequest {
    std::string path;
    std::string file;
};
struct BuildLogRequest {
    std::string path;
    boost::json::value run; ///< any JSON value; the endpoint says what it accepts
};

/// Decodes the body of `request` into a fresh `Shape` (one of the shapes above): the content
/// type must begin with "application/json", the body must fit in maxBodyBytes and hold one
/// JSON object whose keys are fields of the shape, of the right types (null leaves a field
/// unchanged; a field of type boost::json::value takes any value); text after the first
/// value is not examined. Every failure is the user error
/// "Ungültige Anfrage.".
template <class Shape>
Result<Shape> decode(const ApiRequest& request);

} // namespace baulotse
