#include "app/startup.h"

#include "app/build_config.h"
#include "app/program_file.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/os.h"
#include "platform/window_host.h"
#include "server/pipeline.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace baulotse {

namespace {

constexpr const char* programName = "Baulotse";
constexpr auto browserIdleLimit = std::chrono::seconds(180);

template <class T>
T orFatal(Result<T> result) {
    if (!result) {
        fatal(result.error());
    }
    return std::move(*result);
}

/// Removes what the last update left and restores a program it left set aside, in the
/// background: the program that started this one may still be ending, and until it has, its
/// file cannot be removed.
void cleanUpAfterUpdate(const std::string& programFile) {
    std::thread([files = ProgramFiles::of(toPath(programFile))] {
        constexpr int attempts = 40;
        for (int attempt = 1;; ++attempt) {
            Result<Repair> repaired = repairProgram(files);
            if (repaired) {
                if (*repaired == Repair::restored) {
                    logLine("update: the program set aside was restored");
                }
                return;
            }
            if (attempt == attempts) {
                logLine("update: clean-up failed: " + repaired.error().message());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }).detach();
}

} // namespace

StartupSettings builtInSettings() {
    return StartupSettings{.templateURL = build::templateURL,
                           .publicKey = build::publicKey,
                           .domain = build::defaultDomain};
}

void fatal(const Error& error) {
    logLine("fatal: " + error.message());
    messageBox(programName, "Der Baulotse konnte nicht gestartet werden:\n\n" + error.message(),
               MessageStyle::error);
    std::exit(1);
}

int runProgram(const StartupSettings& settings) {
    std::string configBase = orFatal(os::configBaseFolder());
    std::string home = orFatal(os::homeFolder());
    std::filesystem::path configDir = toPath(configBase) / programName;
    if (auto made = os::createPrivateDirectories(configDir); !made) {
        fatal(made.error());
    }
    setupLog(configDir);
    logLine(std::string("starting Baulotse ") + build::version);
    if (!settings.programFile.empty()) {
        cleanUpAfterUpdate(settings.programFile);
    }

    std::unique_ptr<App> owned = orFatal(newApp(AppOptions{.configDir = fromPath(configDir),
                                                           .home = home,
                                                           .baseURL = settings.templateURL,
                                                           .publicKey = settings.publicKey,
                                                           .defaultDomain = settings.domain,
                                                           .platform = &nativePlatform(),
                                                           .programFile = settings.programFile,
                                                           .scheme = settings.scheme}));
    // The record lives as long as the process; request threads may still hold it at exit.
    App& app = *owned.release();

    std::unique_ptr<HttpServer> server = orFatal(HttpServer::listenLoopback());
    app.addr = server->address();
    HttpServer& serving = *server.release();
    // After an update: the page closes its app window itself once it has shown the notice.
    app.quit = [&serving] {
        serving.close();
        std::exit(0);
    };
    std::thread([&serving, &app] {
        Error reason = serving.serve(handler(app));
        logLine("local server stopped: " + reason.message());
    }).detach();

    const std::string url = startURL(app);
    if (settings.announceStartURL) {
        std::fprintf(stderr, "Baulotse: %s\n", url.c_str());
        std::fflush(stderr);
    }

    const AppWindowTexts texts = appWindowTexts();
    if (webView2Installed()) {
        WindowSize size = windowSize();
        // A browser that lingers without its window would keep the program alive forever;
        // the watchdog ends it once the page has stopped calling.
        std::thread([&app, &serving] {
            watchdog(app, browserIdleLimit);
            serving.close();
            std::exit(0);
        }).detach();
        // Any authorised call from now on moves `lastSeen` to `opened` or later, which tells
        // a window that showed the page from one that never did.
        const std::int64_t opened = unixNow();
        app.lastSeen.store(opened - 1);
        Result<WindowEnd> shown = runAppWindow(WindowOptions{
            .url = url,
            .title = programName,
            .width = size.width,
            .height = size.height,
            .minWidth = size.width * 6 / 10,
            .minHeight = size.height * 6 / 10,
            .userDataDir = fromPath(configDir / "WebView2"),
        });
        if (!shown) {
            logLine("app window: " + shown.error().message());
            fatal(Error::technical(texts.failed));
        }
        if (shown->failed) {
            logLine("app window: " + shown->description);
            // A window that crashed or was ended with the session after the page had
            // loaded is no failed start: the program ends as if it had been closed.
            if (app.lastSeen.load() < opened) {
                fatal(Error::technical(texts.failed));
            }
        }
        serving.close();
        return 0;
    }

    messageBox(programName, texts.missing, MessageStyle::information);
    // The start page lives as long as the program: the browser may read it at any time.
    std::optional<RunProfile> startFolder;
    Status opened = [&]() -> Status {
        if (settings.browserStart == StartupSettings::BrowserStart::address) {
            return app.platform->openURL(url);
        }
        // A run folder of the app window's kind: private, held while the program runs,
        // removed when it ends (or, left behind by a crash, at the next start).
        Result<RunProfile> folder = RunProfile::create(fromPath(configDir / "Start"));
        if (!folder) {
            return fail(folder.error());
        }
        startFolder.emplace(std::move(*folder));
        Result<std::string> page = startFolder->writeStartPage(url);
        if (!page) {
            return fail(page.error());
        }
        return app.platform->openURL(*page);
    }();
    if (!opened) {
        // The error names no address: the start address carries the token, which belongs
        // neither in the log nor on the screen.
        Error error =
            Error::technical("Browser konnte nicht geöffnet werden: " + opened.error().message());
        if (settings.browserFailure == StartupSettings::BrowserFailure::fatal) {
            fatal(error);
        }
        logLine(error.message());
    }
    watchdog(app, browserIdleLimit);
    return 0;
}

} // namespace baulotse
