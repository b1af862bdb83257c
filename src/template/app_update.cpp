// The program's update of itself from the signed manifest: POST /api/update.
#include "app/program_file.h"
#include "base/log.h"
#include "base/text.h"
#include "internal/release/release.h"
#include "platform/files.h"
#include "server/endpoints.h"
#include "template/template_client.h"

#include <boost/json/string.hpp>

namespace baulotse {

namespace {

constexpr const char* onlyOnWindows = "Aktualisieren ist nur im Windows-Programm möglich.";
constexpr const char* noNewerVersion = "Es gibt keine neuere Version.";
constexpr const char* notHere = "Der Baulotse kann sich hier nicht selbst aktualisieren. Bitte "
                                "die neue Version über „Neue Version herunterladen“ holen.";
constexpr const char* restarting = "Der Baulotse wird neu gestartet …";

/// A folder the program may not write to: installed by an administrator, a read-only share.
bool notWritable(const Error& error) {
    return error.code() == std::errc::permission_denied ||
           error.code() == std::errc::operation_not_permitted ||
           error.code() == std::errc::read_only_file_system;
}

Error updateError(const Error& error) {
    return notWritable(error) ? Error::user(notHere) : error;
}

/// The new file beside the program, open for writing; removed on every way out that does
/// not put it in place. Windows removes no file that is still open: it is closed first.
class FreshFile {
public:
    FreshFile(std::filesystem::path path, files::File file)
        : path_(std::move(path)), file_(std::move(file)) {}
    FreshFile(const FreshFile&) = delete;
    FreshFile& operator=(const FreshFile&) = delete;
    ~FreshFile() {
        (void)file_.close();
        if (armed_) {
            (void)files::removeFile(path_);
        }
    }

    /// Writes `bytes` as the whole file, flushes it to the disk and closes it.
    Status write(std::string_view bytes) {
        Status written = file_.write(bytes);
        Status synced = written ? file_.sync() : written;
        Status closed = file_.close();
        return synced ? closed : synced;
    }
    /// Keeps the file: it has been put in place.
    void keep() { armed_ = false; }

private:
    std::filesystem::path path_;
    files::File file_;
    bool armed_ = true;
};

} // namespace

Result<boost::json::value> apiUpdate(App& app, const Context& ctx, const ApiRequest& request) {
    if (app.programFile.empty()) {
        return fail(Error::user(onlyOnWindows));
    }
    auto current = manifest(app, ctx, Freshness::fresh);
    if (!current) {
        return fail(current.error());
    }
    const release::Artifact& offered = (*current)->App;
    auto newer = release::CompareVersions(offered.Version, app.version);
    if (!newer || *newer <= 0) {
        return fail(Error::user(noNewerVersion));
    }

    const ProgramFiles programFiles = ProgramFiles::of(toPath(app.programFile));
    // A new file that an interrupted update left behind is ours to replace. Creating the new
    // file before the download also tells a folder the program may not write to at once.
    if (Status removed = files::removeFile(programFiles.fresh);
        !removed && !removed.error().notFound()) {
        return fail(updateError(removed.error()));
    }
    Result<files::File> file = files::createExclusive(programFiles.fresh, files::Access::shared);
    if (!file) {
        return fail(updateError(file.error()));
    }
    FreshFile fresh(programFiles.fresh, std::move(*file));
    // Size and digest are checked before a byte is written: nothing unverified reaches the disk.
    Result<std::string> bytes = download(app, ctx, offered);
    if (!bytes) {
        return fail(bytes.error());
    }
    if (Status written = fresh.write(*bytes); !written) {
        return fail(updateError(written.error()));
    }
    if (Status swapped = swapProgram(programFiles); !swapped) {
        return fail(updateError(swapped.error()));
    }
    fresh.keep();
    logLine("program updated from " + app.version + " to " + offered.Version + ", restarting");

    request.afterAnswer = [&app] {
        if (Status started = app.platform->restartProgram(app.programFile); !started) {
            logLine("restart after the update failed: " + started.error().message());
            return;
        }
        if (app.quit) {
            app.quit();
        }
    };
    return boost::json::string(restarting);
}

} // namespace baulotse
