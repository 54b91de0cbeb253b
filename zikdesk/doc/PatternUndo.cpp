#include "zikdesk/doc/PatternUndo.h"

#include "common/Charset.h"
#include "common/Format.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/LogLevel.h"
#include "zikdesk/doc/ModDoc.h"

#include <algorithm>
#include <new>

bool PatternUndo::PrepareUndo(PATTERNINDEX pattern, CHANNELINDEX firstChannel, uint32_t firstRow,
                              CHANNELINDEX numChannels, uint32_t numRows, const char *description,
                              bool linkToPrevious, bool storeChannelInfo)
{
    if (!SaveStep(UndoList::Undo, pattern, firstChannel, firstRow, numChannels, numRows, description, linkToPrevious,
                  storeChannelInfo))
        return false;
    m_Redo.clear();
    m_Doc.UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::Undo));
    return true;
}

bool PatternUndo::SaveStep(UndoList list, PATTERNINDEX pattern, CHANNELINDEX firstChannel, uint32_t firstRow,
                           CHANNELINDEX numChannels, uint32_t numRows, const char *description,
                           bool linkToPrevious, bool storeChannelInfo)
{
    const CSoundFile &song = m_Doc.GetSoundFile();
    if (!song.m_Patterns.IsValidPat(pattern))
        return false;
    const Pattern &source = song.m_Patterns[pattern];
    const uint32_t rows = source.GetNumRows();
    const CHANNELINDEX channels = song.GetNumChannels();
    if (firstRow >= rows || numChannels == 0 || numRows == 0 || firstChannel >= channels)
        return false;
    numRows = std::min<uint32_t>(numRows, rows - firstRow);
    numChannels = std::min<CHANNELINDEX>(numChannels, channels - firstChannel);

    PatternUndoStep step;
    try
    {
        step.content.resize(std::size_t(numRows) * numChannels);
        if (storeChannelInfo)
            step.channelInfo.assign(song.m_ChannelSettings.begin(), song.m_ChannelSettings.begin() + channels);
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    for (uint32_t row = 0; row < numRows; row++)
    {
        const PatternCell *cells = &source.GetCell(firstRow + row, firstChannel);
        std::copy_n(cells, numChannels, step.content.begin() + std::ptrdiff_t(row) * numChannels);
    }
    step.description = description ? description : "";
    step.patternRows = rows;
    step.firstRow = firstRow;
    step.numRows = numRows;
    step.pattern = pattern;
    step.firstChannel = firstChannel;
    step.numChannels = numChannels;
    step.linkToPrevious = linkToPrevious;

    auto &steps = List(list);
    if (steps.size() >= kMaxSteps)
        steps.erase(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() - (kMaxSteps - 1)));
    try
    {
        steps.push_back(std::move(step));
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    return true;
}

PATTERNINDEX PatternUndo::Restore(UndoList from, UndoList to, bool linked)
{
    if (ChainChangesChannelCount(from))
        return RestoreLayoutChain(from, to, linked);
    // A chain comes back whole, and lands in the other list as a chain again: its first step unlinked there,
    // the rest linked. A loop, not recursion: a chain may hold a step for every pattern.
    // A step of the chain that refuses stops it there; what came back before it is still reported.
    bool followLink = false;
    PATTERNINDEX pattern = RestoreStep(from, to, linked, followLink);
    while (pattern != kPatternIndexInvalid && followLink && !List(from).empty())
    {
        const PATTERNINDEX next = RestoreStep(from, to, true, followLink);
        if (next == kPatternIndexInvalid)
            break;
        pattern = next;
    }
    return pattern;
}

std::size_t PatternUndo::ChainStart(UndoList list) const
{
    const auto &steps = Steps(list);
    std::size_t first = steps.empty() ? 0 : steps.size() - 1;
    while (first > 0 && steps[first].linkToPrevious)
        first--;
    return first;
}

bool PatternUndo::ChainChangesChannelCount(UndoList list) const
{
    const auto &steps = Steps(list);
    const std::size_t channels = m_Doc.GetSoundFile().GetNumChannels();
    for (std::size_t i = ChainStart(list); i < steps.size(); i++)
    {
        if (!steps[i].channelInfo.empty() && steps[i].channelInfo.size() != channels)
            return true;
    }
    return false;
}

// A chain that brings back another channel count changes every pattern, so it comes back as one whole or not at
// all. What it replaces is saved first, for every pattern and at the full width of the channels there are now,
// before anything changes: a step saved after the count went back would copy patterns already cut or widened.
PATTERNINDEX PatternUndo::RestoreLayoutChain(UndoList from, UndoList to, bool linked)
{
    auto &source = List(from);
    CSoundFile &song = m_Doc.GetSoundFile();
    const std::size_t first = ChainStart(from);
    // The oldest settings of the chain are the layout it goes back to.
    const PatternUndoStep *layout = nullptr;
    for (std::size_t i = first; i < source.size() && !layout; i++)
    {
        if (!source[i].channelInfo.empty())
            layout = &source[i];
    }
    const std::size_t channelsAfter = layout->channelInfo.size();
    for (std::size_t i = first; i < source.size(); i++)
    {
        if (std::size_t(source[i].firstChannel) + source[i].numChannels > channelsAfter)
        {
            m_Doc.LogMessage(static_cast<int>(LogLevel::Notification),
                             u"Nothing was restored: the pattern no longer has the channels of this step.");
            return kPatternIndexInvalid;
        }
    }

    auto &inverse = List(to);
    std::size_t saved = 0;
    const auto takeBack = [&]
    {
        for (; saved > 0 && !inverse.empty(); saved--)
            inverse.pop_back();
    };
    PATTERNINDEX last = kPatternIndexInvalid;
    for (PATTERNINDEX pattern = 0; pattern < song.m_Patterns.Size(); pattern++)
    {
        if (song.m_Patterns.IsValidPat(pattern))
            last = pattern;
    }
    const CHANNELINDEX channelsNow = song.GetNumChannels();
    for (PATTERNINDEX pattern = 0; last != kPatternIndexInvalid && pattern <= last; pattern++)
    {
        if (!song.m_Patterns.IsValidPat(pattern))
            continue;
        if (!SaveStep(to, pattern, 0, 0, channelsNow, song.m_Patterns[pattern].GetNumRows(), layout->description,
                      linked || saved > 0, pattern == last))
        {
            takeBack();
            m_Doc.LogMessage(static_cast<int>(LogLevel::Notification),
                             u"Nothing was restored: the step that would take it back could not be kept.");
            return kPatternIndexInvalid;
        }
        saved++;
    }

    // Patterns deleted since come back with their old rows.
    std::vector<PATTERNINDEX> created;
    const auto removeCreated = [&]
    {
        AudioCriticalSection lock;
        for (PATTERNINDEX pattern : created)
            song.m_Patterns.Remove(pattern);
    };
    bool made = true;
    for (std::size_t i = first; i < source.size() && made; i++)
    {
        const PatternUndoStep &step = source[i];
        if (song.m_Patterns.IsValidPat(step.pattern))
            continue;
        try
        {
            created.push_back(step.pattern);
        }
        catch (const std::bad_alloc &)
        {
            made = false;
            break;
        }
        AudioCriticalSection lock;
        made = song.m_Patterns.CreateAt(step.pattern, step.patternRows);
        if (!made)
            created.pop_back();
    }
    if (!made)
    {
        removeCreated();
        takeBack();
        m_Doc.LogMessage(static_cast<int>(LogLevel::Notification),
                         u"Nothing was restored: the pattern could not be made again.");
        return kPatternIndexInvalid;
    }

    if (!RestoreChannelSettings(*layout))
    {
        removeCreated();
        takeBack();
        m_Doc.LogMessage(static_cast<int>(LogLevel::Notification),
                         u"Nothing was restored: the channels of this step could not be brought back.");
        return kPatternIndexInvalid;
    }

    // Newest first, as the steps were saved: where two steps hold the same cells, the oldest wins.
    for (std::size_t i = source.size(); i-- > first;)
        RestoreCells(source[i]);
    const PATTERNINDEX pattern = source[first].pattern;
    source.erase(source.begin() + std::ptrdiff_t(first), source.end());
    m_Doc.UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::Undo));
    return pattern;
}

void PatternUndo::RestoreCells(const PatternUndoStep &step)
{
    CSoundFile &song = m_Doc.GetSoundFile();
    AudioCriticalSection lock;
    Pattern &pattern = song.m_Patterns[step.pattern];
    if (pattern.GetNumRows() != step.patternRows)
        pattern.SetRowCount(step.patternRows, true);
    const uint32_t rows = pattern.GetNumRows();
    for (uint32_t row = 0; row < step.numRows && step.firstRow + row < rows; row++)
    {
        std::copy_n(step.content.begin() + std::ptrdiff_t(row) * step.numChannels, step.numChannels,
                    &pattern.GetCell(step.firstRow + row, step.firstChannel));
    }
}

PATTERNINDEX PatternUndo::RestoreStep(UndoList from, UndoList to, bool linked, bool &followLink)
{
    followLink = false;
    auto &source = List(from);
    if (source.empty())
        return kPatternIndexInvalid;
    CSoundFile &song = m_Doc.GetSoundFile();
    const PatternUndoStep &step = source.back();

    // Everything that can refuse is checked before anything changes, so that a refusal leaves the pattern, both
    // lists and the step as they were, and says so: a restore that did not happen is never reported as done.
    // The channel count the cells go back into: the saved one when the step brings the channels back too.
    const std::size_t channelsAfter = step.channelInfo.empty() ? song.GetNumChannels() : step.channelInfo.size();
    if (std::size_t(step.firstChannel) + step.numChannels > channelsAfter)
    {
        m_Doc.LogMessage(static_cast<int>(LogLevel::Notification),
                         u"Nothing was restored: the pattern no longer has the channels of this step.");
        return kPatternIndexInvalid;
    }
    const bool existed = song.m_Patterns.IsValidPat(step.pattern);
    // What this step replaces becomes the inverse step; a pattern that did not exist had nothing to save.
    const std::size_t inverseSteps = List(to).size();
    if (existed && !SaveStep(to, step.pattern, step.firstChannel, step.firstRow, step.numChannels, step.numRows,
                             step.description, linked, !step.channelInfo.empty()))
    {
        m_Doc.LogMessage(static_cast<int>(LogLevel::Notification),
                         u"Nothing was restored: the step that would take it back could not be kept.");
        return kPatternIndexInvalid;
    }
    // A pattern deleted since comes back with its old rows. When that fails nothing has changed yet, so the
    // step stays where it is and can be tried again.
    if (!existed)
    {
        AudioCriticalSection lock;
        if (!song.m_Patterns.CreateAt(step.pattern, step.patternRows))
        {
            m_Doc.LogMessage(static_cast<int>(LogLevel::Notification),
                             u"Nothing was restored: the pattern could not be made again.");
            return kPatternIndexInvalid;
        }
    }

    if (!step.channelInfo.empty() && !RestoreChannelSettings(step))
    {
        // The channels could not be brought back: take back what this restore did so far.
        auto &inverse = List(to);
        if (inverse.size() > inverseSteps)
            inverse.pop_back();
        if (!existed)
        {
            AudioCriticalSection lock;
            song.m_Patterns.Remove(step.pattern);
        }
        m_Doc.LogMessage(static_cast<int>(LogLevel::Notification),
                         u"Nothing was restored: the channels of this step could not be brought back.");
        return kPatternIndexInvalid;
    }

    RestoreCells(step);
    followLink = step.linkToPrevious;

    const PATTERNINDEX pattern = step.pattern;
    source.pop_back();
    m_Doc.UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::Undo));
    return pattern;
}

bool PatternUndo::RestoreChannelSettings(const PatternUndoStep &step)
{
    CSoundFile &song = m_Doc.GetSoundFile();
    const std::size_t saved = step.channelInfo.size();
    if (saved != song.GetNumChannels())
    {
        std::vector<CHANNELINDEX> order(saved, kChannelIndexNew);
        for (std::size_t i = 0; i < std::min<std::size_t>(saved, song.GetNumChannels()); i++)
            order[i] = static_cast<CHANNELINDEX>(i);
        if (m_Doc.RearrangeChannels(order, false) != saved || song.GetNumChannels() != saved)
            return false;
    }
    // The player reads these settings at every row and writes the flag words itself (the transition mutes), so
    // they come back under the lock; the step holds them by value, nothing is allocated here.
    AudioCriticalSection lock;
    for (CHANNELINDEX channel = 0; channel < saved; channel++)
    {
        const ChannelSettings &from = step.channelInfo[channel];
        ChannelSettings &into = song.m_ChannelSettings[channel];
        into.flags = from.flags;
        into.panning = from.panning;
        into.volume = from.volume;
        into.mixPlugin = from.mixPlugin;
        std::copy(std::begin(from.name), std::end(from.name), std::begin(into.name));
        m_Doc.UpdateChannelMuteStatus(channel);
    }
    return true;
}

zik::ustring PatternUndo::DescribeStep(UndoList list) const
{
    const auto &steps = Steps(list);
    if (steps.empty())
        return {};
    const PatternUndoStep &step = steps.back();
    const zik::ustring description = zik::DecodeASCII(step.description);
    if (step.linkToPrevious)
        return description + u" (Multiple Patterns)";
    return description + zik::FormatPlaceholders(u" (Pat %1 Row %2 Chn %3)", unsigned(step.pattern), step.firstRow,
                                                 unsigned(step.firstChannel) + 1u);
}

void PatternUndo::ClearUndo()
{
    m_Undo.clear();
    m_Redo.clear();
}

void PatternUndo::RearrangePatterns(const std::vector<PATTERNINDEX> &newIndex)
{
    for (auto *steps : {&m_Undo, &m_Redo})
    {
        for (PatternUndoStep &step : *steps)
        {
            if (step.pattern < newIndex.size())
                step.pattern = newIndex[step.pattern];
        }
    }
}

void PatternUndo::RemoveLastUndoStep()
{
    if (m_Undo.empty())
        return;
    m_Undo.pop_back();
    m_Doc.UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::Undo));
}
