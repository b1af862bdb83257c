#pragma once
// The application record for benchmarks that never reach a template server: the machine's
// own desktop layer, a configuration folder below `root`, placeholder server settings.
#include "app/app.h"
#include "base/text.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace baulotse::bench {

/// A new record, or the end of the program with the reason on standard error.
inline std::unique_ptr<App> localApp(const std::filesystem::path& root) {
    auto app = newApp(AppOptions{
        .configDir = fromPath(root / "config"),
        .home = fromPath(root),
        .baseURL = "https://templates.invalid/",
        .publicKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
        .defaultDomain = "example.invalid",
        .platform = &nativePlatform(),
    });
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().message().c_str());
        std::exit(1);
    }
    return std::move(*app);
}

} // namespace baulotse::bench
