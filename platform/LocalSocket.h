#pragma once

// Unix-domain stream sockets private to the user, for the hand-over between two starts of the program.
//
// The socket lives in a folder of the user's own: $XDG_RUNTIME_DIR/Quaviro/, or /tmp/quaviro-<uid>/ without that
// variable. Such a folder is used only when it is a real folder (not a link), owned by the user and closed to
// everyone else; a folder in /tmp that someone else made first is refused, not taken over.

#include <cstddef>
#include <string>

namespace zik::LocalSocket
{

// "<runtime folder>/Quaviro/ipc.sock", or "/tmp/quaviro-<uid>/ipc.sock".
std::string DefaultSocketPath();

// Creates the folder (mode 0700) when it is missing; true when it exists and is private to the user.
bool EnsurePrivateFolder(const std::string &folder);

// Listens at `path` (non-blocking, close-on-exec), in a private folder. A stale socket (nobody answers at it) is
// removed and bound again; -1 when another process listens there or the folder is not private.
int Listen(const std::string &path);
// Accepts one waiting connection (non-blocking listener); -1 when there is none.
int Accept(int listener);
// Connects to `path`; -1 when nobody listens there.
int Connect(const std::string &path);

// The process at the other end runs as the same user (SO_PEERCRED).
bool PeerIsSameUser(int fd);
// Reads or writes exactly `size` bytes, waiting at most `timeoutMs` for each part; false on time-out, end of
// stream or error.
bool ReadExact(int fd, void *data, std::size_t size, int timeoutMs);
bool WriteExact(int fd, const void *data, std::size_t size, int timeoutMs);

} // namespace zik::LocalSocket
