#pragma once

// CSoundFile: one song in memory. Readers fill it, editors change it, the engine renders
// it. It is large (fixed tables of samples, names and channels) and never copied.

#include "common/Charset.h"
#include "common/PathFileTypes.h"
#include "common/Types.h"
#include "soundlib/model/ChannelSettings.h"
#include "soundlib/model/FormatSpecification.h"
#include "soundlib/engine/LengthSearch.h"
#include "soundlib/load/LoadFlags.h"
#include "soundlib/model/LogLevel.h"
#include "soundlib/model/MIDIMacros.h"
#include "soundlib/model/MIDIMapping.h"
#include "soundlib/engine/MixerSettings.h"
#include "soundlib/model/ModType.h"
#include "soundlib/model/PatternList.h"
#include "soundlib/engine/PlayState.h"
#include "soundlib/model/PlaybackCompatFlags.h"
#include "soundlib/engine/RenderState.h"
#include "soundlib/model/Sample.h"
#include "soundlib/load/SampleImport.h"
#include "soundlib/engine/SamplePosition.h"
#include "soundlib/model/Sequence.h"
#include "soundlib/model/SongHost.h"
#include "soundlib/model/SongMessage.h"
#include "soundlib/model/TempoSwing.h"
#include "soundlib/model/TuningCollection.h"
#include "soundlib/engine/VisitedRowSet.h"
#include "soundlib/dsp/SongDSP.h"
#include "soundlib/mixer/Resampler.h"
#include "soundlib/opl/OPL.h"
#include "soundlib/plugins/PluginChain.h"
#include "soundlib/plugins/PluginSlot.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct Instrument;
class IAudioReadTarget;
class IAudioSource;
struct ModuleLoadTables;
namespace zik
{
class FileCursor;
class FilePath;
} // namespace zik

using SAMPLEINDEX = uint16_t;
using INSTRUMENTINDEX = uint16_t;
using CHANNELINDEX = uint16_t;

inline constexpr SAMPLEINDEX kMaxSamples = 4000;        // slots 1..3999
inline constexpr INSTRUMENTINDEX kMaxInstruments = 256; // slots 1..255
inline constexpr SAMPLEINDEX kSampleIndexInvalid = 0xFFFF;
inline constexpr size_t kMaxSampleNameLength = 32;

// Song flags. The format-dependent bits are stored by the formats; the rest is run-time state.
namespace SongFlag
{
inline constexpr uint32_t FastVolSlides = 0x2;
inline constexpr uint32_t ITOldEffects = 0x4;
inline constexpr uint32_t ITCompatGxx = 0x8;
inline constexpr uint32_t LinearSlides = 0x10;
inline constexpr uint32_t PatternLoop = 0x20;
inline constexpr uint32_t Step = 0x40;
inline constexpr uint32_t Paused = 0x80;
inline constexpr uint32_t Fading = 0x100;
inline constexpr uint32_t EndReached = 0x200;
inline constexpr uint32_t FirstTick = 0x1000;
inline constexpr uint32_t KeepChannelFilters = 0x2000;
inline constexpr uint32_t SurroundPanning = 0x4000;
inline constexpr uint32_t ExtendedFilterRange = 0x8000;
inline constexpr uint32_t AmigaLimits = 0x10000;
inline constexpr uint32_t S3MStrictOnly = 0x20000;
inline constexpr uint32_t BreakToNextRow = 0x80000;
inline constexpr uint32_t ProTrackerMode = 0x200000;
inline constexpr uint32_t AmigaEra = 0x800000;
} // namespace SongFlag

enum class TempoMode : uint32_t
{
    Classic = 0,
    Alternative = 1,
    Modern = 2,
};

// One session in which the file was open for editing.
struct FileHistory
{
    std::tm loadDate{};    // local time the file was opened
    uint32_t openTime = 0; // how long it stayed open, in ticks of 1/18.2 s
};

struct FormatDetails
{
    zik::ustring formatName;
    zik::ustring type; // default file extension of the format
    zik::ustring madeWithTracker;
    zik::ustring originalFormatName;
    zik::ustring originalType;
    zik::Charset charset = zik::Charset::UTF8; // of the song's 8-bit texts
};

class CSoundFile
{
public:
    CSoundFile();
    ~CSoundFile();
    CSoundFile(const CSoundFile &) = delete;
    CSoundFile &operator=(const CSoundFile &) = delete;

    // Module type and format.
    void InitializeForType(MODTYPE type);
    bool ClearSongData();
    MODTYPE ChooseSaveFormat() const;
    void SetModuleType(MODTYPE type);
    // The sequences of a native song going to a format with one are merged into it, unless `mergeSequences` is
    // false: a caller under the audio lock merges after it (the merge makes its copies beside the song).
    void ChangeModuleType(MODTYPE type, bool mergeSequences = true);
    // The part of ChangeModuleType a playing song takes under the audio lock: the type, its limits and its
    // compatibility flags, for a caller that has made the order lists and patterns fit the type beside the song.
    // A few steps whatever the song's size; `songHasOPL` is whether any sample is an OPL sample.
    void AdoptModuleType(MODTYPE type, bool songHasOPL);
    MODTYPE GetType() const { return m_Type; }
    MODTYPE ModuleType() const { return m_Type; }
    const FormatSpecification &GetModSpecifications() const { return *m_ModSpecs; }

    static PlaybackCompatFlags GetAllowedCompatFlags(MODTYPE type) { return PlaybackCompatFlags::AllowedFor(type); }
    static PlaybackCompatFlags GetDefaultCompatFlags(MODTYPE type) { return PlaybackCompatFlags::DefaultsFor(type); }
    void ApplyDefaultCompatFlags(MODTYPE type) { m_CompatFlags = GetDefaultCompatFlags(type); }

    CHANNELINDEX GetNumChannels() const { return m_NumChannels; }
    CHANNELINDEX ChannelCount() const { return m_NumChannels; }
    SAMPLEINDEX GetNumSamples() const { return m_NumSamples; }
    INSTRUMENTINDEX GetNumInstruments() const { return m_NumInstruments; }
    INSTRUMENTINDEX InstrumentCount() const { return m_NumInstruments; }

    // Reports a load, conversion or save problem: to the custom logger, else to the
    // owning document, else nowhere.
    void LogMessage(int level, const zik::ustring &text) const;

    // ---- Module reader frame (ModuleReaderFrame.h): what every reader uses of the song.
    void LogMessage(LogLevel level, const zik::ustring &text) const { LogMessage(static_cast<int>(level), text); }
    // An information message.
    void AddToLog(const zik::ustring &text) const { LogMessage(LogLevel::Information, text); }
    // ---- end of the module reader frame

    // ---- IT records (formats/ITRecords.h)
    // Reads one instrument record at the cursor for a file of compatible version `version` (the pre-2.00 layout
    // below 0x200), with the native extension and a trailing plug-in chunk when present. The bytes it used (the
    // cursor is after them), or 0 when the record is not an instrument.
    uint32_t ReadITInstrument(zik::FileCursor &file, Instrument &instrument, uint16_t version);
    // Turns an EffectCommand and its parameter into an S3M/IT letter number (formats/S3MITEffects.h) for this
    // song's type; commands the target cannot store become 0 with parameter 0.
    void ExportS3MEffect(uint8_t &command, uint8_t &param, bool toIT, bool compatibilityExport) const;
    // ---- end of the IT records

    // ---- IT and native files (formats/ITReader*.cpp, formats/ITWriter*.cpp).
    // The reader of IT and native modules; it decides which of the two types the song gets.
    bool ReadIT(zik::FileCursor &file, LoadFlags flags);
    // Writes the song as an IT file, a compatibility export for other trackers, or a native file when the song is
    // native. The stream must be empty and seekable; the path is where the file goes (external sample paths are
    // stored relative to its folder). True when everything was written and the stream is still good.
    bool SaveIT(std::ostream &out, const zik::FilePath &filename, bool compatibilityExport = false);
    // ---- end of IT and native files

    // MOD and XM effect export: the command/parameter pair in, the raw MOD (toXM false) or XM effect out.
    void ExportMODEffect(uint8_t &command, uint8_t &param, bool toXM, bool compatibilityExport) const;
    // Writes the song as a 31-sample MOD; false when it has no channels or the stream failed.
    bool SaveMOD(std::ostream &out) const;
    bool ReadMOD(zik::FileCursor &file, LoadFlags flags);
    bool ReadSTK(zik::FileCursor &file, LoadFlags flags);
    bool ReadITP(zik::FileCursor &file, LoadFlags flags);
    bool ReadST26(zik::FileCursor &file, LoadFlags flags);
    bool ReadPT36(zik::FileCursor &file, LoadFlags flags);

    // ---- S3M files (formats/S3MReader.cpp, formats/S3MWriter.cpp).
    bool ReadS3M(zik::FileCursor &file, LoadFlags flags);
    // Writes the song as a Scream Tracker 3 module; false when it has no channels or the stream failed.
    bool SaveS3M(std::ostream &out) const;
    // ---- end of S3M files

    // ---- XM files (formats/XMReader*.cpp, formats/XMWriter*.cpp).
    // FastTracker 2 modules, and the Ogg-compressed "oxm" variant.
    bool ReadXM(zik::FileCursor &file, LoadFlags flags);
    // Writes the song as a FastTracker 2 module. Unless it is a compatibility export (cut to what FT2 holds), the
    // song message, MIDI macros, pattern and channel names, plug-ins and extension blocks follow the XM data;
    // running plug-ins first store their current parameters in their slots. False when the stream failed.
    bool SaveXM(std::ostream &out, bool compatibilityExport = false);
    // ---- end of XM files

    // ---- Read-only formats (formats/<FMT>Reader.cpp): each recognises its file by the header, as ModuleReaders.h
    // describes.
    bool Read669(zik::FileCursor &file, LoadFlags flags);
    bool ReadAMF_Asylum(zik::FileCursor &file, LoadFlags flags);
    bool ReadAMF_DSMI(zik::FileCursor &file, LoadFlags flags);
    bool ReadAMS(zik::FileCursor &file, LoadFlags flags);  // Extreme's Tracker
    bool ReadAMS2(zik::FileCursor &file, LoadFlags flags); // Velvet Studio
    bool ReadC67(zik::FileCursor &file, LoadFlags flags);
    bool ReadDBM(zik::FileCursor &file, LoadFlags flags);
    bool ReadDIGI(zik::FileCursor &file, LoadFlags flags);
    bool ReadDMF(zik::FileCursor &file, LoadFlags flags);
    bool ReadDSM(zik::FileCursor &file, LoadFlags flags);
    bool ReadDTM(zik::FileCursor &file, LoadFlags flags); // Digital Tracker and Digital Home Studio
    bool ReadFAR(zik::FileCursor &file, LoadFlags flags);
    bool ReadGDM(zik::FileCursor &file, LoadFlags flags);
    bool ReadIMF(zik::FileCursor &file, LoadFlags flags); // Imago Orpheus
    bool ReadMDL(zik::FileCursor &file, LoadFlags flags); // Digitrakker
    bool ReadMED(zik::FileCursor &file, LoadFlags flags); // MED and OctaMED
    bool ReadMID(zik::FileCursor &file, LoadFlags flags); // Standard MIDI files, bare or as RIFF "RMID"
    // The instrument for a General MIDI program or drum key (midiChannel 1..16), made on first use; 0 when no
    // slot is left. A drum comes from a channel of the drum set, or from XG bank 127.
    INSTRUMENTINDEX MapMidiInstrument(uint8_t program, uint16_t bank, uint8_t midiChannel, uint8_t key, bool isXG,
                                      uint16_t drumChannels);
    bool ReadMO3(zik::FileCursor &file, LoadFlags flags); // Un4seen MO3: a packed IT, S3M, MOD, MTM or XM song
    bool ReadMT2(zik::FileCursor &file, LoadFlags flags); // MadTracker 2
    bool ReadMTM(zik::FileCursor &file, LoadFlags flags); // MultiTracker
    bool ReadOKT(zik::FileCursor &file, LoadFlags flags); // Oktalyzer: sets the song up before its probe answers
    bool ReadPLM(zik::FileCursor &file, LoadFlags flags); // Disorder Tracker 2
    bool ReadPSM(zik::FileCursor &file, LoadFlags flags); // Epic MegaGames MASI, new version and Sinaria
    bool ReadPSM16(zik::FileCursor &file, LoadFlags flags); // Epic MegaGames MASI, old version
    bool ReadPTM(zik::FileCursor &file, LoadFlags flags); // PolyTracker
    bool ReadAM(zik::FileCursor &file, LoadFlags flags);  // Galaxy Sound System, RIFF "AM  " and "AMFF"
    bool ReadJ2B(zik::FileCursor &file, LoadFlags flags); // the same in a zlib-packed "MUSE" container
    bool ReadULT(zik::FileCursor &file, LoadFlags flags); // UltraTracker
    bool ReadWAV(zik::FileCursor &file, LoadFlags flags); // a WAV file as a song that plays it
    bool ReadSFX(zik::FileCursor &file, LoadFlags flags); // SoundFX and MultiMedia Sound: set up before the probe
    bool ReadSTM(zik::FileCursor &file, LoadFlags flags); // Scream Tracker 2
    bool ReadSTP(zik::FileCursor &file, LoadFlags flags); // Soundtracker Pro II
    // ---- end of the read-only formats

    // Play state.
    void ResetPlayState();
    uint16_t JumpToOrder(uint16_t start);
    void StopAllVoices();
    void SetSinglePatternLoop(PATTERNINDEX pattern);
    bool ResetChannel(CHANNELINDEX channel);
    void SetAmigaChannelPanning(bool force);

    // Rendering (Sndmix.cpp). The caller holds the audio mutex.
    uint32_t Read(uint32_t count, IAudioReadTarget &target, IAudioSource &source);
    void ApplyMixerSettings(const MixerSettings &settings);
    void PreparePlayer(bool reset);
    void ApplyGlobalVolumeToMaster(uint32_t frames);
    void RunPlayerDSP(uint32_t frames);

    // ---- Length search (LengthSearch*.cpp). Walks the song without mixing, on a copy of the play state; with an
    // adjust mode (ScanLengthAdjust) the result becomes the song's play state, which the caller must guard with the
    // audio lock. Never empty: the last result describes where the walk stopped.
    std::vector<ScanLengthResult> ScanLength(uint32_t adjust, ScanLengthTarget target);
    // Seconds from the start of the song until playback reaches (order, row), or -1.0 when it never does;
    // order 0xFFFF or row 0xFFFFFFFF gives the length of the song. Optionally moves playback there.
    double TimeAtPosition(ORDERINDEX order, uint32_t row, bool updatePlayState, bool updateSamplePositions);
    // The same walk with the play state it arrives at kept aside, for SongSeek::Apply under the audio lock. Call
    // without the lock; with the player paused the walk takes none (else it takes it in short slices, since the
    // player writes the song's flags it reads), so the player waits for no walk, however long the song.
    // noPlayer: the caller has taken the song off the sound device (an export), so nothing else plays it and the
    // walk needs no lock either.
    SongSeek PrepareSeek(ORDERINDEX order, uint32_t row, bool updateSamplePositions, bool noPlayer = false);
    // Walks the song once to learn where live playback ends (m_SongEndPlan). A live player calls it before it
    // plays and again after an edit (InvalidateSongEndPlan), on the thread that edits the song, never the audio
    // thread: the walk only reads the song and takes the audio lock just to hand the plan over. Until a plan is
    // ready, a song that comes back to a played row plays on and counts its rows from there.
    void PrepareSongEndPlan();
    void InvalidateSongEndPlan()
    {
        m_SongEndPlan.ready.store(false, std::memory_order_release);
        m_SongEndPlan.walk.current.store(false, std::memory_order_release);
    }
    // Gives the record of played rows room for every row of the song as it stands, built aside and handed over
    // under the audio lock: call it on the thread that edits the song after an edit (the audio thread must not
    // allocate when it resets the record at a loop point).
    // `coming`: the room of an edit about to be swapped in, made now so that the swap needs none.
    void PrepareVisitedRows(const VisitedRowSet::Room &coming = {});
    // Ready, and made of the sequence that plays now.
    bool IsSongEndPlanCurrent() const;
    // Made of the sub-song that plays now; for the thread that prepares plans (it takes the audio lock).
    bool IsSongEndPlanForPlayPosition() const;
    // ---- end of the length search

    // ---- Plug-in chain (plugins/PluginChain.cpp): runs the plug-ins over the chunk's dry mix (1..512 frames).
    void RunPluginChain(uint32_t frames);
    PluginMasterMix m_PluginMaster;
    // ---- end of the plug-in chain

    // Plug-ins. Pausing stops their notes itself, so it drops a notes-off request still waiting.
    void PausePlugins();
    void UnpausePlugins();
    void UpdatePluginGains();
    // Asks for every note of the resumed plug-ins to stop before the song plays on; call it under the audio lock.
    // The thread that renders the song carries it out at the start of its next Read, before any note of the new
    // position, for the plug-ins resumed then: a plug-in call can take long (a bridged plug-in answers from another
    // process), and the render thread must not wait for it on the lock. With no plug-in resumed there is nothing
    // to stop and nothing is asked: a song no one plays has its plug-ins suspended.
    void RequestPluginNotesOff();
    // A request still waits for the next Read (under the audio lock).
    bool PluginNotesOffRequested() const { return m_PluginNotesOffRequested; }

    // Tempo.
    double GetPlaybackBPM() const;
    void UpdateTickLength();
    uint32_t ComputeTickSamples(PlaybackState &state) const;
    // Samples per tick for a tempo (x 10000), with the song's tempo mode, mix rate and the
    // play state's speed and rows per beat.
    uint32_t GetTickLength(uint32_t tempo, uint32_t speed, uint32_t rowsPerBeat) const;

    // ---- Row processing, note triggering and the pitch model (RowProcessing*.cpp, NoteTrigger*.cpp,
    // Pitch*.cpp). The render loop calls PrepareTick once per tick; the effect engine calls the note
    // operations when a row triggers notes. Everything here runs under the audio lock: no allocation.
    // One tick: advances the position, runs the effects, prepares every voice. False at the song's end.
    bool PrepareTick();
    // Tick, row and order advance, then the effect engine's tick. False at the song's end.
    bool AdvancePlayPosition();
    // The per-tick MIDI macro step of one pattern channel.
    void RunChannelMacros(CHANNELINDEX channel);
    // The channel pass of one voice for the tick, and the voice limit over the active-voice list.
    void PrepareVoice(CHANNELINDEX channel);
    void LimitActiveVoices();
    // The effect engine's pass over the pattern channels for the current tick: forwards to RunEffectPass.
    bool RunTickEffects();
    // Applies instrument (instrument mode) or sample (sample mode) number `instrument` for the note in newNote.
    void ApplyInstrument(PlaybackChannel &chn, uint32_t instrument, bool porta, bool updateVolume, bool resetEnvelopes);
    // Starts (or with porta retargets) a note; manual = the user's preview, which also unmutes.
    void StartNote(PlaybackChannel &chn, uint32_t note, bool porta, bool resetEnvelopes, bool manual,
                   CHANNELINDEX channel);
    void UseInstrumentPanning(PlaybackChannel &chn, const Instrument *instrument, const Sample *sample) const;
    // Moves the channel's note to a background voice as its new-note action says; the voice or 0xFFFF.
    CHANNELINDEX ApplyNewNoteAction(CHANNELINDEX channel, uint32_t instrument, uint32_t note, bool forceCut);
    CHANNELINDEX FindBackgroundVoice(CHANNELINDEX channel) const;
    // Key-off.
    void ReleaseNote(PlaybackChannel &chn) const;
    void ScheduleNoteCut(CHANNELINDEX channel, uint32_t tick, bool reallyStop);
    // Period (or frequency in Hertz mode) of a note 1..250; 0 otherwise.
    uint32_t NoteToPeriod(uint32_t note, int32_t finetune, uint32_t c5Rate) const;
    // Frequency in 1/16 Hz.
    uint32_t PeriodToFrequency(uint32_t period, uint32_t c5Rate, uint32_t periodFraction = 0) const;
    uint32_t PeriodToNote(uint32_t period, int32_t finetune, uint32_t c5Rate) const;
    // Per-channel tick pass: volume/panning and pitch side. Until those land these do the least that keeps
    // voices sounding and advancing (RowProcessingChannelPass.cpp).
    void ComputeMasterVolume();
    void ProcessChannelVolume(CHANNELINDEX channel);
    void ProcessChannelSurround(CHANNELINDEX channel);
    void ProcessChannelPitch(CHANNELINDEX channel);
    void ProcessChannelGains(CHANNELINDEX channel);
    // The pattern-editor option "Reset channels on loop", read at each end of the order list.
    bool m_ResetChannelsOnLoop = false;
    // The master volume of the current tick.
    uint32_t m_MasterVolume = 0;
    // ---- end of row processing and note triggering

    // ---- Volume and panning of a voice per tick (RowProcessingChannelPass.cpp, ChannelVolume*.cpp,
    // ChannelPanning*.cpp). Audio thread, under the audio lock: no allocation. Envelopes are 0 volume,
    // 1 panning, 2 pitch.
    // Tremolo on a volume 0..256 (may leave the range; the caller clamps).
    void ApplyTremolo(PlaybackChannel &chn, int32_t &volume);
    void ApplyTremor(CHANNELINDEX channel, int32_t &volume);
    bool EnvelopeApplies(const PlaybackChannel &chn, int envelope) const;
    void StepEnvelopePosition(PlaybackChannel &chn, int envelope);
    void ApplyPanbrello(PlaybackChannel &chn);
    // Turns the tick's target gains into a ramp from the current gains (or a jump), for the mixer.
    void SetupVolumeRamp(PlaybackChannel &chn) const;
    // Pitch, volume, panning and the end of the note of an OPL voice, from the pitch steps once the tick's period
    // is known (tuning instruments play the channel's frequency instead). filterCutoff >= 0 (a filter envelope
    // value) sets the modulator intensity.
    void UpdateOPLVoice(CHANNELINDEX channel, uint32_t period, int32_t filterCutoff);
    // ---- end of volume and panning

    // ---- Per-channel pitch of the tick (ChannelPitch*.cpp): period floor, glissando, arpeggio, Amiga limits,
    // vibrato, auto-vibrato, the pitch or filter envelope, tunings, and the 32.32 increment the mixer adds per
    // output frame. The period field keeps the note's base pitch; the tick works on a copy of it. Runs under the
    // audio lock on every tick: no allocation.
    // The pitch the tick builds up between the two halves of the pass.
    struct TickPitch
    {
        int32_t period = 0;
        float vibratoFactor = 1.0f; // tuning instruments: the vibratos' frequency ratio
        int16_t arpeggioSteps = 0;  // tuning instruments: the arpeggio's note offset
        uint8_t periodFraction = 0; // 1/256 period from the auto-vibrato
        CHANNELINDEX channel = 0;
        bool valid = false;
    };
    // The first half (floor, glissando, arpeggio, Amiga limits): part of the volume side of the channel pass,
    // which also runs for silent channels that drive a plug-in. ProcessChannelPitch runs it itself when the
    // volume side has not done so for the channel.
    void BeginChannelPitch(CHANNELINDEX channel);
    // Oscillator value of a vibrato, tremolo or panbrello waveform (type & 3) at a position; random types draw
    // from the song's random seed.
    int32_t GetVibratoDelta(uint32_t type, uint8_t position);
    void ApplyArpeggio(CHANNELINDEX channel, int32_t &period, int16_t &arpeggioSteps);
    void ApplyVibrato(CHANNELINDEX channel, int32_t &period, float &vibratoFactor);
    void ApplyAutoVibrato(PlaybackChannel &chn, int32_t &period, float &vibratoFactor, uint8_t &periodFraction);
    // The filter cut-off when the pitch envelope drives the filter, else -1.
    int32_t ApplyPitchFilterEnvelope(PlaybackChannel &chn, int32_t &period);
    SamplePosition ComputeChannelIncrement(const PlaybackChannel &chn, int32_t period, uint8_t periodFraction) const;
    // The plug-in side of arpeggio and vibrato: notes and pitch-wheel vibrato for an instrument plug-in.
    void ApplyPluginArpeggio(CHANNELINDEX channel);
    void SendPluginNote(CHANNELINDEX channel, uint32_t note, uint32_t velocity);
    void SendPluginPitchVibrato(CHANNELINDEX channel, int16_t amount);
    TickPitch m_TickPitch;
    // ---- end of per-channel pitch

    // Samples and instruments.
    size_t MarkUsedSamples(std::vector<bool> &used) const;
    SAMPLEINDEX PurgeSamples(const std::vector<bool> &keep);
    bool FreeSample(SAMPLEINDEX slot);
    bool FreeSampleLocked(SAMPLEINDEX slot);
    SAMPLEINDEX FindFreeSampleSlot(INSTRUMENTINDEX instrument = 0xFFFF, SAMPLEINDEX first = 1) const;
    bool IsSampleReferencedByInstrument(SAMPLEINDEX sample, INSTRUMENTINDEX instrument) const;
    // Slots 1..255; an existing instrument is reset in place, so its pointer stays valid.
    Instrument *CreateInstrumentSlot(INSTRUMENTINDEX slot, SAMPLEINDEX sample = 0);
    void DestroyInstrument(INSTRUMENTINDEX slot);
    void SetInstrumentAutoVibrato(INSTRUMENTINDEX instrument, uint8_t type, uint8_t sweep, uint8_t depth, uint8_t rate);
    IMixPlugin *GetPluginForInstrument(INSTRUMENTINDEX instrument) const;
    void SetExternalSamplePath(SAMPLEINDEX slot, const zik::ustring &path);
    void ClearExternalSamplePath(SAMPLEINDEX slot);
    zik::ustring GetExternalSamplePath(SAMPLEINDEX slot) const;
    std::string GetSampleName(SAMPLEINDEX slot) const;
    void SetSampleName(SAMPLEINDEX slot, std::string_view name);

    // ---- Effect engine and effect helpers (Effects*.cpp, EffectHelpers*.cpp). RunTickEffects (declared with
    // row processing) interprets each pattern channel's cell once per tick; these are the per-command
    // operations it calls. They run under the audio lock on every tick: no allocation, no locks, no I/O.
    static constexpr uint32_t kNoRow = 0xFFFFFFFF;
    // One tick of the engine over pattern channels 0 .. channel count - 1, then the row's navigation on its first
    // tick. The caller has copied the row's cells into each channel's rowCell. Always true.
    bool RunEffectPass();
    // The cell's parameter widened by ParameterExtension cells below it (offsets, jumps, breaks, tempo).
    uint32_t WidenedParameter(PATTERNINDEX pattern, uint32_t row, CHANNELINDEX channel, bool &isExtended) const;
    // The row a pattern break on the current row goes to, or kNoRow when the break is ignored.
    uint32_t PatternBreakRow(PlaybackState &state, CHANNELINDEX channel, uint32_t param) const;
    // Pitch.
    void SlidePitchUp(CHANNELINDEX channel, uint32_t param, bool fineAsRegular);
    void SlidePitchDown(CHANNELINDEX channel, uint32_t param, bool fineAsRegular);
    void FineSlidePitchUp(PlaybackChannel &chn, uint32_t param) const;
    void FineSlidePitchDown(PlaybackChannel &chn, uint32_t param) const;
    void ExtraFineSlidePitchUp(PlaybackChannel &chn, uint32_t param) const;
    void ExtraFineSlidePitchDown(PlaybackChannel &chn, uint32_t param) const;
    // Moves the period by a signed amount (negative: pitch up), in the song's slide model.
    void SlidePeriod(PlaybackChannel &chn, int32_t amount) const;
    void SlideToNote(PlaybackChannel &chn, uint32_t param) const;
    struct VolumeColumnPorta
    {
        uint32_t speed;
        bool dropEffectCommand; // the effect column's tone portamento is folded into the speed
    };
    VolumeColumnPorta VolumeColumnPortaSpeed(const PatternCell &cell, uint32_t startTick) const;
    void SlideNote(PlaybackChannel &chn, uint32_t param, bool up, bool retrigger) const;
    void TuningFineSlide(PlaybackChannel &chn, int32_t steps) const;
    // Oscillator parameters; the oscillators themselves run in the per-channel tick pass.
    void SetVibratoParameters(PlaybackChannel &chn, uint32_t param) const;
    void SetFineVibratoParameters(PlaybackChannel &chn, uint32_t param) const;
    void SetTremoloParameters(PlaybackChannel &chn, uint32_t param) const;
    void SetPanbrelloParameters(PlaybackChannel &chn, uint32_t param) const;
    // Panning from a 4-, 6- or 8-bit command value.
    void SetChannelPanning(PlaybackChannel &chn, uint32_t value, uint32_t bits) const;
    // Volumes.
    void SlideVolume(PlaybackChannel &chn, uint32_t param) const;
    void FineVolumeStepUp(PlaybackChannel &chn, uint32_t param, bool volumeColumnMemory) const;
    void FineVolumeStepDown(PlaybackChannel &chn, uint32_t param, bool volumeColumnMemory) const;
    void SlidePanning(PlaybackChannel &chn, uint32_t param, bool useMemory) const;
    // One tick of a panning slide, told whether it is the row's first tick: the length search runs it beside a
    // playing song and cannot read the player's tick flags.
    void SlidePanningOnTick(PlaybackChannel &chn, uint32_t param, bool useMemory, bool rowFirstTick) const;
    void SlideChannelVolume(PlaybackChannel &chn, uint32_t param) const;
    void SlideGlobalVolume(uint32_t param, uint8_t &memory);
    // Notes and offsets. Bit 8 of the retrigger parameter selects XM's extended form; offsetSelector 1 reuses
    // the offset memory, 2..10 a cue point.
    void RetriggerNote(CHANNELINDEX channel, uint32_t param, uint32_t offsetSelector);
    void ApplySampleOffset(PlaybackChannel &chn, uint32_t offset) const;
    void ApplyReverseOffset(PlaybackChannel &chn, uint32_t param) const;
    // Speed and tempo (tempo x 10000).
    void ApplySpeed(PlaybackState &state, uint32_t param) const;
    static uint32_t StmTempoToTempo(uint32_t value);
    void ApplyTempo(uint32_t tempo, bool setByUser);
    // The tempo (x 10000) a tempo command's parameter names: its whole BPM, or the exact tempo the MED command of
    // that cell had.
    uint32_t TempoOfCommand(uint32_t param, PATTERNINDEX pattern, uint32_t row, CHANNELINDEX channel) const;
    // Pattern loop of one channel: the row to jump back to, or kNoRow.
    uint32_t HandlePatternLoop(PlaybackChannel &chn, uint32_t param);
    // Extended commands: Exy, Sxy and S9x.
    void RunModExtendedCommand(CHANNELINDEX channel, uint32_t param);
    void RunS3MExtendedCommand(CHANNELINDEX channel, uint32_t param);
    void RunChannelModeCommand(PlaybackChannel &chn, uint32_t param);
    // MOD's EFx: inverts one byte of the looped part of the sample in the song's own sample data.
    void StepInvertLoop(PlaybackChannel &chn);
    void ShareEffectMemory(PlaybackChannel &chn, uint32_t param) const;
    void SendPluginPitchSlide(CHANNELINDEX channel, int32_t amount, bool fineAllowed);
    uint32_t ChannelPluginIndex(CHANNELINDEX channel, bool respectMute) const;
    // Hooks into plug-in parameters and pitch bend, OPL voices, MIDI output and tunings (EffectsHooks.cpp); those
    // whose owners have not landed do nothing yet, but the engine already calls them where it must. The last one
    // marks the rows of a restarted pattern loop unvisited.
    bool EffectPluginLoaded(uint32_t plugin) const;
    void EffectPluginSetParameter(uint32_t plugin, uint32_t index, float value);
    float EffectPluginGetParameter(uint32_t plugin, uint32_t index) const;
    void EffectPluginChangeParameterBy(uint32_t plugin, uint32_t index, float step);
    void EffectPluginPitchBend(uint32_t plugin, int32_t bend, int8_t depth, CHANNELINDEX channel);
    void EffectPluginNoteOff(uint32_t plugin, uint8_t note, CHANNELINDEX channel);
    void EffectOPLSetPatch(CHANNELINDEX channel, const Sample &sample);
    void EffectOPLKeyOff(CHANNELINDEX channel);
    void EffectOPLCut(CHANNELINDEX channel);
    bool EffectOPLVoiceActive(CHANNELINDEX channel) const;
    void EffectChannelMidiOutput(CHANNELINDEX channel);
    // The MIDI output step of instrument plug-ins for the channel's row (engine/InstrumentMidi.cpp).
    void SendInstrumentMidi(CHANNELINDEX channel);
    uint32_t EffectTuningFineSteps(const Instrument &instrument) const;
    void EffectPatternLoopRestarted(uint16_t order, uint32_t row);
    // ---- end of the effect engine

    // ---- MIDI macros (MIDIMacros.h, MIDIMapping.h, MIDIMacroInterpreter.cpp). SendMacro runs on the audio path
    // with the audio lock held: it neither allocates nor locks.
    MacroConfiguration m_MidiCfg;
    MidiMapping m_MidiMapping{*this};
    // Evaluates a macro for a playback channel and delivers its messages; plugin 0 addresses the channel's own
    // plug-in. Returns the result of the last message.
    uint32_t SendMacro(CHANNELINDEX channel, bool smooth, std::string_view macro, uint8_t value, uint8_t plugin = 0);
    // One message: the program's internal ones change the channel filter, a dry/wet ratio or a plug-in
    // parameter, all others go to the plug-in. Returns the bytes consumed, 0 when the caller takes the length.
    uint32_t SendMacroMessage(CHANNELINDEX channel, bool smooth, const uint8_t *bytes, uint32_t length,
                              uint8_t plugin = 0);
    // ---- end of MIDI macros

    // ---- Copying samples and instruments from another song (CopyFromSong.cpp). The source may be this song.
    // Copies header, data, name and source path of a sample slot and converts it to this song's type; the copy is
    // always embedded. False for a source slot outside 1..its sample count or a target the format cannot hold.
    bool CopySampleFromSong(SAMPLEINDEX targetSlot, const CSoundFile &source, SAMPLEINDEX sourceSlot);
    // Copies an instrument with the samples it uses into free sample slots of this song, converting both. The
    // target's old instrument goes, with the samples only it used. False when there is nothing to copy.
    bool CopyInstrumentFromSong(INSTRUMENTINDEX targetSlot, const CSoundFile &source, INSTRUMENTINDEX sourceSlot);
    // ---- end of copying from another song

    // Notes.
    static zik::ustring FormatNoteName(uint8_t note, const std::array<zik::ustring, 12> &names);
    static zik::ustring FormatNoteName(uint8_t note) { return FormatNoteName(note, GetNoteNames()); }
    static const std::array<zik::ustring, 12> &NoteNamesSharp();
    static const std::array<zik::ustring, 12> &NoteNamesFlat();
    // The table the display uses; the application switches it with the user's choice.
    static const std::array<zik::ustring, 12> &GetNoteNames();
    static void SetNoteNames(const std::array<zik::ustring, 12> *names);
    // The name the pattern display shows: by the instrument's own tuning in native songs, else FormatNoteName.
    zik::ustring NoteDisplayName(uint8_t note, INSTRUMENTINDEX instrument) const;

    // Loading (Load*.cpp). LoadFromFile runs once on a fresh song: archives and containers, then the module
    // readers in table order, then the clean-up that every loaded song gets. True when a reader accepted the data
    // (with LoadFlags::ProbeOnly: when one recognised it). The second form runs over tables of its own.
    bool LoadFromFile(zik::FileCursor file, LoadFlags flags, ISongDocument *document = nullptr);
    bool LoadFromFile(zik::FileCursor file, LoadFlags flags, ISongDocument *document, const ModuleLoadTables &tables);
    // The distinct module extensions, then the container extensions, then (when asked) "mid", "rmi", "smf".
    static std::vector<std::string> ListModuleExtensions(bool includeMidi);
    // Loads the data of an external sample into the slot and records the path; the header stays the song's.
    bool ReloadExternalSample(SAMPLEINDEX slot, const zik::FilePath &path);

    // ---- Extension blocks of IT, native and XM files (formats/SongExtensions.cpp, formats/PluginChunks.cpp,
    // formats/NativeChunks.cpp; the instrument block is formats/InstrumentExtensions.h).
    // The song extension block "SKIZ": song settings the classic headers have no field for.
    void WriteSongExtensions(std::ostream &out) const;
    // Reads the block when the cursor is at "SKIZ"; *found (when given) is set then.
    void ReadSongExtensions(zik::FileCursor &file, bool ignoreChannelCount, bool *found = nullptr);
    // The plug-in slot chunks and "CHFX"; the bytes they take. With no stream it only measures. With refresh,
    // running plug-ins first store their current parameters in their slots.
    uint32_t SaveMixPlugins(std::ostream *out, bool refresh);
    // Walks the chunks after the headers up to the next known block (the cursor is left on it); true when a
    // "MODU" chunk (another tracker's) was met.
    bool LoadTrailingChunks(zik::FileCursor &file);
    // The serialisation stream that ends a native file: written at the current position, followed by that
    // position as a u32; read from the cursor at that position (cwtv decides the older layouts).
    void WriteNativeChunks(std::ostream &out) const;
    void ReadNativeChunks(zik::FileCursor &file, uint16_t cwtv);
    // ---- end of the extension blocks

    // ---- Sample and instrument files: the two import chains (load/SampleImport.cpp, load/InstrumentImport.cpp),
    // instrument removal (model/InstrumentRemoval.cpp), the readers and writers of the single formats
    // (samplefiles/) and the Unreal sound package reader (unpackers/UnrealPackageUAX.cpp).
    // Imports a sample file into slot 1..3999 with the first reader of the chain that takes it, instrument file
    // formats only when allowed; raises the sample count to the slot. False for other slots and unknown files.
    // mayNormalize lets readers of integer or float data wider than 23 bits scale it to its peak.
    bool ImportSampleFile(SAMPLEINDEX slot, zik::FileCursor &file, bool mayNormalize, bool includeInstrumentFormats);
    std::span<const SampleImportEntry> m_SampleImportReaders = DefaultSampleImportReaders();
    // Imports an instrument file into slot 1..255: the instrument formats first, then the file as a plain sample
    // for a new instrument, then as a sound bank. Raises the instrument count to the slot.
    bool ImportInstrumentFile(INSTRUMENTINDEX slot, zik::FileCursor &file, bool mayNormalize);
    // Clears an instrument slot, first removing the samples only it uses unless keepSamples. Always true.
    bool RemoveInstrument(INSTRUMENTINDEX slot, bool keepSamples);
    // Removes the samples that only this instrument uses, except `keep`.
    void RemoveInstrumentSamples(INSTRUMENTINDEX slot, SAMPLEINDEX keep = kSampleIndexInvalid);

    // RIFF WAVE. With wsmpChunk the wave's "wsmp" chunk is handed back (sound banks keep their tuning there).
    bool ReadWAVSample(SAMPLEINDEX slot, zik::FileCursor &file, bool mayNormalize = false,
                       zik::FileCursor *wsmpChunk = nullptr);
    // The sample as a WAV file with loops, cue points, extra settings and its name; false for OPL samples.
    bool SaveWAVSample(SAMPLEINDEX slot, std::ostream &out) const;
    // FLAC, native or the first FLAC stream of an Ogg file, with the loops, name and settings its tags carry.
    bool ReadFLACSample(SAMPLEINDEX slot, zik::FileCursor &file);
    // The sample as native FLAC with its name, loops, cue points and extra settings; false for OPL samples and
    // when encoding or writing fails. The stream must be seekable (the length is written last).
    bool SaveFLACSample(SAMPLEINDEX slot, std::ostream &out) const;
    // Ogg Opus (decoded at 48000 Hz, more than two channels downmixed to stereo) and Ogg Vorbis (one stream of one
    // or two channels), named from their comments.
    bool ReadOpusSample(SAMPLEINDEX slot, zik::FileCursor &file);
    bool ReadVorbisSample(SAMPLEINDEX slot, zik::FileCursor &file);
    // MPEG audio through the libmpg123 component; false without it. `rawDecode` keeps every decoded frame (no
    // gapless trimming); `keepSampleSettings` replaces only the data, length, width and channels (the caller set
    // the rest and converts the sample itself).
    bool ReadMP3Sample(SAMPLEINDEX slot, zik::FileCursor &file, bool rawDecode, bool keepSampleSettings);
    // Whatever the system's media decoder reads (the last reader of the import chain); `keepSampleSettings` as above.
    bool ReadMediaFoundationSample(SAMPLEINDEX slot, zik::FileCursor &file, bool keepSampleSettings);
    // The file types the system's media decoder handles, for the open-file dialogs; empty without it.
    static std::vector<zik::FileTypeInfo> ListMediaFoundationTypes();
    // SFZ instruments: every region with its sample file (or built-in waveform) into a sample slot of its own, and
    // the instrument's maps and settings from the regions' opcodes. False, with the song unchanged, for text that is
    // not SFZ or holds no region.
    bool ReadSFZInstrument(INSTRUMENTINDEX slot, zik::FileCursor &file);
    // The instrument as SFZ text on `out`, with one sample file per key run (FLAC or WAV; S3I for OPL samples) in
    // the folder named after `filename`'s stem beside it. False when the slot is empty or the folder cannot be made.
    bool SaveSFZInstrument(INSTRUMENTINDEX slot, std::ostream &out, const zik::FilePath &filename, bool useFLAC) const;

    // IT sample and instrument files. The ITS reader reads its header at the cursor unless told to rewind.
    bool ReadITSSample(SAMPLEINDEX slot, zik::FileCursor &file, bool rewind = true);
    // The sample that note C-5 of an ITI instrument plays.
    bool ReadITISample(SAMPLEINDEX slot, zik::FileCursor &file);
    bool ReadITIInstrument(INSTRUMENTINDEX slot, zik::FileCursor &file);
    // External samples are stored relative to the folder of `filename`, the file being written.
    bool SaveITIInstrument(INSTRUMENTINDEX slot, std::ostream &out, const zik::FilePath &filename, bool compress,
                           bool allowExternal) const;
    // XI instruments; the sample import takes the one sample their note C-4 plays.
    bool ReadXIInstrument(INSTRUMENTINDEX slot, zik::FileCursor &file);
    bool ReadXISample(SAMPLEINDEX slot, zik::FileCursor &file);
    bool SaveXIInstrument(INSTRUMENTINDEX slot, std::ostream &out) const;
    // Scream Tracker sample files and SoundBlaster instruments (OPL patches).
    bool ReadS3ISample(SAMPLEINDEX slot, zik::FileCursor &file);
    bool SaveS3ISample(SAMPLEINDEX slot, std::ostream &out) const;
    bool ReadSBISample(SAMPLEINDEX slot, zik::FileCursor &file);
    // Gravis UltraSound patches; the sample import takes their first wave.
    bool ReadPATInstrument(INSTRUMENTINDEX slot, zik::FileCursor &file);
    bool ReadPATSample(SAMPLEINDEX slot, zik::FileCursor &file);
    // Wave64, Core Audio, AIFF/AIFC, Amiga 8SVX/16SV and Sun/NeXT AU samples.
    bool ReadW64Sample(SAMPLEINDEX slot, zik::FileCursor &file);
    bool ReadCAFSample(SAMPLEINDEX slot, zik::FileCursor &file);
    bool ReadAIFFSample(SAMPLEINDEX slot, zik::FileCursor &file, bool mayNormalize = false);
    bool ReadIFFSample(SAMPLEINDEX slot, zik::FileCursor &file);
    bool ReadAUSample(SAMPLEINDEX slot, zik::FileCursor &file, bool mayNormalize = false);

    bool ReadUAX(zik::FileCursor &file, LoadFlags flags);
    // ---- end of single sample files

    // The song's data. Readers and editors work on these directly.
    std::unique_ptr<TuningCollection> m_TuneSpecificTunings;
    ISongDocument *m_Document = nullptr;
    ILog *m_CustomLog = nullptr;
    const FormatSpecification *m_ModSpecs;
    MixerSettings m_MixerSettings;
    // The interpolation tables this song mixes with, built for its own resampler settings.
    Resampler m_Resampler;
    MODTYPE m_Type = MOD_TYPE_NONE;
    uint32_t m_ContainerType = 0;
    CHANNELINDEX m_NumChannels = 0;
    SAMPLEINDEX m_NumSamples = 0;
    INSTRUMENTINDEX m_NumInstruments = 0;
    uint32_t m_DefaultSpeed = 0;
    uint32_t m_DefaultGlobalVolume = 0;
    uint32_t m_DefaultTempo = 0;
    uint32_t m_SongFlags = 0;
    uint16_t m_ActiveVoices = 0;
    uint32_t m_DefaultRowsPerBeat = 4;
    uint32_t m_DefaultRowsPerMeasure = 16;
    TempoMode m_TempoMode = TempoMode::Classic;
    uint32_t m_LockRowStart = uint32_t(-1), m_LockRowEnd = uint32_t(-1);
    uint16_t m_LockOrderStart = 0xFFFF, m_LockOrderEnd = 0xFFFF;
    uint32_t m_SamplePreAmp = 0;
    uint32_t m_PluginPreAmp = 0;
    uint32_t m_OPLVolumeFactor = 0;
    TempoSwing m_TempoSwing;
    // MED tempo commands name tempi with fractions, while a tempo command holds whole BPM (and is saved as such):
    // the exact tempo (x 10000) of each tempo cell the reader wrote, with the parameter the cell held, sorted by
    // cell. Keyed by the cell, not by the rounded value: two tempi that round alike keep their own. A cell whose
    // parameter was edited since names its whole BPM.
    struct MEDExactTempo
    {
        uint64_t cell;
        uint32_t param;
        uint32_t tempo;
    };
    std::vector<MEDExactTempo> m_MEDCommandTempi;
    // The same by parameter: the exact tempo every tempo cell of the file with that parameter named (0 none seen,
    // kMEDTempoAmbiguous when they named different ones). Edits move cells (Insert Row, rearranged patterns, a
    // block the reader copies for a jump): a cell found elsewhere keeps its tempo by this table where its
    // parameter says which; only tempi that round alike depend on the cell staying where it was.
    static constexpr uint32_t kMEDTempoAmbiguous = 0xFFFFFFFF;
    std::vector<uint32_t> m_MEDParamTempi;
    static uint64_t MEDTempoCell(PATTERNINDEX pattern, uint32_t row, CHANNELINDEX channel)
    {
        return (uint64_t(pattern) << 48) | (uint64_t(row) << 16) | channel;
    }
    uint32_t m_MinPeriod = 0, m_MaxPeriod = 0;
    uint8_t m_ResamplingMode = 0;
    int32_t m_RepeatCount = 0;
    uint16_t m_OrderEndLimit = 0;
    std::array<ChannelSettings, kMaxPatternChannels> m_ChannelSettings{};
    PatternList m_Patterns;
    SequenceSet m_Sequences;
    std::array<Sample, kMaxSamples> m_Samples;
    std::array<Instrument *, kMaxInstruments> m_Instruments{};
    std::array<MixPluginSlot, kMaxMixPlugins> m_MixPlugins;
    std::array<std::array<char, kMaxSampleNameLength>, kMaxSamples> m_SampleNames{};
    uint32_t m_CreatedWithVersion = 0;
    uint32_t m_LastSavedWithVersion = 0;
    PlaybackCompatFlags m_CompatFlags;
    uint32_t m_RandomSeed = 0;
    uint32_t m_MixLevels = 0;
    PlaybackState m_PlayState;
    // Follows the current sequence (255), so it never needs re-pointing when sequences change.
    VisitedRowSet m_VisitedRows{*this, 255};
    SongEndPlan m_SongEndPlan;
    std::array<bool, 128> m_MuteOnTransition{};
    std::vector<uint32_t> *m_SamplePlayLengths = nullptr;
    std::string m_SongName;
    zik::ustring m_Artist;
    SongMessage m_SongMessage;
    FormatDetails m_FormatDetails;
    std::vector<FileHistory> m_FileHistory;
    std::vector<zik::ustring> m_ExternalSamplePaths;
    bool m_RenderingOffline = false;
    RenderState m_Render;
    // The player DSP and reverb of this song, plugged into the render stages.
    SongDSP m_DSP;
    // The FM voices of OPL samples, created on demand for the current mix rate (OPLSong.cpp); and the voices'
    // Amiga output model set up for the mix rate when the song is Amiga-era and the resampler's Amiga setting
    // (1 A500, 2 A1200) is on (amiga/SoundfileAmiga.cpp).
    std::unique_ptr<OPL> m_OPL;
    void CreateOPL();
    void InitAmigaResamplers(uint32_t amigaSetting);

private:
    // Read's first step: the notes-off asked for since the last one.
    void StopRequestedPluginNotes();
    void StartTick(uint32_t renderedThisCall);
    void ApplyMasterStages(uint32_t frames);
    void DeleteAllInstruments();
    MODTYPE ChooseSaveFormatFor(MODTYPE type) const;
    // The load itself; LoadFromFile turns what it throws into a failed load.
    bool LoadFromFileUnguarded(zik::FileCursor file, LoadFlags flags, ISongDocument *document,
                               const ModuleLoadTables &tables);
    void DiscardLoadedData();

    // Written and read under the audio lock only.
    bool m_PluginNotesOffRequested = false;
};
