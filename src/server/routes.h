#pragma once
/// The route table: the one place where the server's routes are registered.

#include "server/api.h"

#include <string_view>
#include <vector>

namespace baulotse {

struct Route {
    enum class Kind { staticFile, api };
    std::string_view method; ///< "GET" or "POST"; a GET route also answers HEAD
    std::string_view path;   ///< matched exactly
    Kind kind = Kind::api;
    std::string_view file;        ///< static: the embedded file name below "ui/"
    std::string_view contentType; ///< static: its content type
    bool exclusive = false;       ///< api: the action takes the one-action lock
    ApiHandler body;              ///< api: the endpoint body
    /// static: starts, when the file is fetched through the start address (with the token),
    /// what the page's script will ask for first.
    void (*onStart)(App&) = nullptr;
};

/// Every route in registration order.
const std::vector<Route>& routeTable();

} // namespace baulotse
