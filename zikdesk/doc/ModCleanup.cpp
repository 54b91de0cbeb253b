/*
 * Carries out the cleanup options on a song and works out which options exclude one another. Run
 * takes the chosen steps in a fixed order, orders and patterns first, then instruments, samples,
 * plugins, variables and channels, so that what one step removes no longer counts as a use in the
 * next. The steps report whether they changed the song, and Run marks the document modified if one
 * did. Pattern and order lists are replaced by ones prepared beside the song, which keeps the
 * audio lock short, and a question to the user comes before the change it decides on.
 */
#include "zikdesk/doc/ModCleanup.h"

#include "common/Format.h"
#include "soundlib/edit/SampleEdit.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocLog.h"
#include "zikdesk/doc/PatternSwap.h"
#include "zikdesk/doc/WaitCursor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace ModCleanup
{

namespace
{

// Each option's partners: the options it unchecks when it is checked (and that uncheck it); -1 ends a row.
constexpr int kPartners[OptionCount][3] = {
    {RemoveAllPatterns, -1, -1},
    {UnusedPatterns, RearrangePatterns, DuplicatePatterns},
    {RemoveAllPatterns, -1, -1},
    {RemoveAllPatterns, -1, -1},
    {RemoveAllOrders, -1, -1},
    {MergeSequences, -1, -1},
    {RemoveAllSamples, -1, -1},
    {UnusedSamples, RearrangeSamples, OptimizeSamples},
    {RemoveAllSamples, -1, -1},
    {RemoveAllSamples, -1, -1},
    {RemoveAllInstruments, -1, -1},
    {UnusedInstruments, -1, -1},
    {RemoveAllPlugins, -1, -1},
    {UnusedPlugins, -1, -1},
    {-1, -1, -1},
    {-1, -1, -1},
};

// Looks at one row only, so a caller that wants the exclusion both ways asks twice with the
// arguments exchanged. The -1 fillers match no option, since option numbers start at 0.
bool IsPartner(std::size_t of, std::size_t option)
{
    return std::find(std::begin(kPartners[of]), std::end(kPartners[of]), int(option)) != std::end(kPartners[of]);
}

Options Checked(std::initializer_list<Option> options)
{
    Options result{};
    for (Option option : options)
        result[option] = true;
    return result;
}

zik::ustring Plural(std::size_t count, const char16_t *one = u"", const char16_t *many = u"s")
{
    return count == 1 ? one : many;
}

void Report(CModDoc &document, int level, const char16_t *format, std::size_t count, const zik::ustring &suffix)
{
    document.LogMessage(level, zik::FormatPlaceholders(zik::ustring_view(format), count, suffix));
}

bool Confirm(const zik::ustring &text, const zik::ustring &caption)
{
    return MessageReport::ConfirmWithCaption(text, caption) == 0;
}

// Equal as far as playback goes: a value behind an empty command does not count.
bool SameCell(const PatternCell &a, const PatternCell &b)
{
    if (a.note != b.note || a.instr != b.instr || a.volcmd != b.volcmd || a.command != b.command)
        return false;
    // PC notes use the volume and parameter fields even with both command fields empty, so for
    // them the values are compared in any case. Of two ordinary cells without a volume command,
    // one with vol 10 equals one with vol 40.
    const bool pc = a.IsPcNote();
    if ((a.volcmd != VolumeCommand::None || pc) && a.vol != b.vol)
        return false;
    if ((a.command != EffectCommand::None || pc) && a.param != b.param)
        return false;
    return true;
}

// The name takes no part, so patterns that differ only in name count as the same. The
// four-iterator form of equal compares the lengths too, so differing cell counts make the patterns
// unequal instead of reading past the shorter one.
bool SamePattern(const Pattern &a, const Pattern &b)
{
    return a.GetNumRows() == b.GetNumRows() && a.GetRowsPerBeat() == b.GetRowsPerBeat() &&
           a.GetRowsPerMeasure() == b.GetRowsPerMeasure() && a.GetTempoSwing() == b.GetTempoSwing() &&
           std::equal(a.Cells().begin(), a.Cells().end(), b.Cells().begin(), b.Cells().end(), SameCell);
}

// Collects references from all sequences, not just the current one. The size test passes over
// order entries that lie beyond the pattern list.
std::vector<bool> ReferencedPatterns(const CSoundFile &song)
{
    std::vector<bool> used(song.m_Patterns.Size(), false);
    for (const Sequence &sequence : song.m_Sequences)
    {
        for (PATTERNINDEX item : sequence)
        {
            if (item < used.size())
                used[item] = true;
        }
    }
    return used;
}

// The frame after the last one a loop can reach.
uint32_t LoopEnd(const Sample &sample)
{
    if (!(sample.m_Flags & SampleFlag::Loop))
        return sample.m_Length;
    if (sample.m_Flags & SampleFlag::SustainLoop)
        return std::max(sample.m_LoopEnd, sample.m_SustainEnd);
    return sample.m_LoopEnd;
}

// A looped sample with more than two frames after the last one its loops reach: what the optimization asks about
// and then trims, so that the question and the result count the same samples.
bool HasUnusedTail(const Sample &sample)
{
    // Widening to 64 bits keeps end + 2 from wrapping round near the top of the range. At a length
    // of 1000, a loop end of 998 is left alone, and one of 997 gives a tail of 3 frames to cut.
    const uint32_t end = LoopEnd(sample);
    return sample.HasData() && (sample.m_Flags & SampleFlag::Loop) && end > 1 && uint64_t(end) + 2 < sample.m_Length;
}

template <typename T>
bool ChannelsEqual(const T *frames, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
    {
        if (frames[2 * i] != frames[2 * i + 1])
            return false;
    }
    return true;
}

bool ActuallyMono(const Sample &sample)
{
    if (!(sample.m_Flags & SampleFlag::Stereo) || !sample.HasData())
        return false;
    // Frames past the loop end are not compared: a looped sample whose channels differ only there
    // still counts as mono. The minimum keeps a loop end beyond the data from reading past it.
    const uint32_t end = std::min(LoopEnd(sample), sample.m_Length);
    return (sample.m_Flags & SampleFlag::SixteenBit) ? ChannelsEqual(sample.GetSample16(), end)
                                                      : ChannelsEqual(sample.GetSample8(), end);
}

} // namespace

// Unchecks what excludes the option just checked, looking in the rows of both, so a pair listed in
// only one of them still works in both directions. Unchecking an option clears no others, as the
// first test returns the options untouched.
Options AfterChecking(Options options, Option checked)
{
    if (checked >= OptionCount || !options[checked])
        return options;
    for (std::size_t other = 0; other < OptionCount; other++)
    {
        if (IsPartner(checked, other) || IsPartner(other, checked))
            options[other] = false;
    }
    return options;
}

Options RemoveAllUnusedPreset()
{
    return Checked({UnusedPatterns, RearrangePatterns, DuplicatePatterns, UnusedSamples, OptimizeSamples,
                    UnusedInstruments, UnusedPlugins, UnusedChannels});
}

// Leaves the samples: what plays them goes, and RearrangeSamples closes the gaps between the slots
// that hold data.
Options CreateSamplePackPreset()
{
    return Checked({RemoveAllPatterns, RemoveAllOrders, RearrangeSamples, RemoveAllInstruments, RemoveAllPlugins,
                    ResetVariables, UnusedChannels});
}

bool DropAllPatterns(CModDoc &document)
{
    CSoundFile &song = document.GetSoundFile();
    if (song.m_Patterns.Size() == 0)
        return false;
    document.GetPatternUndo().ClearUndo();
    // An empty list made beside the song takes the place of all patterns in one exchange; they are freed with it,
    // after the lock.
    std::vector<Pattern> none;
    try
    {
        none.reserve(kMaxPatterns);
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    {
        AudioCriticalSection lock;
        song.m_Patterns.ExchangeAll(none);
        // Under the same lock as the exchange, so that the player does not go on in a pattern that
        // is gone.
        song.JumpToOrder(0);
    }
    return true;
}

namespace
{

// Empties the patterns (and, when given, puts the order lists in) beside the playing song and swaps it all in under
// one short hold of the lock, however many patterns go; what goes is freed after it. The undo chain saved since
// `undoMark` goes again when the swap cannot be made.
bool RemovePatterns(CModDoc &document, const std::vector<PATTERNINDEX> &patterns,
                    const std::vector<PATTERNINDEX> *replacement, std::size_t undoMark)
{
    CSoundFile &song = document.GetSoundFile();
    bool done = false;
    try
    {
        PatternSwap swap(song);
        for (const PATTERNINDEX pattern : patterns)
            swap.Remove(pattern);
        if (replacement)
        {
            for (Sequence &sequence : swap.Orders().sequences)
            {
                for (PATTERNINDEX &item : sequence)
                {
                    // Order entries without a replacement keep their value. One lookup is enough,
                    // because a replacement is itself a pattern that stays.
                    if (item < replacement->size() && (*replacement)[item] != kPatternIndexInvalid)
                        item = (*replacement)[item];
                }
            }
        }
        done = swap.Commit();
    }
    catch (const std::bad_alloc &)
    {
    }
    // Covers both a refused Commit and an allocation failure. The steps saved for this removal
    // must go, since they would undo something that did not happen.
    if (!done)
    {
        document.GetPatternUndo().DropStepsSince(undoMark);
        document.LogMessage(3, u"Out of memory: the patterns were not removed.");
    }
    return done;
}

} // namespace

bool DropUnreferencedPatterns(CModDoc &document)
{
    CSoundFile &song = document.GetSoundFile();
    const std::vector<bool> used = ReferencedPatterns(song);
    WaitCursor wait;
    std::vector<PATTERNINDEX> unused;
    for (PATTERNINDEX p = 0; p < song.m_Patterns.Size(); p++)
    {
        if (!used[p] && song.m_Patterns.IsValidPat(p))
            unused.push_back(p);
    }
    if (unused.empty())
        return false;
    // Undo gives back the whole of each pattern: its name, signature and swing with its cells.
    const std::size_t mark = document.GetPatternUndo().Mark();
    document.GetPatternUndo().PrepareWholePatterns(unused, "Remove Unused Patterns", false);
    if (!RemovePatterns(document, unused, nullptr, mark))
        return false;
    Report(document, 4, u"%1 pattern%2 removed.", unused.size(), Plural(unused.size()));
    return true;
}

// Compares each pattern with those after it, so the lowest number of a group survives and the
// order lists are pointed at it. If 0 equals 3 and 1 equals 2, replacement[3] is 0 and
// replacement[2] is 1. A pattern already replaced is skipped as the base, which rules out chains
// of replacements.
bool DropDuplicatePatterns(CModDoc &document)
{
    CSoundFile &song = document.GetSoundFile();
    WaitCursor wait;
    const PATTERNINDEX count = song.m_Patterns.Size();
    std::vector<PATTERNINDEX> replacement(count, kPatternIndexInvalid);
    std::vector<PATTERNINDEX> duplicates;
    for (PATTERNINDEX i = 0; i < count; i++)
    {
        if (!song.m_Patterns.IsValidPat(i) || replacement[i] != kPatternIndexInvalid)
            continue;
        for (PATTERNINDEX j = i + 1; j < count; j++)
        {
            if (!song.m_Patterns.IsValidPat(j) || replacement[j] != kPatternIndexInvalid ||
                !SamePattern(song.m_Patterns[i], song.m_Patterns[j]))
                continue;
            replacement[j] = i;
            duplicates.push_back(j);
        }
    }
    if (duplicates.empty())
        return false;
    std::sort(duplicates.begin(), duplicates.end());
    // The order lists are rewritten too: undo gives them back with the patterns.
    const std::size_t mark = document.GetPatternUndo().Mark();
    document.GetPatternUndo().PrepareWholePatterns(duplicates, "Remove Duplicate Patterns", true);
    if (!RemovePatterns(document, duplicates, &replacement, mark))
        return false;
    Report(document, 4, u"%1 duplicate pattern%2 merged.", duplicates.size(), Plural(duplicates.size()));
    return true;
}

// Numbers the patterns by first appearance across the sequences, then the valid ones that no order
// names, then the empty slots. Each slot gets exactly one number, so the table is a permutation.
// With four valid patterns and the orders 3, 1, 3, pattern 3 becomes 0, 1 stays 1, 0 becomes 2 and
// 2 becomes 3, and the orders turn into 0, 1, 0.
bool RenumberPatterns(CModDoc &document)
{
    CSoundFile &song = document.GetSoundFile();
    WaitCursor wait;
    const PATTERNINDEX count = song.m_Patterns.Size();
    std::vector<PATTERNINDEX> newIndex(count, kPatternIndexInvalid);
    PATTERNINDEX next = 0;
    for (const Sequence &sequence : song.m_Sequences)
    {
        for (const PATTERNINDEX item : sequence)
        {
            if (item < count && newIndex[item] == kPatternIndexInvalid)
                newIndex[item] = next++;
        }
    }
    for (PATTERNINDEX p = 0; p < count; p++)
    {
        if (newIndex[p] == kPatternIndexInvalid && song.m_Patterns.IsValidPat(p))
            newIndex[p] = next++;
    }
    // Empty slots need numbers as well; otherwise kPatternIndexInvalid would serve as an index
    // when the table is inverted below.
    for (PATTERNINDEX p = 0; p < count; p++)
    {
        if (newIndex[p] == kPatternIndexInvalid)
            newIndex[p] = next++;
    }
    bool moved = false;
    for (PATTERNINDEX p = 0; p < count; p++)
        moved = moved || newIndex[p] != p;
    if (!moved)
        return false;
    // The patterns in their new places and the renumbered order lists are made beside the song and swapped in
    // under one short hold of the lock; the old ones are freed after it.
    std::vector<PATTERNINDEX> oldIndex(count);
    // Inverts the table, since the new list is filled by target place: in the example above
    // oldIndex is {3, 1, 0, 2}.
    for (PATTERNINDEX p = 0; p < count; p++)
        oldIndex[newIndex[p]] = p;
    bool done = false;
    try
    {
        PatternSwap swap(song);
        for (PATTERNINDEX p = 0; p < count; p++)
        {
            // Patterns that keep their number are not copied. The others are put in as copies, as
            // the playing song still needs its own until Commit.
            if (oldIndex[p] != p)
                swap.Put(p, Pattern(song.m_Patterns[oldIndex[p]]));
        }
        for (Sequence &sequence : swap.Orders().sequences)
        {
            for (PATTERNINDEX &item : sequence)
            {
                if (item < count)
                    item = newIndex[item];
            }
        }
        done = swap.Commit();
    }
    catch (const std::bad_alloc &)
    {
    }
    if (!done)
    {
        document.LogMessage(3, u"Out of memory: the patterns were not rearranged.");
        return false;
    }
    // Only after a successful Commit, or the saved steps would name numbers that the song does not
    // use.
    document.GetPatternUndo().RearrangePatterns(newIndex);
    return true;
}

// Works in two rounds. Samples with data that IsSampleUsed does not find go without a question.
// Then MarkUsedSamples sets the same table anew, and samples that an instrument names but the song
// does not play go only with consent. Both removals are added up for the report and the result.
bool DropUnreferencedSamples(CModDoc &document)
{
    CSoundFile &song = document.GetSoundFile();
    WaitCursor wait;
    std::vector<bool> keep(std::size_t(song.GetNumSamples()) + 1, true);
    for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
    {
        if (song.m_Samples[s].HasData() && !document.IsSampleUsed(s, true))
            keep[s] = false;
    }
    std::size_t removed = song.PurgeSamples(keep);
    const std::size_t unplayed = song.MarkUsedSamples(keep);
    if (unplayed != 0 &&
        Confirm(zik::FormatPlaceholders(u"Quaviro detected %1 sample%2 referenced by an instrument,\nbut not used in "
                                        u"the song. Do you want to remove them?",
                                        unplayed, Plural(unplayed)),
                u"Sample Cleanup"))
        removed += song.PurgeSamples(keep);
    if (removed > 0)
        Report(document, 3, u"%1 unused sample%2 removed", removed, Plural(removed));
    return removed > 0;
}

// Makes one pass to count and a second to change, so that a refusal leaves the samples untouched.
// A sample may need both treatments; each then gets an undo step of its own.
bool TrimSampleData(CModDoc &document)
{
    CSoundFile &song = document.GetSoundFile();
    std::size_t unusedData = 0, mono = 0;
    // Kept from the counting pass for the second loop. Trimming does not invalidate it, because it
    // cuts at the same loop end up to which the channels were compared.
    std::vector<bool> isMono(std::size_t(song.GetNumSamples()) + 1, false);
    for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
    {
        const Sample &sample = song.m_Samples[s];
        if (HasUnusedTail(sample))
            unusedData++;
        isMono[s] = ActuallyMono(sample);
        mono += isMono[s];
    }
    if (unusedData + mono == 0)
        return false;
    zik::ustring text;
    if (unusedData)
        text += zik::FormatPlaceholders(u"%1 sample%2 unused data after the loop end point.\n", unusedData,
                                        Plural(unusedData, u" has", u"s have"));
    if (mono)
        text += zik::FormatPlaceholders(u"%1 stereo sample%2 actually mono.\n", mono, Plural(mono, u" is", u"s are"));
    text += unusedData + mono == 1 ? u"Do you want to optimize it and remove this unused data?"
                                   : u"Do you want to optimize them and remove this unused data?";
    if (!Confirm(text, u"Sample Optimization"))
        return false;

    SampleUndo &undo = document.GetSampleUndo();
    std::size_t trimmed = 0, converted = 0;
    for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
    {
        Sample &sample = song.m_Samples[s];
        const uint32_t end = LoopEnd(sample);
        if (HasUnusedTail(sample))
        {
            // Saved before SetLength, while the frames from the loop end to the old length still
            // exist.
            undo.PrepareUndo(s, SampleUndoType::Delete, "Trim Unused Data", end, sample.m_Length);
            SampleEdit::SetLength(sample, end, song);
            trimmed++;
        }
        if (isMono[s])
        {
            undo.PrepareUndo(s, SampleUndoType::Replace, "Mono Conversion");
            SampleEdit::MixDownToMono(sample, song, 1);
            converted++;
        }
    }
    if (trimmed)
        Report(document, 4, u"%1 sample loop%2 optimized", trimmed, Plural(trimmed));
    if (converted)
        Report(document, 4, u"%1 sample%2 converted to mono", converted, Plural(converted));
    return true;
}

bool DropUnreferencedInstruments(CModDoc &document)
{
    CSoundFile &song = document.GetSoundFile();
    const INSTRUMENTINDEX count = song.GetNumInstruments();
    if (count == 0)
        return false;
    const bool removeSamples =
        Confirm(u"Remove samples associated with unused instruments?", u"Removing unused instruments");
    std::vector<bool> used(std::size_t(count) + 1, false);
    INSTRUMENTINDEX usedCount = 0, lastUsed = 0;
    bool gap = false;
    for (INSTRUMENTINDEX i = 1; i <= count; i++)
    {
        used[i] = document.IsInstrumentUsedInPatterns(i, true);
        if (used[i])
        {
            usedCount++;
            lastUsed = i;
            // A gap is an unused slot directly before a used one, instrument 1 included. Unused
            // instruments at the end make none, so they alone do not bring up the question about
            // reorganizing.
            gap = gap || (i > 1 && !used[i - 1]);
        }
    }
    if (usedCount == count)
        return false;
    const bool reorganize =
        gap && usedCount > 0 && Confirm(u"Do you want to reorganize the remaining instruments?", u"Removing unused instruments");
    // With 5 instruments of which 2 and 4 are used, reorganizing gives {2, 4}; otherwise the list
    // is {invalid, 2, invalid, 4}, whose placeholders let 2 and 4 keep their numbers. Unused
    // instruments after the last used one get no entry in either case, so 5 goes.
    std::vector<INSTRUMENTINDEX> order;
    for (INSTRUMENTINDEX i = 1; i <= count; i++)
    {
        if (used[i])
            order.push_back(i);
        else if (!reorganize && i < lastUsed)
            order.push_back(kInstrumentIndexInvalid);
    }
    document.RearrangeInstruments(order, !removeSamples);
    Report(document, 3, u"%1 unused instrument%2 removed", std::size_t(count - usedCount), Plural(count - usedCount));
    return true;
}

bool DropUnreferencedPlugins(CModDoc &document)
{
    const CSoundFile &song = document.GetSoundFile();
    std::vector<bool> keep(kMaxMixPlugins, false);
    for (uint16_t slot = 0; slot < kMaxMixPlugins; slot++)
    {
        // Channels and instruments refer to plugins by numbers from 1, so slot 0 is number 1, and
        // 0 means none.
        const uint8_t number = static_cast<uint8_t>(slot + 1);
        bool used = (song.m_MixPlugins[slot].info.routingFlags & 0x1) != 0;
        for (CHANNELINDEX c = 0; c < song.GetNumChannels() && !used; c++)
            used = song.m_ChannelSettings[c].mixPlugin == number;
        for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments() && !used; i++)
            used = song.m_Instruments[i] && song.m_Instruments[i]->m_MixPlugin == number;
        // An earlier slot may already have marked this one as its output, and that mark must
        // survive. If slot 2 is used and sends to 5, slot 5 is kept when its turn comes and marks
        // its own output in turn.
        keep[slot] = keep[slot] || used;
        const uint8_t output = song.m_MixPlugins[slot].info.OutputSlot();
        if (keep[slot] && output != 0xFF && output < kMaxMixPlugins)
            keep[output] = true;
    }
    const std::size_t removed = document.RemovePlugins(keep);
    if (removed)
        Report(document, 4, u"%1 unused plugin%2 removed", removed, Plural(removed));
    return removed > 0;
}

bool ResetToDefaults(CModDoc &document)
{
    if (!Confirm(u"Quaviro will convert the module to IT format and reset all song, sample and instrument "
                 u"attributes to default values. Continue?",
                 u"Resetting variables"))
        return false;
    document.Host().StopMod(&document);
    WaitCursor wait;
    // The conversion asks its own questions: they come before the audio lock is taken.
    document.ChangeModType(MOD_TYPE_IT);
    CSoundFile &song = document.GetSoundFile();
    if (song.m_Sequences().empty())
        document.InsertPattern(64, 0);

    // Held to the end of the function, so that the player meets the defaults all at once and not a
    // mixture.
    AudioCriticalSection lock;
    song.m_CompatFlags = CSoundFile::GetDefaultCompatFlags(song.GetType());
    // The mix level goes into three places that have to agree, and UpdatePluginGains follows once
    // they do.
    song.m_MixLevels = 4;
    song.m_Render.mixLevelProfile.Initialize(4);
    song.m_Render.mixLevelProfileMode = 4;
    song.UpdatePluginGains();
    song.m_Artist.clear();
    // An assignment, so the other song flags are cleared.
    song.m_SongFlags = SongFlag::LinearSlides;
    song.m_MidiCfg.RestoreDefaults();
    song.m_DefaultTempo = 1250000;
    song.m_DefaultSpeed = 6;
    song.m_DefaultGlobalVolume = 256;
    song.m_SamplePreAmp = song.m_PluginPreAmp = 48;
    song.m_Sequences().SetRestartPos(0);
    for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments() && i < kMaxInstruments; i++)
    {
        Instrument *instrument = song.m_Instruments[i];
        if (!instrument)
            continue;
        instrument->m_FadeOut = 256;
        instrument->m_GlobalVolume = 64;
        instrument->m_Panning = 128;
        instrument->m_Flags &= ~InstrumentFlag::Panning;
        instrument->m_MixPlugin = 0;
        instrument->m_PanningRandomVariation = instrument->m_VolumeRandomVariation = 0;
        instrument->m_FilterCutoff = instrument->m_FilterResonance = 0;
    }
    for (CHANNELINDEX c = 0; c < song.GetNumChannels(); c++)
        song.ResetChannel(c);
    SampleEdit::ResetSampleSettings(song, 0, 1, kMaxSamples - 1);
    return true;
}

bool Run(CModDoc &document, const Options &options)
{
    // Lives until Run returns, so that messages logged by the steps fall within it.
    ScopedLogCapture capture(document, u"cleanup");
    CSoundFile &song = document.GetSoundFile();
    bool changed = false;
    if (options[MergeSequences])
        changed |= song.m_Sequences.MergeSequences(); // worked out beside the song, swapped in under the lock
    if (options[RemoveAllOrders])
    {
        // One empty list, made beside the song; the old ones are freed after the lock.
        try
        {
            PatternSwap swap(song);
            SequenceSet::Copy &orders = swap.Orders();
            orders.sequences.assign(1, Sequence(song));
            orders.current = 0;
            if (swap.Commit())
            {
                AudioCriticalSection lock;
                song.JumpToOrder(0);
                changed = true;
            }
        }
        catch (const std::bad_alloc &)
        {
        }
    }
    if (options[RemoveAllPatterns])
        changed |= DropAllPatterns(document);
    if (options[UnusedPatterns])
        changed |= DropUnreferencedPatterns(document);
    if (options[DuplicatePatterns])
        changed |= DropDuplicatePatterns(document);
    if (options[RearrangePatterns])
        changed |= RenumberPatterns(document);
    if (song.GetNumInstruments() > 0)
    {
        if (options[RemoveAllInstruments])
        {
            // Comes first, while the instruments still exist to be converted. The count is set to
            // 0 last, because the loop over the slots takes its bound from it.
            document.ConvertInstrumentsToSamples();
            for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
                song.RemoveInstrument(i, true);
            {
                // A note the player starts reads the count to choose between instrument and sample mode.
                AudioCriticalSection lock;
                song.m_NumInstruments = 0;
            }
            changed = true;
        }
        if (options[UnusedInstruments])
            changed |= DropUnreferencedInstruments(document);
    }
    if (options[RemoveAllSamples] && song.GetNumSamples() > 0)
    {
        song.PurgeSamples(std::vector<bool>(std::size_t(song.GetNumSamples()) + 1, false));
        SampleEdit::ResetSampleSettings(song, 1, 1, kMaxSamples - 1);
        changed = true;
    }
    if (options[UnusedSamples])
        changed |= DropUnreferencedSamples(document);
    if (options[OptimizeSamples])
        changed |= TrimSampleData(document);
    if (options[RearrangeSamples] && song.GetNumSamples() > 1)
    {
        // Lists the samples with data in their present order. If 1, 3 and 4 of 4 have data, order
        // is {1, 3, 4}, and 3 and 4 move up to 2 and 3. A song whose slots are all filled has no
        // gap to close and is left alone.
        std::vector<SAMPLEINDEX> order;
        for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
        {
            if (song.m_Samples[s].HasData())
                order.push_back(s);
        }
        if (order.size() < song.GetNumSamples())
            changed |= document.RearrangeSamples(order) != kSampleIndexInvalid;
    }
    if (options[RemoveAllPlugins])
    {
        document.RemovePlugins(std::vector<bool>(kMaxMixPlugins, false));
        changed = true;
    }
    if (options[UnusedPlugins])
        changed |= DropUnreferencedPlugins(document);
    if (options[ResetVariables])
        changed |= ResetToDefaults(document);
    if (options[UnusedChannels] && !(song.GetType() == MOD_TYPE_MOD && song.GetNumChannels() == 4))
    {
        // Read here, after ResetToDefaults may have changed the format, so the minimum is that of
        // the present type. With 8 channels and a minimum of 4 the limit passed on is 4; at or
        // below the minimum it is 0, which also keeps the subtraction from going negative.
        const CHANNELINDEX minimum = song.GetModSpecifications().channelsMin;
        std::vector<bool> keep;
        document.SuggestChannelsToRemove(
            keep, song.GetNumChannels() > minimum ? static_cast<CHANNELINDEX>(song.GetNumChannels() - minimum) : 0);
        changed |= document.RemoveChannels(keep, false);
    }
    if (changed)
        document.SetModified();
    document.UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::ModType));
    return changed;
}

} // namespace ModCleanup
