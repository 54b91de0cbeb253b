#pragma once

// The single-instance hand-over: a running instance listens on a socket of the user's own, and a second start
// with "-shared" sends it the files of its command line, asks it to come to the front and ends.
//
// A request is {u32 code, u32 byte count, payload}, little-endian; the answer is one u64. Text payloads are
// UTF-16LE code units without a terminating NUL (byte count / 2 of them; an odd last byte is ignored). Payloads
// are capped; a larger one, or a peer that runs as another user, closes the connection without an answer.
//
//   1 open a file (absolute path of an existing regular file)   1 when it was opened, else 0
//   2 come to the front                                         1, or 0 without a main window
//   3 version                                                   0x01300005
//   4 architecture                                              the process's architecture value (amd64 0x801)
//   5 same executable folder? (folder text)                     1 when exactly equal (case matters), else 0
//   6 same configuration folder? (folder text)                  the same for the configuration folder
//   other                                                       0
//
// The server answers on the GUI thread, one request at a time.

#include "common/FilePath.h"
#include "common/Types.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

// What the requests ask of the running instance.
class IIPCRequests
{
public:
    virtual bool OpenDocumentFile(const zik::FilePath &path) = 0;
    // False when there is no main window.
    virtual bool BringToFront() = 0;
    virtual zik::FilePath ExeFolder() const = 0;
    virtual zik::FilePath ConfigFolder() const = 0;
    virtual ~IIPCRequests() = default;
};

class IPCWindow : public QObject
{
public:
    static constexpr std::uint32_t MaxPayload = 64 * 1024;
    // How long the sender waits for each answer: opening a file may show the running instance's own boxes.
    static constexpr int AnswerTimeoutMs = 120000;

    explicit IPCWindow(IIPCRequests &requests);
    ~IPCWindow() override;

    // Starts listening; false when another instance listens there or the socket's folder is not private.
    bool Listen(const std::string &socketPath);
    // Serves a connected socket (taken over; closed at once when its peer is another user).
    void AcceptConnection(int fd);

    // The answer to one request.
    std::uint64_t Answer(std::uint32_t code, const std::vector<std::uint8_t> &payload);

    // The second start's side: every path made absolute and sent in order, then the front request. True when an
    // instance listens and every file was opened there (also for an empty list).
    static bool SendToRunningInstance(const std::vector<zik::ustring> &files, const std::string &socketPath,
                                      int timeoutMs = AnswerTimeoutMs);

private:
    struct Connection;
    void OnReadable(int fd);
    void Close(int fd);

    IIPCRequests &m_Requests;
    int m_Listener = -1;
    std::unique_ptr<QSocketNotifier> m_ListenNotifier;
    std::map<int, std::unique_ptr<Connection>> m_Connections;
    // Notifiers of closed connections: one may be the sender of the signal that closed it, so they go later.
    std::vector<std::unique_ptr<QSocketNotifier>> m_Retired;
};
