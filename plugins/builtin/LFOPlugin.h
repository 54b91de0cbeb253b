#pragma once

// The LFO: passes its audio through and, once per block, sends the value of a low-frequency oscillator to the
// plug-in its output feeds, as a parameter value or as a MIDI controller; free in Hz or synchronised to the
// song's tempo, restarted by notes, with every other MIDI message passed on.
//
// Threads: Process, Resume, PositionChanged and the MIDI calls on the rendering thread; parameters, the chunk
// and the editor from the GUI thread. Every value both sides touch is a relaxed atomic, so the rendering thread
// takes no lock and never reads a torn value; the editor is told of a change by a posted message only.

#include "plugins/PluginLibraryInfo.h"
#include "soundlib/plugins/PluginSlot.h"

#include <atomic>
#include <cstdint>
#include <vector>

class CSoundFile;

class LFOPlugin final : public IMixPlugin
{
public:
    enum Parameters : uint32_t
    {
        Amplitude = 0,
        Offset,
        Frequency,
        TempoSync,
        Waveform,
        Polarity,
        BypassParameter,
        LoopMode,
        SetPhase,
        NumParameters
    };
    enum Waveforms : uint32_t
    {
        Sine = 0,
        Triangle,
        Saw,
        Square,
        Noise,
        SmoothNoise,
        NumWaveforms
    };
    static constexpr uint32_t kChunkId = 0x204F464C; // "LFO "
    static constexpr uint32_t kNoParameter = 0x7FFFFFFF;

    static IMixPlugin *Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);
    LFOPlugin(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);
    ~LFOPlugin() override;

    void Release() override { delete this; }
    int32_t GetUID() const override { return static_cast<int32_t>(kChunkId); }
    int32_t GetVersion() const override { return 0; }
    void Idle() override {}
    uint32_t GetLatency() const override { return 0; }
    int32_t GetNumPrograms() const override { return 0; }
    int32_t GetCurrentProgram() override { return 0; }
    void SetCurrentProgram(int32_t) override {}
    uint32_t GetNumParameters() const override { return NumParameters; }
    void SetParameter(uint32_t index, float value) override;
    float GetParameter(uint32_t index) override;
    void SaveAllParameters() override;
    void RestoreAllParameters(int32_t program) override;
    void Process(float *outLeft, float *outRight, uint32_t frames) override;
    float FlushWithSilence(uint32_t) override { return 0.0f; }
    bool SendMidiMessage(uint32_t message) override;
    bool SendMidiSysex(std::span<const uint8_t> sysex) override;
    void SendMidiController(uint8_t controller, uint8_t value, uint16_t trackerChannel) override;
    void ApplyPitchBend(int32_t increment, int8_t depth, uint16_t trackerChannel) override;
    void ApplyPitchVibrato(int32_t offset, int8_t depth, uint16_t trackerChannel) override;
    void PlayMidiNote(const Instrument &instrument, uint32_t note, uint32_t volume, uint16_t trackerChannel) override;
    void AllNotesOffHard() override;
    bool IsNoteOn(uint32_t note, uint16_t trackerChannel) const override;
    void Resume() override;
    void Suspend() override { m_ResumedFlag = false; }
    void PositionChanged() override;
    bool IsInstrument() const override { return false; }
    bool CanReceiveMidi() const override { return false; }
    bool ShouldProcessSilence() const override { return true; }
    zik::ustring GetDefaultEffectName() override { return u"LFO"; }
    zik::ustring GetParamName(uint32_t index) override;
    zik::ustring GetParamLabel(uint32_t index) override;
    zik::ustring GetParamDisplay(uint32_t index) override;
    zik::ustring GetCurrentProgramName() override { return {}; }
    void SetCurrentProgramName(const zik::ustring &) override {}
    zik::ustring GetProgramName(int32_t) override { return {}; }
    bool HasEditor() const override { return true; }
    // The editor is the application's: it installs the factory at start-up; without one there is none.
    IPluginEditor *OpenEditor() override;
    using EditorFactory = IPluginEditor *(*)(LFOPlugin &plugin);
    static void SetEditorFactory(EditorFactory factory);
    uint32_t GetNumInputChannels() const override { return 2; }
    uint32_t GetNumOutputChannels() const override { return 2; }
    bool ProgramsAreChunks() const override { return true; }
    std::span<const uint8_t> GetChunk(bool isBank) override;
    void SetChunk(std::span<const uint8_t> chunk, bool isBank) override;

    // The frequency from the parameter and the tempo-sync switch; the editor calls it after changing the switch.
    void RecalculateFrequency();
    // Told by the editor as its window opens and closes (GUI thread): only then do changes ask for a redraw.
    void SetEditorShown(bool shown) { m_EditorShown.store(shown, std::memory_order_relaxed); }

    // What the editor reads and writes directly.
    std::atomic<float> m_Amplitude{0.5f}, m_Offset{0.5f}, m_Frequency{0.290241003f};
    std::atomic<uint32_t> m_WaveForm{Sine};
    std::atomic<uint32_t> m_OutputParam{kNoParameter};
    std::atomic<bool> m_TempoSync{false}, m_Polarity{false}, m_Bypassed{false}, m_OutputToCC{false},
        m_OneShot{false};

    double ComputedFrequency() const { return m_ComputedFrequency.load(std::memory_order_relaxed); }
    double Increment() const { return m_Increment.load(std::memory_order_relaxed); }
    double Phase() const { return m_Phase.load(std::memory_order_relaxed); }
    // The value the oscillator gives at a phase, before amplitude and offset.
    double WaveValue(double phase) const;

private:
    void NextRandom();
    void SetPhaseFromSong();
    void NotifyEditor(uint32_t parameter);
    // The plug-in this one feeds: only a later slot.
    IMixPlugin *Target() const;
    double MixRate() const;

    std::vector<uint8_t> m_ChunkBuffer;
    std::atomic<bool> m_EditorShown{false};
    std::atomic<double> m_ComputedFrequency{0.0};
    std::atomic<double> m_Phase{0.0};
    std::atomic<double> m_Increment{0.0};
    std::atomic<double> m_CurrentRandom{0.0}, m_NextRandom{0.0};
    double m_LastTempo = 0.0;
    std::atomic<uint32_t> m_RandomState{0};
};
