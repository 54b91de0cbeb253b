/*
 * Carries MIDI between a song slot and the system's MIDI ports. Outgoing messages pass through
 * SendMidiMessage, SendMidiSysex or Process into Enqueue, which stamps them with a due time;
 * SendLoop, on its own thread, hands them to the output port through SendDue. Incoming bytes reach
 * OnMidiInput by a callback and go on to the base class. Port changes meet in OpenLocked, called
 * with m_Mutex held, either directly from OpenDevice or by way of request flags that the sending
 * thread picks up. GetChunk and SetChunk save and restore the settings, and FindPort locates the
 * saved ports again when their numbers have moved.
 */
#include "plugins/builtin/MidiInOut.h"

#include "common/Charset.h"
#include "platform/AnsiCodePage.h"
#include "plugins/PluginHost.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

namespace
{

constexpr char kNoPort[] = "<none>";
// The four magic bytes and the eight 32-bit words that GetChunk writes before the first text: 4 +
// 8 * 4 = 36.
constexpr std::size_t kHeaderBytes = 36;

// Bits of the last header word. The latency and display-name bits tell SetChunk which optional
// fields follow the three texts, so a field and its bit must be written together.
enum ChunkFlags : uint32_t
{
    AlwaysSet = 0x1,
    HasLatency = 0x2,
    NoTiming = 0x4,
    HasInputDisplayName = 0x8,
    HasOutputDisplayName = 0x10,
};

// Appends the lowest byte first whatever the machine's byte order: 0x12345678 becomes 78 56 34 12,
// and a port number of -1 becomes FF FF FF FF.
void PutLE32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

// A port number read from a song can be any value; the sum is taken unsigned so that none overflows.
float EncodePort(int32_t index)
{
    // No port (-1) becomes 0, port 0 becomes 1/65536 and port 2 becomes 3/65536; SetParameter
    // undoes this by scaling with 65536 and taking one off.
    return static_cast<float>(static_cast<uint32_t>(index) + 1u) / 65536.0f;
}

// Reads a chunk of a song: every length is checked against what is left before anything is taken.
class ChunkReader
{
public:
    explicit ChunkReader(std::span<const uint8_t> data) : m_Data(data) {}
    uint32_t U32()
    {
        // m_Pos never passes the end of the data, so this subtraction cannot wrap. A cut-off word
        // moves the reader to the end, which makes every later number 0 and every later text
        // empty.
        if (m_Data.size() - m_Pos < 4)
        {
            m_Pos = m_Data.size();
            return 0;
        }
        const uint8_t *p = m_Data.data() + m_Pos;
        m_Pos += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    // A text of the stated length (what is left of it), ending at its first NUL.
    std::string Text(uint32_t length)
    {
        const std::size_t n = std::min<std::size_t>(length, m_Data.size() - m_Pos);
        const char *p = reinterpret_cast<const char *>(m_Data.data() + m_Pos);
        // The whole stated length is skipped even when a NUL ends the text sooner, so the next
        // field is still read from its own place.
        m_Pos += n;
        return std::string(p, strnlen(p, n));
    }
    bool Double(double &value)
    {
        if (m_Data.size() - m_Pos < 8)
            return false;
        // Copied rather than read through a cast pointer, because the texts before it can leave
        // the number at any alignment. A failed read leaves both the position and the value as
        // they were.
        std::memcpy(&value, m_Data.data() + m_Pos, 8);
        m_Pos += 8;
        return true;
    }

private:
    std::span<const uint8_t> m_Data;
    std::size_t m_Pos = 0;
};

std::atomic<MidiInOut::EditorFactory> g_EditorFactory{nullptr};

void InputCallback(const uint8_t *bytes, std::size_t size, void *user)
{
    static_cast<MidiInOut *>(user)->OnMidiInput(bytes, size);
}

} // namespace

// Both ports are made before the slot is touched, so a failure at any step leaves the slot as it
// was, and a port already made is freed by its unique_ptr.
IMixPlugin *MidiInOut::CreateInstance(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot)
{
    const MidiBackend &backend = CurrentMidiBackend();
    std::string error;
    auto input = backend.makeInput("RtMidi Input Client", error);
    if (!input)
        return nullptr;
    auto output = backend.makeOutput("RtMidi Output Client", error);
    if (!output)
        return nullptr;
    auto *plugin = new (std::nothrow) MidiInOut(library, song, slot, std::move(input), std::move(output));
    if (plugin == nullptr)
        return nullptr;
    {
        // The slot is shared with the audio side, so the pointer is published under the audio
        // lock, once the plug-in is fully built.
        AudioCriticalSection lock;
        slot.instance = plugin;
    }
    plugin->LinkIntoLibrary(library.instances);
    return plugin;
}

MidiInOut::MidiInOut(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot,
                     std::unique_ptr<IMidiInputPort> input, std::unique_ptr<IMidiOutputPort> output)
    : IMidiPlugin(&library, &song, &slot), m_InputStream(std::move(input)), m_OutputStream(std::move(output)),
      m_Now(CurrentMidiBackend().now)
{
    m_InputDevice.stream = m_InputStream.get();
    m_OutputDevice.stream = m_OutputStream.get();
    m_ChannelBuffers.Initialize(2, 2);
    // Started last, in the body and not in the initializer list: the loop uses the streams and
    // m_Now, which are declared after m_Sender and so would not exist yet.
    m_Sender = std::thread([this] { SendLoop(); });
}

MidiInOut::~MidiInOut()
{
    // The sending thread is joined first, so that nothing else takes from the queue while
    // SuspendSteps empties it and closes the output. The input is closed after that because its
    // callback holds a pointer to this object.
    StopSending();
    SuspendSteps();
    {
        std::lock_guard lock(m_Mutex);
        m_InputStream->Close();
    }
    m_TimerPeriod.Set(0);
}

void MidiInOut::SetEditorFactory(EditorFactory factory)
{
    g_EditorFactory.store(factory);
}

IPluginEditor *MidiInOut::OpenEditor()
{
    // Read once into a local, so that the pointer tested is the one called even if the factory is
    // replaced in between.
    const EditorFactory factory = g_EditorFactory.load();
    return factory != nullptr ? factory(*this) : nullptr;
}

std::string MidiInOut::DisplayName(const std::string &rawName, bool isInput, int32_t index)
{
    if (index < 0)
        return rawName;
    return zik::EncodeUTF8(PluginHost().MidiPortDisplayName(zik::DecodeUTF8(rawName), isInput, false));
}

void MidiInOut::CloseDevice(MidiDevice &device)
{
    std::lock_guard lock(m_Mutex);
    CloseLocked(device);
}

// Needs m_Mutex held. The device keeps its number and name, which is how a later resume knows
// which port to open again.
void MidiInOut::CloseLocked(MidiDevice &device)
{
    if (device.stream == nullptr || !device.stream->IsOpen())
        return;
    device.stream->Close();
    if (device.stream == m_OutputStream.get())
        m_OutputOpen = false;
}

bool MidiInOut::OpenLocked(int32_t index, bool isInput, std::string &error)
{
    MidiDevice &device = isInput ? m_InputDevice : m_OutputDevice;
    // Lets a resume call this for a port that stayed open, as the input does across a suspend,
    // without interrupting it.
    if (device.index == index && device.stream->IsOpen())
        return true;
    const bool wasOpen = device.stream->IsOpen();
    CloseLocked(device);
    // The number is written under the lock (the sending thread moves to the ports the player chose); threads
    // that must not wait for the lock read its copy.
    if (device.index != index)
    {
        device.index = index;
        m_PortNumber[isInput ? 0 : 1] = index;
    }
    if (index == -1)
    {
        // Choosing no port counts as success. The old port is closed by now, so for the output
        // m_OutputOpen is already false.
        device.name = kNoPort;
        return true;
    }
    device.name = device.stream->PortName(static_cast<uint32_t>(index)).value_or(std::string{});
    if (isInput)
        m_InputStream->SetCallback(&InputCallback, this);
    // A closed output queues nothing unless an open is on its way, so whatever it still holds is stale; what an
    // open port left goes on to the new one, as it always has.
    else if (!wasOpen && !m_OutputOpening)
        m_OutQueue.Clear();
    // The test on index keeps a negative number other than -1, which a song can hold, from turning
    // into a huge unsigned port; it ends as a failed open with the fallback text below.
    const bool opened = index >= 0 && device.stream->Open(static_cast<uint32_t>(index), "RtMidi", error);
    if (!isInput)
        m_OutputOpen = opened;
    if (opened)
        return true;
    device.name = "Unavailable";
    if (error.empty())
        error = "No such port.";
    return false;
}

namespace
{
std::u16string CannotOpenText(const std::string &error)
{
    return u"MIDI device cannot be opened. Is it open in another application?\n\n" + zik::DecodeUTF8(error);
}
} // namespace

// Called with m_Mutex held, after OpenLocked has set m_OutputOpen. With no port chosen the open
// succeeds but the output stays closed, so the queue is emptied in that case too.
void MidiInOut::EndOutputOpening()
{
    m_OutputOpening = false;
    // What the song queued for a port that did not open is dropped, as it would not have been queued.
    if (!m_OutputOpen)
        m_OutQueue.Clear();
}

void MidiInOut::PostOpenFailures(const std::string (&errors)[2], const bool (&failed)[2])
{
    // No box can come from the sending thread: the GUI thread shows the report at its next turn.
    for (int i = 0; i < 2; i++)
        if (failed[i])
            PluginHost().PostNotification(CannotOpenText(errors[i]));
}

void MidiInOut::OpenDevice(int32_t index, bool isInput)
{
    std::string error;
    bool opened = false;
    {
        std::lock_guard lock(m_Mutex);
        opened = OpenLocked(index, isInput, error);
    }
    // With the output closed the sending thread may be in its 100 ms wait; the wake-up lets it
    // start on the queue at once.
    if (opened && !isInput)
        m_SendWake.notify_one();
    if (opened)
        return;
    // The box comes after the mutex is released, so the sending thread is not held up while it
    // shows. With no editor window the failure is seen only in the port's name.
    if (m_EditorWindow != nullptr && m_EditorWindow->HasWindow())
        PluginHost().ShowError(CannotOpenText(error), m_EditorWindow);
}

void MidiInOut::OpenForPlayer()
{
    std::string errors[2];
    bool failed[2] = {false, false};
    {
        std::lock_guard lock(m_Mutex);
        // A suspend since the resume asked cancels the open.
        if (!m_OpenWanted.exchange(false))
            return;
        // The two opens are independent: a failed input does not stop the output from being tried,
        // and each failure gets its own report.
        failed[0] = !OpenLocked(m_InputDevice.index, true, errors[0]);
        failed[1] = !OpenLocked(m_OutputDevice.index, false, errors[1]);
        EndOutputOpening();
    }
    PostOpenFailures(errors, failed);
}

void MidiInOut::ChangePortsForPlayer()
{
    std::string errors[2];
    bool failed[2] = {false, false};
    {
        std::lock_guard lock(m_Mutex);
        // The flag is taken before the port numbers, while SetParameter writes them in the
        // opposite order. A choice made during this call therefore either is picked up here or
        // raises the flag again for the next turn. Several choices between two turns collapse into
        // the last one.
        if (!m_PortChangeWanted.exchange(false))
            return;
        for (const bool isInput : {true, false})
        {
            const int32_t port = m_PortWanted[isInput ? 0 : 1].exchange(kNoPortChange);
            if (port == kNoPortChange)
                continue;
            failed[isInput ? 0 : 1] = !OpenLocked(port, isInput, errors[isInput ? 0 : 1]);
            if (!isInput)
                EndOutputOpening();
        }
    }
    PostOpenFailures(errors, failed);
}

void MidiInOut::SetParameter(uint32_t index, float value)
{
    // NaN is taken as 0, and the clamp comes before the integer cast, which would be undefined for
    // a value out of range. A value of 3/65536 scales to 3 and gives port 2; 0 or anything below
    // gives -1, no port.
    const double scaled = std::isnan(value) ? 0.0 : static_cast<double>(value) * 65536.0;
    const int64_t port = static_cast<int64_t>(std::clamp(scaled, -1.0, 2147483647.0)) - 1;
    const int32_t chosen = static_cast<int32_t>(std::max<int64_t>(port, -1));
    if (IMixPlugin::CalledByPlayer())
    {
        // A song's automation or parameter-control note: opening a port calls into the MIDI library, and a
        // failure cannot show a box from the rendering thread, so the sending thread makes the change. The song's
        // messages wait for a new output meanwhile.
        const bool isInput = index == 0;
        // Set before the request is published. Were it set afterwards, the sending thread could
        // finish the change and clear the flag first, and it would then stay set with no open on
        // its way.
        if (!isInput && chosen >= 0)
            m_OutputOpening = true;
        m_PortWanted[isInput ? 0 : 1] = chosen;
        m_PortChangeWanted = true;
        m_SendWake.notify_one();
        return;
    }
    OpenDevice(chosen, index == 0);
}

float MidiInOut::GetParameter(uint32_t index)
{
    // Reads the atomic copy, so no lock is needed. While a change asked for by the player is still
    // waiting, this gives the old port.
    return EncodePort(m_PortNumber[index == 0 ? 0 : 1].load());
}

zik::ustring MidiInOut::GetParamDisplay(uint32_t index)
{
    std::string name;
    {
        std::lock_guard lock(m_Mutex);
        name = index == 0 ? m_InputDevice.name : m_OutputDevice.name;
    }
    return zik::AnsiToWide(name);
}

// Seconds between queueing a message and its due time: the sound device's latency plus the user's
// own offset. A render to file has no device delay to match, so only the user's offset counts
// there.
double MidiInOut::OutputOffset() const
{
    IPluginHostServices &host = PluginHost();
    return (host.IsRenderingToFile() ? 0.0 : host.OutputLatencySeconds()) + Latency();
}

void MidiInOut::Enqueue(const uint8_t *bytes, std::size_t size)
{
    // At clock time 10.0 with 0.04 s of device latency and an offset of 0.01 s, the message is due
    // at 10.05.
    m_OutQueue.Push(m_Now() + OutputOffset(), bytes, size);
}

// True means the message was dealt with, not that it was queued: one that meets a closed output or
// a bypassed slot is dropped and still returns true.
bool MidiInOut::SendMidiMessage(uint32_t message)
{
    if (!TakesOutput() || (m_Slot != nullptr && (m_Slot->info.routingFlags & MixPluginInfo::Bypass)))
        return true;
    // Always the three bytes of the word, whatever the status says.
    const uint8_t bytes[3] = {uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16)};
    Enqueue(bytes, 3);
    return true;
}

bool MidiInOut::SendMidiSysex(std::span<const uint8_t> sysex)
{
    if (!TakesOutput() || (m_Slot != nullptr && (m_Slot->info.routingFlags & MixPluginInfo::Bypass)))
        return true;
    Enqueue(sysex.data(), sysex.size());
    return true;
}

void MidiInOut::Process(float *, float *, uint32_t frames)
{
    if (!TakesOutput())
        return;
    // MIDI clock runs at 24 ticks per quarter note, so a tick lasts 60 / 24 = 2.5 / bpm seconds.
    // At 48000 Hz and 120 BPM that is 1000 frames. The interval is added to what is left of the
    // countdown rather than replacing it, so the overshoot of one block shortens the next wait and
    // the clock does not drift. The countdown also runs with timing switched off.
    if (m_ClockCountdown < 1.0)
    {
        if (SendTiming())
        {
            const uint8_t clock = 0xF8;
            Enqueue(&clock, 1);
        }
        const double bpm = m_Song != nullptr ? m_Song->GetPlaybackBPM() : 0.0;
        if (bpm > 0.0)
            m_ClockCountdown += m_Song->m_MixerSettings.mixRate * 2.5 / bpm;
    }
    m_ClockCountdown -= frames;
}

void MidiInOut::SendDue()
{
    std::lock_guard lock(m_Mutex);
    // A closed output leaves the queue alone, so messages taken while an open is on its way wait
    // here for it.
    if (!m_OutputStream->IsOpen())
        return;
    const double now = m_Now();
    double time = 0.0;
    const uint8_t *bytes = nullptr;
    std::size_t size = 0;
    // Stops at the first message that is not yet due, so messages leave in the order they were
    // queued, even when a lowered latency gives a later one an earlier time. The bytes are used
    // before Pop gives up their place.
    while (m_OutQueue.Front(time, bytes, size) && now >= time)
    {
        m_OutputStream->Send(bytes, size);
        m_OutQueue.Pop();
    }
}

void MidiInOut::SendLoop()
{
    std::unique_lock lock(m_SendMutex);
    while (!m_StopSending)
    {
        // m_SendMutex is released for the port work, so StopSending can set its flag while a port
        // is opening, and m_Mutex is not taken with this one held. A resume is handled before a
        // port change, and both before sending, so the messages go to the newest port.
        lock.unlock();
        if (m_OpenWanted)
            OpenForPlayer();
        if (m_PortChangeWanted)
            ChangePortsForPlayer();
        SendDue();
        lock.lock();
        // While the output is open, every millisecond: a message is due within one of its time, as the clock's
        // resolution asks. Closed, until it opens or the player asks for it to be opened; the player's wake-up
        // comes without this mutex, which it must not wait for, so a wake-up that comes just before the wait
        // is made up for by the timeout.
        if (m_OutputOpen)
            m_SendWake.wait_for(lock, std::chrono::milliseconds(1), [this] { return m_StopSending; });
        else
            m_SendWake.wait_for(lock, std::chrono::milliseconds(100),
                                [this] { return m_StopSending || m_OutputOpen || m_OpenWanted || m_PortChangeWanted; });
    }
}

void MidiInOut::StopSending()
{
    {
        // The flag changes under the mutex the loop waits with, so the notification cannot fall
        // between the loop's test and its wait.
        std::lock_guard lock(m_SendMutex);
        m_StopSending = true;
    }
    m_SendWake.notify_one();
    if (m_Sender.joinable())
        m_Sender.join();
}

void MidiInOut::BeginResume()
{
    m_ResumedFlag = true;
    // A countdown of 0 makes the first Process call send a clock tick straight away, and measures
    // the following ones from there.
    m_ClockCountdown = 0.0;
    m_OutQueue.Clear();
    if (m_TimerPeriod.Get() == 0)
        m_TimerPeriod.Set(1);
}

void MidiInOut::ResumeSteps()
{
    BeginResume();
    OpenDevice(m_PortNumber[0].load(), true);
    OpenDevice(m_PortNumber[1].load(), false);
    if (m_OutputOpen && SendTiming())
        SendMidiMessage(0xFA);
}

void MidiInOut::SuspendSteps()
{
    {
        std::lock_guard lock(m_Mutex);
        // Withdraws an open the player asked for but the sending thread has not begun.
        // OpenForPlayer tests this flag under the same mutex, so it cannot reopen the output after
        // this suspend.
        m_OpenWanted = false;
        m_OutputOpening = false;
        if (m_OutputStream->IsOpen())
        {
            // What waits for its time goes out now, before the port closes: a stop queues its note-offs an output
            // latency ahead, and a synth that never got them would hold its notes. Notes that would only now
            // begin are left out.
            double time = 0.0;
            const uint8_t *bytes = nullptr;
            std::size_t size = 0;
            while (m_OutQueue.Front(time, bytes, size))
            {
                // 93 3C 64 is left out, while 93 3C 00, a note-on with velocity 0 that means
                // note-off, is sent, as are 83 3C 40 and system-exclusive messages.
                const bool noteOn = size == 3 && (bytes[0] & 0xF0) == 0x90 && bytes[2] != 0;
                if (!noteOn)
                    m_OutputStream->Send(bytes, size);
                m_OutQueue.Pop();
            }
            if (SendTiming())
            {
                // Sent straight to the port, after the queue is empty: the output closes next, so
                // a queued stop would not get out. The input stays open.
                const uint8_t stop = 0xFC;
                m_OutputStream->Send(&stop, 1);
            }
        }
        CloseLocked(m_OutputDevice);
    }
    m_TimerPeriod.Set(0);
    m_ResumedFlag = false;
}

void MidiInOut::Resume()
{
    ResumeSteps();
}

void MidiInOut::ResumeFromPlayer()
{
    // The rendering thread: opening a port calls into the MIDI library (system calls, allocations, its locks),
    // so it only asks the sending thread to, and queues the song's messages meanwhile.
    BeginResume();
    // Must come before the start message below, which SendMidiMessage would otherwise drop while
    // the output is closed, and before m_OpenWanted, so that the sending thread cannot clear it
    // before it is set.
    m_OutputOpening = true;
    m_OpenWanted = true;
    // Ahead of everything the song sends next, as when the port opens at once.
    if (SendTiming())
        SendMidiMessage(0xFA);
    m_SendWake.notify_one();
}

void MidiInOut::Suspend()
{
    SuspendSteps();
}

void MidiInOut::PositionChanged()
{
    if (!SendTiming())
        return;
    // A stop followed by a start sends a synced device back to its beginning. Both go through the
    // queue, so they keep their place among the song's messages.
    SendMidiMessage(0xFC);
    SendMidiMessage(0xFA);
}

void MidiInOut::Bypass(bool on)
{
    if (on)
        m_OutQueue.Clear();
    IMixPlugin::Bypass(on);
}

// Resets each of the 16 channels and releases its notes. A suspended plug-in is resumed for the
// purpose and suspended again; that suspend sends the queued messages at once instead of at their
// due times.
void MidiInOut::AllNotesOffHard()
{
    const bool resumedHere = !m_ResumedFlag;
    if (resumedHere)
        ResumeSteps();
    for (uint8_t c = 0; c < 16; c++)
    {
        MidiChannelState &channel = m_MidiChannels[c];
        channel.pitchBend = kPitchBendCentre;
        channel.program = 0;
        channel.bank = 0;
        // The word's lowest byte goes out first: E0 00 40 centres the pitch bend, and B0 78 00
        // below is controller 120, all sound off.
        SendMidiMessage(0x4000E0u | c);
        SendMidiMessage(0x0078B0u | c);
        for (uint32_t note = 0; note < 128; note++)
            for (auto &count : channel.noteOnCount[note])
                for (; count > 0; count--)
                    SendMidiMessage(0x80u | c | note << 8);
    }
    if (resumedHere)
        SuspendSteps();
}

void MidiInOut::OnMidiInput(const uint8_t *bytes, std::size_t size)
{
    if (size == 0)
        return;
    const bool bypassed = m_Slot != nullptr && (m_Slot->info.routingFlags & MixPluginInfo::Bypass);
    // A non-empty buffer means a system-exclusive message is still arriving, so whatever comes is
    // appended until a packet ends in F7. The parts are collected during bypass too, and just not
    // passed on; otherwise switching bypass in mid-message would leave the tail to be read as a
    // short message.
    if (!m_SysexBuffer.empty())
    {
        m_SysexBuffer.insert(m_SysexBuffer.end(), bytes, bytes + size);
        if (bytes[size - 1] == 0xF7)
        {
            if (!bypassed)
                ReceiveSysex(m_SysexBuffer);
            m_SysexBuffer.clear();
        }
        return;
    }
    if (bytes[0] == 0xF0)
    {
        if (bytes[size - 1] != 0xF7)
            m_SysexBuffer.assign(bytes, bytes + size);
        else if (!bypassed)
            ReceiveSysex({bytes, size});
        return;
    }
    if (bypassed)
        return;
    // Packed with the status byte lowest, as SendMidiMessage takes it apart: 90 3C 64 becomes
    // 0x00643C90. Bytes past the fourth are ignored.
    uint32_t message = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 4); i++)
        message |= uint32_t(bytes[i]) << (8 * i);
    ReceiveMidi(message);
}

// The returned span points into m_ChunkCache, so it holds until the next call rewrites that
// string. The devices are copied under the mutex, which is free again before the display names are
// looked up.
std::span<const uint8_t> MidiInOut::GetChunk(bool)
{
    const std::string program = zik::EncodeUTF8(m_ProgramName);
    MidiDevice input, output;
    {
        std::lock_guard lock(m_Mutex);
        input = m_InputDevice;
        output = m_OutputDevice;
    }
    const std::string inDisplay = DisplayName(input.name, true, input.index);
    const std::string outDisplay = DisplayName(output.name, false, output.index);
    uint32_t flags = AlwaysSet | HasLatency;
    if (!SendTiming())
        flags |= NoTiming;
    // A display name is stored only where it differs from the port's own name; SetChunk then gets
    // an empty one and matches by the port's name alone.
    if (inDisplay != input.name)
        flags |= HasInputDisplayName;
    if (outDisplay != output.name)
        flags |= HasOutputDisplayName;
    std::string &out = m_ChunkCache;
    out.assign("fEvN");
    PutLE32(out, 2);
    PutLE32(out, 1);
    PutLE32(out, static_cast<uint32_t>(program.size()));
    PutLE32(out, static_cast<uint32_t>(input.index));
    PutLE32(out, static_cast<uint32_t>(input.name.size()));
    PutLE32(out, static_cast<uint32_t>(output.index));
    PutLE32(out, static_cast<uint32_t>(output.name.size()));
    PutLE32(out, flags);
    out += program;
    out += input.name;
    out += output.name;
    const double latency = Latency();
    out.append(reinterpret_cast<const char *>(&latency), 8);
    if (flags & HasInputDisplayName)
    {
        PutLE32(out, static_cast<uint32_t>(inDisplay.size()));
        out += inDisplay;
    }
    if (flags & HasOutputDisplayName)
    {
        PutLE32(out, static_cast<uint32_t>(outDisplay.size()));
        out += outDisplay;
    }
    return {reinterpret_cast<const uint8_t *>(out.data()), out.size()};
}

// The reads must follow the order in which GetChunk writes. A chunk with the wrong magic, a newer
// version or a zero second word changes nothing; one cut short after its header still loads, with
// the missing texts empty and the latency 0.
void MidiInOut::SetChunk(std::span<const uint8_t> chunk, bool)
{
    if (chunk.size() < kHeaderBytes || std::memcmp(chunk.data(), "fEvN", 4) != 0)
        return;
    ChunkReader reader(chunk.subspan(4));
    const int32_t version = static_cast<int32_t>(reader.U32());
    const uint32_t word = reader.U32();
    if (version > 2 || word == 0)
        return;
    const uint32_t programLength = reader.U32();
    int32_t inputNumber = static_cast<int32_t>(reader.U32());
    const uint32_t inputLength = reader.U32();
    int32_t outputNumber = static_cast<int32_t>(reader.U32());
    const uint32_t outputLength = reader.U32();
    const uint32_t flags = reader.U32();
    m_ProgramName = zik::DecodeUTF8(reader.Text(programLength));
    const std::string inputName = reader.Text(inputLength);
    const std::string outputName = reader.Text(outputLength);
    double latency = 0.0;
    if (!(flags & HasLatency) || !reader.Double(latency) || !std::isfinite(latency))
        latency = 0.0;
    SetLatency(latency);
    SetSendTiming(!(flags & NoTiming));
    const std::string inputDisplay = (flags & HasInputDisplayName) ? reader.Text(reader.U32()) : std::string{};
    const std::string outputDisplay = (flags & HasOutputDisplayName) ? reader.Text(reader.U32()) : std::string{};
    FindPort(inputNumber, *m_InputStream, inputName, inputDisplay, true);
    FindPort(outputNumber, *m_OutputStream, outputName, outputDisplay, false);
    // Goes through SetParameter rather than OpenDevice, so a chunk loaded by the player leaves the
    // opening to the sending thread.
    SetParameter(0, EncodePort(inputNumber));
    SetParameter(1, EncodePort(outputNumber));
}

// Port numbers can shift between sessions, so names decide. A port matching both names wins at
// once; failing that, a display-name match beats a match of the port's own name, and among equals
// the last one found is kept. With no match the saved number stands, so -1 remains no port.
void MidiInOut::FindPort(int32_t &number, IMidiPort &stream, const std::string &rawName, const std::string &displayName,
                         bool isInput)
{
    bool displayFound = false;
    const uint32_t count = stream.PortCount();
    for (uint32_t i = 0; i < count; i++)
    {
        const std::optional<std::string> name = stream.PortName(i);
        if (!name)
            continue;
        const bool nameMatch = *name == rawName;
        const bool displayMatch =
            !displayName.empty() && displayName == DisplayName(*name, isInput, static_cast<int32_t>(i));
        if (displayMatch)
        {
            number = static_cast<int32_t>(i);
            displayFound = true;
            if (nameMatch)
                return;
        }
        else if (nameMatch && !displayFound)
        {
            number = static_cast<int32_t>(i);
        }
    }
}

void MidiInOut::SaveAllParameters()
{
    // The span refers to this plug-in's own cache, so the slot takes a copy. If memory runs out
    // the state is left empty rather than half written, and SetChunk ignores an empty state.
    const std::span<const uint8_t> chunk = GetChunk(false);
    if (chunk.empty() || m_Slot == nullptr)
        return;
    m_Slot->defaultProgram = -1;
    try
    {
        m_Slot->state.assign(chunk.begin(), chunk.end());
    }
    catch (const std::bad_alloc &)
    {
        m_Slot->state.clear();
    }
}

void MidiInOut::RestoreAllParameters(int32_t program)
{
    IMixPlugin::RestoreAllParameters(program);
    if (m_Slot != nullptr)
        SetChunk(m_Slot->state, false);
}
