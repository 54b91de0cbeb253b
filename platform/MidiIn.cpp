/*
 * Turns MIDI input into packed 32-bit messages with a time stamp, from a real ALSA port or from a
 * scripted one. RtMidiInput gets raw bytes on RtMidi's thread in OnMessage, packs them with
 * PackShortMessage and calls the receiver given to Open. RtMidi errors are caught around the
 * library calls and become false, null or a shorter list. FakeMidiIn keeps the same open and close
 * rules under a mutex and delivers what Send is given.
 */
#include "platform/MidiIn.h"

#include "platform/SignalStack.h"

#include <rtmidi/RtMidi.h>

#include <sys/stat.h>

#include <thread>

namespace zik
{

std::uint32_t MidiIn::PackShortMessage(const unsigned char *bytes, std::size_t count)
{
    // Zero can stand for "no message" because a packed one has bit 7 of its first byte set.
    if (count == 0 || count > 3 || bytes[0] < 0x80 || bytes[0] == 0xF0)
        return 0;
    std::uint32_t message = 0;
    // The bytes 90 3C 40 become 0x00403C90.
    for (std::size_t i = 0; i < count; i++)
        message |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return message;
}

namespace
{

class RtMidiInput final : public MidiIn
{
public:
    explicit RtMidiInput(std::unique_ptr<RtMidiIn> input) : m_Input(std::move(input)) {}
    // Closing first keeps a callback from reaching members that are being destroyed.
    ~RtMidiInput() override { Close(); }

    std::vector<std::string> Ports() override
    {
        std::vector<std::string> names;
        try
        {
            const unsigned int count = m_Input->getPortCount();
            for (unsigned int i = 0; i < count; i++)
                names.push_back(m_Input->getPortName(i));
        } catch (const RtMidiError &)
        {
        }
        return names;
    }

    bool Open(std::uint32_t port, Receiver receiver) override
    {
        // A second Open keeps the first port and receiver, drops the new receiver and still
        // returns true.
        if (m_Open)
            return true;
        try
        {
            if (port >= m_Input->getPortCount())
                return false;
            // Set before the port opens, since OnMessage reads both on another thread from then
            // on.
            m_Receiver = std::move(receiver);
            m_Elapsed = 0.0;
            // System exclusive, timing clock and active sensing carry nothing the program records.
            m_Input->ignoreTypes(true, true, true);
            m_Input->setCallback(&RtMidiInput::OnMessage, this);
            m_Input->openPort(port, "Quaviro MIDI In");
            m_Open = true;
            return true;
        } catch (const RtMidiError &)
        {
            try
            {
                // The callback may be registered although openPort failed; left in place, it would
                // make RtMidi refuse the next setCallback.
                m_Input->cancelCallback();
            } catch (const RtMidiError &)
            {
            }
            return false;
        }
    }

    void Close() override
    {
        if (!m_Open)
            return;
        m_Open = false;
        try
        {
            // Joins the sequencer's input thread: no callback runs after this.
            m_Input->closePort();
            m_Input->cancelCallback();
        } catch (const RtMidiError &)
        {
        }
        // Cleared only after the port is closed, because OnMessage uses it without a lock.
        m_Receiver = nullptr;
    }

    bool IsOpen() const override { return m_Open; }

private:
    static void OnMessage(double delta, std::vector<unsigned char> *bytes, void *self)
    {
        // RtMidi's own thread: it gets its signal stack at its first message.
        EnsureAlternateSignalStack();
        auto *input = static_cast<RtMidiInput *>(self);
        if (!bytes || !input->m_Receiver)
            return;
        // delta is the seconds since the previous message, so the times add up: 0.5 and then 0.25
        // give 750 ms.
        input->m_Elapsed += delta > 0.0 ? delta : 0.0;
        const std::uint32_t message = PackShortMessage(bytes->data(), bytes->size());
        if (message != 0)
            input->m_Receiver(message, static_cast<std::uint32_t>(input->m_Elapsed * 1000.0));
    }

    std::unique_ptr<RtMidiIn> m_Input;
    Receiver m_Receiver;
    double m_Elapsed = 0.0;
    bool m_Open = false;
};

} // namespace

std::unique_ptr<MidiIn> MidiIn::CreateSystem()
{
    // Without the sequencer's device, the library would only complain on standard error.
    struct stat info;
    if (::stat("/dev/snd/seq", &info) != 0)
        return nullptr;
    try
    {
        return std::make_unique<RtMidiInput>(std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "Quaviro"));
    } catch (const RtMidiError &)
    {
        return nullptr;
    }
}

// ---- The scriptable form -------------------------------------------------------------------------------------

std::vector<std::string> FakeMidiIn::Ports()
{
    std::lock_guard lock(m_Mutex);
    return m_Ports;
}

void FakeMidiIn::SetPorts(std::vector<std::string> ports)
{
    std::lock_guard lock(m_Mutex);
    m_Ports = std::move(ports);
}

bool FakeMidiIn::Open(std::uint32_t port, Receiver receiver)
{
    std::lock_guard lock(m_Mutex);
    // Counts attempts, also those that fail or find the port open.
    opens++;
    if (m_Open)
        return true;
    if (failOpen || port >= m_Ports.size())
        return false;
    m_Receiver = std::move(receiver);
    m_Port = port;
    m_Open = true;
    return true;
}

void FakeMidiIn::Close()
{
    std::lock_guard lock(m_Mutex);
    m_Open = false;
    m_Receiver = nullptr;
}

bool FakeMidiIn::Send(std::uint32_t message, std::uint32_t time)
{
    Receiver receiver;
    {
        std::lock_guard lock(m_Mutex);
        if (!m_Open)
            return false;
        // The copy lets the receiver run without the mutex held, so it may itself call Ports or
        // Close.
        receiver = m_Receiver;
    }
    // Send returns only after the receiver has, so its caller must hold no lock that the receiver
    // needs.
    std::thread([&] { receiver(message, time); }).join();
    return true;
}

} // namespace zik
