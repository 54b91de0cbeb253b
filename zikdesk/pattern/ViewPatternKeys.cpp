// The key commands of the pattern view: cursor and selection moves, the selection keys, pattern and sequence
// stepping, channel state, and the entry commands that type into the cursor cell.

#include "zikdesk/pattern/ViewPattern.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/Tuning.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDocMidi.h"
#include "zikdesk/doc/UpdateHint.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/pattern/PatternClipboardDialog.h"
#include "zikdesk/pattern/PatternEntry.h"
#include "zikdesk/views/PaneFramework.h"
#include "zikdesk/views/ViewsHost.h"

#include <QKeyEvent>

#include <algorithm>

namespace
{
// Pane requests of the key commands.
enum PaneRequest : std::uint32_t
{
    // SendCtrlMessage passes these as bare numbers, so a value changed here has to change in the
    // pane that answers it too.
    paneFocusOrderList = 4,
    panePreviousInstrument = 11,
    paneNextInstrument = 12,
    paneToggleFollow = 14,
    paneToggleLoop = 15,
    paneInsertPattern = 16,
    paneSelectSequence = 17,
    paneSelectInstrument = 19,
    paneShowEditStep = 22,
    paneDuplicatePattern = 28,
};

// Hands the key commands the input handler finds for the view back to it.
class PatternKeyReceiver final : public IKeyCommandReceiver
{
public:
    // The view is held by reference, so it has to outlive the receiver. The dispatcher creates one
    // receiver per key event, which keeps that true.
    explicit PatternKeyReceiver(CViewPattern &view) : m_View(view) {}
    // Returns what HandleKeyCommand returns: the command id if a stage of the view knew it,
    // otherwise -1.
    int OnKeyCommand(CommandID cmd, KeyCombo kc) override
    {
        // The combination travels as a plain 32-bit number. HandleKeyCommand turns it back into a
        // KeyCombo to read the event bits, such as key repeat.
        return m_View.HandleKeyCommand(static_cast<std::uint32_t>(cmd), kc.AsUint32());
    }

private:
    CViewPattern &m_View;
};

// A status mask. While one of its bits is set, the selection keys leave m_SelectionAnchor where it
// is.
constexpr std::uint32_t MouseSelecting = 0xC201;
} // namespace

// Gives the view its two links to the program: the key dispatcher and the source of the base
// octave. Both look up the global object at each call instead of storing it, so the view also
// works while there is no input handler or main frame.
void CViewPattern::InstallInputHandlerKeys()
{
    m_KeyDispatcher = [this](std::uint8_t context, const QKeyEvent &event)
    {
        InputHandler *handler = InputHandler::Instance();
        if (!handler)
            return false;
        // The receiver lives on the stack for this one event, so the handler may use the pointer
        // only until HandleEditorKey returns.
        PatternKeyReceiver receiver(*this);
        // kcNull means that no command took the key. The false then tells the caller that the key
        // is still free for other use.
        return handler->HandleEditorKey(event, static_cast<InputTargetContext>(context), &receiver) != kcNull;
    };
    // Without a main frame the octave is 4, the same fallback that BaseOctave uses when this
    // callback is not installed.
    m_BaseOctave = []
    {
        const CMainFrame *frame = CMainFrame::GetMainFrame();
        return frame ? frame->GetBaseOctave() : 4;
    };
}

void CViewPattern::ApplyEffectLetters() const
{
    // The effect keys follow the letters of the song's format, whichever song's view was active before.
    InputHandler *handler = InputHandler::Instance();
    // Without a handler or a song the letters stay as they were last set.
    if (const CSoundFile *song = Song(); handler && song)
        handler->SetEffectLettersForFormat(song->GetModSpecifications());
}

// Both a missing callback and a negative answer give 4, so the note keys can multiply the result
// by 12 without going below zero.
int CViewPattern::BaseOctave() const
{
    const int octave = m_BaseOctave ? m_BaseOctave() : 4;
    return octave < 0 ? 4 : octave;
}

// A pattern with its own signature goes before the song's default. Without a pattern the result is
// 0, which callers have to allow for: a move by 0 rows, no snapping and no beat selection.
std::uint32_t CViewPattern::RowsPerBeat() const
{
    const Pattern *pattern = CurrentPatternData();
    if (!pattern)
        return 0;
    return pattern->HasOwnSignature() ? pattern->GetRowsPerBeat() : Song()->m_DefaultRowsPerBeat;
}

// Follows the same order as RowsPerBeat: the pattern's own signature, then the song's default, and
// 0 without a pattern.
std::uint32_t CViewPattern::RowsPerMeasure() const
{
    const Pattern *pattern = CurrentPatternData();
    if (!pattern)
        return 0;
    return pattern->HasOwnSignature() ? pattern->GetRowsPerMeasure() : Song()->m_DefaultRowsPerMeasure;
}

// Limits the step to 1024 and tells the pane only about a real change. A request for 5000 stores
// 1024, and a second one ends at the comparison without sending a message.
void CViewPattern::SetEditStep(std::uint32_t step)
{
    step = std::min<std::uint32_t>(step, 1024);
    if (step == m_EditStep)
        return;
    m_EditStep = step;
    SendCtrlMessage(paneShowEditStep, static_cast<std::intptr_t>(step));
}

// Flips the bit in the stored program setting and in this view's own copy. The copy is changed
// directly, so the switch also works when there are no application settings to write to.
void CViewPattern::TogglePatternSetupBit(std::uint32_t bit)
{
    // The setting is the program's, shared by every view and the pane's toolbar: all of them read it again.
    if (AppSettings *settings = PatternViewOptions::ApplicationSettings())
        settings->m_PatternSetup = settings->m_PatternSetup.Get() ^ bit;
    m_Options.patternSetup ^= bit;
    if (m_Document)
        m_Document->UpdateAllViews(nullptr, UpdateHint::Options);
}

// Asks the pane first and compares the recording state before and after. If the state has changed,
// the pane has done the work, and switching here as well would undo it. For this the old state
// must be read before the message goes out.
void CViewPattern::ToggleRecording()
{
    // The pane owns the record button and tells the view at once (view message 11); a view without a pane that
    // answers switches itself.
    const bool before = IsEditingEnabled();
    SendCtrlMessage(paneToggleRecord, -1);
    if (IsEditingEnabled() == before)
        SetStatus(psRecordingEnabled, !before);
    RepaintRow(-1);
}

// Live recording is tied to playback: it is on exactly while the view follows the song.
bool CViewPattern::IsLiveRecord() const
{
    return IsFollowingPlayback();
}

// Moves relative to the cursor and leaves the ends of the pattern to SetCurrentRow. A move above
// row 0 reaches it as a wrapped unsigned number: row 2 with delta -5 gives -3, passed as
// 4294967293.
void CViewPattern::MoveRows(std::int32_t delta)
{
    const std::int64_t row = static_cast<std::int64_t>(m_Cursor.GetRow()) + delta;
    SetCurrentRow(static_cast<std::uint32_t>(static_cast<std::int32_t>(row)), true, true);
}

void CViewPattern::SetCursorKeepRow(std::uint32_t channel, std::uint32_t column)
{
    SetCurrentColumn(channel, column);
}

// PatternEntry works out the target position, including the wrap at the edges if the CursorWrap
// option is on. Only the channel and column of its answer are used here. Without channels there is
// no position to go to.
void CViewPattern::MoveCursorHorizontally(bool right)
{
    const std::uint32_t channels = NumChannels();
    if (channels == 0)
        return;
    const PatternCursor moved = PatternEntry::MoveHorizontally(m_Cursor, right, channels, LastVisibleColumn(),
                                                               m_Options.Has(PatternViewOptions::CursorWrap));
    SetCurrentColumn(moved.GetChannel(), moved.GetColumn());
}

// Grows the selection to whole groups of n rows, and on repeated use also sideways. With n = 4 and
// the cursor on row 5, the first call selects rows 4 to 7 of the whole cell. The second finds
// whole groups and whole cells and extends to all channels. A larger selection that is not yet
// aligned keeps its columns and has just its rows rounded out.
void CViewPattern::SelectBeatOrMeasure(std::uint32_t n)
{
    // A size of 0 comes from a missing pattern and would divide by zero below.
    if (n == 0 || !CurrentPatternData())
        return;
    const std::uint32_t a = m_Selection.GetStartRow(), b = m_Selection.GetEndRow();
    const std::uint32_t start = a - a % n;
    // Rounds up to the last row of the group. With n = 4 and b = 9 this is 9 + 4 - 1 - 1 = 11.
    // Adding n before subtracting keeps the unsigned sum from dropping below zero.
    const std::uint32_t end = b + n - b % n - 1;
    PatternCursor begin = m_Selection.upperLeft, last = m_Selection.lowerRight;
    const bool single = m_Selection.upperLeft == m_Selection.lowerRight;
    const bool wholeCells = begin.GetColumn() == 0 && last.GetColumn() == PatternCursor::LastColumn;
    // The end row is inclusive, so the row after it has to start a new group: rows 4 to 7 pass
    // with n = 4, because 4 and 8 both divide evenly.
    const bool alreadyWhole = a % n == 0 && (b + 1) % n == 0;
    // A single position gets whole cells at once. Without this case the first key press would
    // select rows of just one column.
    if (single || alreadyWhole)
    {
        if (!single && wholeCells)
        {
            begin = PatternCursor(0, 0, 0);
            last = PatternCursor(0, NumChannels() - 1u, PatternCursor::LastColumn);
        }
        else
        {
            begin.SetColumn(0);
            last.SetColumn(PatternCursor::LastColumn);
        }
    }
    begin.SetRow(start);
    last.SetRow(end);
    SetSelectionRect(begin, last);
}

// Goes to the neighbouring valid pattern, skipping unused numbers and wrapping at the ends, then
// moves the order list along if it holds that pattern. With valid patterns 0, 1 and 4 out of 5,
// next goes from 1 to 4 and from 4 to 0, and previous goes from 0 to 4 and from 4 to 1.
void CViewPattern::StepPattern(bool next)
{
    CSoundFile *song = Song();
    if (!song)
        return;
    const PatternList &patterns = song->m_Patterns;
    const std::uint32_t count = patterns.Size();
    if (count == 0)
        return;
    std::uint32_t pattern = m_CurrentPattern;
    if (next)
    {
        std::uint32_t p = pattern + 1;
        while (p < count && !patterns.IsValidPat(static_cast<PATTERNINDEX>(p)))
            ++p;
        // The walk ran off the end of the list, so it continues at pattern 0.
        pattern = p < count ? p : 0;
    }
    else
    {
        std::uint32_t p = pattern == 0 ? count - 1 : pattern - 1;
        // Stops at 0 at the latest, so the unsigned index cannot wrap below zero.
        while (p > 0 && !patterns.IsValidPat(static_cast<PATTERNINDEX>(p)))
            --p;
        pattern = p;
    }
    // The search below compares the orders with m_CurrentPattern, so the pattern has to be
    // switched before it starts.
    SetCurrentPattern(pattern);
    const Sequence &sequence = song->m_Sequences();
    const std::uint32_t length = sequence.size();
    if (length == 0)
        return;
    // The nearest order in the stepping direction that holds the pattern, around the list.
    const std::uint32_t start = std::min<std::uint32_t>(m_CurrentOrder, length - 1);
    // Looks at each order once, starting with the current one, so an order that already holds the
    // pattern stays selected. If no order holds it, m_CurrentOrder is left alone and the pane gets
    // no message.
    for (std::uint32_t i = 0; i < length; ++i)
    {
        // Walks the list as a ring. With length 5 and start 1, next visits 1, 2, 3, 4, 0 and
        // previous visits 1, 0, 4, 3, 2. Adding length first keeps the unsigned difference from
        // going negative.
        const std::uint32_t order = next ? (start + i) % length : (start + length - i) % length;
        if (sequence[order] == m_CurrentPattern)
        {
            m_CurrentOrder = static_cast<std::uint16_t>(order);
            SendCtrlMessage(paneSelectOrder, static_cast<std::intptr_t>(order));
            break;
        }
    }
}

// Works out the neighbouring sequence and asks the pane to select it; the view changes nothing
// itself.
void CViewPattern::StepSequence(bool next)
{
    const CSoundFile *song = Song();
    if (!song)
        return;
    const std::uint32_t count = song->m_Sequences.GetNumSequences();
    if (count == 0)
        return;
    const std::uint32_t current = song->m_Sequences.GetCurrentIndex();
    // Wraps at both ends. With three sequences, the step back from 0 is (0 + 3 - 1) % 3 = 2.
    const std::uint32_t target = next ? (current + 1) % count : (current + count - 1) % count;
    SendCtrlMessage(paneSelectSequence, static_cast<std::intptr_t>(target));
}

// Searches the cursor's channel for the next filled field of the cursor's column, row by row and
// then on through the order list. The cursor, order and pattern change only on a hit; a search
// that finds nothing leaves the view as it was.
void CViewPattern::JumpToColumnEntry(bool forward)
{
    CSoundFile *song = Song();
    if (!song)
        return;
    const Sequence &sequence = song->m_Sequences();
    // The search continues from the current order, so that has to be a real entry of the list.
    if (m_CurrentOrder >= sequence.size())
        return;
    std::uint32_t column = m_Cursor.GetColumn();
    // The parameter has no test of its own for being empty, so a search from there looks for
    // effect commands.
    if (column == PatternCursor::ParamColumn)
        column = PatternCursor::EffectColumn;
    if (column > PatternCursor::ParamColumn)
        return;
    const std::uint32_t channel = m_Cursor.GetChannel();
    if (channel >= NumChannels())
        return;
    // Tells whether a cell has an entry in the searched column. The default case serves the effect
    // column, the one value still possible after the checks above.
    auto hit = [column](const PatternCell &cell)
    {
        switch (column)
        {
        case PatternCursor::NoteColumn:
            return cell.note != 0;
        case PatternCursor::InstrColumn:
            return cell.instr != 0;
        case PatternCursor::VolumeColumn:
            return cell.volcmd != VolumeCommand::None;
        default:
            return cell.command != EffectCommand::None;
        }
    };
    ORDERINDEX order = m_CurrentOrder;
    PATTERNINDEX pattern = m_CurrentPattern;
    // Starts one row beyond the cursor, so the entry under it is not found again. The signed type
    // lets the row become -1: going back from row 0 skips the row loop and continues in the
    // previous order.
    std::int64_t row = static_cast<std::int64_t>(m_Cursor.GetRow()) + (forward ? 1 : -1);
    // Bounded by the order list: each pattern of it is searched at most once.
    for (std::size_t guard = 0; guard <= sequence.size(); ++guard)
    {
        if (!song->m_Patterns.IsValidPat(pattern))
            return;
        const Pattern &data = song->m_Patterns[pattern];
        const std::int64_t rows = data.GetNumRows();
        // A row outside the pattern ends this loop at once, in either direction, and the search
        // goes on with the neighbouring order.
        for (; row >= 0 && row < rows; row += forward ? 1 : -1)
        {
            if (hit(data.GetCell(static_cast<std::uint32_t>(row), static_cast<CHANNELINDEX>(channel))))
            {
                // A hit in the pattern already shown needs no switch, just the row move below.
                if (order != m_CurrentOrder || pattern != m_CurrentPattern)
                {
                    // The order is stored before the pane and the pattern are switched, so
                    // whatever runs in response already sees the new position.
                    m_CurrentOrder = order;
                    SendCtrlMessage(paneSelectOrder, order);
                    SetCurrentPattern(pattern, static_cast<std::int32_t>(row));
                }
                SetCurrentRow(static_cast<std::uint32_t>(row));
                return;
            }
        }
        const ORDERINDEX nextOrder = forward ? sequence.NextNonSkipOrder(order) : sequence.PreviousNonSkipOrder(order);
        // The same order again, or one past the list, means there is nowhere further to go.
        if (nextOrder == order || nextOrder >= sequence.size())
            return;
        order = nextOrder;
        pattern = sequence[order];
        if (!song->m_Patterns.IsValidPat(pattern))
            return;
        // Enters the new pattern from the side the search comes from: row 0 going forward, the
        // last row going back. For 64 rows that is row 63.
        row = forward ? 0 : static_cast<std::int64_t>(song->m_Patterns[pattern].GetNumRows()) - 1;
    }
}

// Searches upwards from the given row, which is included, and returns the first instrument number
// it meets. The result 0 means that there is none, or that the pattern or the channel does not
// exist.
std::uint16_t CViewPattern::NearestInstrumentAbove(std::uint32_t row, std::uint32_t channel) const
{
    const Pattern *pattern = CurrentPatternData();
    if (!pattern || channel >= NumChannels())
        return 0;
    // A row past the end starts at the last row instead. The signed counter can reach -1, which
    // ends the loop after row 0.
    for (std::int64_t r = std::min<std::int64_t>(row, pattern->GetNumRows() - 1); r >= 0; --r)
    {
        const PatternCell &cell = pattern->GetCell(static_cast<std::uint32_t>(r), static_cast<CHANNELINDEX>(channel));
        // Parameter-control cells are passed over even if their instr field is filled, so that
        // value is not taken for an instrument to select.
        if (!cell.IsPcNote() && cell.instr != 0)
            return cell.instr;
    }
    return 0;
}

// Takes the instrument that was last set in the cursor's channel, first from the rows above in
// this pattern, then backwards through the earlier orders. The first number found is selected in
// the pane and remembered for the other pages.
void CViewPattern::PickUpNearestInstrument()
{
    CSoundFile *song = Song();
    if (!song)
        return;
    const std::uint32_t channel = m_Cursor.GetChannel();
    std::uint16_t instrument = NearestInstrumentAbove(m_Cursor.GetRow(), channel);
    const Sequence &sequence = song->m_Sequences();
    ORDERINDEX order = m_CurrentOrder;
    // Skipped if the current pattern already gave a number. An order outside the list also ends
    // the search, since there is no entry to step back from.
    while (instrument == 0 && order > 0 && order < sequence.size())
    {
        order = sequence.PreviousNonSkipOrder(order);
        // The entry is checked before it is used as an index, as an order may name a pattern that
        // does not exist.
        if (order >= sequence.size() || !song->m_Patterns.IsValidPat(sequence[order]))
            break;
        const Pattern &pattern = song->m_Patterns[sequence[order]];
        // Earlier patterns are read from their last row up, because that is the part nearest to
        // the current position in the song.
        for (std::int64_t r = static_cast<std::int64_t>(pattern.GetNumRows()) - 1; r >= 0 && instrument == 0; --r)
        {
            const PatternCell &cell =
                pattern.GetCell(static_cast<std::uint32_t>(r), static_cast<CHANNELINDEX>(channel));
            if (!cell.IsPcNote() && cell.instr != 0)
                instrument = cell.instr;
        }
        if (order == 0)
            break;
    }
    // With nothing found, the instrument chosen in the pane stays as it is.
    if (instrument == 0)
        return;
    SendCtrlMessage(paneSelectInstrument, instrument);
    // The Samples and Instruments pages take the instrument up when they are shown next.
    if (auto *host = dynamic_cast<CModControlView *>(GetCtrlWnd()))
        host->RememberedInstrument() = instrument;
}

// Returns the cell under the cursor, or null if there is no pattern or the cursor lies outside it.
// The pointer leads into the pattern itself, so callers take what they need from it before they
// write.
const PatternCell *CViewPattern::CursorCell() const
{
    const Pattern *pattern = CurrentPatternData();
    if (!pattern || m_Cursor.GetRow() >= pattern->GetNumRows() || m_Cursor.GetChannel() >= NumChannels())
        return nullptr;
    return &pattern->GetCell(m_Cursor.GetRow(), static_cast<CHANNELINDEX>(m_Cursor.GetChannel()));
}

// Copies the fields of the cursor's column group into the shared entry memory: volume command and
// value, effect and parameter, or note and instrument. The other groups keep what was copied
// earlier, so each can be pasted on its own. Reading needs no edit mode.
void CViewPattern::QuickCopy()
{
    const PatternCell *cell = CursorCell();
    if (!cell)
        return;
    PatternEntry::EntryMemory &memory = PatternEntry::SharedMemory();
    switch (m_Cursor.GetColumn())
    {
    case PatternCursor::VolumeColumn:
        memory.volcmd = cell->volcmd;
        memory.vol = cell->vol;
        break;
    case PatternCursor::EffectColumn:
    case PatternCursor::ParamColumn:
        memory.command = cell->command;
        memory.param = cell->param;
        break;
    case PatternCursor::NoteColumn:
    case PatternCursor::InstrColumn:
        memory.noteCell.note = cell->note;
        memory.noteCell.instr = cell->instr;
        // A cell without an instrument number leaves the pane's selection alone, though the 0 is
        // still remembered above.
        if (cell->instr != 0)
            SendCtrlMessage(paneSelectInstrument, cell->instr);
        break;
    default:
        break;
    }
}

// The counterpart of QuickCopy: it puts the remembered group for the cursor's column into the
// cell. Empty remembered fields are written as well and clear what was there.
void CViewPattern::QuickPaste()
{
    const PatternCell *current = CursorCell();
    if (!current || !CheckEditingEnabled())
        return;
    const PatternEntry::EntryMemory &memory = PatternEntry::SharedMemory();
    // Works on a copy of the whole cell, so the fields outside the pasted group are written back
    // unchanged.
    PatternCell cell = *current;
    switch (m_Cursor.GetColumn())
    {
    case PatternCursor::VolumeColumn:
        cell.volcmd = memory.volcmd;
        cell.vol = memory.vol;
        break;
    case PatternCursor::EffectColumn:
    case PatternCursor::ParamColumn:
        cell.command = memory.command;
        cell.param = memory.param;
        break;
    default:
        cell.note = memory.noteCell.note;
        cell.instr = memory.noteCell.instr;
        break;
    }
    WriteCell(m_Cursor.GetRow(), m_Cursor.GetChannel(), cell, "Paste");
}

// Enters the note under the cursor again in another octave. The octave must be 0 to 9, as it also
// indexes m_OctaveKeyNote; ValueKey ensures this by its range of ids. Cells without a real note,
// such as empty ones, are left alone.
void CViewPattern::SetOctaveOfCursorNote(int octave)
{
    const CSoundFile *song = Song();
    const PatternCell *cell = CursorCell();
    if (!song || !cell || !cell->IsNote())
        return;
    // An octave has 12 steps unless the cell's instrument has a tuning with its own group size.
    int groupSize = 12;
    // Instrument numbers count from 1 and 0 means none, so 0 and numbers past the song's last
    // instrument keep the 12 steps.
    if (cell->instr >= 1 && cell->instr <= song->GetNumInstruments())
    {
        const Instrument *instrument = song->m_Instruments[cell->instr];
        if (instrument && instrument->m_Tuning && instrument->m_Tuning->GetGroupSize() > 0)
            groupSize = instrument->m_Tuning->GetGroupSize();
    }
    // Remembered before the entry: with an edit step the cursor has moved on to another row after it.
    const std::uint8_t note = PatternEntry::NoteInOctave(cell->note, octave, groupSize);
    EnterNote(note);
    // Kept per octave key, so that the release of the key can stop exactly this note. See the
    // octave stops in ValueKey.
    m_OctaveKeyNote[static_cast<std::size_t>(octave)] = note;
}

// The edit commands, the clipboards and the pane's instrument and order steps.
bool CViewPattern::ClipboardAndPaneKey(int id)
{
    switch (id)
    {
    case kcUndo:
        OnEditUndo();
        return true;
    case kcRedo:
        OnEditRedo();
        return true;
    case kcSelectAll:
        OnEditSelectAll();
        return true;
    case kcCut:
        OnEditCut();
        return true;
    case kcCopy:
        OnEditCopy();
        return true;
    case kcPaste:
    case kcMixPaste:
    case kcMixPasteITStyle:
    case kcPasteFlood:
    case kcPushForwardPasteInsert:
        // The mode is the distance from kcPaste, so these ids and the values of PasteMode must
        // stay in the same order. kcPaste itself gives mode 0.
        PasteWithMode(static_cast<PasteMode>(id - kcPaste));
        return true;
    case kcCopyAndLoseSelection:
        OnEditCopy();
        // Follows the copy, because it shrinks the selection to the cursor position.
        SetSelectionRect(m_Cursor, m_Cursor);
        return true;
    case kcCutToPatternChannelClipboard:
    case kcCutToPatternClipboard:
    case kcCopyToPatternChannelClipboard:
    case kcCopyToPatternClipboard:
        // The first argument chooses the whole pattern over the channel, the second chooses
        // cutting over copying. kcCutToPatternChannelClipboard therefore gives false, true.
        CopyChannelOrPattern(id == kcCutToPatternClipboard || id == kcCopyToPatternClipboard,
                             id == kcCutToPatternChannelClipboard || id == kcCutToPatternClipboard);
        return true;
    case kcPasteFromPatternChannelClipboard:
    case kcPasteFromPatternClipboard:
        PasteChannelOrPattern(id == kcPasteFromPatternClipboard);
        return true;
    case kcToggleClipboardManager:
        PatternClipboardDialog::Toggle(window());
        return true;
    case kcCycleToPreviousClipboard:
    case kcCycleToNextClipboard:
        CycleClipboard(id == kcCycleToNextClipboard);
        return true;
    case kcPreviousInstrument:
        SendCtrlMessage(panePreviousInstrument);
        return true;
    case kcNextInstrument:
        SendCtrlMessage(paneNextInstrument);
        return true;
    case kcPrevOrder:
        SendCtrlMessage(panePreviousOrder);
        return true;
    case kcNextOrder:
        SendCtrlMessage(paneNextOrder);
        return true;
    default:
        return false;
    }
}

// Cursor moves: by measures, beats, rows and the edit step, across channels, to the ends.
bool CViewPattern::NavigationKey(int id)
{
    const std::uint32_t channels = NumChannels();
    const std::uint32_t rows = PatternRows();
    // This copy keeps the position from before the key. Cases that move twice read m_Cursor again
    // for the second decision.
    const PatternCursor cursor = m_Cursor;
    const std::uint32_t lastChannel = channels > 0 ? channels - 1 : 0;
    // The Select ids share their cases with the plain moves. Nothing here tells them apart, so a
    // change to a move affects both.
    switch (id)
    {
    case kcJumpDownByMeasure:
    case kcPatternJumpDownh1Select:
        MoveRows(static_cast<std::int32_t>(RowsPerMeasure()));
        return true;
    case kcJumpUpByMeasure:
    case kcPatternJumpUph1Select:
        MoveRows(-static_cast<std::int32_t>(RowsPerMeasure()));
        return true;
    case kcJumpDownByBeat:
    case kcPatternJumpDownh2Select:
        MoveRows(static_cast<std::int32_t>(RowsPerBeat()));
        return true;
    case kcJumpUpByBeat:
    case kcPatternJumpUph2Select:
        MoveRows(-static_cast<std::int32_t>(RowsPerBeat()));
        return true;
    case kcSnapDownToMeasure:
    case kcPatternSnapDownh1Select:
    case kcSnapUpToMeasure:
    case kcPatternSnapUph1Select:
    case kcSnapDownToBeat:
    case kcPatternSnapDownh2Select:
    case kcSnapUpToBeat:
    case kcPatternSnapUph2Select:
    {
        const bool measure = id == kcSnapDownToMeasure || id == kcPatternSnapDownh1Select || id == kcSnapUpToMeasure ||
                             id == kcPatternSnapUph1Select;
        const bool down = id == kcSnapDownToMeasure || id == kcPatternSnapDownh1Select || id == kcSnapDownToBeat ||
                          id == kcPatternSnapDownh2Select;
        const std::uint32_t n = measure ? RowsPerMeasure() : RowsPerBeat();
        // Without a pattern there is no grid to snap to. The cursor stays, but the key still
        // counts as handled.
        if (n != 0)
            SetCurrentRow(PatternEntry::SnapRow(cursor.GetRow(), n, down), true, true);
        return true;
    }
    case kcNavigateDownBy1Row:
    case kcNavigateDownSelect:
        MoveRows(1);
        return true;
    case kcNavigateUpBy1Row:
    case kcNavigateUpSelect:
        MoveRows(-1);
        return true;
    case kcNavigateDownBySpacing:
    case kcNavigateDownBySpacingSelect:
        MoveRows(static_cast<std::int32_t>(m_EditStep));
        return true;
    case kcNavigateUpBySpacing:
    case kcNavigateUpBySpacingSelect:
        MoveRows(-static_cast<std::int32_t>(m_EditStep));
        return true;
    case kcNavigateLeft:
    case kcNavigateLeftSelect:
        MoveCursorHorizontally(false);
        return true;
    case kcNavigateRight:
    case kcNavigateRightSelect:
        MoveCursorHorizontally(true);
        return true;
    case kcNavigateToNextChannel:
    case kcNavigateNextChanSelect:
        // The modulo wraps from the last channel to the first: channel 7 of 8 goes to 0. Without
        // channels it would divide by zero.
        if (channels > 0)
            SetCurrentColumn((cursor.GetChannel() + 1) % channels, cursor.GetColumn());
        return true;
    case kcNavigateToPreviousChannel:
    case kcNavigatePrevChanSelect:
        if (channels > 0)
        {
            SetCurrentColumn(cursor.GetChannel() > 0 ? cursor.GetChannel() - 1 : lastChannel, cursor.GetColumn());
            SetSelectionRect(m_Cursor, m_Cursor);
        }
        return true;
    case kcGoToFirstChannel:
    case kcHomeHorizontalSelect:
        // Works in two stages: the first press goes to the first column of the first channel, and
        // a press made there goes on to row 0.
        if (cursor.GetLow() != 0)
            SetCurrentColumn(0, 0);
        else
            SetCurrentRow(0);
        return true;
    case kcGoToFirstRow:
    case kcHomeVerticalSelect:
        // The same two stages in the opposite order: first row 0, then the first column.
        if (cursor.GetRow() > 0)
            SetCurrentRow(0);
        else
            SetCurrentColumn(0, 0);
        return true;
    case kcGoToFirstRowOfFirstChannel:
    case kcHomeAbsoluteSelect:
        if (cursor.GetLow() != 0)
            SetCurrentColumn(0, 0);
        // Reads m_Cursor and not the copy, because the column move above may already have changed
        // the position.
        if (m_Cursor.GetRow() != 0)
            SetCurrentRow(0);
        return true;
    case kcGoToLastChannel:
    case kcEndHorizontalSelect:
        // GetLow puts channel and column into one comparable number, so a single test finds out
        // whether the cursor is still left of the last visible column of the last channel.
        if (cursor.GetLow() < PatternCursor(0, lastChannel, LastVisibleColumn()).GetLow())
            SetCurrentColumn(lastChannel, LastVisibleColumn());
        else if (rows > 0)
            SetCurrentRow(rows - 1);
        return true;
    case kcGoToLastRow:
    case kcEndVerticalSelect:
        // Comparing row + 1 with the row count avoids rows - 1, which would wrap to a huge number
        // for an empty pattern.
        if (rows > 0 && cursor.GetRow() + 1 < rows)
            SetCurrentRow(rows - 1);
        else
            SetCurrentColumn(lastChannel, LastVisibleColumn());
        return true;
    case kcGoToLastRowOfLastChannel:
    case kcEndAbsoluteSelect:
        SetCurrentColumn(lastChannel, LastVisibleColumn());
        if (rows > 0 && m_Cursor.GetRow() + 1 < rows)
            SetCurrentRow(rows - 1);
        return true;
    default:
        return false;
    }
}

// The selection keys and the commands that select a column, row, event, beat or measure.
bool CViewPattern::SelectionKey(int id)
{
    const std::uint32_t channels = NumChannels();
    const std::uint32_t rows = PatternRows();
    const PatternCursor cursor = m_Cursor;
    const std::uint32_t lastChannel = channels > 0 ? channels - 1 : 0;
    switch (id)
    {
    case kcSelectionKey:
    case kcSelectWithNav:
    case kcSelectWithCopySelect:
        // The anchor is the fixed end of the selection that follows. A mouse selection in progress
        // has already set it, and moving it now would change what the mouse is selecting.
        if (!(m_Status & MouseSelecting))
            m_SelectionAnchor = m_Cursor;
        SetStatus(psKeyboardDragSelect, true);
        return true;
    case kcDeselect:
    case kcSelectOffWithNav:
    case kcSelectOffWithCopySelect:
        // Clears the Shift state together with the keyboard one, so neither keeps extending the
        // selection after the key is released.
        SetStatus(psKeyboardDragSelect | psShiftSelect, false);
        return true;
    case kcCopySelectKey:
    case kcCopySelectWithNav:
    case kcCopySelectWithSelect:
        if (!(m_Status & MouseSelecting))
            m_SelectionAnchor = m_Cursor;
        SetStatus(psCtrlDragSelect, true);
        return true;
    case kcCopyDeselectKey:
    case kcCopySelectOffWithNav:
    case kcCopySelectOffWithSelect:
        SetStatus(psCtrlDragSelect, false);
        return true;
    case kcSelectChannelSelectAll:
        OnEditSelectChannel();
        return true;
    case kcSelectColumn:
        // Without rows, rows - 1 would wrap to the largest unsigned value.
        if (rows > 0)
            SetSelectionRect(PatternCursor(0, cursor.GetChannel(), cursor.GetColumn()),
                             PatternCursor(rows - 1, cursor.GetChannel(), cursor.GetColumn()));
        return true;
    case kcSelectRow:
        // Widens the rows already selected to all channels. With just the cursor selected, that is
        // the cursor's row.
        if (channels > 0)
            SetSelectionRect(PatternCursor(m_Selection.GetStartRow(), 0, 0),
                             PatternCursor(m_Selection.GetEndRow(), lastChannel, PatternCursor::LastColumn));
        return true;
    case kcSelectEvent:
        // Keeps the selected rows and channels and widens the columns at both ends to whole cells.
        SetSelectionRect(
            PatternCursor(m_Selection.GetStartRow(), m_Selection.GetStartChannel(), 0),
            PatternCursor(m_Selection.GetEndRow(), m_Selection.GetEndChannel(), PatternCursor::LastColumn));
        return true;
    case kcSelectBeat:
        SelectBeatOrMeasure(RowsPerBeat());
        return true;
    case kcSelectMeasure:
        SelectBeatOrMeasure(RowsPerMeasure());
        return true;
    case kcLoseSelection:
        // Both block marks are dropped too, otherwise the next block key would bring back the old
        // block.
        m_BlockStart.reset();
        m_BlockEnd.reset();
        SetSelectionRect(m_Cursor, m_Cursor);
        return true;
    case kcSelectBlockStart:
    case kcSelectBlockEnd:
        // The block stays marked while the cursor moves on to its other end.
        (id == kcSelectBlockStart ? m_BlockStart : m_BlockEnd) = m_Cursor;
        // A mark that is not set yet is replaced by the cursor. Marking the start on row 8 selects
        // just that position; marking the end on row 16 then selects rows 8 to 16.
        SetSelectionRect(m_BlockStart.value_or(m_Cursor), m_BlockEnd.value_or(m_Cursor));
        return true;
    default:
        return false;
    }
}

// Switches of the view and the pane, and the dialogs the keys open.
bool CViewPattern::SwitchOrDialogKey(int id)
{
    const std::uint32_t channels = NumChannels();
    const PatternCursor cursor = m_Cursor;
    switch (id)
    {
    case kcToggleFollowSong:
        SendCtrlMessage(paneToggleFollow, 1);
        return true;
    case kcQuickCopy:
        QuickCopy();
        return true;
    case kcQuickPaste:
        QuickPaste();
        return true;
    case kcPickUpNearestInstrumentNumber:
        PickUpNearestInstrument();
        return true;
    case kcJumpToPreviousEntryInColumn:
        JumpToColumnEntry(false);
        return true;
    case kcJumpToNextEntryInColumn:
        JumpToColumnEntry(true);
        return true;
    case kcEnableRecording:
        ToggleRecording();
        return true;
    case kcPlayRow:
        PlayRow(-1);
        return true;
    case kcIncreaseEditStep:
        // The largest step reached here is 1024, the limit that SetEditStep applies.
        if (m_EditStep <= 1023)
            SetEditStep(m_EditStep + 1);
        return true;
    case kcDecreaseEditStep:
        // Without this test, 0 - 1 would wrap to a huge unsigned number, which SetEditStep would
        // cut down to 1024.
        if (m_EditStep > 0)
            SetEditStep(m_EditStep - 1);
        return true;
    case kcSwitchToOrderList:
        SendCtrlMessage(paneFocusOrderList);
        return true;
    case kcFindReplace:
        OnEditFind();
        return true;
    case kcFindNext:
        OnEditFindNext();
        return true;
    case kcGoToRowChannel:
        OnEditGoto();
        return true;
    case kcShowPatternProperties:
        OnPatternProperties();
        return true;
    case kcShowPlaybackTimeAtCurrentRow:
        OnShowRowPlayTime();
        return true;
    case kcQuantizeSettings:
        OnQuantizeSettings();
        return true;
    case kcInsertNewPattern:
        SendCtrlMessage(paneInsertPattern);
        return true;
    case kcDuplicatePattern:
        SendCtrlMessage(paneDuplicatePattern);
        return true;
    case kcToggleLoopPattern:
        SendCtrlMessage(paneToggleLoop, -1);
        return true;
    case kcShowNoteProperties:
        ShowEditPopup();
        return true;
    case kcSplitKeyboardSettingsDialog:
        OnSplitKeyboardDialog();
        return true;
    case kcShowChordEditor:
        OnChordEditor();
        return true;
    case kcLockPlaybackToRows:
        OnLockPlaybackToRows();
        return true;
    case kcToggleOverflowPaste:
        TogglePatternSetupBit(PatternViewOptions::OverflowPaste);
        return true;
    case kcToggleNoteOffRecordPCKeyboard:
        TogglePatternSetupBit(PatternViewOptions::RecordNoteOff);
        return true;
    case kcToggleNoteOffRecordMIDI:
        // Flips the bit directly in the program's MIDI settings. Without settings nothing changes,
        // but the key is still taken.
        if (AppSettings *settings = ViewsHost::Settings())
            settings->m_MidiSetup = settings->m_MidiSetup.Get() ^ MidiInputOptions::RecordNoteOff;
        return true;
    case kcToggleChanMuteOnPatTransition:
        // The extra test against the channel count keeps a selection that reaches further from
        // touching channels that do not exist.
        for (std::uint32_t ch = m_Selection.GetStartChannel(); ch <= m_Selection.GetEndChannel() && ch < channels; ++ch)
            TogglePendingMute(ch);
        return true;
    case kcUnmuteAllChannelsOnPatternTransition:
        OnUnmuteAllAtTransition();
        return true;
    case kcSoloChannelOnPatternTransition:
        OnSoloAtTransition();
        return true;
    case kcQuickChannelSettings:
        ShowQuickChannelProperties(cursor.GetChannel(), mapToGlobal(rect().center()));
        return true;
    case kcShowContextRightClickMenu:
        // The handler is optional. The key counts as handled even if no menu can be opened.
        if (m_ContextMenuHandler)
            m_ContextMenuHandler(m_Cursor, CursorToPoint(m_Cursor));
        return true;
    default:
        return false;
    }
}

// Mute, solo, record groups and reset of the selected channels.
bool CViewPattern::ChannelKey(int id)
{
    const std::uint32_t channels = NumChannels();
    switch (id)
    {
    case kcMuteCurrentChannel:
    {
        // Every channel of the selection changes its mute state.
        for (std::uint32_t ch = m_Selection.GetStartChannel(); ch <= m_Selection.GetEndChannel() && ch < channels; ++ch)
            m_Document->MuteChannel(ch, !m_Document->IsChannelMuted(ch));
        // Repainted once after the loop and not for each channel.
        RepaintHeader(0xFFFF);
        return true;
    }
    case kcSoloCurrentChannel:
        // The command works on m_MenuCursor, the position a click on the menu would leave, so the
        // key has to put the cursor there first.
        m_MenuCursor = m_Cursor;
        OnSoloFromClick();
        return true;
    case kcUnmuteAllChannels:
        OnUnmuteAll();
        return true;
    case kcChannelRecordSelect:
    case kcChannelSplitRecordSelect:
    {
        const std::uint32_t group = id == kcChannelRecordSelect ? 1 : 2;
        for (std::uint32_t ch = m_Selection.GetStartChannel(); ch <= m_Selection.GetEndChannel() && ch < channels; ++ch)
            m_Document->SetChannelRecordGroup(ch, m_Document->GetChannelRecordGroup(ch) == group ? 0 : group);
        RepaintHeader(0xFFFF);
        return true;
    }
    case kcResetChannel:
        for (std::uint32_t ch = m_Selection.GetStartChannel(); ch <= m_Selection.GetEndChannel() && ch < channels; ++ch)
        {
            // OnResetChannel takes no channel argument, so m_MenuCursor is pointed at each
            // selected channel in turn.
            m_MenuCursor = PatternCursor(0, ch, 0);
            OnResetChannel();
        }
        return true;
    default:
        return false;
    }
}

// Edits of the cursor cell or the selection: clearing, transposing, data entry, interpolation, rows.
bool CViewPattern::EditingKey(int id)
{
    const PatternCursor cursor = m_Cursor;
    switch (id)
    {
    case kcClearRow:
    case kcClearField:
    case kcClearFieldITStyle:
    case kcClearRowAndStep:
    case kcClearFieldAndStep:
    case kcClearFieldAndStepITStyle:
    {
        const bool all = id == kcClearRow || id == kcClearRowAndStep;
        const bool step = id == kcClearRowAndStep || id == kcClearFieldAndStep || id == kcClearFieldAndStepITStyle;
        const bool itStyle = id == kcClearFieldITStyle || id == kcClearFieldAndStepITStyle;
        // The six clear commands differ just in these three values. kcClearFieldAndStepITStyle,
        // for example, clears the cursor's field with step and itStyle both true.
        ClearCursorField(all ? PatternEntry::ClearAll : PatternEntry::ClearMaskForColumn(cursor.GetColumn()), step,
                         itStyle);
        return true;
    }
    case kcTransposeUp:
        OnTransposeSelection(1);
        return true;
    case kcTransposeDown:
        OnTransposeSelection(-1);
        return true;
    case kcTransposeOctUp:
        OnTransposeSelection(12000);
        return true;
    case kcTransposeOctDown:
        OnTransposeSelection(-12000);
        return true;
    case kcTransposeCustom:
        OnTransposeCustom(false);
        return true;
    case kcTransposeCustomQuick:
        OnTransposeCustom(true);
        return true;
    case kcTransposeChannel:
        m_MenuCursor = m_Cursor;
        OnTransposeChannel();
        return true;
    case kcDataEntryUp:
    case kcDataEntryDown:
    case kcDataEntryUpCoarse:
    case kcDataEntryDownCoarse:
        // The first argument is the direction, the second the coarse step. kcDataEntryDownCoarse
        // gives false, true.
        OnDataEntry(id == kcDataEntryUp || id == kcDataEntryUpCoarse,
                    id == kcDataEntryUpCoarse || id == kcDataEntryDownCoarse);
        return true;
    case kcAmplifySelection:
        OnAmplify();
        return true;
    case kcOpenEffectVisualizer:
        OnVisualizeEffect();
        return true;
    case kcTogglePCEventInstrumentPluginEditor:
        OnToggleCellPluginEditor();
        return true;
    case kcToggleChannelsPluginEditor:
        OnToggleChannelPluginEditor();
        return true;
    case kcInterpolateNote:
    case kcInterpolateInstrument:
    case kcInterpolateVolume:
    case kcInterpolateEffect:
        // The distance from kcInterpolateNote tells which field to interpolate: 0 note, 1
        // instrument, 2 volume, 3 effect. The four ids must stay in this order.
        OnInterpolate(static_cast<std::uint32_t>(id - kcInterpolateNote));
        return true;
    case kcApplyCurrentInstrument:
    case kcApplyCurrentInstrumentToExistingOnly:
        OnSetSelectionInstrument(id == kcApplyCurrentInstrumentToExistingOnly);
        return true;
    case kcGrowSelection:
    case kcShrinkSelection:
        OnGrowSelection(id == kcGrowSelection);
        return true;
    case kcDuplicateChannel:
        m_MenuCursor = m_Cursor;
        OnDuplicateChannel();
        return true;
    case kcSplitPattern:
        m_MenuCursor = m_Cursor;
        OnSplitPattern();
        return true;
    case kcDeleteRowS:
    case kcDeleteRowSAllChannels:
    case kcDeleteRowSGlobal:
    case kcDeleteRowSAllChannelsGlobal:
    case kcInsertRowS:
    case kcInsertRowSAllChannels:
    case kcInsertRowSGlobal:
    case kcInsertRowSAllChannelsGlobal:
    {
        // Relies on the eight ids being consecutive, deletes before inserts, with the same order
        // of variants in both halves. kcInsertRowSGlobal lies 6 after kcDeleteRowS, and 6 % 4 = 2
        // means global, in the selected channels only.
        const int variant = (id - kcDeleteRowS) % 4;
        const bool allChannels = variant == 1 || variant == 3;
        const bool global = variant >= 2;
        const bool remove = id < kcInsertRowS;
        // The channel range is inclusive, hence the last channel and not the channel count.
        InsertDeleteRows(allChannels ? 0 : m_Selection.GetStartChannel(),
                         allChannels ? NumChannels() - 1u : m_Selection.GetEndChannel(), global, remove);
        return true;
    }
    default:
        return false;
    }
}

// Stepping to the neighbouring pattern or sequence.
bool CViewPattern::PatternOrSequenceKey(int id)
{
    switch (id)
    {
    case kcPreviousPattern:
        StepPattern(false);
        return true;
    case kcNextPattern:
        StepPattern(true);
        return true;
    case kcPreviousSequence:
        StepSequence(false);
        return true;
    case kcNextSequence:
        StepSequence(true);
        return true;
    default:
        return false;
    }
}

// The note-cut, note-off, note-fade and parameter-control keys.
bool CViewPattern::SpecialNoteKey(int id)
{
    // The special notes take the same path as played notes, through EnterNote. No edit check is
    // made here.
    switch (id)
    {
    case kcNoteCut:
        EnterNote(Notes::NoteCut);
        return true;
    case kcNoteOff:
        EnterNote(Notes::KeyOff);
        return true;
    case kcNoteFade:
        EnterNote(Notes::Fade);
        return true;
    case kcParameterControl:
        EnterNote(Notes::PC);
        return true;
    case kcParameterControlSmooth:
        EnterNote(Notes::PCSmooth);
        return true;
    default:
        return false;
    }
}

// The numbered note and chord keys of the base octave, and their releases.
bool CViewPattern::NoteOrChordKey(int id, std::uint8_t event)
{
    if (id >= kcVPStartNotes && id <= kcVPEndNotes)
    {
        // A held key repeats into the pattern only while recording with a step to move on by.
        if ((event & kKeyEventRepeat) && (!IsEditingEnabled() || m_EditStep == 0))
            return true;
        // Note numbers start at 1, because 0 marks an empty note field. With base octave 4, the
        // first key gives 4 * 12 + 0 + 1 = 49.
        EnterNote(static_cast<std::uint8_t>((BaseOctave() * 12 + (id - kcVPStartNotes) + 1) & 0xFF));
        return true;
    }
    if (id >= kcVPStartNoteStops && id <= kcVPEndNoteStops)
    {
        // Uses the formula of the key press, so that press and release name the same note: with
        // base octave 4, the eighth key gives 56 in both.
        ReleaseEnteredNote(static_cast<std::uint8_t>((BaseOctave() * 12 + (id - kcVPStartNoteStops) + 1) & 0xFF));
        return true;
    }
    if (id >= kcVPStartChords && id <= kcVPEndChords)
    {
        // Chords follow the repeat rule of single notes. A repeat that is ignored still counts as
        // handled, so no later stage sees it.
        if ((event & kKeyEventRepeat) && (!IsEditingEnabled() || m_EditStep == 0))
            return true;
        EnterChord(static_cast<std::uint8_t>((BaseOctave() * 12 + (id - kcVPStartChords) + 1) & 0xFF));
        return true;
    }
    if (id >= kcVPStartChordStops && id <= kcVPEndChordStops)
    {
        // A chord is released by the number of its key, worked out as for EnterChord, and not by
        // the notes it contains.
        ReleaseEnteredNote(static_cast<std::uint8_t>((BaseOctave() * 12 + (id - kcVPStartChordStops) + 1) & 0xFF),
                           false, true);
        return true;
    }
    return false;
}

// The numbered value keys: edit steps, instrument digits, octaves, volume keys, effect letters, parameter digits.
bool CViewPattern::ValueKey(int id)
{
    if (id >= kcSetSpacing0 && id <= kcSetSpacing9)
    {
        SetEditStep(static_cast<std::uint32_t>(id - kcSetSpacing0));
        return true;
    }
    if (id >= kcSetInstrumentDigit0 && id <= kcSetInstrumentDigit9)
    {
        // If editing is off, the digit is not entered but the key is still taken. The other entry
        // keys of this stage do the same.
        if (CheckEditingEnabled())
            EnterInstrumentDigit(id - kcSetInstrumentDigit0);
        return true;
    }
    if (id >= kcSetOctave0 && id <= kcSetOctave9)
    {
        if (CheckEditingEnabled())
            SetOctaveOfCursorNote(id - kcSetOctave0);
        return true;
    }
    if (id >= kcSetOctaveStop0 && id <= kcSetOctaveStop9)
    {
        // A reference, so that the assignment below clears the slot itself. The note comes from
        // the slot and not from the cursor cell, as the cursor may have moved on since the key
        // went down.
        std::uint8_t &note = m_OctaveKeyNote[static_cast<std::size_t>(id - kcSetOctaveStop0)];
        if (note != 0)
            ReleaseEnteredNote(note);
        // Once cleared, a second stop for the same key releases nothing.
        note = 0;
        return true;
    }
    // One range covers the volume digits and the volume commands after them. EnterVolumeKey gets
    // the distance from the first digit, so the order of these ids is part of its input.
    if (id >= kcSetVolumeDigit0 && id <= kcVolumeCommandOffset)
    {
        if (CheckEditingEnabled())
            EnterVolumeKey(id - kcSetVolumeDigit0);
        return true;
    }
    if (id >= kcFXArpeggio && id <= kcParameterExtensionCommand)
    {
        // Effect numbers passed on count from 1, so kcFXArpeggio becomes 1 and the keys after it
        // follow in the order of their ids.
        if (CheckEditingEnabled())
            EnterEffectCommand(id - kcFXArpeggio + 1, -1);
        return true;
    }
    // The sixteen hexadecimal digits pass on as values 0 to 15.
    if (id >= kcEffectParameterDigit0 && id <= kcEffectParameterDigitF)
    {
        if (CheckEditingEnabled())
            EnterParameterDigit(id - kcEffectParameterDigit0);
        return true;
    }
    return false;
}

// The entry point for commands of the view. It returns the command id if a stage handled it and -1
// if none did, or if there is no song. A stage reports a command as handled even when the command
// had nothing to do, so -1 means unknown here and not without effect.
int CViewPattern::HandleKeyCommand(std::uint32_t command, std::uint32_t keyCombo)
{
    if (!Song())
        return -1;
    const auto id = static_cast<int>(command);
    // The stages are asked in this order; the first that knows the command handles it.
    const bool handled = ClipboardAndPaneKey(id) || NavigationKey(id) || SelectionKey(id) || SwitchOrDialogKey(id) ||
                         ChannelKey(id) || EditingKey(id) || PatternOrSequenceKey(id) || SpecialNoteKey(id) ||
                         NoteOrChordKey(id, KeyCombo::FromUint32(keyCombo).event) || ValueKey(id);
    // PatternKeyReceiver passes this value on to the input handler unchanged.
    return handled ? id : -1;
}
