/*
 * Splits URIs into their parts and runs HTTP requests through libcurl. SetURI fills a request from
 * a parsed URI, and Perform translates the request into curl options and blocks until the transfer
 * ends. During the transfer, curl calls back into OnHeader, OnBody and OnCurlProgress, which share
 * one Exchange on Perform's stack. C callbacks report failure only by their return value, so they
 * leave the reason in flags there, and Perform turns it into an exception.
 */
#include "zikdesk/update/HTTP.h"

#include "common/BinaryIO.h"
#include "common/Charset.h"
#include "common/NumberText.h"
#include "common/StringUtils.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

// Cuts the text from left to right: scheme, authority, path, query, fragment. The parts are kept
// as written, with no percent-decoding. A missing path is an error: "//h" ends in "no path", and
// "//h?x" in "empty path".
URI ParseURI(const zik::ustring &text)
{
    URI uri;
    const std::size_t colon = text.find(u':');
    if (colon == zik::ustring::npos)
        throw bad_uri("no scheme delimiter");
    if (colon == 0)
        throw bad_uri("no scheme");
    uri.scheme = text.substr(0, colon);
    zik::ustring rest = text.substr(colon + 1);
    if (rest.starts_with(u"//"))
    {
        rest.erase(0, 2);
        const std::size_t end = rest.find_first_of(u"/?#");
        if (end == zik::ustring::npos)
            throw bad_uri("no path");
        zik::ustring authority = rest.substr(0, end);
        rest.erase(0, end);
        // The user information is cut off first, so that its colon is not taken for the one before
        // the port.
        if (const std::size_t at = authority.find(u'@'); at != zik::ustring::npos)
        {
            const zik::ustring userInfo = authority.substr(0, at);
            authority.erase(0, at + 1);
            const std::size_t userColon = userInfo.find(u':');
            // Without a colon the position is npos, and substr then takes the whole text as the
            // user name. The host below relies on the same behaviour.
            uri.username = userInfo.substr(0, userColon);
            if (userColon != zik::ustring::npos)
                uri.password = userInfo.substr(userColon + 1);
        }
        const std::size_t open = authority.find(u'[');
        const std::size_t close = authority.find(u']');
        const std::size_t lastColon = authority.rfind(u':');
        if (open != zik::ustring::npos && close != zik::ustring::npos)
        {
            // Colons inside the brackets belong to the host, so only one after the closing bracket
            // starts a port.
            if (lastColon != zik::ustring::npos && lastColon > close)
            {
                uri.host = authority.substr(0, lastColon);
                uri.port = authority.substr(lastColon + 1);
            } else
            {
                uri.host = authority;
            }
        } else
        {
            uri.host = authority.substr(0, lastColon);
            if (lastColon != zik::ustring::npos)
                uri.port = authority.substr(lastColon + 1);
        }
    }
    const std::size_t pathEnd = rest.find_first_of(u"?#");
    uri.path = rest.substr(0, pathEnd);
    if (uri.path.empty())
        throw bad_uri("empty path");
    if (pathEnd != zik::ustring::npos)
    {
        // Whichever of '?' and '#' comes first decides: a '?' behind a '#' is part of the
        // fragment. For "/a?b=1#c" pathEnd is 2 and hash is 6, so the query is the 3 characters
        // "b=1".
        if (rest[pathEnd] == u'?')
        {
            const std::size_t hash = rest.find(u'#', pathEnd + 1);
            uri.query = rest.substr(pathEnd + 1, hash == zik::ustring::npos ? zik::ustring::npos : hash - pathEnd - 1);
            if (hash != zik::ustring::npos)
                uri.fragment = rest.substr(hash + 1);
        } else
        {
            uri.fragment = rest.substr(pathEnd + 1);
        }
    }
    return uri;
}

namespace HTTP
{

namespace
{

// Works on UTF-16 units, so a character outside the basic plane becomes two question marks.
std::string ToASCII(zik::ustring_view text)
{
    std::string ascii;
    ascii.reserve(text.size());
    for (const char16_t c : text)
        ascii.push_back(c < 128 ? static_cast<char>(c) : '?');
    return ascii;
}

// Curl's global set-up must come before any transfer. Every Perform needs an InternetHandle, whose
// constructor calls this, and call_once lets handles be created on several threads.
void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter
{
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// What the curl callbacks of one exchange share.
struct Exchange
{
    const Request &request;
    InternetHandle &internet;
    CURL *curl = nullptr;
    Result result;
    std::uint64_t transferred = 0;
    // Set once the final status and length are stored, so that the header stages are reported a
    // single time.
    bool headersDone = false;
    bool outputFailed = false;
    bool tooLarge = false;

    void Report(Progress stage, std::optional<std::uint64_t> expected = std::nullopt) const
    {
        if (request.progressCallback)
            request.progressCallback(stage, transferred, expected);
    }
};

// The end of the header block of an answer that is not a followed redirect: status and length are known.
void HeadersComplete(Exchange &x)
{
    long status = 0;
    curl_easy_getinfo(x.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300 && status < 400)
    {
        char *location = nullptr;
        curl_easy_getinfo(x.curl, CURLINFO_REDIRECT_URL, &location);
        if (location)
            return; // curl goes on to the next answer
    }
    x.headersDone = true;
    x.result.Status = static_cast<std::uint64_t>(status);
    curl_off_t length = -1;
    // Curl gives -1 for an unknown length. That, and any length from 0xFFFFFFFF up, leaves
    // ContentLength empty, so a progress callback has to cope without a total.
    if (curl_easy_getinfo(x.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0
        && length < 0xFFFFFFFF)
        x.result.ContentLength = static_cast<std::uint64_t>(length);
    x.Report(Progress::RequestSent);
    x.Report(Progress::ResponseReceived);
    x.Report(Progress::TransferBegin, x.result.ContentLength);
}

// Curl passes one header line at a time, without a terminating zero, hence the view with an
// explicit length. An empty line ends the header block. Returning anything but the full size would
// abort the transfer.
size_t OnHeader(char *data, size_t size, size_t count, void *user)
{
    auto &x = *static_cast<Exchange *>(user);
    const std::string_view line(data, size * count);
    if (!x.headersDone && (line == "\r\n" || line == "\n"))
        HeadersComplete(x);
    return size * count;
}

size_t OnBody(char *data, size_t size, size_t count, void *user)
{
    auto &x = *static_cast<Exchange *>(user);
    const std::size_t n = size * count;
    // The status and length must be in place before the first body bytes are stored or reported.
    if (!x.headersDone)
        HeadersComplete(x);
    if (x.request.outputFile)
    {
        if (!zik::BinaryIO::PutBytes(*x.request.outputFile, data, n))
        {
            x.outputFailed = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } else
    {
        // Checked before appending, so Data does not grow past the cap. A body of exactly
        // maxBodyBytes still passes; one byte more ends the transfer.
        if (x.result.Data.size() + n > x.internet.maxBodyBytes)
        {
            x.tooLarge = true;
            return CURL_WRITEFUNC_ERROR;
        }
        x.result.Data.append(data, n);
    }
    x.transferred += n;
    x.Report(Progress::TransferRunning, x.result.ContentLength);
    return n;
}

// Curl calls this again and again during a transfer, also while no data arrives. This is how a
// Cancel from another thread reaches a running Perform: a non-zero return makes curl_easy_perform
// fail.
int OnCurlProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto &x = *static_cast<Exchange *>(user);
    return x.internet.IsCancelled() ? 1 : 0;
}

} // namespace

const char *MethodVerb(Method method)
{
    switch (method)
    {
    case Method::Get: return "GET";
    case Method::Head: return "HEAD";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Delete: return "DELETE";
    case Method::Trace: return "TRACE";
    case Method::Options: return "OPTIONS";
    case Method::Connect: return "CONNECT";
    case Method::Patch: return "PATCH";
    }
    // Reached only by a value that is not one of the enumerators.
    return "GET";
}

exception::exception(const zik::ustring &message)
    : std::runtime_error("HTTP error: " + ToASCII(message)), m_Message(message)
{
}

LastErrorException::LastErrorException() : exception(zik::ustring()) {}
LastErrorException::LastErrorException(const zik::ustring &curlText) : exception(curlText) {}

InternetHandle::InternetHandle(zik::ustring userAgent) : m_UserAgent(std::move(userAgent))
{
    InitCurlOnce();
}

// Replaces the target of the request and leaves method, headers and body alone. The scheme is
// checked before any field is written, so a refused scheme leaves the request as it was. The
// fragment is not taken over.
void Request::SetURI(const URI &uri)
{
    if (uri.scheme.empty())
        throw bad_uri("no scheme");
    if (uri.scheme == u"http")
        protocol = Protocol::HTTP;
    else if (uri.scheme == u"https")
        protocol = Protocol::HTTPS;
    else
        throw bad_uri("wrong scheme");
    host = uri.host;
    // 0 stands for the protocol's default port, which Perform fills in.
    port = uri.port.empty() ? 0 : zik::ParseNumber<std::uint16_t>(zik::ustring_view(uri.port));
    username = uri.username;
    password = uri.password;
    path = uri.path.empty() ? zik::ustring(u"/") : uri.path;
    query.clear();
    for (const zik::ustring &part : zik::Split(uri.query, zik::ustring_view(u"&")))
    {
        // Only the first '=' separates: "k=v=w" becomes the name "k" with the value "v=w".
        const std::size_t eq = part.find(u'=');
        if (eq == zik::ustring::npos)
            query.emplace_back(part, zik::ustring());
        else
            query.emplace_back(part.substr(0, eq), part.substr(eq + 1));
    }
}

// Joins the parts without escaping, so path and query must already be percent-encoded. A pair with
// an empty value loses its '=': "a=" read by SetURI goes out as "a".
zik::ustring Request::ObjectName() const
{
    zik::ustring name = path;
    if (!query.empty())
    {
        name += u'?';
        for (std::size_t i = 0; i < query.size(); ++i)
        {
            if (i)
                name += u'&';
            name += query[i].first;
            if (!query[i].second.empty())
                name += u'=' + query[i].second;
        }
    }
    return name;
}

Result Request::Perform(InternetHandle &internet) const
{
    Exchange x{*this, internet, nullptr, {}};
    x.Report(Progress::Start);
    // A handle cancelled earlier fails here, before anything is set up.
    if (internet.IsCancelled())
        throw LastErrorException(u"The operation was cancelled.");

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        throw LastErrorException(u"The network library could not start a transfer.");
    x.curl = curl.get();
    CURL *c = curl.get();
    // Starts empty, so that after a failure the first character tells whether curl wrote a
    // description.
    char errorText[CURL_ERROR_SIZE] = {};

    const bool https = protocol == Protocol::HTTPS;
    const std::uint16_t actualPort = port ? port : (https ? 443 : 80);
    // The port is always spelled out: host "h" with port 0 over HTTPS gives "h:443". An IPv6 host
    // needs its brackets here to keep its colons apart from the port's.
    const std::string url = std::string(https ? "https://" : "http://") + zik::EncodeUTF8(host) + ":"
                            + std::to_string(actualPort) + zik::EncodeUTF8(ObjectName());

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, https ? "https" : "http,https");
    // A redirect may stay on HTTPS or go to it, never from it to clear text.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!internet.CAFileForTesting().empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, internet.CAFileForTesting().c_str());
    // Keeps curl from using signals for its timeouts, which would not suit a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(internet.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(internet.transferTimeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Curl counts whole seconds, so the limit is rounded up: 1500 ms gives 2499 / 1000 = 2. The
    // minimum of 1 matters because 0 would switch the check off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>((internet.stallTimeout.count() + 999) / 1000)));
    const std::string userAgent = zik::EncodeUTF8(internet.UserAgent());
    curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.c_str());
    const std::string user = zik::EncodeUTF8(username), pass = zik::EncodeUTF8(password);
    if (!username.empty())
        curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    if (!password.empty())
        curl_easy_setopt(c, CURLOPT_PASSWORD, pass.c_str());
    const std::string ref = zik::EncodeUTF8(referrer);
    if (!referrer.empty())
        curl_easy_setopt(c, CURLOPT_REFERER, ref.c_str());

    switch (method)
    {
    case Method::Get: curl_easy_setopt(c, CURLOPT_HTTPGET, 1L); break;
    // NOBODY also tells curl not to wait for a body; replacing only the verb would leave it
    // waiting for one.
    case Method::Head: curl_easy_setopt(c, CURLOPT_NOBODY, 1L); break;
    default: curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, MethodVerb(method)); break;
    }
    if (!data.empty())
    {
        // The size is given explicitly because the data may contain zero bytes and has no
        // terminator. Curl does not copy POSTFIELDS, so the span must stay valid until the
        // transfer ends.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, reinterpret_cast<const char *>(data.data()));
        // Setting post data turns the request into a POST, so the verb is put back for these two;
        // the other methods set theirs above.
        if (method == Method::Get || method == Method::Head)
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, MethodVerb(method));
    }

    curl_slist *list = nullptr;
    auto add = [&list](const std::string &line) {
        // A failed append returns null and leaves the old list intact, so the list is replaced
        // only on success and stays available to be freed.
        if (curl_slist *grown = curl_slist_append(list, line.c_str()))
            list = grown;
    };
    if (!acceptMimeTypes.empty())
    {
        std::string accept = "Accept: ";
        for (std::size_t i = 0; i < acceptMimeTypes.size(); ++i)
            accept += (i ? ", " : "") + acceptMimeTypes[i];
        add(accept);
    }
    if (flags & Flags::NoCache)
    {
        add("Cache-Control: no-cache");
        add("Pragma: no-cache");
    }
    if (!contentType.empty())
        add("Content-type: " + contentType);
    else if (!data.empty())
        add("Content-Type:"); // curl would otherwise claim a form
    for (const auto &[name, value] : headers)
        add(name + ": " + value);
    add("Expect:"); // no 100-continue round trip for the small bodies sent here
    // Curl uses the list without copying it, so it has to live through curl_easy_perform. From
    // here on it is also freed when an exception leaves the function.
    std::unique_ptr<curl_slist, SlistDeleter> headerList(list);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnCurlProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);

    x.Report(Progress::ConnectionEstablished);
    x.Report(Progress::RequestOpened);
    const CURLcode code = curl_easy_perform(c);
    // The two flags come before the result code: both aborts reach curl as the same write error,
    // and only the flags tell them apart. A failed output stream throws the base exception, so
    // callers can tell it from a transfer failure.
    if (x.outputFailed)
        throw exception(u"Writing output file failed.");
    if (x.tooLarge)
        throw LastErrorException(u"The answer is larger than " + zik::ToWide(std::to_string(internet.maxBodyBytes))
                                 + u" bytes.");
    if (code != CURLE_OK)
    {
        const std::string text = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code));
        throw LastErrorException(zik::ToWide(std::string_view(text)));
    }
    // Fills in the status and length when neither callback has done so.
    if (!x.headersDone)
        HeadersComplete(x);
    x.Report(Progress::TransferDone, x.result.ContentLength);
    // The result is a member of a local object, so without the move its body would be copied.
    return std::move(x.result);
}

} // namespace HTTP
