#pragma once
/// JSON as the API writes it and reads it.

#include "base/error.h"

#include <boost/json/value.hpp>
#include <string>
#include <string_view>

namespace baulotse {

/// Compact JSON text of `value`, safe to embed in a page: inside strings the characters <, >
/// and & are written as \u003c, \u003e and \u0026, U+2028 and U+2029 as \u2028 and \u2029,
/// and invalid UTF-8 as U+FFFD. Object keys keep their order (build map-like objects with
/// `sortedObject`). Integers are written exactly; other numbers in their shortest form.
std::string encodeJSON(const boost::json::value& value);

/// Parses the first JSON value of `text` and ignores whatever follows it. Fails on text
/// that does not begin with a complete JSON value.
Result<boost::json::value> parseFirstJSONValue(std::string_view text);

} // namespace baulotse
