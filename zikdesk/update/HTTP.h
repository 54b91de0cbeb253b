#pragma once

// A small synchronous HTTP and HTTPS client over libcurl, with a URI parser of its own. One Perform is one complete
// exchange on the calling thread (connect, send the request and its body, read the whole answer); every failure is
// an exception. Status codes are not judged here: a 404 comes back like any other answer.
//
// Safety the callers rely on: certificates are always checked against the system store (peer and host name), a
// request made over HTTPS never follows a redirect to another scheme, and every exchange is held to connect and
// transfer time limits and to a cap on the body it keeps in memory, so a hostile or stalled server can neither
// exhaust memory nor keep a worker forever. The proxy comes from the environment, as curl reads it.

#include "common/Types.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The parts of a URI as text; the host keeps the brackets of an IPv6 literal, the port stays text.
struct URI
{
    zik::ustring scheme;
    zik::ustring username;
    zik::ustring password;
    zik::ustring host;
    zik::ustring port;
    zik::ustring path;
    zik::ustring query;
    zik::ustring fragment;
};

// A URI that cannot be parsed or used: "no scheme delimiter", "no scheme", "no path", "empty path", "wrong scheme".
class bad_uri : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

URI ParseURI(const zik::ustring &text);

namespace HTTP
{

enum class Protocol
{
    HTTP = 0,
    HTTPS = 1,
};

enum class Method
{
    Get = 0,
    Head = 1,
    Post = 2,
    Put = 3,
    Delete = 4,
    Trace = 5,
    Options = 6,
    Connect = 7,
    Patch = 8,
};

const char *MethodVerb(Method method);

enum class Progress
{
    Start = 1,
    ConnectionEstablished = 2,
    RequestOpened = 3,
    RequestSent = 4,
    ResponseReceived = 5,
    TransferBegin = 6,
    TransferRunning = 7,
    TransferDone = 8,
};

namespace Flags
{
inline constexpr std::uint32_t NoCache = 0x01;
}

// Keeps its message as wide text; what() is "HTTP error: " and the message in US-ASCII.
class exception : public std::runtime_error
{
public:
    explicit exception(const zik::ustring &message);
    const zik::ustring &GetMessage() const { return m_Message; }

private:
    zik::ustring m_Message;
};

// A failure of the transfer itself; the message is curl's own description of what went wrong.
class LastErrorException : public exception
{
public:
    LastErrorException();
    explicit LastErrorException(const zik::ustring &curlText);
};

// The root of every request: the user agent, the limits and a cancel switch shared by the requests it lends
// itself to. It holds no connection between requests.
class InternetHandle
{
public:
    explicit InternetHandle(zik::ustring userAgent);

    const zik::ustring &UserAgent() const { return m_UserAgent; }

    std::chrono::milliseconds connectTimeout{std::chrono::seconds(20)};
    // The whole exchange, redirects included.
    std::chrono::milliseconds transferTimeout{std::chrono::seconds(120)};
    // An answer that brings no byte for this long is given up.
    std::chrono::milliseconds stallTimeout{std::chrono::seconds(30)};
    // The most body bytes a request keeps in memory (an output stream is not capped).
    std::uint64_t maxBodyBytes = 1024 * 1024;

    // Ends every running and later request of this handle with an error, from any thread.
    void Cancel() { m_Cancelled.store(true); }
    bool IsCancelled() const { return m_Cancelled.load(); }

    // For tests only: trusts the certificates of this PEM file in place of the system store.
    void SetCAFileForTesting(std::string path) { m_TestCAFile = std::move(path); }
    const std::string &CAFileForTesting() const { return m_TestCAFile; }

private:
    zik::ustring m_UserAgent;
    std::atomic<bool> m_Cancelled{false};
    std::string m_TestCAFile;
};

struct Result
{
    std::uint64_t Status = 0;
    std::optional<std::uint64_t> ContentLength;
    std::string Data;
};

using ProgressCallback =
    std::function<void(Progress stage, std::uint64_t transferred, std::optional<std::uint64_t> expectedSize)>;

struct Request
{
    Protocol protocol = Protocol::HTTPS;
    zik::ustring host;
    std::uint16_t port = 0; // 0: 443 for HTTPS, 80 for HTTP
    zik::ustring username;
    zik::ustring password;
    Method method = Method::Get;
    zik::ustring path = u"/";
    std::vector<std::pair<zik::ustring, zik::ustring>> query;
    zik::ustring referrer;
    std::vector<std::string> acceptMimeTypes;
    std::uint32_t flags = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType;
    std::span<const std::byte> data; // not owned; must outlive Perform
    std::ostream *outputFile = nullptr; // not owned; when set, the body goes there instead of Result::Data
    ProgressCallback progressCallback;

    void SetURI(const URI &uri);
    // The path and the query as they are sent: "path?k=v&bare".
    zik::ustring ObjectName() const;
    Result Perform(InternetHandle &internet) const;
};

} // namespace HTTP
