#pragma once

// The pattern history of one document. An editor calls PrepareUndo immediately before it changes a rectangle
// of cells; the step keeps a copy of the rectangle (and, when asked, of every channel's settings) and empties
// the redo list. Undo and Redo bring the newest step back and save the state they replace as a step of the
// other list, so undoing and redoing are the same operation with the lists swapped. Steps saved with
// linkToPrevious come back together with the step saved before them, as one edit.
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
#include "soundlib/model/PatternCell.h"
#include "soundlib/model/Sequence.h"

#include <cstdint>
#include <deque>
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

struct PatternUndoStep
{
    std::vector<ChannelSettings> channelInfo; // one per song channel when asked for, else empty
    std::vector<PatternCell> content;         // numRows x numChannels, row by row
    const char *description = "";             // a literal of the caller
    uint32_t patternRows = 0;                 // the pattern's row count when the step was saved
    uint32_t firstRow = 0, numRows = 0;
    PATTERNINDEX pattern = 0;
    CHANNELINDEX firstChannel = 0, numChannels = 0;
    bool linkToPrevious = false;
};

class PatternUndo
{
public:
    static constexpr std::size_t kMaxSteps = 100000;

    explicit PatternUndo(CModDoc &document) : m_Doc(document) {}
    PatternUndo(const PatternUndo &) = delete;
    PatternUndo &operator=(const PatternUndo &) = delete;

    // Saves the rectangle (clipped to the pattern and the channel count) before it changes; empties the redo
    // list. False for a pattern that does not exist, a rectangle that starts outside it or is empty, or when
    // memory runs out.
    bool PrepareUndo(PATTERNINDEX pattern, CHANNELINDEX firstChannel, uint32_t firstRow, CHANNELINDEX numChannels,
                     uint32_t numRows, const char *description, bool linkToPrevious = false,
                     bool storeChannelInfo = false);

    // The pattern of the last step brought back, 0xFFFF when there was none or it could not be brought back
    // (then song and lists are as they were).
    PATTERNINDEX Undo() { return Restore(UndoList::Undo, UndoList::Redo, false); }
    PATTERNINDEX Redo() { return Restore(UndoList::Redo, UndoList::Undo, false); }
    PATTERNINDEX Restore(UndoList from, UndoList to, bool linked);

    bool CanUndo() const { return !m_Undo.empty(); }
    bool CanRedo() const { return !m_Redo.empty(); }
    // "Paste (Pat 3 Row 16 Chn 2)", or "Paste (Multiple Patterns)" for a linked step; empty for no step.
    zik::ustring DescribeStep(UndoList list) const;
    zik::ustring GetUndoName() const { return DescribeStep(UndoList::Undo); }
    zik::ustring GetRedoName() const { return DescribeStep(UndoList::Redo); }

    void ClearUndo();
    void ClearRedo() { m_Redo.clear(); }
    // Drops the newest undo step (an edit that failed after its step was saved).
    void RemoveLastUndoStep();
    // The steps follow a renumbering of the patterns: entry p is the new number of pattern p.
    void RearrangePatterns(const std::vector<PATTERNINDEX> &newIndex);

    const std::deque<PatternUndoStep> &Steps(UndoList list) const { return list == UndoList::Undo ? m_Undo : m_Redo; }

private:
    std::deque<PatternUndoStep> &List(UndoList list) { return list == UndoList::Undo ? m_Undo : m_Redo; }
    bool SaveStep(UndoList list, PATTERNINDEX pattern, CHANNELINDEX firstChannel, uint32_t firstRow,
                  CHANNELINDEX numChannels, uint32_t numRows, const char *description, bool linkToPrevious,
                  bool storeChannelInfo);
    PATTERNINDEX RestoreStep(UndoList from, UndoList to, bool linked, bool &followLink);
    // The index of the oldest step of the newest chain of the list.
    std::size_t ChainStart(UndoList list) const;
    // True when the newest chain of the list brings back channel settings of another channel count.
    bool ChainChangesChannelCount(UndoList list) const;
    PATTERNINDEX RestoreLayoutChain(UndoList from, UndoList to, bool linked);
    void RestoreCells(const PatternUndoStep &step);
    // False when the channel count could not be brought back; the settings then stay as they were.
    bool RestoreChannelSettings(const PatternUndoStep &step);

    CModDoc &m_Doc;
    std::deque<PatternUndoStep> m_Undo, m_Redo;
};
