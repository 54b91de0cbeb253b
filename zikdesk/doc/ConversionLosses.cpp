// The losses of a conversion that its fixed warnings do not name.

#include "zikdesk/doc/ConversionLosses.h"

#include "common/Format.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/plugins/PluginSlot.h"

#include <algorithm>

namespace
{
// True for either way a cell can set volume 0: the effect column or the volume column.
bool HoldsVolumeZero(const PatternCell &cell)
{
    return (cell.command == EffectCommand::SetVolume && cell.param == 0) ||
           (cell.volcmd == VolumeCommand::Volume && cell.vol == 0);
}
// Needed only for the pattern-limit line, which is recorded for S3M, XM and IT alone, so the
// default case means IT.
const char16_t *FormatName(MODTYPE type)
{
    switch (type)
    {
    case MOD_TYPE_S3M:
        return u"S3M";
    case MOD_TYPE_XM:
        return u"XM";
    default:
        return u"IT";
    }
}
} // namespace

// Compares the song with what the target format can hold. It reads the very settings that get
// lost, so the song must still have them when this is called.
void ConversionLosses::CheckSong(const CSoundFile &song)
{
    const FormatSpecification &specs = ModSpecs::ForType(m_To);
    if (m_To == MOD_TYPE_S3M)
    {
        // Samples count from 1, so 99 is the last that fits, and a song with 99 or fewer skips the
        // loop. Only slots with data count as lost. The old flag is or-ed in because set with a
        // false value would clear an earlier find.
        for (SAMPLEINDEX s = 100; s <= song.GetNumSamples(); s++)
            m_Found.set(SamplesAbove99, m_Found[SamplesAbove99] || song.m_Samples[s].HasData());
    }
    // MOD's limit is that of its order items, named below.
    if (m_To == MOD_TYPE_S3M || m_To == MOD_TYPE_XM || m_To == MOD_TYPE_IT)
    {
        // Patterns count from 0, so the index maxPatterns is the first that does not fit: with a
        // limit of 100, pattern 99 stays and 100 is reported if it exists.
        for (PATTERNINDEX p = specs.maxPatterns; p < song.m_Patterns.Size(); p++)
            m_Found.set(PatternsAboveLimit, m_Found[PatternsAboveLimit] || song.m_Patterns.IsValidPat(p));
    }
    if (!specs.supportsPlugins)
    {
        // Only slots in use count; the or keeps a find when later slots are empty.
        for (const auto &plugin : song.m_MixPlugins)
            m_Found.set(PluginsLost, m_Found[PluginsLost] || plugin.IsUsed());
    }
    // A native song's sequences are merged into the target's one order list, kept apart by stop items.
    if (m_From == MOD_TYPE_NATIVE && specs.maxSequences <= 1 && !specs.hasStopItems &&
        song.m_Sequences.GetNumSequences() > 1)
        m_Found.set(StopItemsRemoved);
    for (SEQUENCEINDEX seq = 0; seq < song.m_Sequences.GetNumSequences(); seq++)
    {
        const Sequence &order = song.m_Sequences(seq);
        // Items beyond the trimmed length are not examined, so they raise no warning.
        const ORDERINDEX played = order.GetLengthTailTrimmed();
        for (ORDERINDEX i = 0; i < played; i++)
        {
            // Pattern 127 still fits and 128 does not. The validity test leaves out large values
            // that name no existing pattern.
            if (m_To == MOD_TYPE_MOD && order[i] >= 128 && song.m_Patterns.IsValidPat(order[i]))
                m_Found.set(OrdersAbove127);
            if (!specs.hasStopItems && order[i] == kOrderStop)
                m_Found.set(StopItemsRemoved);
            if (!specs.hasSkipItems && order[i] == kOrderSkip)
                m_Found.set(SkipItemsRemoved);
        }
    }

    const bool noSampleSettings = m_To == MOD_TYPE_MOD || m_To == MOD_TYPE_S3M || m_To == MOD_TYPE_XM;
    for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
    {
        const Sample &sample = song.m_Samples[s];
        // 64 is the neutral value here: such a sample loses nothing when the setting goes.
        if (noSampleSettings && sample.m_GlobalVolume != 64)
            m_Found.set(SampleGlobalVolume);
        // XM is left out because it stores a panning position for each sample.
        if ((m_To == MOD_TYPE_MOD || m_To == MOD_TYPE_S3M) && (sample.m_Flags & SampleFlag::Panning))
            m_Found.set(SamplePanning);
        // XM's auto-vibrato is shallower and slower and has no random wave (MOD and S3M have none at all).
        if (m_To == MOD_TYPE_XM &&
            (sample.m_VibratoDepth > 15 || sample.m_VibratoRate > 63 || sample.m_VibratoType == 4))
            m_Found.set(AutoVibratoLimited);
    }

    // From here on only instrument settings are checked, and they are reported for XM and IT
    // targets alone.
    if (m_To != MOD_TYPE_XM && m_To != MOD_TYPE_IT)
        return;
    // Records each setting once, however many instruments use it. The search compares pointers,
    // not text, which works because each name is written at a single place below; the same text
    // passed from a second place could be listed twice.
    const auto note = [this](const char16_t *name)
    {
        if (std::find(m_InstrumentSettings.begin(), m_InstrumentSettings.end(), name) == m_InstrumentSettings.end())
            m_InstrumentSettings.push_back(name);
    };
    // Instruments count from 1, and slots may be null. The second bound keeps the index within the
    // pointer array.
    for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments() && i < kMaxInstruments; i++)
    {
        const Instrument *instrument = song.m_Instruments[i];
        if (!instrument)
            continue;
        // Only the native format stores these two.
        if (m_From == MOD_TYPE_NATIVE && instrument->m_VolumeRamping != 0)
            note(u"volume ramping");
        // XM loses a filter mode whatever the source was; for IT it is reported only when the
        // source is native.
        if (instrument->m_FilterMode != Instrument::FilterModeUnchanged &&
            (m_From == MOD_TYPE_NATIVE || m_To == MOD_TYPE_XM))
            note(u"filter mode");
        // An IT target is done with this instrument here; the settings below are reported for XM
        // only.
        if (m_To != MOD_TYPE_XM)
            continue;
        if (instrument->m_MidiChannel == 17)
            note(u"MIDI channel");
        // Depths 0 to 36 pass; -1 or 37 is reported.
        if (instrument->m_MidiPitchWheelDepth < 0 || instrument->m_MidiPitchWheelDepth > 36)
            note(u"pitch wheel depth");
        if (instrument->m_NewNoteAction != 0)
            note(u"new note action");
        if (instrument->m_DuplicateCheckType != 0)
            note(u"duplicate check");
        // The pitch envelope can act as a filter envelope instead. An active one is reported under
        // "pitch envelope" or "filter" depending on this flag, never under both.
        const bool filterEnvelope = (instrument->m_PitchEnvelope.m_Flags & EnvelopeFlag::Filter) != 0;
        if ((instrument->m_PitchEnvelope.m_Flags & EnvelopeFlag::On) && !filterEnvelope)
            note(u"pitch envelope");
        if ((instrument->m_FilterCutoff & 0x80) || (instrument->m_FilterResonance & 0x80) ||
            (filterEnvelope && (instrument->m_PitchEnvelope.m_Flags & EnvelopeFlag::On)))
            note(u"filter");
        if (instrument->m_VolumeRandomVariation != 0 || instrument->m_PanningRandomVariation != 0)
            note(u"swing");
        if (instrument->m_PitchPanSeparation != 0)
            note(u"pitch/pan separation");
        if (instrument->m_GlobalVolume != 64)
            note(u"global volume");
        if (instrument->m_Flags & InstrumentFlag::Panning)
            note(u"panning");
    }
}

// Compares one pattern cell before and after its conversion and infers from the difference what
// was lost. Flags are only ever set here, so cells can be checked in any order and one cell can
// raise several.
void ConversionLosses::CheckCell(const PatternCell &before, const PatternCell &after)
{
    if (before.IsNote() && after.note == Notes::None)
        m_Found.set(NotesRemoved);
    const bool stopNote = before.note == Notes::NoteCut || before.note == Notes::KeyOff || before.note == Notes::Fade;
    if (stopNote && after.note == Notes::None)
    {
        // The volume 0 counts as a replacement only if it is new. A note cut in an otherwise empty
        // cell that comes out as volume 0 was replaced; if the cell already held volume 0, the cut
        // was simply removed.
        if (HoldsVolumeZero(after) && !HoldsVolumeZero(before))
            m_Found.set(SpecialNotesToVolume);
        else
            m_Found.set(SpecialNotesRemoved);
    }
    // Parameter control notes are handled here alone; the effect and volume column tests below
    // exclude them.
    if (before.IsPcNote() && after.command == EffectCommand::None)
        m_Found.set(SpecialNotesRemoved);
    // An arpeggio without a parameter is no command at all.
    const bool effect = before.command != EffectCommand::None &&
                        !(before.command == EffectCommand::Arpeggio && before.param == 0) && !before.IsPcNote();
    // An effect may have moved instead of vanishing. If SetVolume leaves an empty volume column
    // holding a volume command, the column has changed and no loss is reported.
    const bool movedToVolumeColumn = after.volcmd != VolumeCommand::None && after.volcmd != before.volcmd;
    if (effect && after.command == EffectCommand::None && !movedToVolumeColumn)
        m_Found.set(EffectsRemoved);
    // The command survives in simpler form, so the test for removed effects does not catch this
    // case.
    if ((before.command == EffectCommand::ReverseOffset || before.command == EffectCommand::OffsetPercentage) &&
        after.command == EffectCommand::SampleOffset)
        m_Found.set(OffsetsSimplified);
    // The opposite move: a volume command that ends up in a formerly empty effect column is not
    // lost. If the effect column was already occupied, a changed volume command counts as removed.
    const bool movedToEffect = before.command == EffectCommand::None && after.command != EffectCommand::None;
    if (before.volcmd != VolumeCommand::None && !before.IsPcNote() && after.volcmd != before.volcmd && !movedToEffect)
        m_Found.set(VolumeCommandsRemoved);
}

// Turns the findings into messages in a fixed order, whatever order they were found in. It changes
// nothing, so it can be called again, and an empty result means there is nothing to report.
std::vector<zik::ustring> ConversionLosses::Lines() const
{
    std::vector<zik::ustring> lines;
    const auto add = [&](Loss loss, const char16_t *text)
    {
        if (m_Found[loss])
            lines.emplace_back(text);
    };
    add(NotesRemoved, u"Notes outside the range of the new format have been removed.");
    add(NotesClamped, u"Notes outside the range of the new format have been moved to its lowest or highest note.");
    add(SpecialNotesToVolume, u"Note cuts and note-offs the new format lacks have been replaced by volume 0, which "
                              u"does not stop the note.");
    add(SpecialNotesRemoved, u"Note cuts, note-offs, note fades and parameter control notes the new format lacks "
                             u"have been removed.");
    add(EffectsRemoved, u"Effects the new format has no command for have been removed.");
    add(VolumeCommandsRemoved, m_To == MOD_TYPE_MOD ? u"MOD has no volume column: volume commands that could not "
                                                      u"move into the effect column have been removed."
                                                    : u"Volume commands the new format has no command for have "
                                                      u"been removed.");
    add(SamplesAbove99, u"Samples above 99 will be lost when saving as S3M.");
    if (m_Found[PatternsAboveLimit])
    {
        // Names the highest pattern that still fits, one below the count: a limit of 100 gives
        // "Patterns above 99".
        const FormatSpecification &specs = ModSpecs::ForType(m_To);
        lines.push_back(zik::FormatPlaceholders(u"Patterns above %1 will be lost when saving as %2.",
                                                unsigned(specs.maxPatterns - 1), FormatName(m_To)));
    }
    add(OrdersAbove127, u"Order items naming patterns above 127 will be lost when saving as MOD.");
    add(SampleGlobalVolume, u"Sample global volume is not supported by the new format: every sample now plays at "
                            u"full global volume.");
    add(SamplePanning, u"Sample panning is not supported by the new format.");
    if (!m_InstrumentSettings.empty())
    {
        zik::ustring names;
        // The separator goes before every name but the first, giving for example "filter, swing".
        // Names appear in the order in which they were first found.
        for (const char16_t *name : m_InstrumentSettings)
            names += (names.empty() ? u"" : u", ") + zik::ustring(name);
        // Placeholders follow the argument order, not their place in the sentence: %1 is the list
        // of names and %2 the format. Two format names are enough because CheckSong notes settings
        // only for XM and IT.
        lines.push_back(zik::FormatPlaceholders(u"%2 has no place for these instrument settings, which have been "
                                                u"reset: %1.",
                                                names, m_To == MOD_TYPE_XM ? u"XM" : u"IT"));
    }
    // One line for each entry, with the sample's number, unlike the flags, which give one line for
    // the whole song.
    for (const SAMPLEINDEX sample : m_LoopsRemoved)
        lines.push_back(
            zik::FormatPlaceholders(u"Sample %1 has lost its loop, which lay beyond the cut.", unsigned(sample)));
    add(AutoVibratoLimited, u"Sample auto-vibrato has been limited to what XM holds: depth 15, rate 63, and no random "
                            u"waveform (it is now a sine).");
    add(OffsetsSimplified, u"Reverse and percentage sample offsets are not supported by the new format and have "
                           u"become plain sample offsets.");
    // The pair holds the old and the new tempo; equal values mean that it was not changed and no
    // line is written. The speed below works the same way.
    if (m_Tempo.first != m_Tempo.second)
        lines.push_back(zik::FormatPlaceholders(u"The tempo %1 lies outside the range of the new format and has "
                                                u"become %2.",
                                                m_Tempo.first, m_Tempo.second));
    if (m_Speed.first != m_Speed.second)
        lines.push_back(zik::FormatPlaceholders(u"The speed %1 lies outside the range of the new format and has "
                                                u"become %2.",
                                                m_Speed.first, m_Speed.second));
    add(PluginsLost, m_To == MOD_TYPE_MOD ? u"MOD files hold no plug-ins: the song's plug-ins will be lost when "
                                            u"saving."
                                          : u"S3M files hold no plug-ins: the song's plug-ins will be lost when "
                                            u"saving.");
    // Can also appear when no sequence held a stop item itself, because CheckSong sets the same
    // flag for a native song whose several sequences are merged.
    add(StopItemsRemoved, u"Stop items (\"---\") are not supported by the new format and have been removed from the "
                          u"order list: the song now plays on past them.");
    add(SkipItemsRemoved, u"Skip items (\"+++\") are not supported by the new format and have been removed from the "
                          u"order list: the orders after them have moved up, and position jumps name them at their "
                          u"new places.");
    add(PatternUndoLost, u"The pattern undo history has been cleared.");
    return lines;
}
