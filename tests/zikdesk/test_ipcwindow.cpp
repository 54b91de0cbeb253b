/*
 * Runs the server that lets one program instance take files from another, and checks what its
 * clients get back. The server works in the event loop of the test thread while the client calls
 * block, so clients that need an answer run on a second thread through WhileServing. Raw messages
 * are built by Request and sent by Exchange, which waits for an eight-byte answer. What the server
 * asks of its program lands in a FakeRequests object that the test reads afterwards.
 */
#include "zikdesk/app/IPCWindow.h"

#include "platform/LocalSocket.h"
#include "tests/common/FileTestFolder.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

// Accepts any path, so when a hand-over fails in these tests the refusal was made before this
// object was asked. It needs no lock: it is read after WhileServing has returned.
struct FakeRequests : IIPCRequests
{
    std::vector<zik::FilePath> opened;
    int fronts = 0;
    bool OpenDocumentFile(const zik::FilePath &path) override
    {
        opened.push_back(path);
        return true;
    }
    bool BringToFront() override
    {
        ++fronts;
        return true;
    }
    // These two folders are what the requests with codes 5 and 6 are compared with in the table
    // test.
    zik::FilePath ExeFolder() const override { return u"/opt/Quaviro/bin/"; }
    zik::FilePath ConfigFolder() const override { return u"/home/u/.config/Quaviro/"; }
};

// Runs `work` on a thread of its own while this thread serves the sockets; returns its result.
template <typename Work>
auto WhileServing(Work work)
{
    // The async policy is needed: with the default one the work could be put off until get(), and
    // the loop below would never see it ready.
    auto future = std::async(std::launch::async, work);
    QTimer tick;
    // WaitForMoreEvents sleeps until something happens, and the end of the work is not an event.
    // The timer wakes the loop every 2 ms so that it looks at the future again.
    tick.start(2);
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return future.get();
}

// A message is the code, then the payload's length in bytes, both as four bytes with the lowest
// first, then the text as UTF-16, low byte first. Request(5, u"ab") gives 05 00 00 00, 04 00 00
// 00, 61 00 62 00. `size` changes only the announced length, for messages that don't hold what
// they claim.
std::vector<std::uint8_t> Request(std::uint32_t code, const std::u16string &text, std::optional<std::uint32_t> size = {})
{
    std::vector<std::uint8_t> out;
    const std::uint32_t bytes = size ? *size : static_cast<std::uint32_t>(text.size() * 2);
    for (const std::uint32_t v : {code, bytes})
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    for (char16_t c : text)
    {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

// Sends raw bytes; the answer, or nothing when the server closed the connection instead.
std::optional<std::uint64_t> Exchange(int fd, const std::vector<std::uint8_t> &bytes)
{
    if (!zik::LocalSocket::WriteExact(fd, bytes.data(), bytes.size(), 2000))
        return std::nullopt;
    // An answer of 0 is a real reply and stays apart from nullopt, which means that no full eight
    // bytes came.
    std::uint64_t answer = 0;
    if (!zik::LocalSocket::ReadExact(fd, &answer, sizeof(answer), 2000))
        return std::nullopt;
    return answer;
}

class IPCWindowTest : public zik::test::FileTestFolder
{
protected:
    void SetUp() override
    {
        FileTestFolder::SetUp();
        m_Socket = (Folder() / "run/Quaviro/ipc.sock").string();
        // Only run/ is made. The Quaviro folder below it is left to Listen, whose permissions for
        // it are checked.
        std::filesystem::create_directories(Folder() / "run");
    }
    std::string m_Socket;
    FakeRequests m_Requests;
};

TEST_F(IPCWindowTest, TheSecondServerFindsTheFirstAndTheFilesGoToIt)
{
    IPCWindow first(m_Requests), second(m_Requests);
    ASSERT_TRUE(first.Listen(m_Socket));
    EXPECT_FALSE(second.Listen(m_Socket)) << "an instance already listens there";
    // The mask drops the special bits such as setgid, leaving the nine access bits, which must be
    // exactly 0700.
    EXPECT_EQ(std::filesystem::status(Folder() / "run/Quaviro").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    const std::string song = (Folder() / "a.it").string();
    std::ofstream(song) << "IMPM";
    // The current folder belongs to the whole process, so it is put back right after the call,
    // before an ASSERT can leave the test.
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(Folder());
    const bool sent = WhileServing([this] {
        // The same file named twice, once relative and once in full: both are opened, but the
        // window is brought to front once per hand-over.
        return IPCWindow::SendToRunningInstance({u"a.it", zik::FilePath::FromNative((Folder() / "a.it").string()).ToWide()},
                                                m_Socket);
    });
    std::filesystem::current_path(old);
    EXPECT_TRUE(sent);
    ASSERT_EQ(m_Requests.opened.size(), 2u);
    EXPECT_EQ(m_Requests.opened[0].ToNative(), song) << "the sender makes relative paths absolute";
    EXPECT_EQ(m_Requests.fronts, 1);

    // The list is cleared but the front counter is not, so the next hand-over takes it from 1 to
    // 2.
    m_Requests.opened.clear();
    EXPECT_TRUE(WhileServing([this] { return IPCWindow::SendToRunningInstance({}, m_Socket); }));
    EXPECT_TRUE(m_Requests.opened.empty());
    EXPECT_EQ(m_Requests.fronts, 2) << "an empty list sends only the front request";

    EXPECT_FALSE(WhileServing([this] { return IPCWindow::SendToRunningInstance({u"/no/such/file.it"}, m_Socket); }))
        << "a file the instance does not open makes the hand-over fail";
    EXPECT_TRUE(m_Requests.opened.empty()) << "only existing regular files are opened";
}

TEST_F(IPCWindowTest, WithoutAnInstanceOrWithAStaleSocketNothingIsHandedOver)
{
    EXPECT_FALSE(IPCWindow::SendToRunningInstance({u"/a.it"}, m_Socket));
    // The remains of an instance that crashed: a socket file nobody listens at.
    ASSERT_TRUE(zik::LocalSocket::EnsurePrivateFolder((Folder() / "run/Quaviro").string()));
    {
        // Closing a listening socket does not delete its file, so this leaves just what a crash
        // would leave.
        const int stale = zik::LocalSocket::Listen(m_Socket);
        ASSERT_GE(stale, 0);
        ::close(stale);
    }
    EXPECT_FALSE(IPCWindow::SendToRunningInstance({u"/a.it"}, m_Socket));
    IPCWindow server(m_Requests);
    EXPECT_TRUE(server.Listen(m_Socket)) << "a stale socket is removed and bound again";
}

TEST_F(IPCWindowTest, RequestsAreAnsweredAsTheTableSays)
{
    IPCWindow server(m_Requests);
    ASSERT_TRUE(server.Listen(m_Socket));
    struct Case
    {
        std::vector<std::uint8_t> request;
        std::optional<std::uint64_t> answer;
    };
    // The 17 characters make 34 bytes. odd[4] is the lowest byte of the length and goes to 35 to
    // take in the added 'x', so the payload ends in half a character.
    std::vector<std::uint8_t> odd = Request(5, u"/opt/Quaviro/bin/");
    odd.push_back('x');
    odd[4] += 1; // one byte more than the text: ignored
    // A relative path and an unknown code get the answer 0 and the connection stays open, as the
    // later cases show. The folder comparison minds upper and lower case.
    const std::vector<Case> cases = {
        {Request(3, u""), 0x01300005},
        {Request(4, u""), 0x801},
        {Request(5, u"/opt/Quaviro/bin/"), 1},
        {Request(5, u"/opt/quaviro/bin/"), 0},
        {odd, 1},
        {Request(6, u"/home/u/.config/Quaviro/"), 1},
        {Request(1, u"relative.it"), 0},
        {Request(77, u"anything"), 0},
        {Request(2, u""), 1},
    };
    const auto answers = WhileServing([&] {
        std::vector<std::optional<std::uint64_t>> got;
        // All cases share one connection, so bytes left unread from one request would spoil the
        // answers after it.
        const int fd = zik::LocalSocket::Connect(m_Socket);
        for (const Case &c : cases)
            got.push_back(Exchange(fd, c.request));
        ::close(fd);
        return got;
    });
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(answers[i], cases[i].answer) << "case " << i;

    const auto overCap = WhileServing([&] {
        const int fd = zik::LocalSocket::Connect(m_Socket);
        // Only the header is sent, announcing one byte too many, so the server has to decide from
        // the length alone. It gets a connection of its own because it ends closed.
        const auto answer = Exchange(fd, Request(1, u"", IPCWindow::MaxPayload + 1));
        ::close(fd);
        return answer;
    });
    EXPECT_EQ(overCap, std::nullopt) << "a payload over the cap closes the connection without an answer";
}

// A process of another user (the test drops a child to "nobody" when it runs as root).
TEST_F(IPCWindowTest, APeerOfAnotherUserIsClosedWithoutAnAnswer)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run a child as another user";
    const std::filesystem::path theirs = Folder() / "nobody";
    // The child must be able to create its socket here, so the folder is given to its user, and
    // the test folder above is opened for passing through.
    std::filesystem::create_directories(theirs);
    ::chown(theirs.c_str(), 65534, 65534);
    ::chmod(Folder().c_str(), 0755);
    const std::string path = (theirs / "s.sock").string();
    // The child writes one byte once it is listening; reading it below keeps the parent from
    // connecting too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child leaves through _exit in every branch, so it never runs the fixture's cleanup,
    // which belongs to the parent. Its codes: 1 answered, 3 user not changed, 4 not listening, 0
    // both connections ended without an answer.
    const pid_t child = ::fork();
    if (child == 0)
    {
        // The stranger listens, then sends a request on the connection it gets and reports whether it was answered.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || ::listen(listener, 2) != 0)
            ::_exit(4);
        (void)::write(ready[1], "r", 1);
        // Two rounds for the two connections the parent makes: one by SendToRunningInstance, one
        // by Connect.
        for (int round = 0; round < 2; ++round)
        {
            const int fd = ::accept(listener, nullptr, nullptr);
            const auto answer = Exchange(fd, Request(3, u""));
            if (answer)
                ::_exit(1);
            ::close(fd);
        }
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // Our client does not talk to a stranger's socket...
    EXPECT_FALSE(IPCWindow::SendToRunningInstance({u"/a.it"}, path));
    // ...and our server does not answer one.
    IPCWindow server(m_Requests);
    // The roles are turned round: the server is handed the end of a connection that it made
    // itself, so the peer it sees is the child's user.
    server.AcceptConnection(zik::LocalSocket::Connect(path));
    int status = 0;
    // Waiting on the second thread keeps the event loop running, so the server can deal with the
    // connection while the child finishes.
    WhileServing([&] { return ::waitpid(child, &status, 0); });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
