#pragma once

// The MIDI ports the MIDI input/output plug-in opens: a small seam over the MIDI library (RtMidi on its ALSA
// back end) so that the plug-in can be tested with a scriptable back end where no sequencer exists. Failures
// come back as texts, never as exceptions.
//
// Threads: an input port calls its callback on the library's own input thread; everything else is called by the
// plug-in under its mutex.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class IMidiPort
{
public:
    virtual ~IMidiPort() = default;
    virtual uint32_t PortCount() = 0;
    // The port's name as the library reports it (UTF-8); none when it cannot be read.
    virtual std::optional<std::string> PortName(uint32_t port) = 0;
    // Opens the port under our own port name; false with the library's message.
    virtual bool Open(uint32_t port, const std::string &name, std::string &error) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
};

class IMidiInputPort : public IMidiPort
{
public:
    using Callback = void (*)(const uint8_t *bytes, std::size_t size, void *user);
    // Set before opening; system-exclusive messages pass, time messages and active sensing do not.
    virtual void SetCallback(Callback callback, void *user) = 0;
};

class IMidiOutputPort : public IMidiPort
{
public:
    // False when the library could not send.
    virtual bool Send(const uint8_t *bytes, std::size_t size) = 0;
};

struct MidiBackend
{
    // Null (with the library's message) when the MIDI library cannot start.
    std::unique_ptr<IMidiInputPort> (*makeInput)(const std::string &clientName, std::string &error);
    std::unique_ptr<IMidiOutputPort> (*makeOutput)(const std::string &clientName, std::string &error);
    // Seconds on the clock the output queue is timed by.
    double (*now)();
};

// RtMidi on ALSA, timed by the monotonic clock in milliseconds.
const MidiBackend &RtMidiBackend();
// The back end new MIDI input/output plug-ins use (RtMidi unless a test installed its own).
const MidiBackend &CurrentMidiBackend();
void SetMidiBackend(const MidiBackend *backend);
