/*
 * Wraps RtMidi's input and output classes behind the port interfaces and turns their exceptions
 * into return values. Make builds the library object and the port that owns it; the g_RtMidi table
 * offers this, with the clock, as plain function pointers. Callers reach the table through
 * CurrentMidiBackend, which prefers whatever SetMidiBackend stored last.
 */
#include "plugins/builtin/MidiPorts.h"

#include <RtMidi.h>

#include <atomic>
#include <chrono>
#include <exception>

namespace
{

// Holds what both directions share: Base is the interface to implement, Library the RtMidi class
// that does the work.
template <typename Base, typename Library>
class RtPort : public Base
{
public:
    explicit RtPort(std::unique_ptr<Library> library) : m_Library(std::move(library)) {}

    uint32_t PortCount() override
    {
        try
        {
            return m_Library->getPortCount();
        }
        catch (const std::exception &)
        {
            // A failed query looks the same to the caller as a system with no ports.
            return 0;
        }
    }
    std::optional<std::string> PortName(uint32_t port) override
    {
        try
        {
            return m_Library->getPortName(port);
        }
        catch (const std::exception &)
        {
            return std::nullopt;
        }
    }
    bool Open(uint32_t port, const std::string &name, std::string &error) override
    {
        try
        {
            m_Library->openPort(port, name);
            // Asks the library for the result, since RtMidi reports some conditions as warnings
            // without throwing.
            return m_Library->isPortOpen();
        }
        catch (const std::exception &e)
        {
            error = e.what();
            return false;
        }
    }
    void Close() override
    {
        try
        {
            m_Library->closePort();
        }
        catch (const std::exception &)
        {
        }
    }
    bool IsOpen() const override { return m_Library->isPortOpen(); }

protected:
    std::unique_ptr<Library> m_Library;
};

class RtInput final : public RtPort<IMidiInputPort, RtMidiIn>
{
public:
    using RtPort::RtPort;
    void SetCallback(Callback callback, void *user) override
    {
        // Stored before the library learns of OnMessage, which may run on the input thread as soon
        // as a port is open.
        m_Callback = callback;
        m_User = user;
        try
        {
            m_Library->setCallback(&RtInput::OnMessage, this);
            // The flags stand for system-exclusive, timing and active sensing, and true drops the
            // type. RtMidi drops all three by default, so the first has to be let through here.
            m_Library->ignoreTypes(false, true, true);
        }
        catch (const std::exception &)
        {
        }
    }

private:
    // The library passes back the object given to setCallback. The bytes belong to the library's
    // vector, so a callback that needs them later has to copy them.
    static void OnMessage(double, std::vector<unsigned char> *message, void *self)
    {
        auto *port = static_cast<RtInput *>(self);
        if (port->m_Callback != nullptr && message != nullptr)
            port->m_Callback(message->data(), message->size(), port->m_User);
    }
    Callback m_Callback = nullptr;
    void *m_User = nullptr;
};

class RtOutput final : public RtPort<IMidiOutputPort, RtMidiOut>
{
public:
    using RtPort::RtPort;
    bool Send(const uint8_t *bytes, std::size_t size) override
    {
        try
        {
            m_Library->sendMessage(bytes, size);
            // Means that the library did not throw, not that a device received the message.
            return true;
        }
        catch (const std::exception &)
        {
            return false;
        }
    }
};

template <typename Port, typename Library>
std::unique_ptr<Port> Make(const std::string &clientName, std::string &error)
{
    try
    {
        return std::make_unique<Port>(std::make_unique<Library>(RtMidi::LINUX_ALSA, clientName));
    }
    catch (const std::exception &e)
    {
        error = e.what();
        return nullptr;
    }
}

// Counts whole milliseconds from an arbitrary start, so only differences mean anything: 12345 ms
// gives 12.345. A change of the system's wall clock does not move it.
double MonotonicSeconds()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<double>(ms) * 0.001;
}

// The lambdas convert Make's pointer to a concrete port into one to the interface; Make's own
// address would not match the table's types.
const MidiBackend g_RtMidi{
    [](const std::string &name, std::string &error) -> std::unique_ptr<IMidiInputPort>
    { return Make<RtInput, RtMidiIn>(name, error); },
    [](const std::string &name, std::string &error) -> std::unique_ptr<IMidiOutputPort>
    { return Make<RtOutput, RtMidiOut>(name, error); },
    &MonotonicSeconds,
};

// Null stands for g_RtMidi. The table is not owned and must outlive its use.
std::atomic<const MidiBackend *> g_Backend{nullptr};

} // namespace

const MidiBackend &RtMidiBackend()
{
    return g_RtMidi;
}

const MidiBackend &CurrentMidiBackend()
{
    // Loaded once, so that the pointer tested is the pointer used even if another thread stores a
    // new one.
    const MidiBackend *backend = g_Backend.load();
    return backend != nullptr ? *backend : g_RtMidi;
}

void SetMidiBackend(const MidiBackend *backend)
{
    g_Backend.store(backend);
}
