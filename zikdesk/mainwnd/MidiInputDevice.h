#pragma once

// The main window's one MIDI input device. While it is open every short message goes to the window that last
// claimed MIDI input (a view, a plug-in editor, a dialog) as its MIDI message, after the octave transposition of
// notes. The back end's thread never waits for the GUI thread: it posts each message to the main window, which
// finds the receiver when the message arrives; a receiver gone by then gets nothing. Controller changes that reach
// no window become MIDI-controller key events of the input handler. A port that disappears is closed through the
// MIDI Record command, so its menu check follows.

#include "platform/MidiIn.h"
#include "zikdesk/midi/MidiNoteValues.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class AppSettings;
class QObject;
class QWidget;

class MidiInputDevice
{
public:
    struct Hooks
    {
        // The window that claimed MIDI input; null when none (or it is gone).
        std::function<QWidget *()> receiver;
        // Delivers a message to the receiver window.
        std::function<void(QWidget *, std::uint32_t message, std::uint32_t time)> deliver;
        // A controller change that reached no window.
        std::function<void(std::uint8_t controller)> unclaimedController;
        // Posts the MIDI Record command to the main window.
        std::function<void()> postToggleCommand;
        // Shows the MIDI page of the setup sheet, so the user can choose another port.
        std::function<void()> showMidiSetup;
    };

    // `window` is the GUI-thread object messages are queued to; it outlives the device.
    MidiInputDevice(QObject &window, AppSettings &settings, std::unique_ptr<zik::MidiIn> input, Hooks hooks);
    ~MidiInputDevice();
    MidiInputDevice(const MidiInputDevice &) = delete;
    MidiInputDevice &operator=(const MidiInputDevice &) = delete;

    // Opens and starts the configured port; asking shows the setup page before the one retry.
    bool Open(bool ask);
    void Close();
    bool IsOpen() const { return m_IsOpen; }
    // The base octave the transposition uses (written by the GUI thread, read by the back end's).
    void SetBaseOctave(int octave) { m_BaseOctave.store(octave); }
    // Timer 1: a port that has gone closes the device; changed MIDI options take effect.
    void CheckPorts();
    // The port names, for menus and for matching the configured device.
    std::vector<std::string> Ports();

    zik::MidiIn *Input() const { return m_Input.get(); }

private:
    bool TryOpen();
    void OnMessage(std::uint32_t message, std::uint32_t time);
    void Dispatch(std::uint32_t message, std::uint32_t time);

    QObject &m_Window;
    AppSettings &m_Settings;
    std::unique_ptr<zik::MidiIn> m_Input;
    Hooks m_Hooks;
    std::atomic<int> m_BaseOctave{-1};
    std::atomic<std::uint32_t> m_MidiSetup{0};
    bool m_IsOpen = false;
    bool m_ClosePosted = false;
    std::string m_OpenPortName;
    // Expires when the device goes: messages still queued then find nothing.
    std::shared_ptr<MidiInputDevice *> m_Life;
};
