// The check for what the plain variant of the song's save format cannot store, or other trackers would play
// differently. It changes nothing: one log line per finding, shown together.

#include "common/Format.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocLog.h"

#include <algorithm>
#include <cstring>

namespace
{

// The record compatibility export writes for the type; the native type keeps its own.
const FormatSpecification &PlainSpecification(const CSoundFile &song, MODTYPE type)
{
    switch (type)
    {
    case MOD_TYPE_MOD: return ModSpecs::mod;
    case MOD_TYPE_S3M: return ModSpecs::s3m;
    case MOD_TYPE_XM: return ModSpecs::xm;
    case MOD_TYPE_IT: return ModSpecs::it;
    default: return song.GetModSpecifications();
    }
}

// Judges one cell against the limits of the target format; true means the format cannot hold it.
// The tests run from note to effect to volume column, and the first misfit decides.
bool InvalidCell(const PatternCell &cell, const FormatSpecification &specs, MODTYPE type)
{
    if (cell.note != 0)
    {
        // 0 is an empty note and values above 250 are special ones, which have no pitch and so are
        // tested against the format's abilities instead of its note range.
        const bool special = cell.note > 250;
        if (special)
        {
            const bool allowed = (cell.note == Notes::NoteCut && specs.hasNoteCut) ||
                                 (cell.note == Notes::KeyOff && specs.hasNoteOff) ||
                                 (cell.note == Notes::Fade && specs.hasNoteFade) ||
                                 (cell.IsPcNote() && type == MOD_TYPE_NATIVE);
            if (!allowed)
                return true;
        }
        else if (cell.note < specs.noteMin || cell.note > specs.noteMax)
        {
            return true;
        }
    }
    if (cell.IsPcNote())
        return false; // the columns hold a plug-in parameter and its value
    const auto command = static_cast<uint8_t>(cell.command);
    // The range test must come first, since it guards the table index: commands 0 to 42 have an
    // entry, and '?' there marks one the format lacks.
    if (command > 42 || specs.effectLetters[command] == '?')
        return true;
    const auto volcmd = static_cast<uint8_t>(cell.volcmd);
    // Same scheme for the volume column, with entries 0 to 15.
    if (volcmd > 15 || specs.volumeLetters[volcmd] == '?')
        return true;
    // Of the parameters 0x90 to 0x9F only 0x91 passes for IT; 0x9F, for example, is reported.
    if (type == MOD_TYPE_IT && cell.command == EffectCommand::S3MExtended && (cell.param & 0xF0) == 0x90 &&
        cell.param != 0x91)
        return true;
    // For XM the parameter may go up to 0x2F; 0x30 and above is reported.
    if (type == MOD_TYPE_XM && cell.command == EffectCommand::ExtraFinePortamento && cell.param >= 0x30)
        return true;
    return false;
}

// True as soon as one of these fields differs from its neutral value. A new extension field has to
// be added here, or the check will pass over it.
bool UsesInstrumentExtensions(const Instrument &instrument)
{
    const bool releaseNode = instrument.m_VolumeEnvelope.m_ReleaseNode != Envelope::NoReleaseNode ||
                             instrument.m_PanningEnvelope.m_ReleaseNode != Envelope::NoReleaseNode ||
                             instrument.m_PitchEnvelope.m_ReleaseNode != Envelope::NoReleaseNode;
    return instrument.m_FilterMode != Instrument::FilterModeUnchanged || instrument.m_VolumeRamping != 0 ||
           instrument.m_ResamplingMode != Instrument::ResamplingDefault || instrument.m_CutoffRandomVariation != 0 ||
           instrument.m_ResonanceRandomVariation != 0 || instrument.m_MixPlugin != 0 ||
           instrument.m_PitchTempoLock != 0 || instrument.m_DuplicateCheckType == 4 || releaseNode;
}

bool HasSharedTick(const Envelope &envelope)
{
    // Compares neighbours only, which is enough while the points are in tick order: ticks 0, 8, 8,
    // 20 give true. Starting at 1 also lets an empty or one-point envelope fall through to false,
    // with no subtraction from an unsigned size.
    for (std::size_t i = 1; i < envelope.size(); i++)
    {
        if (envelope[i].m_Tick == envelope[i - 1].m_Tick)
            return true;
    }
    return false;
}

} // namespace

// The capture is opened before the check so that it covers each line logged. The closing message
// appears only when the check reported nothing.
void CModDoc::OnFindHacks()
{
    ScopedLogCapture capture(*this, {}, nullptr, true);
    if (!FindFormatHacks())
        LogMessage(4, u"No hacks found.");
}

bool CModDoc::FindFormatHacks()
{
    const CSoundFile &song = *m_SndFile;
    const MODTYPE type = song.ChooseSaveFormat();
    const FormatSpecification &specs = PlainSpecification(song, type);
    bool found = false;
    // Logs and records the finding in one step. A check that called LogMessage directly would show
    // its line and still let the function return false.
    auto report = [&](const zik::ustring &text) {
        LogMessage(4, text);
        found = true;
    };
    // Drops earlier log lines, so that the list shown holds this run's findings.
    ClearLog();

    if (std::any_of(song.m_MixPlugins.begin(), song.m_MixPlugins.end(), [](const MixPluginSlot &s) { return s.IsUsed(); }))
        report(u"Found plugins");

    // The order checks look at the current sequence only; the restart position check further down
    // goes through them all.
    const Sequence &orders = song.m_Sequences();
    if (!specs.hasSkipItems && std::find(orders.begin(), orders.end(), kOrderSkip) != orders.end())
        report(u"This format does not support separator (+++) patterns");
    if (!specs.hasStopItems)
    {
        // A first stop right where the trimmed list ends is just the tail. Orders 0, 1, --- have
        // their stop at 2 and a trimmed length of 2, which is fine; 0, 1, ---, 5 have the stop at
        // 2 but a length of 4, so orders follow it and it is reported.
        const auto stop = std::find(orders.begin(), orders.end(), kOrderStop);
        if (stop != orders.end() && ORDERINDEX(stop - orders.begin()) != orders.GetLengthTailTrimmed())
            report(u"The pattern sequence should end after the first stop (---) index in this format.");
    }
    if (type == MOD_TYPE_XM && song.m_DefaultGlobalVolume != 256)
        report(u"XM format does not support default global volume");

    // Becomes the highest valid pattern plus one, so gaps count too: a song with only patterns 0
    // and 9 has 10. The loop counts down to 1 and looks at p - 1, which keeps the unsigned index
    // from wrapping below zero.
    PATTERNINDEX patternCount = 0;
    for (PATTERNINDEX p = song.m_Patterns.Size(); p > 0; p--)
    {
        if (song.m_Patterns.IsValidPat(p - 1))
        {
            patternCount = p;
            break;
        }
    }
    if (patternCount > specs.maxPatterns)
        report(zik::FormatPlaceholders(u"Found too many patterns (%1 allowed)", unsigned(specs.maxPatterns)));
    // Collected over all patterns and reported afterwards, so each kind of finding gives one line
    // however many patterns have it.
    bool badLength = false, badCommand = false, names = false, signatures = false;
    for (PATTERNINDEX p = 0; p < patternCount; p++)
    {
        const Pattern &pattern = song.m_Patterns[p];
        if (!pattern.IsValid())
            continue;
        badLength = badLength || pattern.GetNumRows() < specs.rowsMin || pattern.GetNumRows() > specs.rowsMax;
        names = names || !pattern.GetName().empty();
        signatures = signatures || pattern.HasOwnSignature();
        // Going through the cells is the long part, so it is left out once one bad cell is known.
        if (!badCommand)
            badCommand = std::any_of(pattern.Cells().begin(), pattern.Cells().end(),
                                     [&](const PatternCell &cell) { return InvalidCell(cell, specs, type); });
    }
    if (badLength)
        report(zik::FormatPlaceholders(u"Found incompatible pattern lengths (must be between %1 and %2 rows)",
                                       specs.rowsMin, specs.rowsMax));
    if (badCommand)
        report(u"Found invalid pattern commands");
    if (names && !specs.hasPatternNames)
        report(u"Found pattern names");

    if (song.GetNumChannels() < specs.channelsMin || song.GetNumChannels() > specs.channelsMax)
        report(zik::FormatPlaceholders(u"Found incompatible channel count (must be between %1 and %2 channels)",
                                       unsigned(specs.channelsMin), unsigned(specs.channelsMax)));
    // Looks at the channels in use only, and reports names for every format, with no matching
    // entry in the specification.
    if (std::any_of(song.m_ChannelSettings.begin(), song.m_ChannelSettings.begin() + song.GetNumChannels(),
                    [](const ChannelSettings &c) { return c.name[0] != '\0'; }))
        report(u"Found channel names");

    if (song.GetNumSamples() > specs.maxSamples)
        report(zik::FormatPlaceholders(u"Found too many samples (%1 allowed)", unsigned(specs.maxSamples)));
    if (type == MOD_TYPE_XM)
    {
        for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
        {
            if (song.m_Samples[s].m_Flags & SampleFlag::Stereo)
            {
                // One stereo sample is enough; leaving the loop keeps this to a single line.
                report(u"Stereo samples are not supported in the original XM format");
                break;
            }
        }
    }
    if (song.GetNumInstruments() > specs.maxInstruments)
        report(zik::FormatPlaceholders(u"Found too many instruments (%1 allowed)", unsigned(specs.maxInstruments)));
    bool extensions = false, sharedTicks = false;
    for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments() && i < kMaxInstruments; i++)
    {
        const Instrument *instrument = song.m_Instruments[i];
        if (!instrument)
            continue;
        extensions = extensions || UsesInstrumentExtensions(*instrument);
        // Each of the three envelopes counts, whether or not it is switched on.
        sharedTicks = sharedTicks || HasSharedTick(instrument->m_VolumeEnvelope) ||
                      HasSharedTick(instrument->m_PanningEnvelope) || HasSharedTick(instrument->m_PitchEnvelope);
    }
    if (extensions)
        report(u"Found ZIK instrument extensions");
    if (sharedTicks)
        report(u"Two envelope points may not share the same tick.");

    if (orders.GetLengthTailTrimmed() > specs.maxOrders)
        report(zik::FormatPlaceholders(u"Found too many orders (%1 allowed)", unsigned(specs.maxOrders)));
    // The song keeps its tempo in 1/10000 BPM, the format its limits in whole BPM.
    if (song.m_DefaultTempo < specs.tempoMinBPM * 10000u || song.m_DefaultTempo > specs.tempoMaxBPM * 10000u)
        report(zik::FormatPlaceholders(u"Found incompatible default tempo (must be between %1 and %2)",
                                       specs.tempoMinBPM, specs.tempoMaxBPM));
    if (song.m_DefaultSpeed < specs.speedMin || song.m_DefaultSpeed > specs.speedMax)
        report(zik::FormatPlaceholders(u"Found incompatible default speed (must be between %1 and %2)",
                                       specs.speedMin, specs.speedMax));
    // Reported from rowsMax itself upwards, whereas a pattern of exactly rowsMax rows passes the
    // length check above.
    if (song.m_DefaultRowsPerBeat >= specs.rowsMax || song.m_DefaultRowsPerMeasure >= specs.rowsMax)
        report(u"Found incompatible rows per beat / measure");
    if (signatures && !specs.hasPatternSignatures)
        report(u"Found pattern-specific time signatures");
    if (song.m_TempoMode != TempoMode::Classic)
        report(u"Found incompatible tempo mode (only classic tempo mode allowed)");
    if (song.m_SongFlags & SongFlag::ExtendedFilterRange)
        report(u"Found extended filter range");
    // Applies to IT and XM alone: flag 0 has to be set for the song to pass.
    if ((type == MOD_TYPE_IT || type == MOD_TYPE_XM) && !song.m_CompatFlags[0])
        report(u"Compatible play is deactivated");
    if (!specs.hasRestartPos)
    {
        for (const Sequence &sequence : song.m_Sequences)
        {
            // Reported inside the loop, so two sequences with a restart position give two lines.
            if (sequence.GetRestartPos() != 0)
                report(u"Found restart position");
        }
    }
    if (!specs.hasArtistName && !song.m_Artist.empty())
        report(u"Found artist name");
    // Only the values 4 and 5 pass, whatever the format.
    if (song.m_MixLevels != 4 && song.m_MixLevels != 5)
        report(u"Found incorrect mix levels (only compatible mix levels allowed)");
    if (type == MOD_TYPE_IT)
    {
        auto check = [&](const MacroConfiguration::Macro &macro) {
            // strnlen limits the search to the text before the terminator, or to the whole array
            // when there is none. Only a lower-case 's' counts, and each macro that has one gives
            // its own line.
            if (std::memchr(macro.data(), 's', strnlen(macro.data(), macro.size())))
                report(u"Found SysEx checksum variable in MIDI macro");
        };
        std::for_each(song.m_MidiCfg.global.begin(), song.m_MidiCfg.global.end(), check);
        std::for_each(song.m_MidiCfg.SFx.begin(), song.m_MidiCfg.SFx.end(), check);
        std::for_each(song.m_MidiCfg.Zxx.begin(), song.m_MidiCfg.Zxx.end(), check);
    }
    return found;
}
