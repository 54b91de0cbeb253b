#pragma once

// The player reverb: channels with reverb enabled are mixed into a stereo send buffer; once per chunk the reverb
// adds part of that dry send and its room sound to the main mix. A fixed integer network: pre-filter, low-pass and
// one-step allpass into a pre-delay line, seven early-reflection taps, and a late reverb of four 2048-frame rings
// with damping and allpass diffusion.

#include "soundlib/dsp/DSPSettings.h"
#include "soundlib/dsp/ReverbPresets.h"

#include <array>
#include <cstdint>

// A preset brought to the mixing rate.
struct ReverbParameters
{
    int32_t reflectionsLevel = 0; // mB, after raising quiet presets
    int32_t reverbLevel = 0;      // mB
    int32_t density = 0;          // one-step allpass strength
    int32_t diffusion = 0;        // late allpass strength
    int32_t reflectionsDelay = 0; // frames
    int32_t reverbDelay = 0;      // frames
    int32_t decayFrames = 0;
    int32_t decayGain = 0; // 1/32768
    float hfDecay = 0;

    static ReverbParameters FromPreset(const ReverbPreset &preset, uint32_t mixRate);
};

namespace ReverbMath
{
// 10^(mB / 2000); exactly 1 for 0 and 0 from -100000 down.
float GainFromMillibels(int32_t millibels);
// The same in 1/32768, rounded and saturated.
int32_t GainFromMillibelsFixed(int32_t millibels);
// One-pole low-pass coefficient (1/32768) giving gain a at 5000 Hz; 0 for a gain that is (nearly) 1.
int32_t OnePoleCoefficient(float gain, uint32_t mixRate);
} // namespace ReverbMath

class Reverb
{
public:
    static constexpr uint32_t kMaxFrames = 512; // the longest chunk the render loop hands over
    static constexpr uint32_t kPreDelaySize = 8192;
    static constexpr uint32_t kReflectionsSize = 4096;
    static constexpr uint32_t kLateSize = 2048;
    static constexpr uint32_t kBlockFrames = 64;
    static constexpr uint32_t kTaps = 7;

    struct Frame16
    {
        int16_t l, r;
    };
    struct Tap
    {
        uint32_t delay = 0;
        int16_t gainLL = 0, gainLR = 0, gainRL = 0, gainRR = 0;
    };

    void SetSettings(const ReverbSettings &settings) { m_Settings = settings; }
    const ReverbSettings &GetSettings() const { return m_Settings; }

    // Sets the reverb up for the current preset. Without reset and with the preset unchanged only the tail length
    // is made at least five seconds.
    void Initialize(bool reset, uint32_t mixRate);
    // Silences every ring, position and filter, the send mark and the send offsets.
    void Reset();

    // Once per chunk (at most kMaxFrames frames): adds the dry send and the room sound to the main stereo mix.
    // Chooses the SIMD stages when the processor features allow it.
    void Process(int32_t *mix, uint32_t frames);
    void ProcessScalar(int32_t *mix, uint32_t frames);
    void ProcessSIMD(int32_t *mix, uint32_t frames);

    // The mixer's side: the send buffer for this chunk, filled with the decaying send offsets the first time it is
    // asked for in a chunk, and marked as having input.
    int32_t *GetReverbSendBuffer(uint32_t frames);
    std::array<int32_t, 2> &SendOffsets() { return m_SendOffsets; }
    int32_t &SendOffsetLeft() { return m_SendOffsets[0]; }
    int32_t &SendOffsetRight() { return m_SendOffsets[1]; }
    bool HasSendInput() const { return m_InputFlag; }

    uint32_t GetPresetIndex() const { return m_CurrentPreset; }
    uint32_t GetTailRemaining() const { return m_TailRemaining; }
    uint32_t GetTailLength() const { return m_TailLength; }
    int32_t GetReflectionsGain() const { return m_ReflectionsGain; }
    int32_t GetReverbGain() const { return m_ReverbGain; }
    int32_t GetPreFilterCoefficient() const { return m_PreFilterCoef; }
    int32_t GetDampingCoefficient() const { return m_Dh; }
    int32_t GetDecayGain() const { return m_G; }
    int32_t GetLateDelay() const { return m_LateDelay; }
    const Tap &GetTap(uint32_t i) const { return m_Taps[i]; }
    // Dry gain (1/16) that the send is mixed with at the current depth.
    int32_t GetDryGain() const;

private:
    struct ChunkGains
    {
        int32_t reflections; // a
        int32_t gL0, gL1, gR0, gR1;
    };

    void SetupPreset(uint32_t mixRate);
    void ProcessChunk(int32_t *mix, uint32_t frames, bool simd);
    ChunkGains ComputeGains() const;
    void PreFilter(uint32_t frames);
    void ProcessNetwork(uint32_t frames, bool simd);

    void PreDelayScalar(uint32_t frames);
    void ReflectionsScalar(uint32_t frames, uint32_t sendOffset, uint32_t preDelayStart, int32_t gain);
    void LateScalar(uint32_t frames, uint32_t sendOffset, uint32_t readPos, const ChunkGains &gains);
    void OutputScalar(int32_t *mix, uint32_t frames);

    void PreDelaySIMD(uint32_t frames);
    void ReflectionsSIMD(uint32_t frames, uint32_t sendOffset, uint32_t preDelayStart, int32_t gain);
    void LateSIMD(uint32_t frames, uint32_t sendOffset, uint32_t readPos, const ChunkGains &gains);
    void OutputSIMD(int32_t *mix, uint32_t frames);

    ReverbSettings m_Settings;
    uint32_t m_CurrentPreset = UINT32_MAX; // none set up yet
    uint32_t m_MixRate = 0;
    bool m_InputFlag = false;
    uint32_t m_TailRemaining = 0;
    uint32_t m_TailLength = 0;
    std::array<int32_t, 2> m_SendOffsets{};

    // Pre-filter, low-pass and one-step allpass, per channel.
    int32_t m_PreFilterCoef = 0;
    std::array<int32_t, 2> m_PreFilterState{};
    std::array<int32_t, 2> m_LowPassState{};
    int32_t m_AllpassCoef = 0;
    std::array<int32_t, 2> m_AllpassState{};

    std::array<Tap, kTaps> m_Taps{};
    int32_t m_ReflectionsGain = 0;
    int32_t m_ReverbGain = 0;
    uint32_t m_PreDelayPos = 0;
    uint32_t m_ReflectionsPos = 0;

    // Late reverb.
    int32_t m_LateDelay = 0; // read position behind the reflections' write position
    uint32_t m_LatePos = 0;
    int32_t m_DiffusionL = 0; // t
    int32_t m_DiffusionR = 0; // v
    int32_t m_G = 0;          // decay gain
    int32_t m_Dh = 0;         // damping
    int32_t m_DampL = 0, m_DampR = 0;

    std::array<int32_t, 2> m_OutY{};
    std::array<int32_t, 2> m_OutPrev{};

    alignas(16) std::array<int32_t, 2 * kMaxFrames> m_Send{};
    alignas(16) std::array<Frame16, kPreDelaySize> m_PreDelay{};
    alignas(16) std::array<Frame16, kReflectionsSize> m_Reflections{};
    alignas(16) std::array<Frame16, kLateSize> m_A{}, m_B{}, m_C{}, m_D{};
};
