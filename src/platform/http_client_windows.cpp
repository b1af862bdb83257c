// The HTTP client on WinHTTP, in asynchronous mode: the calling thread starts each step and
// waits for WinHTTP's completion callback or the end of the request's context, whichever
// comes first. An ended request is abandoned by closing its handle, which cancels whatever
// WinHTTP was doing for it.
#include "base/text.h"
#include "platform/http_client.h"
#include "platform/win32.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>
// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

namespace baulotse {

namespace {

using namespace http_detail;

using win32::narrow;
using win32::wide;

/// A WinHTTP session, connection or request handle.
using Handle = win32::Owned<HINTERNET, WinHttpCloseHandle>;

/// Texts for WinHTTP's own codes, for systems whose winhttp.dll carries no message table
/// (Wine's, for one): without them an error would show nothing but the number.
constexpr std::pair<DWORD, const char*> winHttpTexts[] = {
    {ERROR_WINHTTP_OUT_OF_HANDLES, "No more handles could be generated at this time."},
    {ERROR_WINHTTP_TIMEOUT, "The operation timed out."},
    {ERROR_WINHTTP_INTERNAL_ERROR, "An internal error occurred in the HTTP service."},
    {ERROR_WINHTTP_INVALID_URL, "The URL is invalid."},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "The URL does not use a recognized scheme."},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "The server name or address could not be resolved."},
    {ERROR_WINHTTP_SHUTDOWN, "The HTTP service is shutting down."},
    {ERROR_WINHTTP_LOGIN_FAILURE, "The login attempt failed."},
    {ERROR_WINHTTP_OPERATION_CANCELLED, "The operation was cancelled."},
    {ERROR_WINHTTP_CANNOT_CONNECT, "A connection with the server could not be established."},
    {ERROR_WINHTTP_CONNECTION_ERROR,
     "The connection with the server was reset or terminated, or an incompatible TLS protocol "
     "was encountered."},
    {ERROR_WINHTTP_RESEND_REQUEST, "The request must be sent again."},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID,
     "The server's certificate has expired or is not yet valid."},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID,
     "The server's certificate was issued for another host name."},
    {ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, "The server asks for a client certificate."},
    {ERROR_WINHTTP_SECURE_INVALID_CA,
     "The server's certificate was issued by an authority that is not trusted."},
    {ERROR_WINHTTP_SECURE_CERT_REV_FAILED,
     "Whether the server's certificate was revoked could not be checked."},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "The server's response could not be parsed."},
    {ERROR_WINHTTP_REDIRECT_FAILED, "The redirection failed."},
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "An error occurred in the secure channel support."},
    {ERROR_WINHTTP_SECURE_INVALID_CERT, "The server's certificate is invalid."},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, "The server's certificate has been revoked."},
    {ERROR_WINHTTP_SECURE_FAILURE,
     "One or more errors were found in the server's certificate or the secure connection."},
    {ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE,
     "The server's certificate is not valid for the requested usage."},
    {ERROR_WINHTTP_AUTODETECTION_FAILED, "The proxy could not be detected automatically."},
    {ERROR_WINHTTP_HEADER_COUNT_EXCEEDED, "The server's response has too many header fields."},
    {ERROR_WINHTTP_HEADER_SIZE_OVERFLOW, "The server's response headers are too large."},
    {ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW, "The server's response is too large."},
};

/// The system's text for `code`: from winhttp.dll for WinHTTP's own codes (12000-12999),
/// from the system's table for all others; else the built-in text; empty when there is
/// none.
std::string winHttpMessage(DWORD code) {
    DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE module = nullptr;
    const bool own = code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST;
    if (own) {
        module = GetModuleHandleW(L"winhttp.dll");
        if (module != nullptr) {
            flags |= FORMAT_MESSAGE_FROM_HMODULE;
        }
    }
    wchar_t* buffer = nullptr;
    DWORD length =
        FormatMessageW(flags, module, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        text = trimSpace(narrow(std::wstring_view(buffer, length)));
    }
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    if (text.empty() && own) {
        for (const auto& [known, builtIn] : winHttpTexts) {
            if (known == code) {
                text = builtIn;
            }
        }
    }
    return text;
}

/// "<call>: <system text> (<code>)" for a WinHTTP error.
std::string lastErrorText(const char* call, DWORD code) {
    std::string text = call;
    text += ": ";
    if (std::string message = winHttpMessage(code); !message.empty()) {
        text += message + " ";
    }
    text += "(" + std::to_string(code) + ")";
    return text;
}

/// What one request shares with WinHTTP's callback. The callback may still run after `get`
/// has returned (an abandoned request finishes inside WinHTTP), so the state lives until
/// WinHTTP reports that the request handle is closing.
struct Exchange {
    std::mutex mu;
    std::condition_variable_any cv;
    bool completed = false; // the step under way has finished (successfully or not)
    DWORD error = 0;        // its WinHTTP error, 0 for success
    DWORD bytesRead = 0;    // the bytes a finished read delivered
    DWORD available = 0;    // the bytes a finished availability query announced
    std::vector<char> buffer = std::vector<char>(65536);
};

/// One reference to the exchange, owned by WinHTTP through the request's context value.
using ExchangeRef = std::shared_ptr<Exchange>;

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* ref = reinterpret_cast<ExchangeRef*>(context);
    if (ref == nullptr) {
        return;
    }
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        delete ref;
        return;
    }
    Exchange& x = **ref;
    std::lock_guard lock(x.mu);
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        x.available = *static_cast<DWORD*>(info);
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        x.bytesRead = length;
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        x.error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
        break;
    default:
        return;
    }
    x.completed = true;
    x.cv.notify_all();
}

class WinHttpClient final : public HttpClient {
public:
    explicit WinHttpClient(std::chrono::seconds totalLimit) : totalLimit_(totalLimit) {
        // The agent name is replaced per request by the caller's User-Agent header.
        // Asynchronous mode: a request can be abandoned at once, whatever it is waiting for.
        HINTERNET session =
            WinHttpOpen(L"Baulotse", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        if (session == nullptr) {
            // Before Windows 8.1 (and in some emulations) only the configured proxy exists.
            session =
                WinHttpOpen(L"Baulotse", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        }
        if (session == nullptr) {
            sessionError_ = GetLastError();
        }
        session_ = session;
    }

    ~WinHttpClient() override {
        if (session_ != nullptr) {
            WinHttpCloseHandle(session_);
        }
    }

    Result<HttpResponse> get(const Context& ctx, const HttpRequest& request) const override {
        const std::string& url = request.url;
        if (session_ == nullptr) {
            return fail(requestError(url, lastErrorText("WinHttpOpen", sessionError_)));
        }
        Context own = ctx.withTimeout(totalLimit_);
        if (own.done()) {
            return fail(endedError(url, ctx, totalLimit_));
        }

        std::wstring wurl = wide(url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof(parts);
        parts.dwSchemeLength = static_cast<DWORD>(-1);
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(wurl.c_str(), static_cast<DWORD>(wurl.size()), 0, &parts)) {
            return fail(requestError(url, lastErrorText("WinHttpCrackUrl", GetLastError())));
        }
        if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
            return fail(requestError(url, "unsupported scheme"));
        }
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
        target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (target.empty()) {
            target = L"/";
        }

        Handle connection(WinHttpConnect(session_, host.c_str(), parts.nPort, 0));
        if (!connection) {
            return fail(requestError(url, lastErrorText("WinHttpConnect", GetLastError())));
        }
        Handle handle(
            WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr,
                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                               parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
        if (!handle) {
            return fail(requestError(url, lastErrorText("WinHttpOpenRequest", GetLastError())));
        }
        auto exchange = std::make_shared<Exchange>();
        auto* ref = new ExchangeRef(exchange);
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(ref);
        if (WinHttpSetStatusCallback(handle.get(), onStatus,
                                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                         WINHTTP_CALLBACK_FLAG_HANDLES,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK ||
            !WinHttpSetOption(handle.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context,
                              sizeof(context))) {
            DWORD code = GetLastError();
            delete ref;
            return fail(requestError(url, lastErrorText("WinHttpSetStatusCallback", code)));
        }
        // From here on WinHTTP owns `ref` and frees it when the handle closes.
        return run(url, handle.get(), *exchange, context, request, own, ctx);
    }

private:
    Result<HttpResponse> run(const std::string& url, HINTERNET handle, Exchange& x,
                             DWORD_PTR context, const HttpRequest& request, const Context& own,
                             const Context& caller) const {
        // Each step has the whole time limit; `own` bounds the sum of them.
        const int ms = static_cast<int>(totalLimit_.count() * 1000);
        WinHttpSetTimeouts(handle, ms, ms, ms, ms);
        DWORD disable = WINHTTP_DISABLE_REDIRECTS;
        WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof(disable));
        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        WinHttpSetOption(handle, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));

        auto failedWith = [&](const char* call, DWORD code) -> std::unexpected<Error> {
            if (own.done() || code == ERROR_WINHTTP_TIMEOUT) {
                return fail(endedError(url, caller, totalLimit_));
            }
            return fail(requestError(url, lastErrorText(call, code)));
        };
        // Starts one asynchronous step and waits until WinHTTP reports it finished or the
        // context ends; in the latter case the caller closes the handle and leaves WinHTTP
        // to wind the request down on its own.
        auto step = [&](const char* call, auto&& start) -> Status {
            {
                std::lock_guard lock(x.mu);
                x.completed = false;
                x.error = 0;
                x.bytesRead = 0;
                x.available = 0;
            }
            if (!start()) {
                return failedWith(call, GetLastError());
            }
            std::unique_lock lock(x.mu);
            // A step that WinHTTP finished inside its start call (Wine does so for reads at
            // times, after the whole wait) still counts as ended when the context ended
            // meanwhile: an abandoned request never reports success.
            if (!x.cv.wait(lock, own.token(), [&] { return x.completed; }) || own.done()) {
                return fail(endedError(url, caller, totalLimit_));
            }
            if (x.error != 0) {
                return failedWith(call, x.error);
            }
            return {};
        };

        if (!request.headers.empty()) {
            std::wstring lines;
            for (const auto& [name, value] : request.headers) {
                lines += wide(name) + L": " + wide(value) + L"\r\n";
            }
            if (!WinHttpAddRequestHeaders(handle, lines.c_str(), static_cast<DWORD>(-1),
                                          WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
                return failedWith("WinHttpAddRequestHeaders", GetLastError());
            }
        }
        if (auto sent = step("WinHttpSendRequest",
                             [&] {
                                 return WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                                           WINHTTP_NO_REQUEST_DATA, 0, 0, context);
                             });
            !sent) {
            return fail(sent.error());
        }
        if (auto received = step("WinHttpReceiveResponse",
                                 [&] { return WinHttpReceiveResponse(handle, nullptr); });
            !received) {
            return fail(received.error());
        }

        HttpResponse response;
        DWORD status = 0;
        DWORD size = sizeof(status);
        if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                 WINHTTP_NO_HEADER_INDEX)) {
            return failedWith("WinHttpQueryHeaders", GetLastError());
        }
        response.status = static_cast<int>(status);
        response.headers = rawHeaders(handle);

        if (request.readBody == ReadBody::onlyOn200 && response.status != 200) {
            return response;
        }
        const auto& limit = request.limit;
        while (!limit || response.body.size() <= *limit) {
            // Ask what has arrived, then read just that: a read never waits for more data
            // than is there, so ending the context is noticed between any two pieces.
            if (auto queried = step("WinHttpQueryDataAvailable",
                                    [&] { return WinHttpQueryDataAvailable(handle, nullptr); });
                !queried) {
                return fail(queried.error());
            }
            std::size_t want = 0;
            {
                std::lock_guard lock(x.mu);
                want = std::min<std::size_t>(x.available, x.buffer.size());
            }
            if (want == 0) {
                break; // the answer is complete
            }
            if (limit) {
                // One byte beyond the limit is enough to tell that the answer is too long.
                want = std::min(want, *limit + 1 - response.body.size());
                if (want == 0) {
                    break;
                }
            }
            if (auto read = step("WinHttpReadData",
                                 [&] {
                                     return WinHttpReadData(handle, x.buffer.data(),
                                                            static_cast<DWORD>(want), nullptr);
                                 });
                !read) {
                return fail(read.error());
            }
            std::lock_guard lock(x.mu);
            if (x.bytesRead == 0) {
                break;
            }
            if (request.onBodyPiece) {
                request.onBodyPiece(std::string_view(x.buffer.data(), x.bytesRead));
            }
            response.body.append(x.buffer.data(), x.bytesRead);
        }
        return response;
    }

    /// The final answer's header lines as name and value.
    static std::vector<std::pair<std::string, std::string>> rawHeaders(HINTERNET handle) {
        std::vector<std::pair<std::string, std::string>> headers;
        DWORD size = 0;
        WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                            WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) {
            return headers;
        }
        std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
        if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                 WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                                 WINHTTP_NO_HEADER_INDEX)) {
            return headers;
        }
        raw.resize(size / sizeof(wchar_t));
        const std::string text = narrow(raw);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            if (auto header = parseHeaderLine(std::string_view(text).substr(start, end - start))) {
                headers.push_back(std::move(*header));
            }
            start = end + 1;
        }
        return headers;
    }

    std::chrono::seconds totalLimit_;
    HINTERNET session_ = nullptr;
    DWORD sessionError_ = 0;
};

} // namespace

std::unique_ptr<HttpClient> newHttpClient(std::chrono::seconds totalLimit) {
    return std::make_unique<WinHttpClient>(totalLimit);
}

} // namespace baulotse
