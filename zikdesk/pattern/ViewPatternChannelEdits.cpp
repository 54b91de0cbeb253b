// Channel edits of the pattern view: inserting, removing, duplicating and moving channels. The document rewrites
// every pattern (with its own undo step and the audio lock); the view builds the new channel order and shows the
// result.

#include "zikdesk/pattern/ViewPattern.h"

#include "soundlib/Sndfile.h"
#include "zikdesk/MessageReport.h"

#include <string>

namespace
{
// Turns channel commands into an order list in which entry i names the old channel that ends up at
// position i, with NewChannel marking a blank one. Insert and duplicate commands hand their list
// to ApplyChannelOrder, which lets the document rewrite the patterns and then refreshes the views.
// MoveChannel passes its list to the document directly, and removal uses a keep mask instead of a
// list.
constexpr std::uint16_t NewChannel = 0xFFFF;

std::u16string Number(std::uint32_t value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}
} // namespace

// Walks the new positions and fills each from the next old channel, except that position to
// receives from. With 4 channels, moving 0 to 2 gives {1, 2, 0, 3}; with 3 channels, duplicating 1
// to 2 gives {0, 1, 1, 2}. An empty result means that an index was out of range.
std::vector<std::uint16_t> CViewPattern::ChannelOrderForMove(std::uint32_t channels, std::uint32_t from,
                                                             std::uint32_t to, bool duplicate)
{
    std::vector<std::uint16_t> order;
    if (from >= channels || to >= channels + (duplicate ? 1u : 0u))
        return order;
    const std::uint32_t count = channels + (duplicate ? 1u : 0u);
    std::uint32_t next = 0;
    for (std::uint32_t position = 0; position < count; ++position)
    {
        if (position == to)
        {
            order.push_back(static_cast<std::uint16_t>(from));
            continue;
        }
        // A move skips the channel's old place, or the channel would appear twice and another
        // would be lost at the end.
        if (!duplicate && next == from)
            ++next;
        order.push_back(static_cast<std::uint16_t>(next++));
    }
    return order;
}

bool CViewPattern::ApplyChannelOrder(const std::vector<std::uint16_t> &order, std::uint32_t hint)
{
    if (!m_Document || order.empty())
        return false;
    // 0xFFFF reports failure, so nothing is marked as modified or redrawn.
    if (m_Document->RearrangeChannels(order) == 0xFFFF)
        return false;
    m_Document->SetModified();
    m_Document->UpdateAllViews(this, hint);
    SetCurrentPattern(m_CurrentPattern);
    RepaintAll();
    return true;
}

void CViewPattern::OnInsertChannel(bool after)
{
    const std::uint32_t channels = NumChannels();
    // The clamp lets the new channel go at most behind the last one. With 4 channels and the menu
    // on channel 1, inserting after it gives position 2 and the order {0, 1, NewChannel, 2, 3}.
    const std::uint32_t position = std::min<std::uint32_t>(m_MenuCursor.GetChannel() + (after ? 1u : 0u), channels);
    std::vector<std::uint16_t> order;
    for (std::uint32_t i = 0; i <= channels; ++i)
        order.push_back(i < position ? static_cast<std::uint16_t>(i)
                                     : i == position ? NewChannel : static_cast<std::uint16_t>(i - 1));
    ApplyChannelOrder(order, 0x30);
}

void CViewPattern::OnDuplicateChannel()
{
    const std::uint32_t channels = NumChannels();
    const std::uint32_t channel = m_MenuCursor.GetChannel();
    if (!m_Document || channel >= channels)
        return;
    if (!m_Document->IsChannelEmpty(channel) &&
        MessageReport::ConfirmWithCaption(u"This affects all patterns, proceed?", u"Duplicate Channel", false, false,
                                          this) != 0)
        return;
    // For the last channel, channel + 1 equals the channel count, which ChannelOrderForMove
    // accepts for a duplicate but not for a move.
    ApplyChannelOrder(ChannelOrderForMove(channels, channel, channel + 1, true), 0x30);
}

void CViewPattern::OnRemoveChannel()
{
    CSoundFile *song = Song();
    const std::uint32_t channels = NumChannels();
    const std::uint32_t channel = m_MenuCursor.GetChannel();
    if (!song || !m_Document || channel >= channels)
        return;
    if (channels <= song->GetModSpecifications().channelsMin)
    {
        MessageReport::ErrorWithCaption(u"No channel removed - channel number already at minimum.", u"Remove channel",
                                        this);
        return;
    }
    // An empty channel goes without a question; otherwise any answer but 0 cancels the removal.
    if (!m_Document->IsChannelEmpty(channel) &&
        MessageReport::ConfirmWithCaption(u"Remove channel " + Number(channel + 1) +
                                              u"? This channel still contains note data!",
                                          u"Remove channel", false, false, this) != 0)
        return;
    std::vector<bool> keep(channels, true);
    keep[channel] = false;
    if (!m_Document->RemoveChannels(keep))
        return;
    SetCurrentPattern(m_CurrentPattern);
    m_Document->UpdateAllViews(this, 0x30);
    RepaintAll();
}

void CViewPattern::MoveChannel(std::uint32_t from, std::uint32_t to, bool duplicate)
{
    const std::vector<std::uint16_t> order = ChannelOrderForMove(NumChannels(), from, to, duplicate);
    // A channel moved onto its own place yields 0, 1, 2 and so on, and the method then returns
    // before the document rewrites anything.
    bool identity = !order.empty() && !duplicate;
    for (std::size_t i = 0; identity && i < order.size(); ++i)
        identity = order[i] == i;
    if (order.empty() || identity || !m_Document)
        return;
    if (m_Document->RearrangeChannels(order) == 0xFFFF)
        return;
    m_Document->UpdateAllViews(this, 0x21);
    // A plain move keeps the channel count, so the pattern is set again just for a duplicate.
    if (duplicate)
        SetCurrentPattern(m_CurrentPattern);
    SetModified(true);
}
