#pragma once

// What the channel manager window edits, apart from its painting and mouse handling: the display order of the
// channel buttons, the removal marks and the selection, the stored states of the four modes, and the actions of
// the two mode buttons, Store, Restore and Apply on a document.

#include "soundlib/Sndfile.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

class CModDoc;

class ChannelManagerModel
{
public:
    enum Mode : int
    {
        kSoloMute = 0,
        kRecordSelect,
        kPlugins,
        kReorderRemove,
    };
    static constexpr int kChannels = 127;

    ChannelManagerModel();

    // Which parts ClearState resets.
    enum ClearParts : unsigned
    {
        kClearSelection = 1,
        kClearOrder = 2, // also the removal marks
        kClearFlags = 4,
        kClearAll = 7,
    };
    void ClearState(unsigned parts, CHANNELINDEX channelCount = kChannels);

    CHANNELINDEX ChannelAt(int position) const { return m_Order[position]; }
    bool IsSelected(CHANNELINDEX channel) const { return m_Selected[channel]; }
    bool IsRemoved(CHANNELINDEX channel) const { return m_Removed[channel]; }
    void Select(CHANNELINDEX channel, bool on) { m_Selected[channel] = on; }
    void MarkRemoved(CHANNELINDEX channel, bool on) { m_Removed[channel] = on; }
    void SelectAll();
    void InvertSelection();

    // The first or second mode button (1005, 1006) on every selected channel not marked for removal.
    void ModeButton(CModDoc &doc, Mode mode, bool second);
    void Store(const CModDoc &doc, Mode mode);
    void Restore(CModDoc &doc, Mode mode);

    // A press or drag over channel c without Ctrl, action 1 (left button) or 2 (right button). The first channel of
    // a drag decides what the drag does to the others (BeginDrag makes it undecided). True when a reorder drag
    // begins (mode 3, left button).
    void BeginDrag() { m_DragAction = 0; }
    bool Press(CModDoc &doc, Mode mode, CHANNELINDEX channel, int action);

    // The reorder drop: the selected channels move to the position, in their relative order.
    void MoveSelectedTo(int position, CHANNELINDEX channelCount);
    // The channels Apply keeps, in their display order.
    std::vector<CHANNELINDEX> NewChannelList(CHANNELINDEX channelCount) const;
    // Rearranges the document's channels as shown; false when the document refused (nothing else changes then).
    bool Apply(CModDoc &doc);

    std::uint16_t StoredState(Mode mode, int position) const { return m_Stored[mode][position]; }
    void SetStoredState(Mode mode, int position, std::uint16_t value) { m_Stored[mode][position] = value; }

private:
    std::array<std::array<std::uint16_t, kChannels>, 4> m_Stored{};
    std::array<CHANNELINDEX, kChannels> m_Order{};
    std::bitset<128> m_Removed, m_Selected;
    int m_DragAction = 0;
};
