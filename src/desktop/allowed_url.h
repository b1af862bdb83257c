#pragma once
/// Which web addresses the page may have the program open in the browser.

#include "app/app.h"

#include <string>
#include <string_view>

namespace baulotse {

/// True when `address` is an "https" address (scheme in any letter case) without user
/// information and without a port whose host, in lower case, is the operator's `domain`,
/// a subdomain of it at any depth, or one of the fixed hosts: the GitHub web host and the
/// hosts of the tools' download pages. Path, query and fragment are not examined. A host
/// written with percent escapes never matches.
bool allowedURL(std::string_view address, std::string_view domain);

/// `allowedURL` with the operator's current domain (`domain(app)`).
bool allowedURL(App& app, std::string_view address);

/// True when `address` is the address of one build run: `runPrefix`, compared byte for
/// byte, followed by one or more ASCII digits and nothing else (no further path, query or
/// fragment).
bool isRunURL(std::string_view address, std::string_view runPrefix);

} // namespace baulotse
