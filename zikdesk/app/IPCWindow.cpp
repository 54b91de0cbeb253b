/*
 * Carries both ends of the hand-over between two starts of the program. On the running side a
 * listening notifier accepts sockets, each socket gets its own notifier and byte buffer, and
 * OnReadable cuts whole requests out of that buffer, has Answer work them out and writes the
 * eight-byte reply. On the sending side SendToRunningInstance connects, sends one request at a
 * time and waits for each reply. Both sides check that the peer belongs to the same user before
 * any request passes.
 */
#include "zikdesk/app/IPCWindow.h"

#include "common/OSInfo.h"
#include "common/Version.h"
#include "platform/LocalSocket.h"

#include <QSocketNotifier>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr std::uint32_t RequestOpen = 1;
constexpr std::uint32_t RequestFront = 2;
constexpr std::uint32_t RequestVersion = 3;
constexpr std::uint32_t RequestArchitecture = 4;
constexpr std::uint32_t RequestSameExeFolder = 5;
constexpr std::uint32_t RequestSameConfigFolder = 6;

std::uint32_t ReadU32(const std::uint8_t *p)
{
    // Each byte is widened before its shift, because a plain int shifted by 24 could reach the
    // sign bit. The bytes 05 00 30 01 give 0x01300005.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

void PutU32(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

zik::ustring DecodeText(const std::vector<std::uint8_t> &payload)
{
    zik::ustring text;
    text.reserve(payload.size() / 2);
    // Testing i + 1 instead of subtracting from size() keeps an empty payload from wrapping round.
    // The bytes 41 00 42 give "A", and the lone 42 is dropped.
    for (std::size_t i = 0; i + 1 < payload.size(); i += 2)
        text.push_back(static_cast<char16_t>(payload[i] | (payload[i + 1] << 8)));
    return text;
}

bool IsExistingRegularFile(const zik::FilePath &path)
{
    // stat follows symbolic links, so a link to a regular file passes and a dangling one does not.
    struct stat st{};
    return ::stat(path.ToNative().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// State of one accepted socket, keyed by its descriptor in m_Connections. The buffer holds bytes
// received but not yet consumed as a whole request.
struct IPCWindow::Connection
{
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<std::uint8_t> buffer;
};

IPCWindow::IPCWindow(IIPCRequests &requests) : m_Requests(requests)
{
}

IPCWindow::~IPCWindow()
{
    // Close erases the entry it is given, so the loop takes the first one afresh each time instead
    // of advancing an iterator.
    while (!m_Connections.empty())
        Close(m_Connections.begin()->first);
    m_Retired.clear();
    m_ListenNotifier.reset();
    if (m_Listener >= 0)
        ::close(m_Listener);
}

bool IPCWindow::Listen(const std::string &socketPath)
{
    // A second call fails and leaves the first listener working.
    if (m_Listener >= 0)
        return false;
    m_Listener = zik::LocalSocket::Listen(socketPath);
    if (m_Listener < 0)
        return false;
    m_ListenNotifier = std::make_unique<QSocketNotifier>(m_Listener, QSocketNotifier::Read);
    connect(m_ListenNotifier.get(), &QSocketNotifier::activated, this, [this] {
        m_Retired.clear();
        // One signal may stand for several waiting connections, so accepting goes on until a
        // negative descriptor comes back.
        for (int fd; (fd = zik::LocalSocket::Accept(m_Listener)) >= 0;)
            AcceptConnection(fd);
    });
    return true;
}

void IPCWindow::AcceptConnection(int fd)
{
    // Only this user's own processes may make the instance open files or tell about its folders.
    if (!zik::LocalSocket::PeerIsSameUser(fd))
    {
        ::close(fd);
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // The handler captures the number, not the Connection, and OnReadable looks it up again; a
    // signal for an entry already erased then finds nothing and returns.
    connect(connection->notifier.get(), &QSocketNotifier::activated, this, [this, fd] { OnReadable(fd); });
    m_Connections[fd] = std::move(connection);
}

void IPCWindow::OnReadable(int fd)
{
    std::erase_if(m_Retired, [&](const std::unique_ptr<QSocketNotifier> &n) { return n->socket() != fd; });
    const auto it = m_Connections.find(fd);
    if (it == m_Connections.end())
        return;
    std::vector<std::uint8_t> &buffer = it->second->buffer;
    std::uint8_t chunk[16384];
    // MSG_DONTWAIT keeps the GUI thread from blocking here. With nothing to read, or after an
    // interruption, the next signal tries again.
    const ssize_t got = ::recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // Zero means the peer has ended its side; a negative result here is a real error. Both end the
    // connection.
    if (got <= 0)
    {
        Close(fd);
        return;
    }
    buffer.insert(buffer.end(), chunk, chunk + got);
    // One read may bring several requests or only part of one. With a declared size of 12, a
    // request needs 20 bytes; if 15 are there, they stay in the buffer until more arrive.
    while (buffer.size() >= 8)
    {
        const std::uint32_t code = ReadU32(buffer.data());
        const std::uint32_t size = ReadU32(buffer.data() + 4);
        // Tested before waiting for the payload, so a huge declared size cannot make the buffer
        // grow towards it. Exactly 65536 is still accepted.
        if (size > MaxPayload)
        {
            Close(fd);
            return;
        }
        if (buffer.size() < 8 + static_cast<std::size_t>(size))
            return;
        // The payload is copied because the erase that follows moves the bytes behind it to the
        // front of the buffer.
        const std::vector<std::uint8_t> payload(buffer.begin() + 8, buffer.begin() + 8 + size);
        buffer.erase(buffer.begin(), buffer.begin() + 8 + size);
        // Opening a file can run a nested event loop (its boxes); this connection waits meanwhile.
        it->second->notifier->setEnabled(false);
        const std::uint64_t answer = Answer(code, payload);
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<std::uint8_t>(answer >> (8 * i));
        if (!m_Connections.contains(fd) || !zik::LocalSocket::WriteExact(fd, bytes, sizeof(bytes), 5000))
        {
            Close(fd);
            return;
        }
        it->second->notifier->setEnabled(true);
    }
}

void IPCWindow::Close(int fd)
{
    const auto it = m_Connections.find(fd);
    if (it == m_Connections.end())
        return;
    // The notifier is switched off before the descriptor is closed, since the system may give the
    // same number to the next connection. It is moved out before the erase, which would otherwise
    // destroy it with its entry.
    it->second->notifier->setEnabled(false);
    m_Retired.push_back(std::move(it->second->notifier));
    m_Connections.erase(it);
    ::close(fd);
}

std::uint64_t IPCWindow::Answer(std::uint32_t code, const std::vector<std::uint8_t> &payload)
{
    switch (code)
    {
    case RequestOpen:
    {
        // A relative path would mean this instance's working folder, not the sender's; a folder or a device is
        // no song. The sender makes its paths absolute.
        const zik::FilePath path(DecodeText(payload));
        // A path that fails either test is answered with 0 and never reaches OpenDocumentFile.
        if (!path.IsAbsolute() || !IsExistingRegularFile(path))
            return 0;
        return m_Requests.OpenDocumentFile(path) ? 1 : 0;
    }
    case RequestFront:
        return m_Requests.BringToFront() ? 1 : 0;
    case RequestVersion:
        return zik::VersionNumber::Current().GetRawVersion();
    case RequestArchitecture:
        return static_cast<std::uint32_t>(zik::Windows::ArchOfProcess());
    case RequestSameExeFolder:
        return DecodeText(payload) == m_Requests.ExeFolder().ToWide() ? 1 : 0;
    case RequestSameConfigFolder:
        return DecodeText(payload) == m_Requests.ConfigFolder().ToWide() ? 1 : 0;
    default:
        return 0;
    }
}

bool IPCWindow::SendToRunningInstance(const std::vector<zik::ustring> &files, const std::string &socketPath,
                                      int timeoutMs)
{
    const int fd = zik::LocalSocket::Connect(socketPath);
    if (fd < 0)
        return false;
    // Our files go to nobody but this user's own instance.
    if (!zik::LocalSocket::PeerIsSameUser(fd))
    {
        ::close(fd);
        return false;
    }
    // Sends one request and waits for its answer. False means that the exchange broke off, while a
    // refusal by the other side is true with an answer of 0. The time limit is passed to the write
    // and to the read separately.
    const auto request = [&](std::uint32_t code, const zik::ustring &text, std::uint64_t &answer) {
        std::vector<std::uint8_t> message;
        PutU32(message, code);
        PutU32(message, static_cast<std::uint32_t>(text.size() * 2));
        for (const char16_t unit : text)
        {
            message.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            message.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        std::uint8_t bytes[8];
        if (!zik::LocalSocket::WriteExact(fd, message.data(), message.size(), timeoutMs) ||
            !zik::LocalSocket::ReadExact(fd, bytes, sizeof(bytes), timeoutMs))
            return false;
        answer = 0;
        for (int i = 0; i < 8; ++i)
            answer |= std::uint64_t(bytes[i]) << (8 * i);
        return true;
    };
    bool allOpened = true;
    bool connected = true;
    for (const zik::ustring &file : files)
    {
        const zik::ustring absolute = zik::FilePath(file).FullPath().ToWide();
        std::uint64_t answer = 0;
        // The length test comes first, so a path that is too long is never sent: 32768 units make
        // 65536 bytes and pass, 32769 do not.
        if (absolute.size() * 2 > MaxPayload || !request(RequestOpen, absolute, answer))
        {
            allOpened = false;
            // After an oversized path the stream is still in step and the next file can follow.
            // After a failed request it may have stopped in the middle of a message, so nothing
            // more is sent on it, not even the front request.
            connected = absolute.size() * 2 > MaxPayload;
            if (!connected)
                break;
            continue;
        }
        if (answer == 0)
            allOpened = false;
    }
    // The outcome of the front request does not change the result, which speaks only of the files.
    std::uint64_t ignored = 0;
    if (connected)
        request(RequestFront, {}, ignored);
    ::close(fd);
    return allOpened;
}
