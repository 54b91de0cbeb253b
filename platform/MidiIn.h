#pragma once

// MIDI input ports of the system: list them, open one and receive its short messages on the back end's own
// thread. One port is open at a time. The system form runs on the ALSA sequencer through RtMidi; a scriptable
// form stands in for it where there is no sequencer (tests).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zik
{

class MidiIn
{
public:
    // A short message (status in bits 0..7, first data byte in 8..15, second in 16..23) and the milliseconds
    // since the port was opened. Called on the back end's thread.
    using Receiver = std::function<void(std::uint32_t message, std::uint32_t time)>;

    virtual ~MidiIn() = default;
    // The names of the input ports, in the order their numbers count.
    virtual std::vector<std::string> Ports() = 0;
    // Opens and starts the port; false when it cannot be opened.
    virtual bool Open(std::uint32_t port, Receiver receiver) = 0;
    // Stops the input: no message arrives once it returns. It waits for the back end's thread, so a receiver must
    // never wait for the thread that closes.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Packs the bytes of one message; 0 for what is not a short message (system exclusive, empty data).
    static std::uint32_t PackShortMessage(const unsigned char *bytes, std::size_t count);

    // The ALSA sequencer; null when the system has none.
    static std::unique_ptr<MidiIn> CreateSystem();
};

// Ports from a list; Send delivers a message on a thread of its own and waits until it was received.
class FakeMidiIn final : public MidiIn
{
public:
    std::vector<std::string> Ports() override;
    bool Open(std::uint32_t port, Receiver receiver) override;
    void Close() override;
    bool IsOpen() const override { return m_Open.load(); }

    void SetPorts(std::vector<std::string> ports);
    // Opening fails while set.
    std::atomic<bool> failOpen{false};
    std::atomic<int> opens{0};
    // False when no port is open.
    bool Send(std::uint32_t message, std::uint32_t time = 0);
    std::uint32_t OpenPort() const { return m_Port; }

private:
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Ports;
    Receiver m_Receiver;
    std::atomic<bool> m_Open{false};
    std::uint32_t m_Port = 0;
};

} // namespace zik
