#pragma once

// The base of plug-ins that are played with notes (VST instruments, the MIDI input/output plug-in, the MIDI
// export's tracks): per MIDI channel the pitch-wheel position, the last bank and program sent and, per MIDI note
// and tracker channel, how many note-ons are still held. Every message leaves through SendMidiMessage of the
// plug-in itself, packed as status | data1 << 8 | data2 << 16. All of it runs on the rendering thread under the
// audio mutex.

#include "soundlib/plugins/PluginSlot.h"

#include <array>
#include <cstdint>

class IMidiPlugin : public IMixPlugin
{
public:
    // The 14-bit wheel value shifted left by 12; bit 0 marks a vibrato offset in effect.
    static constexpr int32_t kPitchBendCentre = 0x2000000;
    static constexpr int32_t kPitchBendMax = 0x3FFF000;

    IMidiPlugin();
    IMidiPlugin(PluginLibraryInfo *library, CSoundFile *song, MixPluginSlot *slot);

    void SendMidiController(uint8_t controller, uint8_t value, uint16_t trackerChannel) override;
    void ApplyPitchBend(int32_t increment, int8_t depth, uint16_t trackerChannel) override;
    void ApplyPitchVibrato(int32_t offset, int8_t depth, uint16_t trackerChannel) override;
    void PlayMidiNote(const Instrument &instrument, uint32_t note, uint32_t volume, uint16_t trackerChannel) override;
    bool IsNoteOn(uint32_t note, uint16_t trackerChannel) const override;

    // A MIDI message the plug-in itself produced: wakes it and goes on to the plug-in its output feeds.
    virtual void ReceiveMidi(uint32_t message);
    virtual void ReceiveSysex(std::span<const uint8_t> sysex);
    // The MIDI channel 0..15 that serves a tracker channel.
    virtual uint8_t GetMidiChannel(uint16_t trackerChannel) const;

    struct MidiChannelState
    {
        int32_t pitchBend = kPitchBendCentre;
        uint16_t program = 0;
        uint16_t bank = 0;
        // [MIDI note][tracker channel]: note-ons not yet released, saturating at 255.
        std::array<std::array<uint8_t, 256>, 128> noteOnCount{};
    };
    std::array<MidiChannelState, 16> m_MidiChannels{};

protected:
    void SendShort(uint8_t status, uint8_t data1, uint8_t data2);
    void SendPitchBend(uint8_t channel, int32_t position);
    // The plug-in the output routing names, if any (earlier slots too: MIDI may flow backwards).
    IMixPlugin *RoutedPlugin() const;
};
