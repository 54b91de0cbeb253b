/*
 * Keeps what the channel manager knows beyond the document: m_Order maps a grid position to a
 * channel, m_Selected and m_Removed are indexed by channel, and m_Stored has one row of values for
 * each mode. ModeButton acts on the selected channels and Press on a single one. Mute, solo,
 * record group and FX changes reach the document at once, while a new order and removals stay here
 * until Apply hands them to RearrangeChannels.
 */
#include "zikdesk/general/ChannelManagerModel.h"

#include "zikdesk/doc/ModDoc.h"

#include <algorithm>
#include <numeric>

ChannelManagerModel::ChannelManagerModel()
{
    std::iota(m_Order.begin(), m_Order.end(), CHANNELINDEX(0));
    // A Restore before any Store thus gives the natural order.
    std::iota(m_Stored[kReorderRemove].begin(), m_Stored[kReorderRemove].end(), std::uint16_t(0));
}

void ChannelManagerModel::ClearState(unsigned parts, CHANNELINDEX channelCount)
{
    if (parts & kClearSelection)
    {
        // Goes through the first positions and not the channel numbers, so only channels shown in
        // the grid are deselected.
        for (CHANNELINDEX p = 0; p < std::min<int>(channelCount, kChannels); p++)
            m_Selected[m_Order[p]] = false;
    }
    if (parts & kClearOrder)
    {
        std::iota(m_Order.begin(), m_Order.end(), CHANNELINDEX(0));
        m_Removed.reset();
    }
}

void ChannelManagerModel::SelectAll()
{
    // Also marks channels the song does not have; this has no effect, as the selection is read
    // only for positions below the song's count.
    for (int c = 0; c < kChannels; c++)
        m_Selected[c] = true;
}

void ChannelManagerModel::InvertSelection()
{
    m_Selected.flip();
    // The flip also turns the extra entry after the last channel, which must stay false.
    m_Selected[kChannels] = false;
}

void ChannelManagerModel::ModeButton(CModDoc &doc, Mode mode, bool second)
{
    const CHANNELINDEX count = std::min<CHANNELINDEX>(doc.GetSoundFile().GetNumChannels(), kChannels);
    std::vector<CHANNELINDEX> targets;
    for (CHANNELINDEX p = 0; p < count; p++)
    {
        const CHANNELINDEX c = m_Order[p];
        // Channels marked as removed are left out, so the first three modes do not touch them.
        if (m_Selected[c] && !m_Removed[c])
            targets.push_back(c);
    }
    // True for an empty list, which does no harm where the loops that follow run over the same
    // list.
    auto all = [&](auto &&pred) { return std::all_of(targets.begin(), targets.end(), pred); };
    auto isTarget = [&](CHANNELINDEX c) { return std::find(targets.begin(), targets.end(), c) != targets.end(); };

    switch (mode)
    {
    case kSoloMute:
        // Soloing no channel would silence every one: without a selection Solo, like Mute, does nothing.
        if (!second && !targets.empty())
        {
            // The selection is treated as one: if a single channel of it is not solo, all become
            // solo; only when all are solo already is it taken back.
            const bool solo = !all([&](CHANNELINDEX c) { return doc.IsChannelSolo(c); });
            for (CHANNELINDEX c : targets)
            {
                doc.MuteChannel(c, false);
                doc.SetChannelSolo(c, solo);
            }
            for (CHANNELINDEX c = 0; c < doc.GetSoundFile().GetNumChannels(); c++)
            {
                if (!isTarget(c) && !doc.IsChannelSolo(c))
                    doc.MuteChannel(c, true);
            }
        }
        else if (second)
        {
            // Solo is dropped first, and only then is it asked whether all are muted. Of two
            // channels with one muted, both end up muted; if both are muted, both are opened.
            for (CHANNELINDEX c : targets)
            {
                if (doc.IsChannelSolo(c))
                    doc.SetChannelSolo(c, false);
            }
            const bool mute = !all([&](CHANNELINDEX c) { return doc.IsChannelMuted(c); });
            for (CHANNELINDEX c : targets)
                doc.MuteChannel(c, mute);
        }
        break;
    case kRecordSelect:
    {
        const int group = second ? 2 : 1;
        // With groups 1 and 0 the first button puts both channels into group 1; with 1 and 1 it
        // takes both out again.
        const bool join = !all([&](CHANNELINDEX c) { return doc.GetChannelRecordGroup(c) == group; });
        for (CHANNELINDEX c : targets)
        {
            if (!join)
                doc.SetChannelRecordGroup(c, 0);
            else if (doc.GetChannelRecordGroup(c) != group)
                doc.SetChannelRecordGroup(c, group);
        }
        break;
    }
    case kPlugins:
        // Sets a fixed state and does not toggle: the first button enables the FX, the second
        // disables them.
        for (CHANNELINDEX c : targets)
            doc.SetChannelNoFx(c, second);
        break;
    case kReorderRemove:
        if (!second)
        {
            for (CHANNELINDEX p = 0; p < count; p++)
            {
                // Walks the order itself instead of the targets, because those lack the removed
                // channels, and "Remove" has to be able to bring them back.
                const CHANNELINDEX c = m_Order[p];
                if (m_Selected[c])
                    m_Removed[c] = !m_Removed[c];
            }
        }
        else
        {
            // "Cancel All" keeps the selection.
            ClearState(kClearOrder, count);
            return;
        }
        break;
    }
    ClearState(kClearSelection | kClearFlags, count);
}

bool ChannelManagerModel::Press(CModDoc &doc, Mode mode, CHANNELINDEX c, int action)
{
    if (c >= doc.GetSoundFile().GetNumChannels() || c >= kChannels)
        return false;
    // A channel marked as removed reacts only in the reorder mode, where the mark can be taken
    // off.
    if (m_Removed[c] && mode != kReorderRemove)
        return false;
    switch (mode)
    {
    case kSoloMute:
        if (action == 1)
        {
            // 0 means not decided yet, 1 switch on and 2 switch off. The first button of a drag
            // decides and the others follow, so moving on the same button does not flip it back
            // and forth. If the drag starts on a channel that is not solo, a solo channel passed
            // later stays solo.
            if (m_DragAction == 0)
                m_DragAction = (doc.IsChannelSolo(c) && !doc.IsChannelMuted(c)) ? 2 : 1;
            if (m_DragAction == 1)
            {
                doc.MuteChannel(c, false);
                doc.SetChannelSolo(c, true);
                // Channels already solo are spared, so a drag over several buttons adds each to
                // the solo ones.
                for (CHANNELINDEX other = 0; other < doc.GetSoundFile().GetNumChannels(); other++)
                {
                    if (other != c && !doc.IsChannelSolo(other))
                        doc.MuteChannel(other, true);
                }
            }
            else
            {
                doc.SetChannelSolo(c, false);
            }
        }
        else
        {
            if (doc.IsChannelSolo(c))
                doc.SetChannelSolo(c, false);
            if (m_DragAction == 0)
                m_DragAction = doc.IsChannelMuted(c) ? 2 : 1;
            doc.MuteChannel(c, m_DragAction == 1);
        }
        break;
    case kRecordSelect:
        // The action is also the group number: a left press on a channel in group 1 takes it out,
        // a right press moves it to group 2.
        if (m_DragAction == 0)
            m_DragAction = doc.GetChannelRecordGroup(c) == action ? 2 : 1;
        doc.SetChannelRecordGroup(c, m_DragAction == 1 ? action : 0);
        break;
    case kPlugins:
        doc.SetChannelNoFx(c, action == 2);
        break;
    case kReorderRemove:
        if (action == 1)
        {
            m_Selected[c] = true;
        }
        else
        {
            if (m_DragAction == 0)
                m_DragAction = m_Removed[c] ? 2 : 1;
            // A right press toggles the removal mark and deselects the channel, so it never starts
            // a drag.
            m_Removed[c] = m_DragAction == 1;
            m_Selected[c] = false;
        }
        // Returns before SetModified, since only the model has changed. True tells the dialog that
        // a drag begins.
        return m_Selected[c];
    }
    doc.SetModified();
    return false;
}

void ChannelManagerModel::Store(const CModDoc &doc, Mode mode)
{
    const CHANNELINDEX count = std::min<CHANNELINDEX>(doc.GetSoundFile().GetNumChannels(), kChannels);
    for (CHANNELINDEX p = 0; p < count; p++)
    {
        const CHANNELINDEX c = m_Order[p];
        std::uint16_t value = 0;
        switch (mode)
        {
        case kSoloMute:
            // Bit 1 is mute and bit 2 is solo, so a channel with both gives 3; Restore takes them
            // apart again.
            value = (doc.IsChannelMuted(c) ? 1 : 0) | (doc.IsChannelSolo(c) ? 2 : 0);
            break;
        case kRecordSelect:
            value = static_cast<std::uint16_t>(doc.GetChannelRecordGroup(c));
            break;
        case kPlugins:
            value = doc.IsChannelNoFx(c) ? 1 : 0;
            break;
        case kReorderRemove:
            value = c;
            break;
        }
        // Filed under the position, not the channel, and Restore reads it in the same way.
        m_Stored[mode][p] = value;
    }
}

void ChannelManagerModel::Restore(CModDoc &doc, Mode mode)
{
    const CHANNELINDEX count = std::min<CHANNELINDEX>(doc.GetSoundFile().GetNumChannels(), kChannels);
    if (mode == kRecordSelect)
    {
        for (CHANNELINDEX c = 0; c < kChannels; c++)
            doc.SetChannelRecordGroup(c, 0);
    }
    for (CHANNELINDEX p = 0; p < count; p++)
    {
        const CHANNELINDEX c = m_Order[p];
        const std::uint16_t value = m_Stored[mode][p];
        switch (mode)
        {
        case kSoloMute:
            doc.MuteChannel(c, value & 1);
            doc.SetChannelSolo(c, value & 2);
            break;
        case kRecordSelect:
            // A value above 2 is no group and leaves the channel without one.
            doc.SetChannelRecordGroup(c, value <= 2 ? value : 0);
            break;
        case kPlugins:
            doc.SetChannelNoFx(c, value != 0);
            break;
        case kReorderRemove:
            // A stored channel number beyond the table (never written so) falls back to the position's own.
            m_Order[p] = value < kChannels ? value : p;
            break;
        }
    }
    if (mode == kReorderRemove)
    {
        // Positions after the song's last channel get their own number again.
        for (int p = count; p < kChannels; p++)
            m_Order[p] = static_cast<CHANNELINDEX>(p);
        // Removal marks are not stored, so they are dropped. The return keeps the selection, which
        // the other modes clear.
        m_Removed.reset();
        return;
    }
    ClearState(kClearSelection | kClearFlags, count);
}

void ChannelManagerModel::MoveSelectedTo(int position, CHANNELINDEX channelCount)
{
    const int count = std::min<int>(channelCount, kChannels);
    // A drop outside the grid changes nothing, not even the selection.
    if (position < 0 || position >= count)
        return;
    std::vector<CHANNELINDEX> moved, rest;
    int before = 0;
    for (int p = 0; p < count; p++)
    {
        if (m_Selected[m_Order[p]])
        {
            moved.push_back(m_Order[p]);
            if (p < position)
                before++;
        }
        else
        {
            rest.push_back(m_Order[p]);
        }
    }
    // The selected channels ahead of the target are missing from rest, so the place shifts back by
    // their number. With order 0 1 2 3 4 5, channels 1 and 2 selected and position 4, before is 2
    // and rest is 0 3 4 5; inserting at 2 gives 0 3 1 2 4 5.
    rest.insert(rest.begin() + (position - before), moved.begin(), moved.end());
    std::copy(rest.begin(), rest.end(), m_Order.begin());
    ClearState(kClearSelection, channelCount);
}

std::vector<CHANNELINDEX> ChannelManagerModel::NewChannelList(CHANNELINDEX channelCount) const
{
    std::vector<CHANNELINDEX> list;
    for (int p = 0; p < std::min<int>(channelCount, kChannels); p++)
    {
        // An order of 2 0 1 with channel 0 removed gives the list 2 1.
        if (!m_Removed[m_Order[p]])
            list.push_back(m_Order[p]);
    }
    return list;
}

bool ChannelManagerModel::Apply(CModDoc &doc)
{
    const CHANNELINDEX oldCount = std::min<CHANNELINDEX>(doc.GetSoundFile().GetNumChannels(), kChannels);
    const std::vector<CHANNELINDEX> list = NewChannelList(oldCount);
    // The rearrangement checks the count and takes the audio lock itself, so that its boxes never hold up the
    // playback; it saves the undo step as every other change of the channel layout does.
    if (doc.RearrangeChannels(list, true) != list.size())
        return false;
    // The stored states of the first three modes follow the channels they were taken of.
    const auto copy = m_Stored;
    // list[j] is the old number of the channel that is now j. The values are read from the copy,
    // because the rows are overwritten on the way: with the list 2 0 1, entry 0 takes the old
    // entry 2, and entry 2 the old entry 1.
    for (size_t j = 0; j < list.size(); j++)
    {
        for (int mode = kSoloMute; mode <= kPlugins; mode++)
            m_Stored[mode][j] = copy[mode][list[j]];
        // The channels have been renumbered, so their stored order is the natural one again.
        m_Stored[kReorderRemove][j] = static_cast<std::uint16_t>(j);
    }
    // The document now has the new order itself; keeping it here would apply it a second time.
    ClearState(kClearAll);
    doc.SetModified();
    return true;
}
