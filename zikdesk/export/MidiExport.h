#pragma once

// Standard MIDI file export. The patterns are not translated by hand: the song plays once through the normal
// render with its audio thrown away, and every exported instrument is routed to a MidiTrack in one of the song's
// plug-in slots, so the engine's own plug-in MIDI output (notes, programs, banks, controllers, bends, macros)
// becomes the file's events. One more track, not in any slot, collects the tempo, time signature and master
// volume. The file is format 1 with 480 ticks per quarter note.
//
// While a SongExport lives the song is not itself: its instruments point to the tracks' copies and its own
// plug-ins wait in a saved copy of the slots. The destructor puts everything back under the audio lock, also
// when the export stops early or fails.

#include "common/Types.h"
#include "plugins/MidiPlugin.h"
#include "plugins/PluginLibraryInfo.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/doc/ExportServices.h"
#include "zikdesk/export/ExportRender.h"

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

// How one instrument (sample mode: one sample) goes into the file.
struct MidiMappingEntry
{
    // 0 not exported; 1..16 that channel (10 is percussion); 17 any melodic channel.
    uint8_t channel = 17;
    // Melodic: 0 no program change, else the General MIDI program 1..128. Percussion: the key every note plays,
    // or 128 to keep the instrument's own note map.
    uint8_t program = 0;
};

// One entry per instrument (sample) number 0..count; entry 0 is not used.
using MidiInstrumentMapping = std::vector<MidiMappingEntry>;

namespace MidiExport
{

inline constexpr uint16_t kTicksPerQuarter = 480;
inline constexpr uint8_t kAnyChannel = 17;
inline constexpr uint8_t kPercussionChannel = 10;
inline constexpr uint8_t kMappedKey = 128;
inline constexpr std::size_t kMaxInstrumentTracks = kMaxMixPlugins;

// The mapping the dialog starts from: each instrument's own MIDI channel and program, else any channel without
// a program change.
MidiInstrumentMapping InitialMapping(const CSoundFile &song);

// Whether a pattern cell names the instrument (sample mode: the sample) number; muted channels only if asked.
bool IsUsedInPatterns(const CSoundFile &song, uint16_t number, bool includeMutedChannels);
// The same for every number 0..255 in one pass over the patterns.
std::array<bool, 256> UsedInPatterns(const CSoundFile &song, bool includeMutedChannels);

// The render's output during the export: the audio goes nowhere.
class DummyAudioTarget final : public IAudioReadTarget
{
public:
    void DataCallback(float *, uint32_t, uint32_t) override {}
    void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
};

// One track chunk of the file, recorded from what the engine sends to a plug-in slot. Makes no sound.
class MidiTrack final : public IMidiPlugin
{
public:
    // The tempo track has no tempo track and no source instrument; sourceInstrument is none in sample mode.
    MidiTrack(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot, MidiTrack *tempoTrack,
              const zik::ustring &name, const Instrument *sourceInstrument, bool allowOverlap);

    // The song export deletes the tracks itself.
    void Release() override {}
    int32_t GetUID() const override { return 0; }
    int32_t GetVersion() const override { return 0; }
    void Idle() override {}
    uint32_t GetLatency() const override { return 0; }
    int32_t GetNumPrograms() const override { return 0; }
    int32_t GetCurrentProgram() override { return 0; }
    void SetCurrentProgram(int32_t) override {}
    uint32_t GetNumParameters() const override { return 0; }
    void SetParameter(uint32_t, float) override {}
    float GetParameter(uint32_t) override { return 0.0f; }
    void SaveAllParameters() override {}
    void RestoreAllParameters(int32_t) override {}
    void Process(float *outLeft, float *outRight, uint32_t frames) override;
    float FlushWithSilence(uint32_t) override { return 0.0f; }
    bool SendMidiMessage(uint32_t message) override;
    bool SendMidiSysex(std::span<const uint8_t> sysex) override;
    void PlayMidiNote(const Instrument &instrument, uint32_t note, uint32_t volume, uint16_t trackerChannel) override;
    void ApplyPitchBend(int32_t increment, int8_t depth, uint16_t trackerChannel) override;
    void ApplyPitchVibrato(int32_t offset, int8_t depth, uint16_t trackerChannel) override;
    bool IsNoteOn(uint32_t note, uint16_t trackerChannel) const override;
    void AllNotesOffHard() override;
    uint8_t GetMidiChannel(uint16_t trackerChannel) const override;
    void Resume() override {}
    void Suspend() override {}
    void PositionChanged() override {}
    void Bypass(bool) override {}
    bool IsInstrument() const override { return true; }
    bool CanReceiveMidi() const override { return true; }
    bool ShouldProcessSilence() const override { return true; }
    zik::ustring GetDefaultEffectName() override { return {}; }
    zik::ustring GetParamName(uint32_t) override { return {}; }
    zik::ustring GetParamLabel(uint32_t) override { return {}; }
    zik::ustring GetParamDisplay(uint32_t) override { return {}; }
    zik::ustring GetCurrentProgramName() override { return {}; }
    void SetCurrentProgramName(const zik::ustring &) override {}
    zik::ustring GetProgramName(int32_t) override { return {}; }
    bool HasEditor() const override { return false; }
    IPluginEditor *OpenEditor() override { return nullptr; }
    uint32_t GetNumInputChannels() const override { return 0; }
    uint32_t GetNumOutputChannels() const override { return 0; }
    std::span<const uint8_t> GetChunk(bool) override { return {}; }
    void SetChunk(std::span<const uint8_t>, bool) override {}

    // A text meta event at delta 0: 1 text, 2 rights notice, 3 track name. Nothing for an empty text.
    void WriteMetaText(uint8_t type, const zik::ustring &text);
    // Announces the instrument's pitch-wheel depth (RPN 0) on MIDI channel 1..16, or with 0 on the track's own
    // channels.
    void SendPitchWheelDepth(uint8_t channel);
    // Releases what still sounds, ends the track and returns its events (without the chunk header). Once.
    const std::vector<uint8_t> &FinishTrack();
    // Ends the notes this track sounds for a tracker channel: its next note, a note-off or a cut came.
    void EndNotesOf(uint16_t trackerChannel);

    Instrument m_Instrument;

    // What the tracks work from, open to the tests.
    const std::vector<uint8_t> &Events() const { return m_Events; }
    double PendingTicks() const { return m_PendingTicks; }
    // Frames rendered at the current tempo and rate become pending ticks.
    void AdvanceFrames(uint32_t frames);

private:
    void UpdateTempo();
    void WritePendingDelta();
    void WriteShort(uint32_t message);
    void WriteVarLength(uint32_t value);
    void HandOverState();
    // The owner changed a channel's state: the other tracks' copies of it are out of date.
    void MarkChanged(uint8_t channel);
    void CheckPitchWheelDepth(uint16_t trackerChannel);
    // A note-off is written only for a note this track sounds; one for a note still waiting in the tick cancels it.
    bool TakeSounding(uint8_t channel, uint8_t note);
    void WriteNoteOff(uint8_t channel, uint8_t note);

    static constexpr uint16_t kNoTracker = 0xFFFF;
    // A note-on this track wrote and has not yet released, and the tracker channel that played it.
    struct SoundingNote
    {
        uint16_t tracker;
        uint8_t channel;
        uint8_t note;
    };

    const Instrument *m_SourceInstrument;
    CSoundFile &m_SongRef;
    MidiTrack *m_TempoTrack;
    MidiTrack *m_ChannelStateOwner = nullptr;  // tempo track only
    std::array<int8_t, 16> m_AnnouncedDepth{}; // tempo track only
    // How often each channel's shared state changed (tempo track), and which of those changes this track's copy
    // holds: the hand-over copies only the channels that moved on, which is all of the state that differs.
    std::array<uint32_t, 16> m_ChannelVersion{};
    bool m_CopyAllChannels = false;
    std::vector<uint32_t> m_DelayedMessages;
    std::vector<uint16_t> m_DelayedTrackers; // the tracker channel of each delayed note-on
    std::vector<SoundingNote> m_Sounding;
    // The shared channel state carries the note counts of every track; which notes sound in this track's part
    // of the file is its own.
    uint16_t m_CurrentTracker = kNoTracker;
    // The track that last started a note on each tracker channel (tempo track only): the next note, note-off or
    // cut of that channel ends it there, also when another instrument plays it.
    std::array<MidiTrack *, 256> m_LastNoteTrack{};
    std::vector<uint8_t> m_Events;
    double m_Tempo = 0.0;
    double m_PendingTicks = 0.0;
    uint32_t m_Position = 0;
    uint32_t m_PositionAtLastUpdate = 0;
    uint32_t m_SampleRate;
    int32_t m_NumeratorWritten = 0;
    int32_t m_GlobalVolumeWritten = -1;
    bool m_AllowOverlap;
};

// The song made ready for the export, the tracks, and the file around them. The constructor writes the header
// chunk; WriteTracks the track chunks.
class SongExport
{
public:
    SongExport(CSoundFile &song, const MidiInstrumentMapping &mapping, std::ostream &out, bool allowOverlap);
    ~SongExport();
    SongExport(const SongExport &) = delete;
    SongExport &operator=(const SongExport &) = delete;

    // The tempo track first, then one per exported instrument in increasing number.
    const std::vector<std::unique_ptr<MidiTrack>> &Tracks() const { return m_Tracks; }
    // Finishes every track and writes its chunk.
    void WriteTracks();

private:
    void Restore() noexcept;

    std::vector<Instrument *> m_SavedInstruments;
    std::vector<std::unique_ptr<MidiTrack>> m_Tracks;
    std::unique_ptr<std::array<MixPluginSlot, kMaxMixPlugins>> m_SavedSlots;
    MixPluginSlot m_TempoSlot;
    PluginLibraryInfo m_Library;
    CSoundFile &m_Song;
    std::ostream &m_Out;
    uint16_t m_SavedInstrumentCount;
    bool m_InstrumentMode;
    bool m_SavedNoteOffCounts;
    bool m_Restored = false;
};

// The whole export into the stream: pauses playback (the environment's stopPlayback), plays the song once from
// the start and writes the file. Stop in the progress writes what was reached, properly closed, and answers
// Cancelled. A failed stream is thrown as std::ios_base::failure. The song is as before afterwards.
RenderResult WriteSong(CSoundFile &song, const MidiInstrumentMapping &mapping, std::ostream &out, bool allowOverlap,
                       IExportProgress &progress, const ExportEnvironment &environment);

} // namespace MidiExport
