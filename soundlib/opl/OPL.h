#pragma once

// The song's FM voices: maps playback channels that play OPL samples onto the 18 two-operator voices of the
// emulated chip. The note and effect code key voices on and off and set pitch, volume and panning through it;
// the render loop pulls one chip frame per output frame. No locking of its own: callers hold the audio lock.

#include "soundlib/model/Sample.h"
#include "soundlib/opl/Opal.h"

#include <array>
#include <cstdint>
#include <memory>

class OPL
{
public:
    static constexpr uint8_t kNumVoices = 18;
    static constexpr uint8_t kNoVoice = 0xFF;
    static constexpr uint16_t kNoChannel = 0xFFFF;
    static constexpr uint16_t kNumChannels = 256;

    // Creates the chip for the mixing rate.
    explicit OPL(uint32_t mixRate);

    // Creates the chip on first use, else only follows the new rate (the registers keep their values); then Reset.
    void Initialize(uint32_t mixRate);
    // Silences what was started, frees every voice; the stored patches stay.
    void Reset();

    // The channel's voice 0..17, or kNoVoice when it has none or released it.
    uint8_t GetVoice(uint16_t channel) const;
    // Finds a voice for the channel (its own, the one it released, a free one, else one that is keyed off) and
    // loads the patch. When every voice is sounding the channel gets none.
    void AssignVoice(uint16_t channel, const OPLPatch &patch);
    // Frequency in thousandths of a hertz. `beating` detunes the channels slightly against each other.
    void SetFrequency(uint16_t channel, uint32_t milliHertz, bool keyOff, bool beating);
    // Volume 0..63 scales the operator levels; 63 and above play the patch as it is.
    void SetVolume(uint16_t channel, uint8_t volume, bool modulatorOnly);
    // Output enables from the channel's panning 0..256: left up to 170, right from 85.
    void SetPan(uint16_t channel, int32_t pan);
    void NoteOff(uint16_t channel);
    // Key-off and full attenuation at once; with `release` the channel gives up the voice (and may take it back).
    void SilenceVoice(uint16_t channel, bool release);
    // A note moved to another playback channel (new-note actions): its voice goes with it.
    void MoveChannel(uint16_t from, uint16_t to);

    // Whether a voice was started since the last reset: until then the render loop skips the chip.
    bool IsActive() const { return m_IsActive; }
    // Adds `frames` output frames x gain into interleaved stereo.
    void Mix(int32_t *buffer, uint32_t frames, uint32_t gain);
    // One output frame of the chip.
    void RenderFrame(int16_t &left, int16_t &right) { m_Opal->RenderFrame(left, right); }

    const Opal &Chip() const { return *m_Opal; }
    uint8_t StoredKeyRegister(uint8_t voice) const { return m_KeyOnBlock[voice]; }

    // Register numbers of a voice: the channel register (0xA0, 0xB0, 0xC0) and the operator registers (0x20 ...
    // 0xE0) of its modulator and carrier.
    static uint16_t ChannelRegister(uint16_t base, uint8_t voice);
    static uint16_t OperatorRegister(uint16_t base, uint8_t voice, bool carrier);

private:
    static constexpr uint8_t kReleased = 0x80;
    static constexpr uint8_t kKeyOn = 0x20;

    // The channel's voice if it holds one and the chip exists, else kNoVoice.
    uint8_t ActiveVoice(uint16_t channel) const;
    void Write(uint16_t reg, uint8_t value) { m_Opal->WriteRegister(reg, value); }
    void LoadPatch(uint8_t voice, const OPLPatch &patch);
    uint8_t FindVoice(uint16_t channel);

    std::unique_ptr<Opal> m_Opal;
    std::array<uint8_t, kNumVoices> m_KeyOnBlock{};   // last value written to 0xB0
    std::array<uint16_t, kNumVoices> m_VoiceToChannel{};
    std::array<uint8_t, kNumChannels> m_ChannelToVoice{};
    std::array<OPLPatch, kNumVoices> m_Patches{};
    bool m_IsActive = false;
};
