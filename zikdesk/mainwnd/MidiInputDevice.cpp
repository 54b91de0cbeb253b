/*
 * Carries short MIDI messages from the input back end's thread to the GUI thread. OnMessage
 * transposes and queues a message, and Dispatch hands it to the claiming window or reports it as
 * an unclaimed controller. TryOpen records the port's name, which CheckPorts looks for in later
 * port lists to notice that the port has gone.
 */
#include "zikdesk/mainwnd/MidiInputDevice.h"

#include "zikdesk/appsettings/AppSettings.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>

MidiInputDevice::MidiInputDevice(QObject &window, AppSettings &settings, std::unique_ptr<zik::MidiIn> input,
                                 Hooks hooks)
    : m_Window(window), m_Settings(settings), m_Input(std::move(input)), m_Hooks(std::move(hooks)),
      m_Life(std::make_shared<MidiInputDevice *>(this))
{
}

MidiInputDevice::~MidiInputDevice()
{
    Close();
}

std::vector<std::string> MidiInputDevice::Ports()
{
    return m_Input ? m_Input->Ports() : std::vector<std::string>{};
}

bool MidiInputDevice::TryOpen()
{
    if (!m_Input)
        return false;
    const std::uint32_t device = m_Settings.GetMidiInputDevice();
    // Stored before the port opens: a message may arrive as soon as it does, and OnMessage reads
    // this copy instead of the settings.
    m_MidiSetup.store(m_Settings.m_MidiSetup.Get());
    if (!m_Input->Open(device, [this](std::uint32_t message, std::uint32_t time) { OnMessage(message, time); }))
        return false;
    const std::vector<std::string> ports = m_Input->Ports();
    m_OpenPortName = device < ports.size() ? ports[device] : std::string();
    return true;
}

bool MidiInputDevice::Open(bool ask)
{
    if (m_IsOpen)
        return true;
    if (!TryOpen())
    {
        if (ask && m_Hooks.showMidiSetup)
            m_Hooks.showMidiSetup();
        // The setup page may have chosen another port.
        if (!TryOpen())
            return false;
    }
    m_IsOpen = true;
    // Re-arms CheckPorts, which asks for the closing at most once per opening.
    m_ClosePosted = false;
    return true;
}

void MidiInputDevice::Close()
{
    // Marked closed first: a port that vanishes while it closes posts no command.
    if (!m_IsOpen)
        return;
    m_IsOpen = false;
    if (m_Input)
        m_Input->Close();
}

void MidiInputDevice::CheckPorts()
{
    // The options may have changed since the port opened.
    m_MidiSetup.store(m_Settings.m_MidiSetup.Get());
    if (!m_IsOpen || m_ClosePosted || !m_Input)
        return;
    const std::vector<std::string> ports = m_Input->Ports();
    if (std::find(ports.begin(), ports.end(), m_OpenPortName) != ports.end())
        return;
    // Set before the hook runs, because the device stays open until the posted command is handled
    // and the next checks would otherwise post it again.
    m_ClosePosted = true;
    if (m_Hooks.postToggleCommand)
        m_Hooks.postToggleCommand();
}

void MidiInputDevice::OnMessage(std::uint32_t message, std::uint32_t time)
{
    // The back end's thread: only atomics are read here, and the message is queued, never waited for.
    const std::uint32_t moved = TransposeMidiNote(message, m_BaseOctave.load(), m_MidiSetup.load());
    // The queued call holds a weak reference because the window outlives the device: Qt still runs
    // the call after the device has gone, and lock() then yields nothing.
    std::weak_ptr<MidiInputDevice *> life = m_Life;
    QMetaObject::invokeMethod(
        &m_Window,
        [life, moved, time] {
            if (const auto device = life.lock())
                (*device)->Dispatch(moved, time);
        },
        Qt::QueuedConnection);
}

void MidiInputDevice::Dispatch(std::uint32_t message, std::uint32_t time)
{
    if (QWidget *receiver = m_Hooks.receiver ? m_Hooks.receiver() : nullptr)
    {
        if (m_Hooks.deliver)
            m_Hooks.deliver(receiver, message, time);
        return;
    }
    // A controller at 0 is a release, never a key press.
    const bool controller = (message & 0xF0) == 0xB0;
    // The status is in the low byte, the two data bytes above it: 0x407BB0 is controller 0x7B with
    // value 0x40 on the first channel. The mask 0xF0 above drops the channel, so controllers of
    // all sixteen channels count.
    const std::uint8_t value = static_cast<std::uint8_t>((message >> 16) & 0x7F);
    if (controller && value != 0 && m_Hooks.unclaimedController)
        m_Hooks.unclaimedController(static_cast<std::uint8_t>((message >> 8) & 0x7F));
}
