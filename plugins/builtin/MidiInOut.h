#pragma once

// The MIDI input/output plug-in: links a slot to MIDI ports. What the song sends to the slot is time-stamped,
// queued and sent out when the audio rendered with it leaves the sound device; what arrives at the input goes on
// like MIDI a plug-in produced (to the plug-in this slot feeds, and to the recording window). Optionally it sends
// clock, start and stop that follow the song's tempo. Its state travels as an "fEvN" chunk.
//
// Threads: the rendering thread (Process, the MIDI calls, the player's resume, jumps), the GUI thread (editor,
// parameters, chunks, bypass, Resume and Suspend as the player starts and stops), the MIDI library's input thread
// and the plug-in's own sending thread. What is queued goes into a ring made with the plug-in, which neither
// allocates nor waits; the sending thread takes each message when it is due and sends it to the MIDI library, so
// the rendering thread never calls into the library while it plays. The ports are opened and closed by the GUI
// thread, except when the player resumes the plug-in while it renders (a slot added while the song plays) or the
// song sets a port parameter: then the rendering thread only asks, and the sending thread opens them (posting a
// failure for the GUI thread to show), while the queue already takes the song's messages. One mutex guards opening,
// closing and sending on the ports and the ports' names; the rendering thread's queueing and the input path take no
// lock.

#include "common/TimerPeriod.h"
#include "plugins/MidiPlugin.h"
#include "plugins/PluginLibraryInfo.h"
#include "plugins/builtin/MidiOutQueue.h"
#include "plugins/builtin/MidiPorts.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CSoundFile;

class MidiInOut final : public IMidiPlugin
{
public:
    static constexpr uint32_t kUID = 0x4D4D4944; // 'MMID'

    struct MidiDevice
    {
        IMidiPort *stream = nullptr;
        std::string name = "<none>"; // as the library reports it; "Unavailable" after a failed open
        int32_t index = -1;
    };

    // None when the MIDI library cannot start.
    static IMixPlugin *CreateInstance(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);
    ~MidiInOut() override;

    void Release() override { delete this; }
    int32_t GetUID() const override { return static_cast<int32_t>(kUID); }
    int32_t GetVersion() const override { return 2; }
    void Idle() override {}
    uint32_t GetLatency() const override { return 0; }
    int32_t GetNumPrograms() const override { return 1; }
    int32_t GetCurrentProgram() override { return 0; }
    void SetCurrentProgram(int32_t) override {}
    uint32_t GetNumParameters() const override { return 2; }
    // Parameter 0 the input port, 1 the output port, each as (port + 1) / 65536.
    void SetParameter(uint32_t index, float value) override;
    float GetParameter(uint32_t index) override;
    void SaveAllParameters() override;
    void RestoreAllParameters(int32_t program) override;
    void Process(float *outLeft, float *outRight, uint32_t frames) override;
    float FlushWithSilence(uint32_t) override { return 0.0f; }
    bool SendMidiMessage(uint32_t message) override;
    bool SendMidiSysex(std::span<const uint8_t> sysex) override;
    void AllNotesOffHard() override;
    // Opens the ports before it returns.
    void Resume() override;
    // Leaves opening the ports to the sending thread.
    void ResumeFromPlayer() override;
    void Suspend() override;
    void PositionChanged() override;
    void Bypass(bool on) override;
    bool IsInstrument() const override { return true; }
    bool CanReceiveMidi() const override { return true; }
    bool ShouldProcessSilence() const override { return true; }
    zik::ustring GetDefaultEffectName() override { return u"MIDI Input / Output"; }
    zik::ustring GetParamName(uint32_t index) override { return index == 0 ? u"MIDI In" : u"MIDI Out"; }
    zik::ustring GetParamLabel(uint32_t) override { return {}; }
    zik::ustring GetParamDisplay(uint32_t index) override;
    zik::ustring GetCurrentProgramName() override { return m_ProgramName; }
    void SetCurrentProgramName(const zik::ustring &name) override { m_ProgramName = name; }
    zik::ustring GetProgramName(int32_t) override { return m_ProgramName; }
    bool HasEditor() const override { return true; }
    // The application's editor window (none until it installs its factory).
    IPluginEditor *OpenEditor() override;
    using EditorFactory = IPluginEditor *(*)(MidiInOut &plugin);
    static void SetEditorFactory(EditorFactory factory);
    uint32_t GetNumInputChannels() const override { return 0; }
    uint32_t GetNumOutputChannels() const override { return 0; }
    bool ProgramsAreChunks() const override { return true; }
    std::span<const uint8_t> GetChunk(bool isBank) override;
    void SetChunk(std::span<const uint8_t> chunk, bool isBank) override;

    // Opens (or, for -1, forgets) a port; a port already open on that number stays open. A port that cannot be
    // opened is named "Unavailable", with an error box over the open editor.
    void OpenDevice(int32_t index, bool isInput);
    void CloseDevice(MidiDevice &device);
    // Bytes from the input port (the library's input thread).
    void OnMidiInput(const uint8_t *bytes, std::size_t size);

    // The GUI thread: the sending thread changes no port's number, only (under the mutex) its name.
    const MidiDevice &InputDevice() const { return m_InputDevice; }
    const MidiDevice &OutputDevice() const { return m_OutputDevice; }
    IMidiInputPort &InputStream() { return *m_InputStream; }
    IMidiOutputPort &OutputStream() { return *m_OutputStream; }
    double Latency() const { return m_Latency.load(std::memory_order_relaxed); }
    void SetLatency(double seconds) { m_Latency.store(seconds, std::memory_order_relaxed); }
    bool SendTiming() const { return m_SendTiming.load(std::memory_order_relaxed); }
    void SetSendTiming(bool on) { m_SendTiming.store(on, std::memory_order_relaxed); }
    double ClockCountdown() const { return m_ClockCountdown; }
    std::size_t QueuedMessages() const { return m_OutQueue.Queued(); }
    // Messages dropped because the queue was full.
    std::size_t DroppedMessages() const { return m_OutQueue.Dropped(); }
    // The name a port is shown by: the user's name for it when the application has one, else its own.
    static std::string DisplayName(const std::string &rawName, bool isInput, int32_t index);

private:
    MidiInOut(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot, std::unique_ptr<IMidiInputPort> input,
              std::unique_ptr<IMidiOutputPort> output);
    void Enqueue(const uint8_t *bytes, std::size_t size);
    // Whether what the song sends is queued: the output is open, or the sending thread is about to open it.
    bool TakesOutput() const { return m_OutputOpen || m_OutputOpening; }
    // Under m_Mutex. True when the port is open, or none is asked for; else the library's message in `error`.
    bool OpenLocked(int32_t index, bool isInput, std::string &error);
    void CloseLocked(MidiDevice &device);
    // The sending thread: opens the ports the player's resume asked for.
    void OpenForPlayer();
    // The sending thread: moves to the ports the player's automation chose.
    void ChangePortsForPlayer();
    double OutputOffset() const;
    void FindPort(int32_t &number, IMidiPort &stream, const std::string &rawName, const std::string &displayName,
                  bool isInput);
    // What every resume does before the ports open: the plug-in resumed, the clock and the queue started over.
    void BeginResume();
    void ResumeSteps();
    void SuspendSteps();
    // Under m_Mutex, once the sending thread has tried the output the player asked for.
    void EndOutputOpening();
    // The sending thread: the reports of the ports that did not open (input, output), for the GUI thread.
    static void PostOpenFailures(const std::string (&errors)[2], const bool (&failed)[2]);
    // The sending thread: sends what is due while the output is open, until the plug-in ends.
    void SendLoop();
    void SendDue();
    void StopSending();

    std::string m_ChunkCache;
    MidiOutQueue m_OutQueue;
    std::vector<uint8_t> m_SysexBuffer;
    std::mutex m_Mutex;
    // The output's open state as the last open or close under the mutex left it, for the threads that queue.
    std::atomic<bool> m_OutputOpen{false};
    // The player's resume asked the sending thread to open the ports, and until it has tried, the output takes
    // messages as though open. Both are cleared under the mutex by that open or by a suspend.
    std::atomic<bool> m_OpenWanted{false}, m_OutputOpening{false};
    // Ports the player's automation chose (input, output), for the sending thread to open; kNoPortChange when none
    // waits.
    static constexpr int32_t kNoPortChange = INT32_MIN;
    std::atomic<int32_t> m_PortWanted[2]{kNoPortChange, kNoPortChange};
    std::atomic<bool> m_PortChangeWanted{false};
    // The ports' numbers (input, output) as the devices hold them under m_Mutex.
    std::atomic<int32_t> m_PortNumber[2]{-1, -1};
    std::mutex m_SendMutex;
    std::condition_variable m_SendWake;
    bool m_StopSending = false; // under m_SendMutex
    std::thread m_Sender;
    double m_ClockCountdown = 0.0;
    std::atomic<double> m_Latency{0.0};
    zik::TimerPeriod m_TimerPeriod;
    std::unique_ptr<IMidiInputPort> m_InputStream;
    std::unique_ptr<IMidiOutputPort> m_OutputStream;
    MidiDevice m_InputDevice, m_OutputDevice;
    std::atomic<bool> m_SendTiming{true};
    zik::ustring m_ProgramName = u"Default";
    double (*m_Now)() = nullptr;
};
