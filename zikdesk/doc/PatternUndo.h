#pragma once

// The pattern history of one document. An editor calls PrepareUndo immediately before it changes a rectangle
// of cells; the step keeps a copy of the rectangle (and, when asked, of every channel's settings) and empties
// the redo list. Undo and Redo bring the newest step back and save the state they replace as a step of the
// other list, so undoing and redoing are the same operation with the lists swapped. Steps saved with
// linkToPrevious come back together with the step saved before them, as one edit.
//
// Beside rectangles of cells a step may hold a whole pattern, the fact that a pattern did not exist yet, or every
// order sequence, so that edits which make or remove patterns and move orders (duplicate, merge, split, the order
// list's edits) are undone as one. A change of the channel layout keeps, with its settings, the channel order
// back, which every pattern made since follows. A chain is restored whole: made beside the song and swapped in
// under one short hold of the audio lock, the patterns of a chain over many of them (a whole-song command's) as
// one exchange of the whole pattern list, and what they replace freed after the lock.
//
// Every successful prepare and restore sends the undo hint (UpdateHint::Undo, no sender) so that menus and
// buttons refresh; marking the document modified after an undo is the pattern view's business.
//
// Use from the pattern view:
//   doc.GetPatternUndo().PrepareUndo(pattern, firstChannel, firstRow, numChannels, numRows, "Paste");
//   const PATTERNINDEX changed = doc.GetPatternUndo().Undo();   // 0xFFFF: nothing was undone
//   menu text: "Undo " + doc.GetPatternUndo().GetUndoName()

#include "common/Types.h"
#include "soundlib/model/ChannelSettings.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/model/Sequence.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class CModDoc;

using CHANNELINDEX = uint16_t;
// In a new channel order: a new, empty channel.
inline constexpr CHANNELINDEX kChannelIndexNew = 0xFFFF;

enum class UndoList
{
    Undo,
    Redo,
};

// What a step gives back.
enum class PatternUndoKind : uint8_t
{
    Cells,  // a rectangle of cells (with the channel settings when asked)
    Absent, // the pattern did not exist: restoring removes it
    Whole,  // the whole pattern: cells, rows, name, signature and swing
    Orders, // every order sequence and the current one
    Channels, // only the channel settings (and the channel order back): a song without patterns
};

struct PatternUndoOrders
{
    std::vector<Sequence> sequences;
    SEQUENCEINDEX current = 0;
};

struct PatternUndoStep
{
    std::vector<ChannelSettings> channelInfo; // one per song channel when asked for, else empty
    // With channel settings, after a change of the channel layout: channel c of the layout the step gives back
    // is channel channelOrder[c] of the layout it replaces (kChannelIndexNew: a new, empty channel). Every
    // pattern the chain does not hold follows it, so that none is cut by position.
    std::vector<CHANNELINDEX> channelOrder;
    std::vector<PatternCell> content;         // numRows x numChannels, row by row
    std::unique_ptr<Pattern> whole;           // Whole
    std::unique_ptr<PatternUndoOrders> orders; // Orders
    const char *description = "";             // a literal of the caller
    uint32_t patternRows = 0;                 // the pattern's row count when the step was saved
    uint32_t firstRow = 0, numRows = 0;
    PATTERNINDEX pattern = 0; // for Orders: the pattern to show after the restore
    CHANNELINDEX firstChannel = 0, numChannels = 0; // for Whole: the channel count of its cells
    PatternUndoKind kind = PatternUndoKind::Cells;
    bool linkToPrevious = false;
};

class PatternUndo
{
public:
    static constexpr std::size_t kMaxSteps = 100000;

    explicit PatternUndo(CModDoc &document) : m_Doc(document) {}
    // From now on no step of more than `cells` cells can be saved, as when memory runs out (0: no limit); for
    // tests of what an edit does then.
    static void SetAllocationLimitForTesting(std::size_t cells);
    PatternUndo(const PatternUndo &) = delete;
    PatternUndo &operator=(const PatternUndo &) = delete;

    // Saves the rectangle (clipped to the pattern and the channel count) before it changes; empties the redo
    // list. False for a pattern that does not exist, a rectangle that starts outside it or is empty, or when
    // memory runs out.
    bool PrepareUndo(PATTERNINDEX pattern, CHANNELINDEX firstChannel, uint32_t firstRow, CHANNELINDEX numChannels,
                     uint32_t numRows, const char *description, bool linkToPrevious = false,
                     bool storeChannelInfo = false);
    // One chain of whole-width steps over every pattern, the channel settings (and the channel order back, when
    // the layout is about to change) in its last step. Kept whole or not at all: false, with both lists as they
    // were, when memory runs out.
    bool PrepareAllPatterns(const char *description, bool storeChannelInfo,
                            const std::vector<CHANNELINDEX> &channelOrderBack = {});
    // Every order sequence before an order edit; `show` is the pattern the view shows after its undo.
    bool PrepareOrders(const char *description, PATTERNINDEX show, bool linkToPrevious = false);
    // After an order edit that may have changed nothing (an insert at the format's limit, a separator that did not
    // fit, a drop onto itself): when the newest step is the one PrepareOrders just saved and the order lists are
    // still as it holds them, the step goes again and the redo list it emptied comes back.
    void WithdrawUnchangedOrders();
    // One chain that gives back the whole of each pattern named (in that order) and, with `orders`, every order
    // sequence: what a removal of many patterns takes away. Its first step stands alone. Kept whole or not at all.
    bool PrepareWholePatterns(const std::vector<PATTERNINDEX> &patterns, const char *description, bool orders);
    // The whole of an existing pattern before it changes beyond its cells (rows, name, removal).
    bool PrepareWholePattern(PATTERNINDEX pattern, const char *description, bool linkToPrevious = true);
    // A pattern just made by the edit: its undo removes it again.
    bool PrepareNewPattern(PATTERNINDEX pattern, const char *description, bool linkToPrevious = true);
    // A chain of several prepares kept whole: steps saved since `mark` (taken before the first prepare) are
    // dropped when one of them failed. The mark counts the steps the step limit dropped from the old end too, so
    // that it still finds the first step of the chain when the list is full.
    std::size_t Mark() const { return m_UndoDropped + m_Undo.size(); }
    void DropStepsSince(std::size_t mark);

    // The pattern of the last step brought back, 0xFFFF when there was none or it could not be brought back
    // (then song and lists are as they were).
    PATTERNINDEX Undo() { return Restore(UndoList::Undo, UndoList::Redo, false); }
    PATTERNINDEX Redo() { return Restore(UndoList::Redo, UndoList::Undo, false); }
    PATTERNINDEX Restore(UndoList from, UndoList to, bool linked);

    bool CanUndo() const { return !m_Undo.empty(); }
    bool CanRedo() const { return !m_Redo.empty(); }
    // "Paste (Pat 3 Row 16 Chn 2)", or "Paste (Multiple Patterns)" for a linked step; empty for no step. A chain
    // that brings back the order list is named by its description alone ("Duplicate Pattern").
    zik::ustring DescribeStep(UndoList list) const;
    zik::ustring GetUndoName() const { return DescribeStep(UndoList::Undo); }
    zik::ustring GetRedoName() const { return DescribeStep(UndoList::Redo); }

    void ClearUndo();
    void ClearRedo();
    // Drops the newest undo step (an edit that failed after its step was saved).
    void RemoveLastUndoStep();
    // The steps follow a renumbering of the patterns: entry p is the new number of pattern p.
    void RearrangePatterns(const std::vector<PATTERNINDEX> &newIndex);

    const std::deque<PatternUndoStep> &Steps(UndoList list) const { return list == UndoList::Undo ? m_Undo : m_Redo; }

private:
    std::deque<PatternUndoStep> &List(UndoList list) { return list == UndoList::Undo ? m_Undo : m_Redo; }
    // The step of a rectangle as it is now; false for a rectangle outside the pattern or when memory runs out.
    bool MakeCellsStep(PatternUndoStep &step, PATTERNINDEX pattern, CHANNELINDEX firstChannel, uint32_t firstRow,
                       CHANNELINDEX numChannels, uint32_t numRows, bool storeChannelInfo) const;
    bool MakeWholeStep(PatternUndoStep &step, PATTERNINDEX pattern) const;
    bool MakeOrdersStep(PatternUndoStep &step) const;
    // Appends a chain to a list, dropping the oldest whole chains to stay within kMaxSteps.
    bool Append(UndoList list, std::deque<PatternUndoStep> &chain);
    bool PrepareChain(std::deque<PatternUndoStep> &chain);
    void ForgetHeldRedo();
    // The index of the oldest step of the newest chain of the list.
    std::size_t ChainStart(UndoList list) const;

    CModDoc &m_Doc;
    std::deque<PatternUndoStep> m_Undo, m_Redo;
    // Steps the step limit took from the old end of the undo list, ever (see Mark).
    std::size_t m_UndoDropped = 0;
    // The redo list the newest step of order lists emptied, until it is known whether that edit changed anything
    // (see WithdrawUnchangedOrders); m_HeldAt is the Mark just after that step, 0 for none.
    std::deque<PatternUndoStep> m_HeldRedo;
    std::size_t m_HeldAt = 0;
};
