// Changing the song's channels as a whole: their number and their order, and the order of the sequences.
// Every pattern, every channel setting and every playing voice follows in one step under the audio lock, so
// the player never sees cells of one channel layout with the settings of another. The undo chain is saved
// before the lock is taken.

#include "common/Format.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/PatternRelayout.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/PatternSwap.h"
#include "zikdesk/doc/RemoveChannelsDialog.h"
#include "zikdesk/doc/WaitCursor.h"

#include <algorithm>
#include <new>

bool CModDoc::ChangeNumChannels(CHANNELINDEX newCount, bool showCancel)
{
    CSoundFile &song = *m_SndFile;
    const CHANNELINDEX maxChannels = song.GetModSpecifications().channelsMax;
    if (newCount > maxChannels)
    {
        MessageReport::Warning(
            zik::FormatPlaceholders(u"Error: Max number of channels for this file type is %1", unsigned(maxChannels)));
        return false;
    }
    const CHANNELINDEX oldCount = song.GetNumChannels();
    if (newCount == oldCount)
        return false;
    if (newCount < oldCount)
    {
        RemoveChannelsRequest request;
        request.keepMask.assign(oldCount, true);
        request.channelsToRemove = static_cast<uint16_t>(oldCount - newCount);
        request.showCancel = showCancel;
        request.song = &song;
        SuggestChannelsToRemove(request.keepMask, newCount == 0 ? oldCount : request.channelsToRemove);
        if (!IRemoveChannelsDialog::Current().Ask(request, m_Host.MainWindow()))
            return false;
        return RemoveChannels(request.keepMask, true);
    }
    WaitCursor wait;
    std::vector<CHANNELINDEX> order(newCount, kChannelIndexNew);
    for (CHANNELINDEX channel = 0; channel < oldCount; channel++)
        order[channel] = channel;
    const bool grown = RearrangeChannels(order, true) == newCount;
    if (grown)
    {
        SetModified();
        UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::ModType));
    }
    return grown;
}

void CModDoc::SuggestChannelsToRemove(std::vector<bool> &keepMask, CHANNELINDEX count) const
{
    const CHANNELINDEX channels = m_SndFile->GetNumChannels();
    keepMask.assign(channels, true);
    CHANNELINDEX found = 0;
    for (CHANNELINDEX channel = channels; channel > 0 && found < count; channel--)
    {
        if (IsChannelEmpty(channel - 1))
        {
            keepMask[channel - 1] = false;
            found++;
        }
    }
}

bool CModDoc::IsChannelEmpty(CHANNELINDEX channel) const
{
    const CSoundFile &song = *m_SndFile;
    if (channel >= song.GetNumChannels())
        return true;
    for (const Pattern &pattern : song.m_Patterns)
    {
        if (!pattern.IsValid())
            continue;
        for (uint32_t row = 0; row < pattern.GetNumRows(); row++)
        {
            const PatternCell &cell = pattern.GetCell(row, channel);
            if (cell.IsNote() || cell.IsPcNote() || cell.AffectsWholeRow())
                return false;
        }
    }
    return true;
}

bool CModDoc::RemoveChannels(const std::vector<bool> &keepMask, bool showMessage)
{
    const CSoundFile &song = *m_SndFile;
    const CHANNELINDEX channels = song.GetNumChannels();
    std::vector<CHANNELINDEX> order;
    for (CHANNELINDEX channel = 0; channel < channels; channel++)
    {
        if (channel < keepMask.size() && keepMask[channel])
            order.push_back(channel);
    }
    const bool removesSome = order.size() < channels;
    if (removesSome && order.size() >= song.GetModSpecifications().channelsMin)
    {
        WaitCursor wait;
        const bool removed = RearrangeChannels(order, true) == order.size();
        if (removed)
        {
            SetModified();
            UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::ModType));
        }
        return removed;
    }
    if (showMessage)
    {
        MessageReport::InformationWithCaption(removesSome ? u"No removal done - channel number is already at minimum."
                                                          : u"No channels chosen to be removed.",
                                              u"Remove Channels");
    }
    return false;
}

void CModDoc::RebuildCells(const PatternCell *cells, uint32_t rows, CHANNELINDEX oldCount,
                           const std::vector<CHANNELINDEX> &order, PatternCell *into)
{
    // Cell (row, c) of the new layout is the old cell (row, order[c]), or empty for a new channel.
    for (uint32_t row = 0; row < rows; row++)
    {
        const PatternCell *oldRow = cells + std::size_t(row) * oldCount;
        PatternCell *newRow = into + std::size_t(row) * order.size();
        for (std::size_t channel = 0; channel < order.size(); channel++)
            newRow[channel] = order[channel] < oldCount ? oldRow[order[channel]] : PatternCell{};
    }
}

bool CModDoc::ChannelMove::Prepare(const std::vector<CHANNELINDEX> &newOrder, CHANNELINDEX channelsBefore)
{
    try
    {
        order = newOrder;
        oldCount = channelsBefore;
        oldVoices.resize(oldCount);
        oldSettings.resize(oldCount);
        oldGroups.resize(oldCount);
        oldMuteToggle.resize(oldCount);
        oldOPLVoice.assign(oldCount, OPL::kNoVoice);
        newIndex.assign(oldCount, kChannelIndexNew);
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    // Where each old channel went (a channel listed twice keeps its last place).
    for (CHANNELINDEX channel = 0; channel < order.size(); channel++)
    {
        if (order[channel] < oldCount)
            newIndex[order[channel]] = channel;
    }
    return true;
}

void CModDoc::ApplyChannelMove(ChannelMove &move)
{
    CSoundFile &song = *m_SndFile;
    const CHANNELINDEX oldCount = move.oldCount;
    const auto newCount = static_cast<CHANNELINDEX>(move.order.size());
    // Background voices follow their parent channel; without one that survives they stop. The voices of
    // dropped pattern channels stop too.
    for (CHANNELINDEX voice = std::min(newCount, oldCount); voice < kMaxPlaybackChannels; voice++)
    {
        PlaybackChannel &chn = song.m_PlayState.channels[voice];
        if (voice < oldCount)
        {
            chn.Reset();
            continue;
        }
        const uint16_t parent = chn.parentChannel;
        if (parent != 0 && parent <= oldCount && move.newIndex[parent - 1] != kChannelIndexNew)
            chn.parentChannel = static_cast<uint16_t>(move.newIndex[parent - 1] + 1);
        else
            chn.Reset();
    }

    for (CHANNELINDEX channel = 0; channel < oldCount; channel++)
    {
        move.oldVoices[channel] = song.m_PlayState.channels[channel];
        move.oldSettings[channel] = song.m_ChannelSettings[channel];
        move.oldGroups[channel] = GetChannelRecordGroup(channel);
        move.oldMuteToggle[channel] = song.m_MuteOnTransition[channel];
        if (song.m_OPL)
            move.oldOPLVoice[channel] = song.m_OPL->GetVoice(channel);
    }
    for (auto &group : m_RecordGroups)
        group.reset();
    for (CHANNELINDEX channel = 0; channel < newCount; channel++)
    {
        const CHANNELINDEX source = move.order[channel];
        if (source < oldCount)
        {
            song.m_ChannelSettings[channel] = move.oldSettings[source];
            song.m_PlayState.channels[channel] = move.oldVoices[source];
            song.m_PlayState.channels[channel].parentChannel = 0;
            SetChannelRecordGroup(channel, move.oldGroups[source]);
            song.m_MuteOnTransition[channel] = move.oldMuteToggle[source];
            if (song.m_OPL && move.oldOPLVoice[source] != OPL::kNoVoice)
                song.m_OPL->MoveChannel(source, channel);
        }
        else
        {
            song.ResetChannel(channel);
        }
    }
    for (CHANNELINDEX channel = newCount; channel < oldCount; channel++)
        song.m_ChannelSettings[channel].Reset();

    if (song.GetType() == MOD_TYPE_MOD)
        song.SetAmigaChannelPanning(false);
    song.InitAmigaResamplers(song.m_Resampler.m_Settings.emulateAmiga);
}

CHANNELINDEX CModDoc::RearrangeChannels(const std::vector<CHANNELINDEX> &order, bool createUndo)
{
    CSoundFile &song = *m_SndFile;
    const FormatSpecification &specs = song.GetModSpecifications();
    if (order.size() < specs.channelsMin || order.size() > specs.channelsMax || order.size() > kMaxPatternChannels)
    {
        MessageReport::ErrorWithCaption(
            zik::FormatPlaceholders(u"Can't apply change: Number of channels should be between %1 and %2.",
                                    unsigned(specs.channelsMin), unsigned(specs.channelsMax)),
            u"Rearrange Channels");
        return kChannelIndexNew;
    }
    const CHANNELINDEX oldCount = song.GetNumChannels();
    const CHANNELINDEX newCount = static_cast<CHANNELINDEX>(order.size());
    // The new layout is built beside the song, so that running out of memory changes nothing, the box that says
    // so holds up no playback, and the lock below covers only the exchange of the whole pattern list. Only this
    // thread writes the patterns, so reading them here races nothing. The old patterns and the per-channel copies
    // are freed after the lock.
    std::vector<Pattern> rebuilt;
    ChannelMove move;
    bool built = false;
    try
    {
        rebuilt = LaidOutPatterns(song.m_Patterns,
                                  [&](uint16_t, const Pattern &pattern)
                                  {
                                      std::vector<PatternCell> cells;
                                      if (pattern.IsValid())
                                      {
                                          cells.resize(std::size_t(pattern.GetNumRows()) * newCount);
                                          RebuildCells(pattern.Cells().data(), pattern.GetNumRows(), oldCount, order,
                                                       cells.data());
                                      }
                                      return cells;
                                  });
        built = true;
    }
    catch (const std::bad_alloc &)
    {
        rebuilt.clear();
    }
    if (!built || !move.Prepare(order, oldCount))
    {
        rebuilt.clear();
        MessageReport::ErrorWithCaption(u"Out of memory!", u"Rearrange Channels");
        return kChannelIndexNew;
    }
    if (createUndo)
    {
        // Undo takes every pattern back through the inverse order, those saved here and any made since.
        std::vector<CHANNELINDEX> back(oldCount, kChannelIndexNew);
        for (CHANNELINDEX channel = 0; channel < oldCount; channel++)
            back[channel] = move.newIndex[channel];
        if (!PrepareUndoForAllPatterns(true, "Rearrange Channels", back))
        {
            // A chain that misses a pattern would later cut that pattern by position: no change without it.
            MessageReport::ErrorWithCaption(u"Out of memory.", u"Rearrange Channels");
            return kChannelIndexNew;
        }
    }

    AudioCriticalSection lock;
    {
        // One exchange, however many patterns: the old ones stay in `rebuilt` until it goes, after the lock.
        AudioLockTiming::Swap swap;
        song.m_Patterns.ExchangeAll(rebuilt);
        song.m_NumChannels = newCount;
    }
    // Each voice follows its channel: the one step of the hold that grows, with the channels only.
    ApplyChannelMove(move);
    return newCount;
}

SEQUENCEINDEX CModDoc::RearrangeSequences(const std::vector<SEQUENCEINDEX> &order)
{
    if (order.empty() || order.size() > kMaxSequences)
        return kSequenceIndexInvalid;
    // The new list is made beside the playing song and swapped in; the old one is freed after the lock.
    CSoundFile &song = *m_SndFile;
    try
    {
        PatternSwap swap(song);
        swap.RearrangeOrders(order);
        swap.Commit();
    }
    catch (const std::bad_alloc &)
    {
        return kSequenceIndexInvalid;
    }
    return song.m_Sequences.GetNumSequences();
}
