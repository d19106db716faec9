#include "veltokit/foundation/CurlHttpClient.hpp"

// Calls go through the pointers of CurlLibrary, which the type checks of these
// headers cannot follow.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <time.h>

#include "veltokit/foundation/Url.hpp"

namespace velto {

// Shared by every transfer of one client.
struct CurlHttpClient::Budget {
    explicit Budget(std::size_t limit) : limit(limit) {}

    // Takes `bytes` more for a transfer that holds `held` already; false when that would pass
    // the limit while others hold memory too. A transfer's first mebibyte is always granted:
    // an ordinary reply never fails for a huge one received at the same time.
    bool take(std::size_t bytes, std::size_t held) {
        const std::lock_guard lock(mutex);
        const bool withinShare = held + bytes <= everyTransfersShare;
        if (!withinShare && bytes > limit - std::min(used, limit) && used != held) return false;
        used += bytes;
        return true;
    }

    static constexpr std::size_t everyTransfersShare = 1024 * 1024;
    void give(std::size_t bytes) {
        const std::lock_guard lock(mutex);
        used -= std::min(bytes, used);
    }
    std::size_t inUse() const {
        const std::lock_guard lock(mutex);
        return used;
    }

    const std::size_t limit;
    mutable std::mutex mutex;
    std::size_t used = 0;
};

namespace {

// What a reply received whole keeps holding of the budget, and what is made of it, until it goes.
class BudgetHold : public ReplyMemory {
public:
    BudgetHold(std::shared_ptr<CurlHttpClient::Budget> budget, std::size_t held)
        : budget_(std::move(budget)), held_(held) {}
    ~BudgetHold() override { budget_->give(held_); }

    void take(std::size_t bytes) override {
        if (!budget_->take(bytes, held_)) throw TransportFailure::inFlightBudget(budget_->limit);
        held_ += bytes;
    }

private:
    std::shared_ptr<CurlHttpClient::Budget> budget_;
    std::size_t held_;
};

using Clock = std::chrono::steady_clock;

// libcurl and the libraries it needs (TLS, HTTP/2, name resolution, ...) are loaded
// when the first request is made, not at every start of the process: most commands
// never go online, and loading them all would cost more than such a command's work.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_wakeup) multi_wakeup;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_strerror) multi_strerror;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_free) free;
};

CurlLibrary loadCurl() {
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        throw TransportFailure(TransportFailureKind::other,
                               std::string("the HTTP library could not be loaded: ") + (why ? why : "unknown error"));
    }
    // Never unloaded: its global state lives as long as the process.
    CurlLibrary library{};
    auto symbol = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        if (function == nullptr) {
            throw TransportFailure(TransportFailureKind::other, std::string("the HTTP library lacks ") + name);
        }
    };
    symbol(library.global_init, "curl_global_init");
    symbol(library.easy_init, "curl_easy_init");
    symbol(library.easy_setopt, "curl_easy_setopt");
    symbol(library.easy_getinfo, "curl_easy_getinfo");
    symbol(library.easy_strerror, "curl_easy_strerror");
    symbol(library.easy_cleanup, "curl_easy_cleanup");
    symbol(library.multi_init, "curl_multi_init");
    symbol(library.multi_add_handle, "curl_multi_add_handle");
    symbol(library.multi_perform, "curl_multi_perform");
    symbol(library.multi_poll, "curl_multi_poll");
    symbol(library.multi_wakeup, "curl_multi_wakeup");
    symbol(library.multi_info_read, "curl_multi_info_read");
    symbol(library.multi_remove_handle, "curl_multi_remove_handle");
    symbol(library.multi_strerror, "curl_multi_strerror");
    symbol(library.multi_cleanup, "curl_multi_cleanup");
    symbol(library.url, "curl_url");
    symbol(library.url_set, "curl_url_set");
    symbol(library.url_get, "curl_url_get");
    symbol(library.url_cleanup, "curl_url_cleanup");
    symbol(library.slist_append, "curl_slist_append");
    symbol(library.slist_free_all, "curl_slist_free_all");
    symbol(library.free, "curl_free");
    return library;
}

// Loaded by the first request; a load that failed is tried again by the next one.
const CurlLibrary& curl() {
    static std::mutex mutex;
    static std::optional<CurlLibrary> library;
    const std::lock_guard lock(mutex);
    if (!library) library = loadCurl();
    return *library;
}

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl().global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw TransportFailure(TransportFailureKind::other, "the HTTP library could not be initialised");
        }
    });
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl().easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl().multi_cleanup(h); }
};
struct UrlDeleter {
    void operator()(CURLU* h) const { curl().url_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};
struct CurlFree {
    void operator()(char* p) const { curl().free(p); }
};

// With signals off, libcurl leaves SIGPIPE to us; a peer closing early must not kill the
// process. Blocks it on this thread for the transfer and swallows one raised meanwhile.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeBlock() {
        if (!wasPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec zero{};
                sigtimedwait(&pipe_, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool wasPending_ = false;
};

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool isValidHeaderName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), isTokenChar);
}

bool isValidHeaderValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool isBlankValue(std::string_view value) {
    return value.find_first_not_of(" \t") == std::string_view::npos;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Loopback never goes through a proxy from the environment.
bool isLoopbackHost(std::string_view host) {
    return host == "127.0.0.1" || host == "[::1]" || equalsIgnoringAsciiCase(host, "localhost");
}

// Why a transfer was ended before libcurl finished it.
enum class Stop { none, cancelled, idle, tooSlow, tookTooLong, tooLarge, overBudget, notHttp };

// What a socket has carried, by the kernel's count: bytes that arrived before libcurl has made
// anything of them (a header line still incomplete) count as well.
struct WireCount {
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
};

std::optional<WireCount> wireCount(curl_socket_t socket) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
    // Older kernels fill less of the record.
    if (length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return std::nullopt;
    return WireCount{info.tcpi_bytes_received, info.tcpi_bytes_acked};
}

// The smallest body buffer, and so the fewest times it is copied as it grows.
constexpr std::size_t firstBodyCapacity = 16 * 1024;
// What one header kept in the reply costs beyond its text: its place in the list.
constexpr std::size_t headerOverhead = sizeof(HttpHeader);
// The fewest places the list of headers makes room for at once.
constexpr std::size_t firstHeaderCapacity = 16;

struct Transfer {
    Transfer(const HttpRequest& request, std::chrono::milliseconds idleTimeout, CurlHttpClient::Budget& budget)
        : request(&request), idleTimeout(idleTimeout), budget(&budget) {}
    ~Transfer() { budget->give(held); }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    const HttpRequest* request = nullptr;
    std::chrono::milliseconds idleTimeout{};
    CurlHttpClient::Budget* budget = nullptr;
    // What this transfer has taken of the budget: the body's buffer, the list of headers and
    // the headers' text.
    std::size_t held = 0;
    std::size_t bodyHeld = 0;
    std::size_t headerTextHeld = 0;
    Clock::time_point started = Clock::now();
    Clock::time_point lastProgress = started;
    curl_off_t downloaded = 0;
    curl_off_t uploaded = 0;
    std::uint64_t headerBytes = 0;
    // The sockets libcurl opened for the transfer, with what each carried when last looked
    // at; a closed one keeps its last count.
    struct Socket {
        curl_socket_t socket;
        bool open;
        WireCount count;
    };
    std::vector<Socket> sockets;
    WireCount wire;
    // What came of the reply so far: header lines and the decoded body.
    std::size_t received = 0;
    bool sawStatusLine = false;
    // Between a status line and the blank line that ends its header lines.
    bool inHeaders = true;
    Stop stop = Stop::none;
    std::string body;
    std::vector<HttpHeader> headers;

    // How many bytes had moved (either way, as on the wire, before decoding) at a moment.
    struct Sample {
        Clock::time_point at;
        std::uint64_t moved;
    };
    // Oldest first; once the transfer has lasted a slow window, the first is the latest
    // sample at least a window old.
    std::deque<Sample> samples{{started, 0}};

    std::uint64_t bytesMoved() const {
        return std::max(wire.received, headerBytes + static_cast<std::uint64_t>(downloaded)) +
               std::max(wire.sent, static_cast<std::uint64_t>(uploaded));
    }
    void progressed() { lastProgress = Clock::now(); }

    // Looks at what the sockets carried; any byte more either way is progress.
    void observeWire() {
        WireCount total;
        for (Socket& s : sockets) {
            if (s.open) {
                if (auto now = wireCount(s.socket)) {
                    s.count.received = std::max(s.count.received, now->received);
                    s.count.sent = std::max(s.count.sent, now->sent);
                }
            }
            total.received += s.count.received;
            total.sent += s.count.sent;
        }
        if (total.received > wire.received || total.sent > wire.sent) {
            wire.received = std::max(wire.received, total.received);
            wire.sent = std::max(wire.sent, total.sent);
            progressed();
        }
    }

    // Takes `bytes` more of the budget; false (and the transfer must stop) when it is spent.
    bool hold(std::size_t bytes) {
        if (!budget->take(bytes, held)) {
            // Nothing of the reply will be used: its memory goes back at once, for the
            // transfers that go on.
            stop = Stop::overBudget;
            std::string().swap(body);
            std::vector<HttpHeader>().swap(headers);
            letGo(held);
            bodyHeld = 0;
            headerTextHeld = 0;
            return false;
        }
        held += bytes;
        return true;
    }
    void letGo(std::size_t bytes) {
        bytes = std::min(bytes, held);
        budget->give(bytes);
        held -= bytes;
    }

    // Keeps a header of the reply, trailers included. A header costs far more in memory than
    // the few bytes of a short line ("a:"): its place in the list counts against the reply's
    // limit as well, and the list's growth against the budget, so that a flood of short
    // lines ends at the limit like a large body.
    bool keepHeader(std::string_view name, std::string_view value) {
        if (!accept(headerOverhead)) return false;
        const std::size_t text = name.size() + value.size();
        if (headers.size() == headers.capacity()) {
            const std::size_t capacity = std::max(firstHeaderCapacity, 2 * headers.capacity());
            // While the list moves, the old and the new one are both held.
            if (!hold(capacity * headerOverhead + text)) return false;
            std::vector<HttpHeader> grown;
            grown.reserve(capacity);
            std::move(headers.begin(), headers.end(), std::back_inserter(grown));
            headers.swap(grown);
            letGo(grown.capacity() * headerOverhead);
        } else if (!hold(text)) {
            return false;
        }
        headerTextHeld += text;
        headers.push_back({std::string(name), std::string(value)});
        return true;
    }
    // The headers of an interim reply; the list keeps its room.
    void dropHeaders() {
        headers.clear();
        letGo(headerTextHeld);
        headerTextHeld = 0;
    }

    // Adds decoded body bytes. The buffer doubles as it grows, never past what the reply may
    // hold; while it moves, the old and the new one are both held.
    bool appendBody(const char* data, std::size_t bytes) {
        const std::size_t needed = body.size() + bytes;
        if (needed > body.capacity()) {
            std::size_t capacity = std::max({needed, 2 * bodyHeld, firstBodyCapacity});
            capacity = std::min(capacity, std::max(needed, request->replyLimit));
            if (!hold(capacity)) return false;
            // A fresh buffer of exactly that size (reserve could round it up).
            std::string grown;
            grown.reserve(capacity);
            grown.append(body);
            body.swap(grown);
            letGo(bodyHeld);
            bodyHeld = capacity;
        }
        body.append(data, bytes);
        return true;
    }

    // Counts `bytes` more of the reply against its limit; false once past it.
    bool accept(std::size_t bytes) {
        if (bytes > request->replyLimit - std::min(received, request->replyLimit)) {
            stop = Stop::tooLarge;
            return false;
        }
        received += bytes;
        return true;
    }

    bool tooSlow(Clock::time_point now) {
        const auto window = request->slowWindow;
        if (request->slowBytes == 0 || window.count() <= 0) return false;
        // A few samples a window are enough: the span judged is at most a sixteenth longer.
        if (now - samples.back().at >= window / 16) samples.push_back({now, bytesMoved()});
        while (samples.size() >= 2 && now - samples[1].at >= window) samples.pop_front();
        if (now - samples.front().at < window) return false;
        return bytesMoved() - samples.front().moved < request->slowBytes;
    }

    // Sets `stop` when the transfer must end now; true when it must.
    bool mustStop() {
        if (stop != Stop::none) return true;
        observeWire();
        const auto now = Clock::now();
        if (request->cancellation.stop_requested()) {
            stop = Stop::cancelled;
        } else if (now - lastProgress >= idleTimeout) {
            stop = Stop::idle;
        } else if (tooSlow(now)) {
            stop = Stop::tooSlow;
        } else if (now - started >= request->totalTimeout) {
            stop = Stop::tookTooLong;
        }
        return stop != Stop::none;
    }
};

// Header values are bytes, not always UTF-8: only ASCII blanks and the line end go.
std::string_view trimmedField(std::string_view value) {
    const auto first = value.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
}

// Each header line of the reply, the status line included. An interim reply (100 Continue)
// comes with its own status line: only the last reply's fields are kept.
size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    transfer->headerBytes += line.size();
    if (!transfer->accept(line.size())) return 0;
    if (line.starts_with("HTTP/")) {
        transfer->dropHeaders();
        transfer->inHeaders = true;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        if (!transfer->keepHeader(line.substr(0, colon), trimmedField(line.substr(colon + 1)))) return 0;
    } else if (trimmedField(line).empty()) {
        transfer->inHeaders = false;
    }
    transfer->sawStatusLine = true;
    transfer->progressed();
    return size * count;
}

size_t onBodyData(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    // Body bytes before any status line: libcurl's HTTP/0.9 reading of a reply that is
    // not HTTP. Stop at once; nothing of it is used.
    if (!transfer->sawStatusLine) {
        transfer->stop = Stop::notHttp;
        return 0;
    }
    // Counted after decoding: a small compressed reply can inflate without bound.
    if (!transfer->accept(bytes) || !transfer->appendBody(data, bytes)) return 0;
    transfer->progressed();
    return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(user);
    if (downloaded != transfer->downloaded || uploaded != transfer->uploaded) {
        transfer->downloaded = downloaded;
        transfer->uploaded = uploaded;
        transfer->progressed();
    }
    return transfer->mustStop() ? 1 : 0;
}

// Each socket libcurl opens for the transfer, so that its bytes can be counted as they arrive.
int onSocketOpened(void* user, curl_socket_t socket, curlsocktype) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->sockets.push_back({socket, true, {}});
    return CURL_SOCKOPT_OK;
}

// Closing is ours once the callback is set: the socket is let go first, so that a number the
// system hands out again is never read as this transfer's.
int onSocketClosing(void* user, curl_socket_t socket) {
    auto* transfer = static_cast<Transfer*>(user);
    for (Transfer::Socket& s : transfer->sockets) {
        if (s.open && s.socket == socket) {
            if (auto last = wireCount(socket)) s.count = *last;
            s.open = false;
        }
    }
    return ::close(socket);
}

struct Wakeup {
    CURLM* multi;
    void operator()() const noexcept { curl().multi_wakeup(multi); }
};

TransportFailureKind kindOf(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return TransportFailureKind::unsupportedUrl;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return TransportFailureKind::cannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return TransportFailureKind::timedOut;
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return TransportFailureKind::connectionLost;
        default:
            return TransportFailureKind::other;
    }
}

template <typename T>
void setOption(CURL* easy, CURLoption option, T value) {
    CURLcode code = curl().easy_setopt(easy, option, value);
    if (code != CURLE_OK) throw TransportFailure(TransportFailureKind::other, curl().easy_strerror(code));
}

// libcurl's own limit on the reply's header lines, reported as running out of memory (a later
// version says "too large").
bool isHeaderLimit(CURLcode code) {
    constexpr int tooLarge = 100;  // CURLE_TOO_LARGE, from libcurl 8.6 on
    return code == CURLE_OUT_OF_MEMORY || static_cast<int>(code) == tooLarge;
}

}  // namespace

CurlHttpClient::CurlHttpClient(std::size_t inFlightBudget) : budget_(std::make_shared<Budget>(inFlightBudget)) {}

std::size_t CurlHttpClient::bytesInFlight() const { return budget_->inUse(); }

HttpReply CurlHttpClient::send(const HttpRequest& request) {
    // libcurl would guess "http://" for a bare host and knows many other protocols, so
    // the address is checked here first.
    auto url = Url::parse(request.url);
    if (!url) throw TransportFailure::invalidUrl();
    if (!url->isHttp()) throw TransportFailure::unsupportedUrl();
    for (const auto& header : request.headers) {
        if (!isValidHeaderName(header.name) || !isValidHeaderValue(header.value)) {
            throw TransportFailure::invalidHeader(header.name);
        }
    }
    if (request.cancellation.stop_requested()) throw TransportFailure::cancelled();

    initialiseCurlOnce();
    // Until the handles are gone: cleaning up may still write to the connection.
    SigpipeBlock sigpipeBlock;

    // Declared before the handles that point at them, so they outlive those handles.
    auto idleTimeout = std::max(request.idleTimeout, std::chrono::milliseconds(1));
    Transfer transfer(request, idleTimeout, *budget_);
    char errorText[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto appendHeader = [&headers](const std::string& line) {
        curl_slist* list = curl().slist_append(headers.get(), line.c_str());
        if (!list) throw TransportFailure(TransportFailureKind::other, "out of memory");
        headers.release();
        headers.reset(list);
    };
    for (const auto& header : request.headers) {
        // "Name;" is libcurl's way to send a header without a value; "Name:" would remove it.
        appendHeader(isBlankValue(header.value) ? header.name + ";" : header.name + ": " + header.value);
    }
    if (!request.header("Expect")) appendHeader("Expect:");

    std::unique_ptr<CURLU, UrlDeleter> curlUrl(curl().url());
    std::unique_ptr<CURL, EasyDeleter> easy(curl().easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl().multi_init());
    if (!curlUrl || !easy || !multi) {
        throw TransportFailure(TransportFailureKind::other, "the HTTP library could not start a request");
    }
    if (curl().url_set(curlUrl.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) {
        throw TransportFailure::invalidUrl();
    }
    std::string host;
    {
        char* part = nullptr;
        if (curl().url_get(curlUrl.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
            std::unique_ptr<char, CurlFree> owned(part);
            host = part;
        }
    }

    CURL* h = easy.get();
    setOption(h, CURLOPT_CURLU, curlUrl.get());
    setOption(h, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    setOption(h, CURLOPT_FOLLOWLOCATION, 0L);
    setOption(h, CURLOPT_NOSIGNAL, 1L);
    setOption(h, CURLOPT_HTTP09_ALLOWED, 1L);
    setOption(h, CURLOPT_ACCEPT_ENCODING, "");
    setOption(h, CURLOPT_USERAGENT, "Velto/" VELTO_VERSION);
    setOption(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(idleTimeout.count()));
    setOption(h, CURLOPT_ERRORBUFFER, errorText);
    setOption(h, CURLOPT_HTTPHEADER, headers.get());
    setOption(h, CURLOPT_HEADERFUNCTION, onHeaderLine);
    setOption(h, CURLOPT_HEADERDATA, &transfer);
    setOption(h, CURLOPT_WRITEFUNCTION, onBodyData);
    setOption(h, CURLOPT_WRITEDATA, &transfer);
    setOption(h, CURLOPT_NOPROGRESS, 0L);
    setOption(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    setOption(h, CURLOPT_XFERINFODATA, &transfer);
    setOption(h, CURLOPT_SOCKOPTFUNCTION, onSocketOpened);
    setOption(h, CURLOPT_SOCKOPTDATA, &transfer);
    setOption(h, CURLOPT_CLOSESOCKETFUNCTION, onSocketClosing);
    setOption(h, CURLOPT_CLOSESOCKETDATA, &transfer);
    if (isLoopbackHost(host)) setOption(h, CURLOPT_PROXY, "");

    bool sendsBody = request.method == HttpMethod::post || !request.body.empty();
    if (sendsBody) {
        setOption(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        setOption(h, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (request.method != HttpMethod::post && (sendsBody || request.method == HttpMethod::delete_)) {
        setOption(h, CURLOPT_CUSTOMREQUEST, std::string(httpMethodName(request.method)).c_str());
    }

    if (curl().multi_add_handle(multi.get(), h) != CURLM_OK) {
        throw TransportFailure(TransportFailureKind::other, "the HTTP library could not start a request");
    }

    // Poll often enough to notice a limit or a stop request promptly.
    auto shortestLimit = std::min(idleTimeout, request.totalTimeout);
    if (request.slowBytes > 0 && request.slowWindow.count() > 0) shortestLimit = std::min(shortestLimit, request.slowWindow);
    auto pollInterval = std::clamp(shortestLimit / 10, std::chrono::milliseconds(10), std::chrono::milliseconds(100));
    std::optional<CURLcode> result;
    std::optional<std::string> multiFailure;
    {
        std::optional<std::stop_callback<Wakeup>> wakeOnStop;
        if (request.cancellation.stop_possible()) wakeOnStop.emplace(request.cancellation, Wakeup{multi.get()});
        for (;;) {
            int running = 0;
            CURLMcode code = curl().multi_perform(multi.get(), &running);
            if (code != CURLM_OK) {
                multiFailure = curl().multi_strerror(code);
                break;
            }
            int queued = 0;
            while (CURLMsg* message = curl().multi_info_read(multi.get(), &queued)) {
                if (message->msg == CURLMSG_DONE) result = message->data.result;
            }
            if (result || running == 0) break;
            if (transfer.mustStop()) break;
            code = curl().multi_poll(multi.get(), nullptr, 0, static_cast<int>(pollInterval.count()), nullptr);
            if (code != CURLM_OK) {
                multiFailure = curl().multi_strerror(code);
                break;
            }
        }
    }
    curl().multi_remove_handle(multi.get(), h);

    if (result == CURLE_OK) {
        long status = 0;
        curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (!transfer.sawStatusLine) return HttpReply::notHttp();
        // libcurl takes a close in the middle of the header lines for the reply's end.
        if (transfer.inHeaders) throw TransportFailure::closedInHeaders();
        HttpReply reply{true, static_cast<int>(status), std::move(transfer.body), std::move(transfer.headers)};
        // The reply's share stays held until its reader is done with it.
        reply.memory = std::make_shared<BudgetHold>(budget_, std::exchange(transfer.held, 0));
        return reply;
    }
    switch (transfer.stop) {
        case Stop::none: break;
        case Stop::cancelled: throw TransportFailure::cancelled();
        case Stop::idle: throw TransportFailure::timedOut(idleTimeout);
        case Stop::tooSlow: throw TransportFailure::tooSlow(request.slowBytes, request.slowWindow);
        case Stop::tookTooLong: throw TransportFailure::tookTooLong(request.totalTimeout);
        case Stop::tooLarge: throw TransportFailure::replyTooLarge(request.replyLimit);
        case Stop::overBudget: throw TransportFailure::inFlightBudget(budget_->limit);
        case Stop::notHttp: return HttpReply::notHttp();
    }
    if (multiFailure) throw TransportFailure(TransportFailureKind::other, *multiFailure);
    if (!result) throw TransportFailure(TransportFailureKind::other, "the request ended without a result");
    auto kind = kindOf(*result);
    if (kind == TransportFailureKind::timedOut) throw TransportFailure::timedOut(idleTimeout);
    if (transfer.inHeaders && isHeaderLimit(*result)) throw TransportFailure::headersTooLarge();
    std::string description = errorText[0] != '\0' ? errorText : curl().easy_strerror(*result);
    while (!description.empty() && (description.back() == '\n' || description.back() == '.')) description.pop_back();
    throw TransportFailure(kind, description);
}

}  // namespace velto
