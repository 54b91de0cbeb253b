/*
 * Builds both ends of a local stream connection and moves blocks of a known size over it. Listen
 * prepares the private folder, binds and returns a listener for Accept; Connect reaches it from
 * the other side, and PeerIsSameUser can check either end. ReadExact and WriteExact loop over
 * WaitFor until the whole block is through. Sockets are returned as plain descriptors that the
 * caller has to close.
 */
#include "platform/LocalSocket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zik::LocalSocket
{

namespace
{

bool MakeAddress(const std::string &path, sockaddr_un &address)
{
    address = {};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the closing zero: with its 108 bytes on Linux, the longest path is
    // 107.
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string FolderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    // /tmp/quaviro-1000/ipc.sock gives /tmp/quaviro-1000; a bare file name gives the current
    // folder.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

int NewSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

bool WaitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    for (;;)
    {
        const int r = ::poll(&p, 1, timeoutMs);
        // An interrupted wait starts over with the full time-out.
        if (r < 0 && errno == EINTR)
            continue;
        // Hang-up and error events count as ready too; the recv or send that follows reports them.
        return r > 0;
    }
}

} // namespace

std::string DefaultSocketPath()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        return std::string(runtime) + "/Quaviro/ipc.sock";
    return "/tmp/quaviro-" + std::to_string(::getuid()) + "/ipc.sock";
}

bool EnsurePrivateFolder(const std::string &folder)
{
    // Only the last folder of the path is made: a missing parent makes this fail.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st{};
    // lstat does not follow a link, so even a link to a private folder is refused.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

int Listen(const std::string &path)
{
    sockaddr_un address;
    if (!MakeAddress(path, address) || !EnsurePrivateFolder(FolderOf(path)))
        return -1;
    const int fd = NewSocket();
    if (fd < 0)
        return -1;
    int bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    if (bound != 0 && errno == EADDRINUSE)
    {
        // Somebody's socket file: a running instance answers, the remains of a crashed one refuse.
        const int probe = NewSocket();
        // Only ECONNREFUSED counts as a dead socket; any other outcome leaves the file alone.
        const bool refused = probe >= 0 &&
                             ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 &&
                             errno == ECONNREFUSED;
        if (probe >= 0)
            ::close(probe);
        struct stat st{};
        if (refused && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && ::unlink(path.c_str()) == 0)
            bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    }
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0 ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

int Accept(int listener)
{
    for (;;)
    {
        // On Linux the accepted socket does not inherit the listener's non-blocking mode.
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 && errno == EINTR)
            continue;
        return fd;
    }
}

int Connect(const std::string &path)
{
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return -1;
    const int fd = NewSocket();
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool PeerIsSameUser(int fd)
{
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof(peer) &&
           peer.uid == ::getuid();
}

bool ReadExact(int fd, void *data, std::size_t size, int timeoutMs)
{
    auto *bytes = static_cast<char *>(data);
    std::size_t done = 0;
    while (done < size)
    {
        if (!WaitFor(fd, POLLIN, timeoutMs))
            return false;
        const ssize_t got = ::recv(fd, bytes + done, size - done, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero means that the peer closed before the block was complete.
        if (got <= 0)
            return false;
        // A stream may deliver less than asked: of 8 bytes 3 may come first, and the next round
        // asks for 5 at offset 3.
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteExact(int fd, const void *data, std::size_t size, int timeoutMs)
{
    const auto *bytes = static_cast<const char *>(data);
    std::size_t done = 0;
    while (done < size)
    {
        if (!WaitFor(fd, POLLOUT, timeoutMs))
            return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE,
        // which by default ends the process.
        const ssize_t wrote = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
        if (wrote < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

} // namespace zik::LocalSocket
