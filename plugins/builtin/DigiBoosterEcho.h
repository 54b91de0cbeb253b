#pragma once

// The DigiBooster Pro echo: a stereo delay whose feedback and input cross between the channels. The DBM reader
// places it with its state chunk ("Echo" and four parameter bytes) when a module uses that tracker's echo.
//
// Threads: Process, Resume and PositionChanged on the rendering thread; parameters and the chunk also from the
// GUI thread. The parameters and everything derived from them are relaxed atomics, read once per block, so the
// rendering thread takes no lock and never reads a torn value.

#include "plugins/PluginLibraryInfo.h"
#include "soundlib/plugins/PluginSlot.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class CSoundFile;

class DigiBoosterEcho final : public IMixPlugin
{
public:
    enum Parameters : uint32_t
    {
        Delay = 0,
        Feedback,
        WetDryRatio,
        CrossEcho,
        NumParameters
    };

    static IMixPlugin *Create(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);
    DigiBoosterEcho(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot);

    void Release() override { delete this; }
    int32_t GetUID() const override { return 0x6F686345; }
    int32_t GetVersion() const override { return 0; }
    void Idle() override {}
    uint32_t GetLatency() const override { return 0; }
    int32_t GetNumPrograms() const override { return 0; }
    int32_t GetCurrentProgram() override { return 0; }
    void SetCurrentProgram(int32_t) override {}
    uint32_t GetNumParameters() const override { return NumParameters; }
    // x 255, rounded, within 0..255.
    void SetParameter(uint32_t index, float value) override;
    float GetParameter(uint32_t index) override;
    void SaveAllParameters() override;
    void RestoreAllParameters(int32_t program) override;
    void Process(float *outLeft, float *outRight, uint32_t frames) override;
    float FlushWithSilence(uint32_t) override { return 0.0f; }
    void Resume() override;
    void Suspend() override { m_ResumedFlag = false; }
    void PositionChanged() override;
    bool IsInstrument() const override { return false; }
    bool CanReceiveMidi() const override { return false; }
    bool ShouldProcessSilence() const override { return true; }
    zik::ustring GetDefaultEffectName() override { return u"Echo"; }
    zik::ustring GetParamName(uint32_t index) override;
    zik::ustring GetParamLabel(uint32_t index) override;
    zik::ustring GetParamDisplay(uint32_t index) override;
    zik::ustring GetCurrentProgramName() override { return {}; }
    void SetCurrentProgramName(const zik::ustring &) override {}
    zik::ustring GetProgramName(int32_t) override { return {}; }
    bool HasEditor() const override { return false; }
    uint32_t GetNumInputChannels() const override { return 2; }
    uint32_t GetNumOutputChannels() const override { return 2; }
    bool ProgramsAreChunks() const override { return true; }
    // "Echo" and the four parameter bytes.
    std::span<const uint8_t> GetChunk(bool isBank) override;
    // Exactly 8 bytes starting with "Echo"; anything else is ignored.
    void SetChunk(std::span<const uint8_t> chunk, bool isBank) override;

    uint32_t BufferFrames() const { return m_BufferFrames; }
    uint32_t DelayFrames() const { return m_DelayTime.load(std::memory_order_relaxed); }
    uint8_t RawParameter(uint32_t index) const { return m_Parameters[index % NumParameters].load(std::memory_order_relaxed); }

private:
    void Recalculate();
    void ResetDelayLine();

    std::vector<float> m_DelayLine; // left, right per frame
    uint32_t m_BufferFrames = 0;
    uint32_t m_WritePos = 0;
    uint32_t m_SampleRate = 0;
    std::array<std::atomic<uint8_t>, NumParameters> m_Parameters;
    std::atomic<uint32_t> m_DelayTime{0};
    std::atomic<float> m_WetMix{0.0f}, m_DryMix{0.0f};
    std::array<std::atomic<float>, 4> m_K{};
    std::array<uint8_t, 8> m_Chunk{};
};
