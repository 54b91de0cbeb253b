#pragma once

// Writes a whole buffer to a file descriptor, going on after short writes and interrupted calls. It takes no lock
// and allocates nothing, so crash reports and rescues may call it in a process whose other threads held stdio's or
// the heap's locks when it stopped. False when the descriptor takes no more.

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace zik
{

inline bool WriteAllToFd(int fd, const void *data, std::size_t size)
{
    const char *at = static_cast<const char *>(data);
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t wrote = ::write(fd, at + done, size - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

} // namespace zik
