// The program's entry on Linux and other POSIX desktops. Built twice: as the program, with
// the built-in settings, and as the development launcher `baulotse-dev`, which takes the
// template server's address, key and domain from its command line.
#include "app/startup.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace baulotse;

#ifdef BAULOTSE_DEV_LAUNCHER
namespace {

constexpr const char* usage =
    "usage: baulotse-dev [--template-url URL] [--public-key KEY] [--domain DOMAIN] "
    "[--allow-http]\n"
    "Runs Baulotse with these settings in place of the built-in ones (development only).\n";

bool parseArguments(int argc, char** argv, StartupSettings& settings) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                return false;
            }
            into = argv[++i];
            return true;
        };
        if (arg == "--template-url") {
            if (!value(settings.templateURL)) {
                return false;
            }
        } else if (arg == "--public-key") {
            if (!value(settings.publicKey)) {
                return false;
            }
        } else if (arg == "--domain") {
            if (!value(settings.domain)) {
                return false;
            }
        } else if (arg == "--allow-http") {
            settings.scheme = AppOptions::Scheme::allowHttp;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace
#endif

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    StartupSettings settings = builtInSettings();
    settings.browserFailure = StartupSettings::BrowserFailure::logged;
    settings.announceStartURL = true;
    settings.browserStart = StartupSettings::BrowserStart::privatePage;
#ifdef BAULOTSE_DEV_LAUNCHER
    if (!parseArguments(argc, argv, settings)) {
        std::fputs(usage, stderr);
        return 2;
    }
#endif
    return runProgram(settings);
}
