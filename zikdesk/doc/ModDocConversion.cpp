// Converting the song to another of the writable types. The questions come first, before the audio lock is
// taken; then pattern data is rewritten so that it plays the same under the target's rules as far as it can,
// samples, instruments, sequences, channels and song settings are adapted, and every loss is reported as one
// list of warnings in a fixed order.

#include "common/Charset.h"
#include "common/Format.h"
#include "common/PathUtils.h"
#include "soundlib/edit/SampleEdit.h"
#include "soundlib/edit/SampleOperations.h"
#include "soundlib/formats/MODWriter.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/doc/ConversionLosses.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/PatternSwap.h"
#include "zikdesk/doc/WaitCursor.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{

// The warnings, by bit; reported in the order of kReportOrder.
enum Warning : std::size_t
{
    InstrumentsToSamples = 0,
    PatternsResized = 1,
    SampleBidiLoops = 2,
    SampleSustainLoops = 3,
    SampleAutoVibrato = 4,
    SampleC5Frequency = 5,
    InstrumentNoteMap = 6,
    SustainToSustainPoints = 7,
    InstrumentTunings = 8,
    DefaultSpeedTempo = 9,
    SamplesAbove31 = 10,
    OPLInstruments = 11,
    RestartPosition = 12,
    ChannelVolumeSurround = 13,
    ChannelPanning = 14,
    PatternSignatures = 15,
    LinearSlides = 16,
    EnvelopesShortened = 17,
    ReleaseNodes = 18,
    EditHistory = 19,
    MixLevels = 20,
    SoftRamping = 21,
    PitchTempoLock = 22,
    DefaultGlobalVolume = 23,
    RandomFilter = 24,
    SongResampling = 25,
    FractionalTempo = 26,
    SongMessageLost = 27,
    EnvelopesLost = 28,
    SamplesToEightBitMono = 29,
    NotesOutsideAmigaRange = 30,
    MoreThanFourChannels = 31,
    WarningCount
};

struct WarningText
{
    Warning bit;
    const char16_t *text;
};

constexpr WarningText kReportOrder[] = {
    {RestartPosition, u"Restart position is not supported by the new format."},
    {PatternSignatures, u"Pattern-specific time signatures are not supported by the new format."},
    {ChannelVolumeSurround, u"Channel volume and surround are not supported by the new format."},
    {ChannelPanning, u"Channel panning is not supported by the new format."},
    {SampleBidiLoops, u"Sample bidi loops are not supported by the new format."},
    {SampleSustainLoops, u"New format doesn't support sample sustain loops."},
    {SampleAutoVibrato, u"New format doesn't support sample autovibrato."},
    {SampleC5Frequency, u"Sample C-5 frequencies will be lost."},
    {SamplesAbove31, u"Samples above 31 will be lost when saving as MOD. Consider rearranging samples if there are "
                     u"unused slots available."},
    {OPLInstruments, u"OPL instruments are not supported by this format."},
    {InstrumentsToSamples, u"All instruments have been converted to samples."},
    {EnvelopesShortened, u"Instrument envelopes have been shortened."},
    {SustainToSustainPoints, u"Sustain loops were converted to sustain points."},
    {InstrumentTunings, u"Instrument tunings will be lost."},
    {PitchTempoLock, u"Pitch / Tempo Lock instrument property is not supported by the new format."},
    {InstrumentNoteMap, u"Instrument Note Mapping is not supported by the new format."},
    {ReleaseNodes, u"Instrument envelope release nodes are not supported by the new format."},
    {RandomFilter, u"Random filter variation is not supported by the new format."},
    {DefaultSpeedTempo, u"Default speed, tempo and global volume will be lost."},
    {LinearSlides, u"Linear Frequency Slides not supported by the new format."},
    {EditHistory, u"Edit history will not be saved in the new format."},
    {MixLevels, u"Consider setting the mix levels to \"Compatible\" in the song properties when working with legacy "
                u"formats."},
    {SoftRamping, u"Fasttracker 2 compatible super soft volume ramping gets lost when converting XM files to "
                  u"another type."},
    {DefaultGlobalVolume, u"Default global volume is not supported by the new format."},
    {SongResampling, u"Song-specific resampling mode is not supported by the new format."},
    {FractionalTempo, u"Fractional tempo is not supported by the new format."},
    {SongMessageLost, u"The song message will be lost."},
    {EnvelopesLost, u"Instrument envelopes will be lost."},
    {SamplesToEightBitMono, u"16-bit and stereo samples have been converted to 8-bit mono."},
    {NotesOutsideAmigaRange, u"Some notes lie outside the three octaves of ProTracker (C-4 to B-6) and will not play "
                             u"as written in Amiga players."},
    {MoreThanFourChannels, u"The song keeps more than 4 channels; ProTracker and most Amiga players play only 4."},
};

using Warnings = std::bitset<WarningCount>;

constexpr std::size_t kSmoothFT2Ramping = 4;
constexpr uint32_t kKeptSongFlags = 0xFF5C7FE1;

bool IsPatternDelay(const PatternCell &cell)
{
    return (cell.command == EffectCommand::ModExtended || cell.command == EffectCommand::S3MExtended) &&
           (cell.param & 0xF0) == 0xE0;
}

void PlaceOnRow(Pattern &pattern, uint32_t row, EffectCommand command, uint8_t param)
{
    EffectPlacement request;
    request.row = row;
    request.command = static_cast<uint8_t>(command);
    request.param = param;
    request.flags = EffectPlacement::AllowConversion;
    request.retry = EffectPlacement::RetryNextRow;
    pattern.PlaceEffect(request);
}

// Cuts one envelope to what the target holds.
void LimitEnvelope(Envelope &envelope, const FormatSpecification &specs, Warnings &warnings)
{
    const std::size_t points = specs.maxEnvelopePoints;
    if (envelope.size() > points)
    {
        envelope.resize(points);
        warnings.set(EnvelopesShortened);
    }
    const uint8_t last = points > 0 ? static_cast<uint8_t>(points - 1) : 0;
    for (uint8_t *index :
         {&envelope.m_LoopStart, &envelope.m_LoopEnd, &envelope.m_SustainStart, &envelope.m_SustainEnd})
    {
        if (*index >= points && *index != last)
        {
            *index = last;
            warnings.set(EnvelopesShortened);
        }
    }
    if (envelope.m_ReleaseNode != Envelope::NoReleaseNode)
    {
        if (!specs.hasReleaseNode)
        {
            envelope.m_ReleaseNode = Envelope::NoReleaseNode;
            warnings.set(ReleaseNodes);
        }
        else if (envelope.m_ReleaseNode >= points)
        {
            envelope.m_ReleaseNode = last;
            warnings.set(EnvelopesShortened);
        }
    }
}

// Instruments changed beside the playing song: copies, and the whole table as the edit leaves it, which SwapIn
// exchanges for the song's under the audio lock in a few steps however many instruments changed, the voices
// following their instruments to the copies. What the swap replaced is freed with this object, after the lock.
class InstrumentSwap
{
public:
    explicit InstrumentSwap(CSoundFile &song) : m_Song(song), m_Table(song.m_Instruments) {}
    InstrumentSwap(const InstrumentSwap &) = delete;
    InstrumentSwap &operator=(const InstrumentSwap &) = delete;
    ~InstrumentSwap()
    {
        if (!m_Swapped)
            return;
        // The table now holds the replaced instruments; the copies belong to the song.
        for (auto &[slot, made] : m_Made)
        {
            made.release();
            made.reset(m_Table[slot]);
        }
    }

    // A copy of the song's instrument in `slot`, which must hold one; it takes the slot at the swap.
    Instrument &Copy(INSTRUMENTINDEX slot)
    {
        const Instrument *old = m_Song.m_Instruments[slot];
        auto &made = m_Made.emplace_back(slot, std::make_unique<Instrument>(*old));
        m_Follow.emplace(old, made.second.get());
        m_Table[slot] = made.second.get();
        return *made.second;
    }

    // Under the audio lock; allocates and frees nothing.
    void SwapIn()
    {
        if (m_Made.empty())
            return;
        for (PlaybackChannel &chn : m_Song.m_PlayState.channels)
        {
            if (chn.instrument == nullptr)
                continue;
            if (const auto found = m_Follow.find(chn.instrument); found != m_Follow.end())
                chn.instrument = found->second;
        }
        std::swap(m_Song.m_Instruments, m_Table);
        m_Swapped = true;
    }

private:
    CSoundFile &m_Song;
    std::array<Instrument *, kMaxInstruments> m_Table;
    std::vector<std::pair<INSTRUMENTINDEX, std::unique_ptr<Instrument>>> m_Made;
    std::unordered_map<const Instrument *, const Instrument *> m_Follow;
    bool m_Swapped = false;
};

// What the stages of a conversion share.
struct Conversion
{
    CSoundFile &song;
    MODTYPE from, to;
    const FormatSpecification &specs;
    Warnings warnings;
    // Samples cut to what the target holds: slot and former length.
    std::vector<std::pair<SAMPLEINDEX, uint32_t>> shortened = {};

    bool ToModOrS3M() const { return to == MOD_TYPE_MOD || to == MOD_TYPE_S3M; }
    bool ItLikeSource() const { return from == MOD_TYPE_IT || from == MOD_TYPE_NATIVE; }
    bool ItLikeTarget() const { return to == MOD_TYPE_IT || to == MOD_TYPE_NATIVE; }
};

unsigned CountPatternsToResize(const CSoundFile &song)
{
    unsigned resized = 0;
    for (const Pattern &pattern : song.m_Patterns)
    {
        if (pattern.IsValid() && pattern.GetNumRows() != 64)
            resized++;
    }
    return resized;
}

// MOD and S3M patterns have 64 rows: shorter ones end early with a pattern break. The resized patterns are copies
// in `swap`, which the rest of the conversion goes on changing.
void ResizePatterns(CSoundFile &song, PatternSwap &swap)
{
    for (PATTERNINDEX slot = 0; slot < song.m_Patterns.Size(); slot++)
    {
        const Pattern &pattern = song.m_Patterns[slot];
        if (!pattern.IsValid() || pattern.GetNumRows() == 64)
            continue;
        Pattern &resized = swap.Edit(slot);
        resized.SetRowCount(64, false);
        if (pattern.GetNumRows() < 64)
            PlaceOnRow(resized, pattern.GetNumRows() - 1, EffectCommand::PatternBreak, 0);
    }
}

// Under the audio lock: every instrument leaves its slot, into `dropped`, to be freed after the lock.
void DropInstruments(CSoundFile &song, std::vector<std::unique_ptr<Instrument>> &dropped)
{
    for (PlaybackChannel &chn : song.m_PlayState.channels)
        chn.instrument = nullptr;
    for (INSTRUMENTINDEX i = 1; i < kMaxInstruments; i++)
        dropped.emplace_back(std::exchange(song.m_Instruments[i], nullptr));
    song.m_NumInstruments = 0;
}

// MOD keeps a sample's pitch as transpose and finetune.
void SampleRatesToTranspose(CSoundFile &song)
{
    for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
    {
        Sample &sample = song.m_Samples[s];
        const int32_t offset = std::clamp<int32_t>(Sample::RateToPitchOffset(sample.m_C5Rate), -16384, 16383);
        AudioCriticalSection lock;
        sample.m_Transpose = static_cast<int8_t>(offset / 128);
        sample.m_Finetune = static_cast<int8_t>(offset & 0x7F);
    }
}

// MOD holds 8-bit mono data. The samples become what the file will hold at once, so that the Samples page shows
// the song as it will be saved.
bool NeedsEightBitMono(const Conversion &c, const Sample &sample)
{
    return c.to == MOD_TYPE_MOD && sample.HasData() && !sample.IsOPL() &&
           (sample.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo));
}

// MOD counts a sample's length in 16-bit words: a longer sample is cut at the conversion, so that the Samples page
// shows what the file will hold (the writer would cut it without a word).
bool NeedsShortening(const Conversion &c, const Sample &sample)
{
    return c.to == MOD_TYPE_MOD && sample.HasData() && !sample.IsOPL() && sample.m_Length > MaxModSampleFrames;
}

// The sample's values as 8-bit mono, in a buffer of their own with its padding filled: a stereo frame becomes the
// rounded average of its two values, a 16-bit value its high byte. Null when there is no memory for it.
void *EightBitMonoCopy(const Sample &sample, const PlaybackCompatFlags &compat)
{
    const uint32_t length = sample.m_Length;
    auto *narrow = static_cast<std::int8_t *>(Sample::AllocateBuffer(length, 1));
    if (narrow == nullptr)
        return nullptr;
    const bool stereo = (sample.m_Flags & SampleFlag::Stereo) != 0;
    const auto narrowFrom = [&](const auto *values, int shift)
    {
        for (std::size_t i = 0; i < length; i++)
        {
            const int value = stereo ? (int(values[2 * i]) + int(values[2 * i + 1]) + 1) >> 1 : int(values[i]);
            narrow[i] = std::int8_t(value >> shift);
        }
    };
    // The player only reads the old values, so they can be read beside it without the lock.
    if (sample.m_Flags & SampleFlag::SixteenBit)
        narrowFrom(sample.GetSample16(), 8);
    else
        narrowFrom(sample.GetSample8(), 0);
    // The padding is filled on a stand-in that holds the new buffer, before any voice can reach it.
    Sample standIn;
    static_cast<SampleHeader &>(standIn) = sample;
    standIn.m_Flags &= ~(SampleFlag::SixteenBit | SampleFlag::Stereo);
    standIn.SetData(narrow);
    standIn.PrepareLoops(compat);
    return standIn.ReleaseData();
}

// The song may be playing the sample: the new data is made aside, swapped in under the audio lock together with
// the format the voices read, and the old buffer is freed once the lock is released. False without memory for the
// copy; the sample then stays as it was.
bool ToEightBitMono(CSoundFile &song, Sample &sample)
{
    void *narrow = EightBitMonoCopy(sample, song.m_CompatFlags);
    if (narrow == nullptr)
        return false;
    void *old = nullptr;
    {
        AudioCriticalSection lock;
        SampleEdit::RetargetVoices(song, sample, narrow, sample.m_Length, 0,
                                   ChannelFlag::Sample16Bit | ChannelFlag::Stereo);
        old = sample.ReleaseData();
        sample.SetData(narrow);
        sample.m_Flags &= ~(SampleFlag::SixteenBit | SampleFlag::Stereo);
    }
    Sample::FreeBuffer(old);
    return true;
}

// One sample's properties the target cannot hold, noted; then the sample is converted.
void ConvertSample(Conversion &c, SAMPLEINDEX s)
{
    Sample &sample = c.song.m_Samples[s];
    const MODTYPE to = c.to;
    const bool toModOrS3M = c.ToModOrS3M();
    if (to == MOD_TYPE_MOD && s > 31 && sample.HasData())
        c.warnings.set(SamplesAbove31);
    if (toModOrS3M && (sample.m_Flags & SampleFlag::PingPongLoop))
        c.warnings.set(SampleBidiLoops);
    if (toModOrS3M && (sample.m_VibratoSweep || sample.m_VibratoDepth || sample.m_VibratoRate))
        c.warnings.set(SampleAutoVibrato);
    if ((toModOrS3M || to == MOD_TYPE_XM) && (sample.m_Flags & SampleFlag::SustainLoop))
        c.warnings.set(SampleSustainLoops);
    if (to == MOD_TYPE_MOD && sample.m_Transpose != 0)
        c.warnings.set(SampleC5Frequency);
    if (to != MOD_TYPE_S3M && to != MOD_TYPE_NATIVE && sample.IsOPL())
        c.warnings.set(OPLInstruments);
    sample.ConvertForType(c.from, to);
}

// The instruments' properties the target cannot hold, noted; then each instrument is converted and its envelopes
// cut to the target's, on a copy made beside the playing song. The copies take their slots in the conversion's swap.
void ConvertInstruments(Conversion &c, InstrumentSwap &converted)
{
    CSoundFile &song = c.song;
    Warnings &warnings = c.warnings;
    for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments() && i < kMaxInstruments; i++)
    {
        if (!song.m_Instruments[i])
            continue;
        Instrument *instrument = &converted.Copy(i);
        if (c.to == MOD_TYPE_XM)
        {
            for (std::size_t note = 0; note < instrument->m_NoteMap.size(); note++)
            {
                if (instrument->m_NoteMap[note] != 0 && instrument->m_NoteMap[note] != note + 1)
                {
                    warnings.set(InstrumentNoteMap);
                    break;
                }
            }
            for (const Envelope *envelope : {&instrument->m_VolumeEnvelope, &instrument->m_PanningEnvelope})
            {
                if (envelope->m_SustainStart != envelope->m_SustainEnd)
                    warnings.set(SustainToSustainPoints);
            }
        }
        if (c.from == MOD_TYPE_NATIVE)
        {
            warnings.set(InstrumentTunings, warnings[InstrumentTunings] || instrument->m_Tuning != nullptr);
            warnings.set(PitchTempoLock, warnings[PitchTempoLock] || instrument->m_PitchTempoLock != 0);
            warnings.set(RandomFilter, warnings[RandomFilter] || instrument->m_CutoffRandomVariation != 0 ||
                                           instrument->m_ResonanceRandomVariation != 0);
        }
        instrument->ConvertForType(c.from, c.to);
        for (Envelope *envelope :
             {&instrument->m_VolumeEnvelope, &instrument->m_PanningEnvelope, &instrument->m_PitchEnvelope})
            LimitEnvelope(*envelope, c.specs, warnings);
    }
}

// What the target cannot keep of the song message, the envelopes and the sample data, seen before the conversion
// drops or rewrites it.
void NoteLossesBeforeConversion(Conversion &c)
{
    const CSoundFile &song = c.song;
    c.warnings.set(SongMessageLost, !c.specs.hasComments && !song.m_SongMessage.empty());
    if (c.ToModOrS3M())
    {
        for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments() && i < kMaxInstruments; i++)
        {
            const Instrument *instrument = song.m_Instruments[i];
            if (!instrument)
                continue;
            for (const Envelope *envelope :
                 {&instrument->m_VolumeEnvelope, &instrument->m_PanningEnvelope, &instrument->m_PitchEnvelope})
            {
                if (envelope->m_Flags & EnvelopeFlag::On)
                    c.warnings.set(EnvelopesLost);
            }
        }
    }
    if (c.to == MOD_TYPE_MOD)
    {
        for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
        {
            const Sample &sample = song.m_Samples[s];
            if (sample.HasData() && (sample.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo)))
                c.warnings.set(SamplesToEightBitMono);
        }
    }
}

// MOD has no default speed, tempo or levels: they become commands on the first row of the first pattern played,
// placed in its copy in `swap`. The defaults themselves are set with the swap (SetModDefaults).
void MoveDefaultsIntoPatterns(Conversion &c, PatternSwap &swap)
{
    const CSoundFile &song = c.song;
    Pattern *first = nullptr;
    for (PATTERNINDEX item : song.m_Sequences())
    {
        if (swap.HoldsPattern(item))
        {
            first = &swap.Edit(item);
            break;
        }
    }
    if (first && song.m_DefaultSpeed != 6)
        PlaceOnRow(*first, 0, EffectCommand::SetSpeed, static_cast<uint8_t>(std::min(song.m_DefaultSpeed, 255u)));
    if (first && song.m_DefaultTempo != 1250000)
        PlaceOnRow(*first, 0, EffectCommand::SetTempo,
                   static_cast<uint8_t>(std::min(song.m_DefaultTempo / 10000, 255u)));
    c.warnings.set(DefaultSpeedTempo, song.m_DefaultSpeed != 6 || song.m_DefaultTempo != 1250000 ||
                                          song.m_DefaultGlobalVolume != 256 || song.m_SamplePreAmp != 48 ||
                                          song.m_PluginPreAmp != 48);
}

// Under the audio lock: MOD's fixed defaults.
void SetModDefaults(CSoundFile &song)
{
    song.m_DefaultSpeed = 6;
    song.m_DefaultTempo = 1250000;
    song.m_DefaultGlobalVolume = 256;
    song.m_SamplePreAmp = song.m_PluginPreAmp = 48;
}

// Restart positions the target cannot store become position jumps, in the copies of `swap`.
void RestartPositionsToJumps(Conversion &c, PatternSwap &swap)
{
    if (c.specs.hasRestartPos)
        return;
    CSoundFile &song = c.song;
    std::vector<Sequence> &sequences = swap.Orders().sequences;
    const SequenceSet::PatternEdits edits{[&swap](PATTERNINDEX pattern) { return swap.HoldsPattern(pattern); },
                                          [&swap](PATTERNINDEX pattern) -> const Pattern &
                                          { return swap.Read(pattern); },
                                          [&swap](PATTERNINDEX pattern) -> Pattern & { return swap.Edit(pattern); },
                                          [&swap](PATTERNINDEX pattern)
                                          {
                                              const PATTERNINDEX free = swap.FreeSlot();
                                              if (free != kPatternIndexInvalid)
                                                  swap.Edit(free) = swap.Read(pattern);
                                              return free;
                                          }};
    for (SEQUENCEINDEX seq = 0; seq < sequences.size(); seq++)
    {
        if (sequences[seq].GetRestartPos() != 0 && !song.m_Sequences.WriteRestartAsJumps(sequences, seq, edits))
            c.warnings.set(RestartPosition);
    }
}

// Under the audio lock: the channel settings the target cannot store.
void AdaptChannels(Conversion &c)
{
    CSoundFile &song = c.song;
    const MODTYPE to = c.to;
    for (CHANNELINDEX channel = 0; channel < song.GetNumChannels(); channel++)
    {
        ChannelSettings &settings = song.m_ChannelSettings[channel];
        if ((to == MOD_TYPE_MOD || to == MOD_TYPE_XM || to == MOD_TYPE_S3M) &&
            (settings.volume != 64 || (settings.flags & ChannelSettings::FlagSurround)))
        {
            settings.volume = 64;
            settings.flags &= ~ChannelSettings::FlagSurround;
            c.warnings.set(ChannelVolumeSurround);
        }
        if (to == MOD_TYPE_XM && settings.panning != 128)
        {
            settings.panning = 128;
            c.warnings.set(ChannelPanning);
        }
    }
}

// What the target's files cannot keep of the song's history and playback flags.
void NoteSongLosses(Conversion &c)
{
    const CSoundFile &song = c.song;
    c.warnings.set(EditHistory, c.ItLikeSource() && !c.ItLikeTarget() && !song.m_FileHistory.empty());
    c.warnings.set(SoftRamping, c.from == MOD_TYPE_XM && song.m_CompatFlags[kSmoothFT2Ramping]);
}

// Removes every `item` from `order`; the position jumps of the patterns it plays follow their orders to their new
// places, in the copies of `swap`.
void RemoveOrderItems(PatternSwap &swap, Sequence &order, PATTERNINDEX item)
{
    const ORDERINDEX length = order.GetLengthTailTrimmed();
    std::vector<ORDERINDEX> newIndex(length);
    ORDERINDEX removed = 0;
    for (ORDERINDEX i = 0; i < length; i++)
    {
        newIndex[i] = static_cast<ORDERINDEX>(i - removed);
        if (order[i] == item)
            removed++;
    }
    if (removed == 0)
        return;
    order.erase(std::remove(order.begin(), order.end(), item), order.end());
    const auto moves = [&newIndex](const PatternCell &cell)
    {
        return cell.command == EffectCommand::PositionJump && cell.param < newIndex.size() &&
               newIndex[cell.param] != cell.param;
    };
    std::vector<bool> done(std::size_t(kOrderStop) + 1, false);
    for (const PATTERNINDEX pattern : order)
    {
        if (done[pattern] || !swap.HoldsPattern(pattern))
            continue;
        done[pattern] = true;
        const auto &cells = swap.Read(pattern).Cells();
        if (std::none_of(cells.begin(), cells.end(), moves))
            continue;
        for (PatternCell &cell : swap.Edit(pattern).Cells())
        {
            if (moves(cell))
                cell.param = static_cast<uint8_t>(newIndex[cell.param]);
        }
    }
    if (order.GetRestartPos() < length)
        order.SetRestartPos(newIndex[order.GetRestartPos()]);
}

// The order lists and patterns as the target holds them, in the copies of `swap`: no order items it lacks, no
// longer lists than it allows, no pattern signatures or swing where it has none.
void FitOrdersAndPatterns(Conversion &c, PatternSwap &swap)
{
    const FormatSpecification &specs = c.specs;
    for (Sequence &order : swap.Orders().sequences)
    {
        if (!specs.hasSkipItems)
            RemoveOrderItems(swap, order, kOrderSkip);
        if (!specs.hasStopItems)
            RemoveOrderItems(swap, order, kOrderStop);
        if (order.size() <= specs.maxOrders)
            continue;
        if (!order.empty() && order.GetLengthTailTrimmed() > specs.maxOrders)
        {
            // Keep what plays: from the first hole on, drop everything that is not a pattern.
            std::size_t firstInvalid = 0;
            while (firstInvalid < order.size() && swap.HoldsPattern(order[firstInvalid]))
                firstInvalid++;
            order.erase(std::remove_if(order.begin() + static_cast<std::ptrdiff_t>(firstInvalid), order.end(),
                                       [&swap](PATTERNINDEX pattern) { return !swap.HoldsPattern(pattern); }),
                        order.end());
            if (order.GetLengthTailTrimmed() > specs.maxOrders)
                c.song.LogMessage(4, u"WARNING: Order list has been trimmed!");
        }
        order.resize(specs.maxOrders);
    }
    if (specs.hasPatternSignatures)
        return;
    for (PATTERNINDEX slot = 0; slot < c.song.m_Patterns.Size(); slot++)
    {
        if (!swap.HoldsPattern(slot))
            continue;
        const Pattern &pattern = swap.Read(slot);
        if (pattern.HasOwnSignature() || !pattern.GetTempoSwing().empty())
        {
            c.warnings.set(PatternSignatures, c.warnings[PatternSignatures] || pattern.HasOwnSignature());
            Pattern &changed = swap.Edit(slot);
            changed.RemoveSignature();
            changed.RemoveTempoSwing();
        }
    }
}

// The song flags, mix levels and tempo the target allows.
void AdaptSongSettings(Conversion &c, bool amigaRange)
{
    CSoundFile &song = c.song;
    const MODTYPE to = c.to;
    c.warnings.set(LinearSlides,
                   (song.m_SongFlags & SongFlag::LinearSlides) && !(c.specs.songFlags & SongFlag::LinearSlides));
    if (c.from == MOD_TYPE_XM && c.ItLikeTarget())
        song.m_SongFlags |= SongFlag::ITCompatGxx;
    if (to == MOD_TYPE_MOD && song.GetNumChannels() == 4 && amigaRange)
    {
        song.m_SongFlags |= SongFlag::AmigaEra;
        song.InitAmigaResamplers(song.m_Resampler.m_Settings.emulateAmiga);
    }
    song.m_SongFlags &= c.specs.songFlags | kKeptSongFlags;
    if (c.ToModOrS3M())
    {
        song.m_MixLevels = 4;
        song.m_Render.mixLevelProfile.Initialize(4);
        song.m_Render.mixLevelProfileMode = 4;
        song.UpdatePluginGains();
    }
    c.warnings.set(MixLevels, c.from == MOD_TYPE_NATIVE && song.m_MixLevels != 4 && song.m_MixLevels != 5);
    if (!c.specs.hasFractionalTempo && song.m_DefaultTempo % 10000 != 0)
    {
        song.m_DefaultTempo -= song.m_DefaultTempo % 10000;
        c.warnings.set(FractionalTempo);
    }
}

// Tempo and speed within the target's limits (the envelopes were cut with the instruments' copies).
void ClampToTargetLimits(Conversion &c, ConversionLosses &losses)
{
    CSoundFile &song = c.song;
    const FormatSpecification &specs = c.specs;
    const uint32_t tempo = std::clamp(song.m_DefaultTempo, specs.tempoMinBPM * 10000u, specs.tempoMaxBPM * 10000u);
    const uint32_t speed = std::clamp(song.m_DefaultSpeed, specs.speedMin, specs.speedMax);
    if (tempo != song.m_DefaultTempo)
        losses.TempoClamped(song.m_DefaultTempo / 10000, tempo / 10000);
    if (speed != song.m_DefaultSpeed)
        losses.SpeedClamped(song.m_DefaultSpeed, speed);
    AudioCriticalSection lock;
    song.m_DefaultTempo = tempo;
    song.m_DefaultSpeed = speed;
}

// Formats with several sequences can split an order list at its separators; the user decides. The song may be
// playing: as the order list's own command, the split is made on copies of the order lists and of the patterns
// whose position jumps it moves, which are swapped in under a short hold of the lock.
void SplitSequencesIfWanted(CSoundFile &song)
{
    if (!song.m_Sequences.CanSplitAtSeparators() ||
        MessageReport::ConfirmWithCaption(u"The order list contains separator items.\nThe new format supports multiple "
                                          u"sequences. Do you want to split the sequence at the separators into "
                                          u"multiple song sequences?",
                                          u"Order list conversion", false, true) != 0)
        return;
    try
    {
        PatternSwap swap(song);
        if (song.m_Sequences.SplitAtSeparators(
                swap.Orders(), [&swap](PATTERNINDEX pattern) -> const Pattern & { return swap.Read(pattern); },
                [&swap](PATTERNINDEX pattern) -> Pattern & { return swap.Edit(pattern); }) &&
            !swap.Commit())
            song.LogMessage(4, u"The sequence could not be split: out of memory.");
    } catch (const std::bad_alloc &)
    {
        song.LogMessage(4, u"The sequence could not be split: out of memory.");
    }
}
} // namespace

// Rewrites the cells of every pattern for the target; false once a MOD target's note leaves the Amiga range.
bool CModDoc::ConvertPatternData(MODTYPE from, MODTYPE to, PatternSwap &swap, ConversionLosses *losses)
{
    CSoundFile &song = *m_SndFile;
    const bool itLikeSource = from == MOD_TYPE_IT || from == MOD_TYPE_NATIVE;
    const bool s3mItLikeSource = itLikeSource || from == MOD_TYPE_S3M;
    const bool modLikeSource = from == MOD_TYPE_MOD || from == MOD_TYPE_XM;
    const bool modLikeTarget = to == MOD_TYPE_MOD || to == MOD_TYPE_XM;
    const bool s3mItLikeTarget = to == MOD_TYPE_S3M || to == MOD_TYPE_IT || to == MOD_TYPE_NATIVE;
    const FormatSpecification &targetSpecs = ModSpecs::ForType(to);

    // Commands whose zero parameter means "the last one" in the source but not in the target.
    std::bitset<64> remembered;
    if (s3mItLikeSource && modLikeTarget)
    {
        for (EffectCommand c : {EffectCommand::Arpeggio, EffectCommand::PortamentoUp, EffectCommand::PortamentoDown,
                                EffectCommand::VolumeSlide, EffectCommand::ModExtended, EffectCommand::S3MExtended})
            remembered.set(static_cast<std::size_t>(c));
    }
    if (to == MOD_TYPE_MOD)
    {
        for (EffectCommand c :
             {EffectCommand::PortamentoUp, EffectCommand::PortamentoDown, EffectCommand::TonePortaVolSlide,
              EffectCommand::VibratoVolSlide, EffectCommand::VolumeSlide})
            remembered.set(static_cast<std::size_t>(c));
    }
    const bool rememberVolumeSlides = itLikeSource && (to == MOD_TYPE_MOD || to == MOD_TYPE_XM || to == MOD_TYPE_S3M);

    bool amigaRange = true;
    const CHANNELINDEX channels = song.GetNumChannels();
    std::vector<uint8_t> lastInstrument(channels, 0), lastVolumeParam(channels, 0);
    std::vector<std::array<uint8_t, 64>> lastParam(channels);

    // The song may be playing: the patterns are converted in copies, which the conversion swaps in at its end.
    for (PATTERNINDEX slot = 0; slot < song.m_Patterns.Size(); slot++)
    {
        if (!song.m_Patterns[slot].IsValid())
            continue;
        Pattern &pattern = swap.Edit(slot);
        bool loopMarked = false;
        for (uint32_t row = 0; row < pattern.GetNumRows(); row++)
        {
            bool delaySeen = false;
            for (CHANNELINDEX channel = 0; channel < channels; channel++)
            {
                PatternCell &cell = pattern.GetCell(row, channel);
                const PatternCell before = cell;
                if (cell.instr != 0)
                    lastInstrument[channel] = cell.instr;

                const auto command = static_cast<std::size_t>(cell.command);
                if (command < remembered.size() && remembered[command])
                {
                    if (cell.param == 0)
                        cell.param = lastParam[channel][command];
                    else
                        lastParam[channel][command] = cell.param;
                }
                const auto volcmd = static_cast<uint8_t>(cell.volcmd);
                if (rememberVolumeSlides && volcmd >= 3 && volcmd <= 6 && !cell.IsPcNote())
                {
                    if (cell.vol == 0)
                        cell.vol = lastVolumeParam[channel];
                    else
                        lastVolumeParam[channel] = cell.vol;
                }

                if (to == MOD_TYPE_MOD && cell.IsNote())
                {
                    if (lastInstrument[channel] != 0 && lastInstrument[channel] <= song.GetNumSamples())
                    {
                        const int note = cell.note + song.m_Samples[lastInstrument[channel]].m_Transpose;
                        cell.note =
                            static_cast<uint8_t>(std::clamp<int>(note, targetSpecs.noteMin, targetSpecs.noteMax));
                        if (losses && cell.note != note)
                            losses->NoteClamped();
                    }
                    if (cell.note <= 48 || cell.note >= 85)
                        amigaRange = false;
                }

                cell.ConvertEffect(from, to, song);
                if (losses)
                    losses->CheckCell(before, cell);

                if (IsPatternDelay(cell))
                {
                    if (s3mItLikeSource && modLikeTarget)
                    {
                        if (delaySeen)
                            cell.command = EffectCommand::None, cell.param = 0;
                        else if (itLikeSource || (cell.param & 0x0F) != 0)
                            delaySeen = true;
                    }
                    else if (modLikeSource && s3mItLikeTarget)
                    {
                        for (CHANNELINDEX earlier = 0; earlier < channel; earlier++)
                        {
                            PatternCell &other = pattern.GetCell(row, earlier);
                            if (IsPatternDelay(other))
                                other.command = EffectCommand::None, other.param = 0;
                        }
                    }
                }
                if (to == MOD_TYPE_XM)
                {
                    if (cell.command == EffectCommand::ModExtended && cell.param == 0x60 && row > 0)
                        loopMarked = true;
                    else if (cell.command == EffectCommand::PositionJump || cell.command == EffectCommand::PatternBreak)
                        loopMarked = false;
                }
            }
        }
        if (loopMarked)
            PlaceOnRow(pattern, pattern.GetNumRows() - 1, EffectCommand::PatternBreak, 0);
    }
    return amigaRange;
}

bool CModDoc::ConfirmModTypeChange(MODTYPE to) const
{
    const CSoundFile &song = *m_SndFile;
    if (song.GetType() == to || (to != MOD_TYPE_MOD && to != MOD_TYPE_S3M))
        return true;
    if (song.GetNumInstruments() == 0 && CountPatternsToResize(song) == 0)
        return true;
    return MessageReport::ConfirmWithCaption(u"This operation will convert all instruments to samples,\nand resize all "
                                             u"patterns to 64 rows.\nDo you want to continue?",
                                             u"Warning") == 0;
}

bool CModDoc::ChangeModType(MODTYPE to, bool confirmed)
{
    CSoundFile &song = *m_SndFile;
    const MODTYPE from = song.GetType();
    if (from == to)
        return true;
    if (!confirmed && !ConfirmModTypeChange(to))
        return false;
    Conversion c{song, from, to, ModSpecs::ForType(to), {}, {}};

    unsigned resized = CountPatternsToResize(song);
    const bool hadInstruments = song.GetNumInstruments() > 0;

    WaitCursor wait;
    ConversionLosses losses(from, to);
    losses.CheckSong(song);
    NoteLossesBeforeConversion(c);
    const bool undoHistory = m_PatternUndo.CanUndo() || m_PatternUndo.CanRedo();
    // The song may be playing. What the player reads of patterns, order lists and instruments is changed in copies
    // (`patterns`, `instruments`) made beside it and swapped in together under one short hold of the lock at the
    // end, whatever the size of the song; the samples, each changed under a hold of its own, come between.
    PatternSwap patterns(song);
    InstrumentSwap instruments(song);
    if (c.ToModOrS3M())
    {
        if (hadInstruments)
            ConvertInstrumentsToSamples();
        ResizePatterns(song, patterns);
        c.warnings.set(PatternsResized, resized > 0);
        c.warnings.set(InstrumentsToSamples, hadInstruments);
        m_InstrumentUndo.ClearUndo();
    }
    else
    {
        resized = 0;
    }
    // Each sample's undo step holds it as it was before the conversion touched it (its pitch included), so that
    // undoing it gives the sample back.
    for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
    {
        const bool replace = NeedsEightBitMono(c, song.m_Samples[s]) || NeedsShortening(c, song.m_Samples[s]);
        m_SampleUndo.PrepareUndo(s, replace ? SampleUndoType::Replace : SampleUndoType::None, "Song Conversion");
    }
    if (to == MOD_TYPE_MOD && from != MOD_TYPE_XM)
        SampleRatesToTranspose(song);

    const bool amigaRange = ConvertPatternData(from, to, patterns, &losses);
    // Each sample's changes hold the lock for that sample only (the undo copies and the narrowed data are made
    // outside it).
    for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
    {
        const bool narrow = NeedsEightBitMono(c, song.m_Samples[s]);
        const bool shorten = NeedsShortening(c, song.m_Samples[s]);
        {
            AudioCriticalSection lock;
            ConvertSample(c, s);
        }
        if (narrow && !ToEightBitMono(song, song.m_Samples[s]))
            LogMessage(4, zik::FormatPlaceholders(u"Sample %1 could not be converted to 8-bit mono: out of memory.",
                                                  unsigned(s)));
        if (shorten)
        {
            const uint32_t length = song.m_Samples[s].m_Length;
            const bool looped = (song.m_Samples[s].m_Flags & SampleFlag::Loop) != 0;
            if (SampleEdit::SetLength(song.m_Samples[s], MaxModSampleFrames, song) == MaxModSampleFrames)
            {
                c.shortened.emplace_back(s, length);
                if (looped && !(song.m_Samples[s].m_Flags & SampleFlag::Loop))
                    losses.LoopRemoved(s);
            }
            else
                LogMessage(4, zik::FormatPlaceholders(u"Sample %1 could not be shortened: out of memory. The MOD file "
                                                      u"will hold only its first %2 frames.",
                                                      unsigned(s), MaxModSampleFrames));
        }
    }
    if (!c.ToModOrS3M())
        ConvertInstruments(c, instruments);
    if (to == MOD_TYPE_MOD)
    {
        MoveDefaultsIntoPatterns(c, patterns);
        c.warnings.set(NotesOutsideAmigaRange, !amigaRange);
        c.warnings.set(MoreThanFourChannels, song.GetNumChannels() > 4);
    }
    RestartPositionsToJumps(c, patterns);
    NoteSongLosses(c);
    FitOrdersAndPatterns(c, patterns);
    bool hasOPL = false;
    for (SAMPLEINDEX s = 1; s <= song.GetNumSamples() && !hasOPL; s++)
        hasOPL = song.m_Samples[s].IsOPL();
    std::vector<std::unique_ptr<Instrument>> dropped;
    dropped.reserve(kMaxInstruments);
    const auto swapIn = [&]
    {
        if (c.ToModOrS3M())
            DropInstruments(song, dropped);
        instruments.SwapIn();
        if (to == MOD_TYPE_MOD)
            SetModDefaults(song);
        AdaptChannels(c);
        song.AdoptModuleType(to, hasOPL);
    };
    if (!patterns.Commit(swapIn))
    {
        // Without memory for the new pattern list the patterns stay as they were; the rest of the song still takes
        // the new type, as its samples already have.
        LogMessage(4, u"The patterns could not be converted: out of memory.");
        AudioCriticalSection lock;
        swapIn();
    }
    // Both make their copies beside the song and hold the lock for the swap only.
    if (from == MOD_TYPE_NATIVE && c.specs.maxSequences <= 1 && song.m_Sequences.MergeSequences() &&
        !c.specs.hasStopItems)
    {
        // The merge keeps the sequences apart with stop items, which the target has none of.
        PatternSwap merged(song);
        for (Sequence &order : merged.Orders().sequences)
            RemoveOrderItems(merged, order, kOrderStop);
        merged.Commit();
    }
    SplitSequencesIfWanted(song);
    for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
    {
        if (song.m_Samples[s].HasData())
        {
            AudioCriticalSection lock;
            song.m_Samples[s].PrepareLoops(song.m_CompatFlags);
        }
    }
    {
        AudioCriticalSection lock;
        AdaptSongSettings(c, amigaRange);
    }
    ClampToTargetLimits(c, losses);
    UpdatePathForType(to);
    if (to == MOD_TYPE_XM)
    {
        if (song.GetNumInstruments() == 0)
            ConvertSamplesToInstruments();
        if (song.m_DefaultGlobalVolume != 256 && !GlobalVolumeToPattern())
            c.warnings.set(DefaultGlobalVolume);
    }
    if (to != MOD_TYPE_NATIVE && song.m_ResamplingMode != 5)
    {
        AudioCriticalSection lock;
        song.m_ResamplingMode = 5;
        c.warnings.set(SongResampling);
    }
    if (undoHistory)
        losses.PatternUndoCleared();
    if (c.warnings[PatternsResized])
        LogMessage(4, zik::FormatPlaceholders(u"%1 patterns have been resized to 64 rows", resized));
    for (const WarningText &warning : kReportOrder)
    {
        if (c.warnings[warning.bit])
            LogMessage(4, warning.text);
    }
    for (const auto &[slot, length] : c.shortened)
        LogMessage(4, zik::FormatPlaceholders(u"Sample %1 has been shortened from %2 to %3 frames, the longest sample "
                                              u"the new format holds.",
                                              unsigned(slot), length, MaxModSampleFrames));
    for (const zik::ustring &line : losses.Lines())
        LogMessage(4, line);

    SetModified(true);
    m_PatternUndo.ClearUndo();
    UpdateAllViews(nullptr, UpdateHint::ForGeneral(UpdateHint::General | UpdateHint::ModType));
    m_Host.SetEffectLettersForFormat(to);
    return true;
}

void CModDoc::UpdatePathForType(MODTYPE type)
{
    const zik::FilePath &path = GetPathName();
    if (!path.empty())
    {
        const std::string extension = ModSpecs::ForType(type).extension;
        zik::ustring stem = path.StemPart().ToWide();
        if (stem.empty())
            stem = zik::ReplaceInvalidFilenameChars(GetTitle());
        const zik::FilePath renamed =
            path.PrefixPart() + path.DirPart() + zik::FilePath(stem + u"." + zik::DecodeASCII(extension));
        SetAskForFileName(true);
        SetPathName(renamed);
    }
    UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::ModType));
}

namespace
{

// Writes into `pattern` the cells where `changed` (a copy of it with an edit or two) differs: the changes are found
// beside the player and only their writes hold the lock.
void StoreChangedCells(Pattern &pattern, const Pattern &changed)
{
    std::vector<std::pair<uint32_t, uint16_t>> cells;
    for (uint32_t row = 0; row < pattern.GetNumRows(); row++)
    {
        for (uint16_t channel = 0; channel < pattern.GetNumChannels(); channel++)
        {
            if (!(pattern.GetCell(row, channel) == changed.GetCell(row, channel)))
                cells.emplace_back(row, channel);
        }
    }
    AudioCriticalSection lock;
    for (const auto &[row, channel] : cells)
        pattern.GetCell(row, channel) = changed.GetCell(row, channel);
}

} // namespace

bool CModDoc::GlobalVolumeToPattern()
{
    CSoundFile &song = *m_SndFile;
    bool placed = false;
    if (song.GetModSpecifications().SupportsEffect(EffectCommand::GlobalVolume))
    {
        const uint8_t param = static_cast<uint8_t>(std::min(255u, song.m_DefaultGlobalVolume / 4u));
        for (PATTERNINDEX item : song.m_Sequences())
        {
            if (!song.m_Patterns.IsValidPat(item))
                continue;
            EffectPlacement request;
            request.row = 0;
            request.command = static_cast<uint8_t>(EffectCommand::GlobalVolume);
            request.param = param;
            request.retry = EffectPlacement::RetryNextRow;
            // The song may be playing: the search, which may walk the whole pattern, runs on a copy, and only the
            // cells it changed are written into the song, under the lock.
            Pattern &pattern = song.m_Patterns[item];
            Pattern copy = pattern;
            if (copy.PlaceEffect(request))
            {
                StoreChangedCells(pattern, copy);
                placed = true;
                break;
            }
        }
    }
    AudioCriticalSection lock;
    song.m_DefaultGlobalVolume = 256;
    return placed;
}
