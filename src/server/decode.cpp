// The one request-body decoder, for each of the request shapes.
#include "server/api.h"
#include "server/json.h"

#include <boost/json.hpp>
#include <string_view>
#include <variant>

namespace baulotse {

namespace {

/// A field of a request shape: its JSON key and where its value goes.
template <class Shape>
struct Field {
    std::string_view key;
    std::variant<std::string Shape::*, bool Shape::*, boost::json::value Shape::*> member;
};

template <class Shape>
struct Fields;

template <>
struct Fields<PathRequest> {
    static constexpr Field<PathRequest> list[] = {{"path", &PathRequest::path}};
};
template <>
struct Fields<CreateRequest> {
    static constexpr Field<CreateRequest> list[] = {{"parent", &CreateRequest::parent},
                                                    {"name", &CreateRequest::name}};
};
template <>
struct Fields<InstallRequest> {
    static constexpr Field<InstallRequest> list[] = {{"tool", &InstallRequest::tool}};
};
template <>
struct Fields<OpenRequest> {
    static constexpr Field<OpenRequest> list[] = {
        {"path", &OpenRequest::path}, {"target", &OpenRequest::target}, {"url", &OpenRequest::url}};
};
template <>
struct Fields<RunRequest> {
    static constexpr Field<RunRequest> list[] = {{"path", &RunRequest::path},
                                                 {"task", &RunRequest::task}};
};
template <>
struct Fields<UploadRequest> {
    static constexpr Field<UploadRequest> list[] = {{"path", &UploadRequest::path},
                                                    {"message", &UploadRequest::message}};
};
template <>
struct Fields<ReleaseRequestBody> {
    static constexpr Field<ReleaseRequestBody> list[] = {{"path", &ReleaseRequestBody::path},
                                                         {"mail", &ReleaseRequestBody::mail}};
};
template <>
struct Fields<IgnoreRequest> {
    static constexpr Field<IgnoreRequest> list[] = {{"path", &IgnoreRequest::path},
                                                    {"file", &IgnoreRequest::file}};
};
template <>
struct Fields<BuildLogRequest> {
    static constexpr Field<BuildLogRequest> list[] = {{"path", &BuildLogRequest::path},
                                                      {"run", &BuildLogRequest::run}};
};

/// Stores `value` in the field; false when its JSON type does not fit.
template <class Shape>
bool assign(Shape& shape, const Field<Shape>& field, const boost::json::value& value) {
    if (value.is_null()) {
        return true; // null leaves the field as it is
    }
    if (auto text = std::get_if<std::string Shape::*>(&field.member)) {
        if (!value.is_string()) {
            return false;
        }
        shape.** text = std::string(value.get_string());
        return true;
    }
    if (auto any = std::get_if<boost::json::value Shape::*>(&field.member)) {
        shape.** any = value;
        return true;
    }
    if (!value.is_bool()) {
        return false;
    }
    shape.*std::get<bool Shape::*>(field.member) = value.get_bool();
    return true;
}

} // namespace

template <class Shape>
Result<Shape> decode(const ApiRequest& request) {
    auto refuse = [] {
        return fail(Error::user(invalidRequest));
    };
    if (!request.contentType.starts_with("application/json")) {
        return refuse();
    }
    std::string_view body = request.body;
    if (body.size() > maxBodyBytes) {
        // Only a value that ends within the limit counts; the rest is never examined.
        body = body.substr(0, maxBodyBytes);
    }
    auto parsed = parseFirstJSONValue(body);
    if (!parsed) {
        return refuse();
    }
    Shape shape{};
    if (parsed->is_null()) {
        return shape;
    }
    if (!parsed->is_object()) {
        return refuse();
    }
    for (const auto& entry : parsed->get_object()) {
        const Field<Shape>* match = nullptr;
        for (const auto& field : Fields<Shape>::list) {
            if (field.key == entry.key()) {
                match = &field;
                break;
            }
        }
        if (match == nullptr || !assign(shape, *match, entry.value())) {
            return refuse();
        }
    }
    return shape;
}

template Result<PathRequest> decode<PathRequest>(const ApiRequest&);
template Result<CreateRequest> decode<CreateRequest>(const ApiRequest&);
template Result<InstallRequest> decode<InstallRequest>(const ApiRequest&);
template Result<OpenRequest> decode<OpenRequest>(const ApiRequest&);
template Result<RunRequest> decode<RunRequest>(const ApiRequest&);
template Result<UploadRequest> decode<UploadRequest>(const ApiRequest&);
template Result<ReleaseRequestBody> decode<ReleaseRequestBody>(const ApiRequest&);
template Result<IgnoreRequest> decode<IgnoreRequest>(const ApiRequest&);
template Result<BuildLogRequest> decode<BuildLogRequest>(const ApiRequest&);

} // namespace baulotse
