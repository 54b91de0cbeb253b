/*
 * Checks URI parsing and the HTTP client, first without a network and then over HTTPS against a
 * scripted local server. Tests on the fixture script a reply for a target, build a request with
 * To, and call Perform on the shared handle, which has been given the server's CA file. What the
 * server received is then read back from its log. Expected failures go through Fails, which turns
 * the thrown HTTP::exception into text.
 */
#include "zikdesk/update/HTTP.h"

#include "common/Charset.h"

#include "tests/common/FileTestFolder.h"
#include "tests/zikdesk/update/TestHttpsServer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{

using zik::test::TestHttpsServer;

// One row of the table. A row with an error leaves expected empty, since it is compared only after
// a successful parse.
struct UriCase
{
    const char16_t *text;
    const char *error; // nullptr: parses
    URI expected;
};

TEST(ParseURITest, PartsAndErrors)
{
    // The expected parts are positional: scheme, username, password, host, port, path, query,
    // fragment. The brackets stay in an IPv6 host and shield its colons, so [::1]:8080 splits into
    // host [::1] and port 8080. After # a question mark is ordinary text, so /a/b#frag?notquery
    // has an empty query.
    const UriCase cases[] = {
        {u"mailto:x", nullptr, {u"mailto", u"", u"", u"", u"", u"x", u"", u""}},
        {u"https://host", "no path", {}},
        {u"https://host?q", "empty path", {}},
        {u":x", "no scheme", {}},
        {u"no-colon-here", "no scheme delimiter", {}},
        {u"https://user:pw@[::1]:8080/p?q#f", nullptr, {u"https", u"user", u"pw", u"[::1]", u"8080", u"/p", u"q", u"f"}},
        {u"https://[::1]/p", nullptr, {u"https", u"", u"", u"[::1]", u"", u"/p", u"", u""}},
        {u"http://h:81/a/b#frag?notquery", nullptr, {u"http", u"", u"", u"h", u"81", u"/a/b", u"", u"frag?notquery"}},
        {u"https://u@h/p?a=1&b", nullptr, {u"https", u"u", u"", u"h", u"", u"/p", u"a=1&b", u""}},
    };
    for (const UriCase &c : cases)
    {
        // Copies each UTF-16 unit into one char, which loses nothing because the rows are plain
        // ASCII.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        if (c.error)
        {
            try
            {
                ParseURI(c.text);
                // Not fatal, so the remaining rows still run.
                ADD_FAILURE() << "parsed";
            } catch (const bad_uri &e)
            {
                EXPECT_STREQ(e.what(), c.error);
            }
            continue;
        }
        const URI uri = ParseURI(c.text);
        EXPECT_EQ(uri.scheme, c.expected.scheme);
        EXPECT_EQ(uri.username, c.expected.username);
        EXPECT_EQ(uri.password, c.expected.password);
        EXPECT_EQ(uri.host, c.expected.host);
        EXPECT_EQ(uri.port, c.expected.port);
        EXPECT_EQ(uri.path, c.expected.path);
        EXPECT_EQ(uri.query, c.expected.query);
        EXPECT_EQ(uri.fragment, c.expected.fragment);
    }
}

TEST(HTTPRequestTest, SetURIChecksTheSchemeAndReadsPortAndQuery)
{
    HTTP::Request request;
    // Schemes are compared with case: HTTPS in capitals is refused, although the parser accepts
    // it.
    EXPECT_THROW(request.SetURI(ParseURI(u"HTTPS://h/p")), bad_uri);
    try
    {
        request.SetURI(ParseURI(u"ftp://h/p"));
    } catch (const bad_uri &e)
    {
        EXPECT_STREQ(e.what(), "wrong scheme");
    }
    // 70000 is above 65535; it must become 0 and not wrap to 4464. The key without a value must
    // come back without an added equals sign.
    request.SetURI(ParseURI(u"https://h:70000/p?k=v&bare"));
    EXPECT_EQ(request.port, 0) << "a port out of range falls back to the default";
    EXPECT_EQ(request.protocol, HTTP::Protocol::HTTPS);
    EXPECT_EQ(request.ObjectName(), u"/p?k=v&bare");
    // The same request is used again, so SetURI has to replace the protocol and drop the query
    // left by the previous address.
    request.SetURI(ParseURI(u"http://h:abc/p"));
    EXPECT_EQ(request.port, 0);
    EXPECT_EQ(request.protocol, HTTP::Protocol::HTTP);
    EXPECT_EQ(request.ObjectName(), u"/p");
    request.SetURI(ParseURI(u"http://h:8080/p"));
    EXPECT_EQ(request.port, 8080);
}

TEST(HTTPExceptionTest, WhatIsASCII)
{
    const HTTP::exception e(u"caf\u00e9 down");
    // The one character outside ASCII becomes a single question mark here, while GetMessage keeps
    // it.
    EXPECT_STREQ(e.what(), "HTTP error: caf? down");
    EXPECT_EQ(e.GetMessage(), u"caf\u00e9 down");
}

class HTTPPerformTest : public zik::test::FileTestFolder
{
protected:
    void SetUp() override
    {
        // The base comes first because the server is built on its folder.
        FileTestFolder::SetUp();
        server = std::make_unique<TestHttpsServer>(Folder());
        internet.SetCAFileForTesting(server->CAFile());
        internet.connectTimeout = std::chrono::seconds(5);
        // Much shorter than the transfer limit, so that a silent server is given up early and the
        // stall test stays quick.
        internet.stallTimeout = std::chrono::seconds(1);
        internet.transferTimeout = std::chrono::seconds(10);
    }
    void TearDown() override
    {
        // Stops the server while the folder it was given is still in place.
        server.reset();
        FileTestFolder::TearDown();
    }
    // Base supplies everything before the path, so path starts with a slash and may carry a query.
    HTTP::Request To(const std::string &path)
    {
        HTTP::Request request;
        request.SetURI(ParseURI(zik::ToWide(std::string_view(server->Base() + path))));
        return request;
    }
    // Returns a fixed text when Perform succeeds, so a test can compare or search the result
    // without its own try block. Exceptions of unrelated types pass through and fail the test.
    static std::string Fails(const HTTP::Request &request, HTTP::InternetHandle &internet)
    {
        try
        {
            request.Perform(internet);
        } catch (const HTTP::exception &e)
        {
            return e.what();
        }
        return "no failure";
    }

    std::unique_ptr<TestHttpsServer> server;
    HTTP::InternetHandle internet{u"Quaviro test"};
};

TEST_F(HTTPPerformTest, SendsTheRequestAndReadsStatusLengthAndBody)
{
    // An error status is still an answer: Perform returns the 404 with its body and does not
    // throw.
    server->Script("/p?k=v&bare", TestHttpsServer::Reply(404, "error page"));
    HTTP::Request request = To("/p?k=v&bare");
    request.method = HTTP::Method::Put;
    request.contentType = "application/json";
    request.acceptMimeTypes = {"application/json"};
    request.headers = {{"X-One", "1"}};
    const std::string body = "{\"a\":1}";
    // as_bytes only views the characters, so body is a named variable that outlives Perform.
    request.data = std::as_bytes(std::span(body.data(), body.size()));
    std::vector<HTTP::Progress> stages;
    request.progressCallback = [&](HTTP::Progress stage, std::uint64_t, std::optional<std::uint64_t>) {
        // Running progress may be reported many times for one body. Dropping repeats of the last
        // stage keeps the comparison independent of how the data arrived.
        if (stages.empty() || stages.back() != stage)
            stages.push_back(stage);
    };
    const HTTP::Result result = request.Perform(internet);
    EXPECT_EQ(result.Status, 404u);
    EXPECT_EQ(result.ContentLength, 10u);
    EXPECT_EQ(result.Data, "error page");
    ASSERT_EQ(server->Log().size(), 1u);
    const auto logged = server->Log()[0];
    EXPECT_EQ(logged.method, "PUT");
    EXPECT_EQ(logged.target, "/p?k=v&bare");
    EXPECT_EQ(logged.body, body);
    EXPECT_NE(logged.headers.find("Content-type: application/json"), std::string::npos) << logged.headers;
    EXPECT_NE(logged.headers.find("Accept: application/json"), std::string::npos);
    EXPECT_NE(logged.headers.find("X-One: 1"), std::string::npos);
    EXPECT_NE(logged.headers.find("User-Agent: Quaviro test"), std::string::npos);
    const std::vector<HTTP::Progress> expected = {
        HTTP::Progress::Start,        HTTP::Progress::ConnectionEstablished, HTTP::Progress::RequestOpened,
        HTTP::Progress::RequestSent,  HTTP::Progress::ResponseReceived,      HTTP::Progress::TransferBegin,
        HTTP::Progress::TransferRunning, HTTP::Progress::TransferDone};
    EXPECT_EQ(stages, expected);
}

TEST_F(HTTPPerformTest, AChunkedBodyHasNoLengthAndIsReadWhole)
{
    server->Script("/c", TestHttpsServer::Chunked({"hello ", "chunked ", "world"}));
    const HTTP::Result result = To("/c").Perform(internet);
    EXPECT_EQ(result.Status, 200u);
    // A chunked reply announces no length, so the value is absent rather than 0.
    EXPECT_FALSE(result.ContentLength);
    EXPECT_EQ(result.Data, "hello chunked world");
}

TEST_F(HTTPPerformTest, AnOutputStreamTakesTheBodyAndItsFailureIsReported)
{
    server->Script("/f", TestHttpsServer::Reply(200, "file body"));
    std::ostringstream out;
    HTTP::Request request = To("/f");
    // With a stream set, the body goes there and Data stays empty. The request holds only a
    // pointer, so the stream must outlive Perform.
    request.outputFile = &out;
    const HTTP::Result result = request.Perform(internet);
    EXPECT_EQ(out.str(), "file body");
    EXPECT_TRUE(result.Data.empty());

    std::ostringstream broken;
    // A stream already marked bad refuses every write, which simulates a failing disk.
    broken.setstate(std::ios::badbit);
    request.outputFile = &broken;
    EXPECT_EQ(Fails(request, internet), "HTTP error: Writing output file failed.");
}

TEST_F(HTTPPerformTest, HostileServersFailWithinTheLimits)
{
    // Unknown authority: the system store does not know the test's CA.
    server->Script("/ok", TestHttpsServer::Reply(200, "ok"));
    HTTP::InternetHandle untrusting(u"Quaviro test");
    EXPECT_NE(Fails(To("/ok"), untrusting), "no failure");

    // A redirect from HTTPS to clear text is not followed.
    server->Script("/redirect", TestHttpsServer::Reply(302, "", "Location: http://127.0.0.1:1/ok\r\n"));
    const std::string redirect = Fails(To("/redirect"), internet);
    EXPECT_NE(redirect.find("http"), std::string::npos) << redirect;
    // A redirect that was followed would try port 1 and report a connection error, so the absence
    // of that word shows the refusal came earlier.
    EXPECT_EQ(redirect.find("connect"), std::string::npos) << "refused before any connection: " << redirect;

    // A body beyond the cap.
    server->Script("/huge", TestHttpsServer::Reply(200, std::string(internet.maxBodyBytes + 1, 'x')));
    EXPECT_NE(Fails(To("/huge"), internet), "no failure");

    // A server that accepts and then says nothing.
    server->Script("/stall", {"", true});
    // A monotonic clock, so a change of the system time cannot distort the measured wait.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(Fails(To("/stall"), internet), "no failure");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

} // namespace
