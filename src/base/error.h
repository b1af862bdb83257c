#pragma once
/// Errors as values: every fallible operation returns `Result<T>`.
///
/// An `Error` has a kind that decides how it reaches the user:
///  - `ErrorKind::user`: a finished German sentence, shown unchanged;
///  - `ErrorKind::command`: a failed child process, shown in its own words;
///  - `ErrorKind::technical`: everything else, shown behind "Technischer Fehler: ".
/// Wrapping with a prefix keeps the kind, so "is or wraps a user error" is one check.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace baulotse {

enum class ErrorKind { technical, user, command };

/// What a failed child process left behind; attached to command errors.
struct CommandFailure {
    std::string label;  ///< the tool's label as the user knows it ("Git", "GitHub CLI")
    std::string cause;  ///< "exit status 128", "0xc0000005" or the start error
    std::string output; ///< the captured output the message was built from
};

class Error {
public:
    /// A technical error with an English message.
    static Error technical(std::string message) {
        return Error(ErrorKind::technical, std::move(message));
    }
    /// A user error: `message` is a finished German sentence.
    static Error user(std::string message) { return Error(ErrorKind::user, std::move(message)); }
    /// A command error; `message` is the complete text the user sees.
    static Error command(std::string message, CommandFailure failure) {
        Error e(ErrorKind::command, std::move(message));
        e.failure_ = std::make_shared<const CommandFailure>(std::move(failure));
        return e;
    }
    /// A failed system call: "<operation>: <system text>", keeping the code so that
    /// callers can tell "does not exist" apart.
    static Error system(std::string_view operation, std::error_code code) {
        Error e(ErrorKind::technical, std::string(operation) + ": " + code.message());
        e.code_ = code;
        return e;
    }

    /// "<prefix>: <message>", keeping kind, code and command details.
    [[nodiscard]] Error wrap(std::string_view prefix) const {
        Error e = *this;
        e.message_ = std::string(prefix) + ": " + message_;
        return e;
    }

    [[nodiscard]] const std::string& message() const { return message_; }
    [[nodiscard]] ErrorKind kind() const { return kind_; }
    [[nodiscard]] bool isUser() const { return kind_ == ErrorKind::user; }
    [[nodiscard]] bool isCommand() const { return kind_ == ErrorKind::command; }
    /// The system error code of a failed system call; empty otherwise.
    [[nodiscard]] std::error_code code() const { return code_; }
    /// True when the error stems from a file or folder that does not exist.
    [[nodiscard]] bool notFound() const { return code_ == std::errc::no_such_file_or_directory; }
    /// Details of a command error; null for the other kinds.
    [[nodiscard]] const CommandFailure* commandFailure() const { return failure_.get(); }

private:
    Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    ErrorKind kind_;
    std::string message_;
    std::error_code code_;
    std::shared_ptr<const CommandFailure> failure_;
};

template <class T>
using Result = std::expected<T, Error>;

/// The result of an operation that yields nothing but may fail.
using Status = std::expected<void, Error>;

/// Shorthand for returning an error from a function that returns `Result<T>` or `Status`.
inline std::unexpected<Error> fail(Error e) {
    return std::unexpected<Error>(std::move(e));
}

} // namespace baulotse
