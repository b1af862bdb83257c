// The HTTP client on libcurl. Each request runs on its own easy handle inside a multi handle,
// so that the wait for the network can be woken the moment the request's context ends.
#include "platform/http_client.h"

#include <curl/curl.h>
#include <memory>
#include <stop_token>

namespace baulotse {

namespace {

using namespace http_detail;

/// The most a body of unlimited length reserves ahead on the strength of Content-Length.
constexpr std::size_t maxReserve = 16 * 1024 * 1024;
/// Bytes curl reads per receive call; larger than its default for big downloads.
constexpr long receiveBuffer = 256 * 1024;

struct EasyDelete {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDelete {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDelete {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

/// What the callbacks collect for one request.
struct Transfer {
    const HttpRequest* request = nullptr;
    CURL* easy = nullptr;
    HttpResponse response;
    bool stoppedAtLimit = false; // the body passed the limit; curl was told to stop
    bool skippedBody = false;    // the status was not 200 and the body is not wanted
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new answer begins (after an interim 1xx answer): only the final one counts.
        t->response.headers.clear();
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && status != 200 && t->request->readBody == ReadBody::onlyOn200) {
            // The header is complete; stop before a single body byte is read.
            t->skippedBody = true;
            return 0;
        }
    } else if (auto header = parseHeaderLine(line)) {
        t->response.headers.push_back(std::move(*header));
    }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string& body = t->response.body;
    const auto& limit = t->request->limit;
    if (body.empty() && n > 0) {
        // Room for the announced length at once, but never more than the caller would keep,
        // whatever the server announces.
        curl_off_t announced = -1;
        curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0) {
            const auto cap = limit ? *limit + 1 : maxReserve;
            body.reserve(std::min(static_cast<std::size_t>(announced), cap));
        }
    }
    // One byte beyond the limit is enough to tell that the answer is too long.
    const size_t keep = limit ? std::min(n, *limit + 1 - body.size()) : n;
    if (t->request->onBodyPiece) {
        t->request->onBodyPiece(std::string_view(data, keep));
    }
    body.append(data, keep);
    if (limit && body.size() > *limit) {
        t->stoppedAtLimit = true;
        return 0; // ends the transfer with CURLE_WRITE_ERROR
    }
    return n;
}

/// Starts libcurl and its TLS library once, at the first request rather than at program
/// start: that start alone takes about 2 MiB, which a program that has not yet asked the
/// template server need not hold. Not thread-safe in older libcurl versions, hence the
/// guarded static.
void startCurl() {
    static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)started; // a failed start shows up as an error of the request
}

class CurlClient final : public HttpClient {
public:
    explicit CurlClient(std::chrono::seconds totalLimit) : totalLimit_(totalLimit) {}

    Result<HttpResponse> get(const Context& ctx, const HttpRequest& request) const override {
        const std::string& url = request.url;
        Context own = ctx.withTimeout(totalLimit_);
        if (own.done()) {
            return fail(endedError(url, ctx, totalLimit_));
        }

        startCurl();
        std::unique_ptr<CURL, EasyDelete> easy(curl_easy_init());
        std::unique_ptr<CURLM, MultiDelete> multi(curl_multi_init());
        if (!easy || !multi) {
            return fail(requestError(url, "cannot create a curl handle"));
        }
        std::unique_ptr<curl_slist, ListDelete> headers;
        for (const auto& [name, value] : request.headers) {
            // "Name;" is curl's way of sending a header with an empty value.
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
            if (extended == nullptr) {
                return fail(requestError(url, "cannot build the request headers"));
            }
            (void)headers.release();
            headers.reset(extended);
        }

        Transfer transfer{.request = &request, .easy = easy.get(), .response = {}};
        char errorText[CURL_ERROR_SIZE] = {};
        CURL* e = easy.get();
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(totalLimit_.count() * 1000));
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, receiveBuffer);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
        if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
            return fail(requestError(url, "cannot start the transfer"));
        }

        CURLcode result = CURLE_OK;
        bool ended = false;
        {
            // Wakes the wait below the moment the context ends (deadline or cancellation).
            CURLM* m = multi.get();
            std::stop_callback wake(own.token(), [m] { curl_multi_wakeup(m); });
            int running = 1;
            for (;;) {
                if (own.done()) {
                    ended = true;
                    break;
                }
                if (CURLMcode mc = curl_multi_perform(m, &running); mc != CURLM_OK) {
                    curl_multi_remove_handle(m, e);
                    return fail(requestError(url, curl_multi_strerror(mc)));
                }
                if (running == 0) {
                    break;
                }
                if (CURLMcode mc = curl_multi_poll(m, nullptr, 0, 1000, nullptr); mc != CURLM_OK) {
                    curl_multi_remove_handle(m, e);
                    return fail(requestError(url, curl_multi_strerror(mc)));
                }
            }
            if (!ended) {
                int left = 0;
                result = CURLE_GOT_NOTHING;
                while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
                    if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
                        result = msg->data.result;
                    }
                }
            }
            curl_multi_remove_handle(m, e);
        }

        if (ended) {
            return fail(endedError(url, ctx, totalLimit_));
        }
        const bool stoppedOnPurpose = transfer.stoppedAtLimit || transfer.skippedBody;
        if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && stoppedOnPurpose)) {
            if (result == CURLE_OPERATION_TIMEDOUT) {
                return fail(endedError(url, ctx, totalLimit_));
            }
            return fail(
                requestError(url, errorText[0] != '\0' ? errorText : curl_easy_strerror(result)));
        }
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        transfer.response.status = static_cast<int>(status);
        return std::move(transfer.response);
    }

private:
    std::chrono::seconds totalLimit_;
};

} // namespace

std::unique_ptr<HttpClient> newHttpClient(std::chrono::seconds totalLimit) {
    return std::make_unique<CurlClient>(totalLimit);
}

} // namespace baulotse
