// The commands of the pattern view's context menu that the view's command table does not already answer: the
// instrument, plug-in and plug-in parameter choices, the transition marks, the playback lock and the channel
// removal picker. Each works on the menu cell (the right-clicked one) or the selection.

#include "zikdesk/pattern/ViewPattern.h"

#include "plugins/PluginHost.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/doc/RemoveChannelsDialog.h"
#include "zikdesk/doc/WaitCursor.h"
#include "zikdesk/pattern/PatternMenuBuilder.h"

#include <algorithm>

namespace
{
// Ids in these ranges carry the choice as an offset from the first one: 37025 is instrument 5, and
// 43242 to 44241 are parameters 0 to 999. OnMenuCommand tests the ranges before its switch, so a
// new single command must get an id outside them or it would be taken for a choice.
constexpr std::uint32_t FirstPluginChoice = 35000, FirstInstrumentChoice = 37020, LastInstrumentChoice = 37276;
constexpr std::uint32_t FirstParameterChoice = 43242, LastParameterChoice = 44241;
} // namespace

void CViewPattern::OnMenuCommand(std::uint32_t command)
{
    if (!Song())
        return;
    // The upper end is included because the offset counts plug-ins from 1: 35000 gives 0 for no
    // plug-in, and 35000 + kMaxMixPlugins gives the last slot.
    if (command >= FirstPluginChoice && command <= FirstPluginChoice + kMaxMixPlugins)
        return OnSetChannelPlugin(command - FirstPluginChoice);
    if (command >= FirstInstrumentChoice && command <= LastInstrumentChoice)
        return SetSelectionInstrument(static_cast<std::uint16_t>(command - FirstInstrumentChoice), true);
    if (command >= FirstParameterChoice && command <= LastParameterChoice)
        return OnSetPCParameterFromMenu(command - FirstParameterChoice);
    switch (command)
    {
    case 36020:
        return TogglePendingMute(m_MenuCursor.GetChannel());
    case 36021:
        return SoloChannelOnTransition(m_MenuCursor.GetChannel());
    case 36022:
        return OnUnmuteAllAtTransition();
    case 57639:
        PasteWithMode(PasteMode::MixPaste);
        return;
    case 44455:
        PasteWithMode(PasteMode::MixPasteIT);
        return;
    case 43230:
        PasteWithMode(PasteMode::PasteFlood);
        return;
    case 43234:
        PasteWithMode(PasteMode::PushForward);
        return;
    case 43151:
        return OnRemoveChosenChannels();
    case 44448:
        return OnToggleCellPluginEditor();
    case 44645:
        return OnLockPlaybackToRows();
    case 44609:
        return OnQuantizeSettings();
    default:
        OnCommand(command);
        return;
    }
}

// Changes the cells of the selection that already have an instrument and, with allNoteCells, also
// those that hold a note or a parameter-control event without one. Empty cells stay empty instead
// of filling up with instrument numbers.
void CViewPattern::SetSelectionInstrument(std::uint16_t instrument, bool allNoteCells)
{
    if (!CurrentPatternData() || !CheckEditingEnabled())
        return;
    WaitCursor wait;
    EditPatternCopy("Set Instrument",
                    [&](Pattern &pattern, PatternRect &area)
                    {
                        // Both loops include their end and GetCell gets the indices as they are,
                        // so the rectangle has to fit the pattern first. It is written back
                        // through the reference, which gives EditPatternCopy the area that was
                        // really worked on.
                        area = PatternEdits::ClampSelection(area, pattern.GetNumRows(), pattern.GetNumChannels());
                        bool any = false;
                        for (std::uint32_t row = area.GetStartRow(); row <= area.GetEndRow(); ++row)
                        {
                            for (std::uint32_t ch = area.GetStartChannel(); ch <= area.GetEndChannel(); ++ch)
                            {
                                PatternCell &cell = pattern.GetCell(row, static_cast<CHANNELINDEX>(ch));
                                const bool takes =
                                    cell.instr != 0 || (allNoteCells && (cell.IsNote() || cell.IsPcNote()));
                                if (!takes)
                                    continue;
                                // Has to be compared before the write below, after which the two
                                // would look equal. If all cells that take part hold instrument 5
                                // already, choosing 5 reports no change.
                                any = any || cell.instr != instrument;
                                cell.instr = static_cast<std::uint8_t>(instrument);
                            }
                        }
                        return any;
                    });
}

void CViewPattern::OnSetPCParameterFromMenu(std::uint32_t parameter)
{
    if (!CurrentPatternData())
        return;
    // Saved with an undo step like every other change of cells, so the choice can be taken back.
    EditPatternCopy("Set Plugin Parameter",
                    [&](Pattern &pattern, PatternRect &area)
                    {
                        area = PatternEdits::ClampSelection(area, pattern.GetNumRows(), pattern.GetNumChannels());
                        bool any = false;
                        for (std::uint32_t row = area.GetStartRow(); row <= area.GetEndRow(); ++row)
                        {
                            for (std::uint32_t ch = area.GetStartChannel(); ch <= area.GetEndChannel(); ++ch)
                            {
                                PatternCell &cell = pattern.GetCell(row, static_cast<CHANNELINDEX>(ch));
                                // In a parameter-control event the value of the volume column is
                                // the parameter number. Cells of other kinds, and events that
                                // already have this number, do not count as a change.
                                if (!cell.IsPcNote() || cell.GetValueVolCol() == parameter)
                                    continue;
                                cell.SetValueVolCol(static_cast<std::uint16_t>(parameter));
                                any = true;
                            }
                        }
                        return any;
                    });
}

// The number counts from 1, with 0 for no plug-in, and is stored that way in mixPlugin; whoever
// indexes m_MixPlugins with it has to subtract 1. Choosing the plug-in the channel already has
// does not mark the document as modified.
void CViewPattern::OnSetChannelPlugin(std::uint32_t plugin)
{
    CSoundFile *song = Song();
    const std::uint32_t channel = m_MenuCursor.GetChannel();
    if (!song || !m_Document || channel >= NumChannels() || plugin > kMaxMixPlugins)
        return;
    if (song->m_ChannelSettings[channel].mixPlugin != plugin)
    {
        {
            AudioCriticalSection lock;
            song->m_ChannelSettings[channel].mixPlugin = static_cast<std::uint8_t>(plugin);
        }
        // Formats that store no plug-ins would lose the choice on saving: nothing to save, so not modified.
        if (song->GetModSpecifications().supportsPlugins)
        {
            m_Document->SetModified();
            m_Document->UpdateAllViews(this, (std::uint32_t(m_CurrentPattern) << 10) | 0x90);
            RecordAccessibilityChange();
        }
    }
    RepaintHeader(0xFFFF);
}

// A mark flips the mute state of its channel, so it is set just where the present state is not the
// wanted one. With channels 0 and 2 audible and 1 muted, a solo of 0 marks channel 2 alone, while
// a solo of 1 marks all three.
void CViewPattern::SoloChannelOnTransition(std::uint32_t channel)
{
    CSoundFile *song = Song();
    if (!song || channel >= NumChannels())
        return;
    {
        // The player applies and clears the marks at the next pattern.
        AudioCriticalSection lock;
        for (std::uint32_t ch = 0; ch < NumChannels() && ch < song->m_MuteOnTransition.size(); ++ch)
        {
            const bool muted = (song->m_ChannelSettings[ch].flags & ChannelSettings::FlagMute) != 0;
            song->m_MuteOnTransition[ch] = ch == channel ? muted : !muted;
        }
    }
    RepaintHeader(0xFFFF);
}

void CViewPattern::OnLockPlaybackToRows()
{
    CSoundFile *song = Song();
    if (!song)
        return;
    {
        // The player reads both ends at each row; it never sees one end of the new range with one of the old.
        AudioCriticalSection lock;
        // A selection of a single position takes the lock off, with -1 at both ends. A wider
        // selection within one row locks playback to that row.
        if (m_Selection.upperLeft == m_Selection.lowerRight)
            song->m_LockRowStart = song->m_LockRowEnd = std::uint32_t(-1);
        else
            song->m_LockRowStart = m_Selection.GetStartRow(), song->m_LockRowEnd = m_Selection.GetEndRow();
    }
    RepaintAll();
}

void CViewPattern::OnToggleCellPluginEditor()
{
    const CSoundFile *song = Song();
    const Pattern *pattern = CurrentPatternData();
    if (!song || !pattern || m_Selection.GetStartRow() >= pattern->GetNumRows() ||
        m_Selection.GetStartChannel() >= pattern->GetNumChannels())
        return;
    const PatternCell &cell =
        pattern->GetCell(m_Selection.GetStartRow(), static_cast<CHANNELINDEX>(m_Selection.GetStartChannel()));
    // The slot counts from 1, and 0 means that the cell leads to no plug-in, hence the test and
    // the slot - 1.
    if (const std::uint32_t slot = PluginOfPatternCell(*song, cell))
        PluginEditing::OpenOrCloseEditor(*song->m_MixPlugins[slot - 1].instance);
}

void CViewPattern::OnToggleChannelPluginEditor()
{
    const CSoundFile *song = Song();
    const std::uint32_t channel = m_Cursor.GetChannel();
    if (!song || channel >= song->GetNumChannels())
        return;
    // Goes by the channel's own plug-in, not by what the cell under the cursor holds. A slot can
    // be assigned while nothing is loaded in it, so the instance is tested before it is
    // dereferenced.
    const std::uint32_t slot = song->m_ChannelSettings[channel].mixPlugin;
    if (slot >= 1 && slot <= kMaxMixPlugins && song->m_MixPlugins[slot - 1].instance)
        PluginEditing::OpenOrCloseEditor(*song->m_MixPlugins[slot - 1].instance);
}

void CViewPattern::OnRemoveChosenChannels()
{
    const CSoundFile *song = Song();
    const std::uint32_t channels = NumChannels();
    // A song already at its format's smallest channel count can lose no channel, so the dialog is
    // not opened.
    if (!song || !m_Document || !CurrentPatternData() || channels <= song->GetModSpecifications().channelsMin)
        return;
    RemoveChannelsRequest request;
    // One entry per channel, true for keep. The right-clicked channel is proposed for removal:
    // with 4 channels and a click on channel 2 the dialog starts with true, true, false, true.
    request.keepMask.assign(channels, true);
    if (m_MenuCursor.GetChannel() < channels)
        request.keepMask[m_MenuCursor.GetChannel()] = false;
    // The dialog may change the mask, so its length is checked again before it is used as one
    // entry per channel.
    if (!IRemoveChannelsDialog::Current().Ask(request, this) || request.keepMask.size() != channels)
        return;
    if (std::find(request.keepMask.begin(), request.keepMask.end(), false) == request.keepMask.end() ||
        !m_Document->RemoveChannels(request.keepMask))
        return;
    // The pattern number is the same but the pattern now has fewer channels, so it is selected
    // afresh before the other views are told.
    SetCurrentPattern(m_CurrentPattern);
    m_Document->UpdateAllViews(this, 0x30);
    RepaintAll();
}
