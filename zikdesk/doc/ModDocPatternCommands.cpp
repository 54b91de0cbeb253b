// The pattern pane's new, duplicate and merge commands on the current order sequence: the document side of
// them, so that they can be run (and tested) without the pane. The pane moves its order list's selection and
// the play state as the result says. The new patterns and orders are made beside the playing song and swapped in
// under a short hold of the audio lock (PatternSwap).

#include "common/Charset.h"
#include "common/Format.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/PatternSwap.h"

#include <QApplication>

#include <algorithm>
#include <new>

namespace
{

// Adds a pattern next to an order, copies a range of orders behind itself, or joins a range into
// one new pattern. Each command marks the undo chain and saves the order list, then builds its
// patterns and orders in a PatternSwap; they reach the song only when Commit succeeds. Undo steps
// for the created patterns follow. If a part of the undo cannot be kept, all steps since the mark
// are dropped while the edit stays.
constexpr uint32_t kAllPatternNamesHint = 0x3FFFCC0;

zik::ustring UpperExtension(const CSoundFile &song)
{
    return zik::DecodeASCII(zik::UpperAscii(song.GetModSpecifications().extension));
}

void PatternLimitReached(const CSoundFile &song, const zik::ustring &caption)
{
    MessageReport::ErrorWithCaption(
        zik::FormatPlaceholders(u"Pattern limit of the %1 format (%2 patterns) has been reached.",
                                UpperExtension(song), unsigned(song.GetModSpecifications().maxPatterns)),
        caption);
}

} // namespace

// The new pattern goes after the current order if that holds an existing pattern, which then also
// serves as its model; otherwise it goes in at current itself, modelled on viewPattern. With
// existing pattern 7 at order 3, position becomes 4. It is written even when no pattern is made,
// so only the return value tells success.
PATTERNINDEX CModDoc::NewPatternAtOrder(ORDERINDEX current, PATTERNINDEX viewPattern, QWidget *sender,
                                        ORDERINDEX *position)
{
    CSoundFile &song = *m_SndFile;
    const Sequence &orders = song.m_Sequences();
    const PATTERNINDEX atCurrent = current < orders.size() ? orders[current] : 0;
    PATTERNINDEX pattern = viewPattern;
    ORDERINDEX insertAt = current;
    if (song.m_Patterns.IsValidPat(atCurrent))
    {
        pattern = atCurrent;
        insertAt = static_cast<ORDERINDEX>(current + 1);
    }
    const FormatSpecification &specs = song.GetModSpecifications();
    // Without a model pattern 64 rows are asked for, but the format's limits win: with limits of 1
    // to 32 the result is 32.
    const uint32_t rows = std::clamp<uint32_t>(
        song.m_Patterns.IsValidPat(pattern) ? song.m_Patterns[pattern].GetNumRows() : 64, specs.rowsMin, specs.rowsMax);
    const std::size_t undoMark = m_PatternUndo.Mark();
    const bool undoKept = m_PatternUndo.PrepareOrders("New Pattern", song.m_Patterns.IsValidPat(pattern) ? pattern : 0);
    PATTERNINDEX created = kPatternIndexInvalid;
    try
    {
        // The new pattern takes the signature and swing of the one it follows before the player sees it.
        PatternSwap swap(song);
        const PATTERNINDEX index = swap.FreeSlot();
        if (index != kPatternIndexInvalid && swap.Create(index, rows))
        {
            Pattern &target = swap.Edit(index);
            if (pattern < song.m_Patterns.Size() && song.m_Patterns.IsValidIndex(pattern))
            {
                const Pattern &source = song.m_Patterns[pattern];
                const uint32_t beat = source.GetRowsPerBeat(), measure = source.GetRowsPerMeasure();
                // A signature is taken over only if the beat has at least one row and fits in the
                // measure, and the measure fits in the format's largest pattern.
                if (beat != 0 && beat <= measure && measure <= specs.rowsMax)
                    target.SetSignature(beat, measure);
                if (!source.GetTempoSwing().empty() && pattern != index)
                {
                    // Rescaled on a copy, because the source pattern belongs to the playing song.
                    TempoSwing swing = source.GetTempoSwing();
                    swing.RescaleToUnity();
                    target.SetTempoSwing(swing);
                }
            }
            if (insertAt != kOrderIndexInvalid)
                swap.CurrentOrders().InsertOrders(insertAt, 1, index);
            if (swap.Commit())
                created = index;
        }
    }
    catch (const std::bad_alloc &)
    {
        created = kPatternIndexInvalid;
    }
    if (position)
        *position = insertAt;
    // PrepareNewPattern runs only for a pattern that reached the song and only if the order list
    // was saved; one step without the other would undo half the command.
    if (!song.m_Patterns.IsValidPat(created) || !undoKept || !m_PatternUndo.PrepareNewPattern(created, "New Pattern"))
        m_PatternUndo.DropStepsSince(undoMark);
    if (!song.m_Patterns.IsValidPat(created))
        return kPatternIndexInvalid;

    SetModified();
    UpdateAllViews(sender, UpdateHint::ForPattern(created).With(UpdateHint::PatternNames));
    UpdateAllViews(sender, UpdateHint::ForSequence(0).With(UpdateHint::SequenceData));
    return created;
}

ORDERINDEX CModDoc::DuplicatePatterns(ORDERINDEX first, ORDERINDEX last, QWidget *sender)
{
    CSoundFile &song = *m_SndFile;
    const ORDERINDEX maxOrders = song.GetModSpecifications().maxOrders;
    if (first > last || uint32_t(last) + 1 >= maxOrders)
        return 0;
    // Only as many orders are copied as fit behind last: with a limit of 256, the range 250 to 253
    // leaves two free positions, so only orders 250 and 251 are copied.
    const ORDERINDEX count = std::min<ORDERINDEX>(static_cast<ORDERINDEX>(maxOrders - (last + 1)),
                                                  static_cast<ORDERINDEX>(last - first + 1));
    if (count == 0)
        return 0;

    // Maps each source pattern to its copy, so that repeats stay repeats: orders 5, 6, 5 give two
    // new patterns, with the first used twice, not three.
    std::vector<PATTERNINDEX> copies(song.m_Patterns.Size(), kPatternIndexInvalid);
    std::vector<PATTERNINDEX> made;
    made.reserve(count);
    bool inserted = false, limitReached = false;
    // One undo step gives back the order list and removes the copies again.
    const char *description = count > 1 ? "Duplicate Patterns" : "Duplicate Pattern";
    const std::size_t undoMark = m_PatternUndo.Mark();
    const Sequence &current = song.m_Sequences();
    bool undoKept = m_PatternUndo.PrepareOrders(description, first < current.size() ? current[first] : 0);
    try
    {
        PatternSwap swap(song);
        Sequence &orders = swap.CurrentOrders();
        ORDERINDEX position = static_cast<ORDERINDEX>(last + 1);
        for (ORDERINDEX i = 0; i < count; i++, position++)
        {
            // Sources are read from the list being edited; the inserts go behind last, so the
            // indexes first to last keep their items.
            const ORDERINDEX source = static_cast<ORDERINDEX>(first + i);
            const PATTERNINDEX item = source < orders.size() ? orders[source] : kOrderStop;
            PATTERNINDEX insert = kPatternIndexInvalid;
            // Values beyond the pattern list name no pattern to copy and are repeated unchanged.
            if (item >= song.m_Patterns.Size())
                insert = item;
            else if (copies[item] != kPatternIndexInvalid)
                insert = copies[item];
            else if (song.m_Patterns.IsValidPat(item))
            {
                const PATTERNINDEX copy = swap.FreeSlot();
                if (copy == kPatternIndexInvalid)
                {
                    // The loop goes on after this, since later orders may still reuse a copy
                    // already made. The message waits until the swap is over.
                    limitReached = true;
                    continue;
                }
                swap.Edit(copy) = song.m_Patterns[item];
                copies[item] = copy;
                made.push_back(copy);
                insert = copy;
            }
            if (insert != kPatternIndexInvalid && orders.InsertOrders(position, 1, insert) > 0)
                inserted = true;
        }
        if (inserted && !swap.Commit())
            inserted = false;
    }
    catch (const std::bad_alloc &)
    {
        inserted = false;
    }
    // Without a commit the copies never reached the song, so no undo steps may be saved for them.
    if (!inserted)
        made.clear();
    for (PATTERNINDEX copy : made)
        undoKept = undoKept && m_PatternUndo.PrepareNewPattern(copy, description);
    if (!inserted || !undoKept)
        m_PatternUndo.DropStepsSince(undoMark); // a part of the step would give back only a part of the edit
    if (inserted)
    {
        SetModified();
        UpdateAllViews(sender, UpdateHint::ForSequence(0).With(UpdateHint::SequenceData));
        UpdateAllViews(sender, UpdateHint(kAllPatternNamesHint));
    }
    if (limitReached)
        PatternLimitReached(song, u"Duplicate Patterns");
    return inserted ? count : 0;
}

PATTERNINDEX CModDoc::MergePatterns(ORDERINDEX first, ORDERINDEX last, QWidget *sender)
{
    CSoundFile &song = *m_SndFile;
    const FormatSpecification &specs = song.GetModSpecifications();
    const Sequence &orders = song.m_Sequences();
    uint32_t rows = 0;
    // A pattern counts as often as the range holds it: orders 1, 2, 1 with 64, 32 and 64 rows need
    // 160. The copy loop below must skip the same orders, or it would run past the target's cells.
    for (ORDERINDEX order = first; order <= last && order < orders.size(); order++)
    {
        if (song.m_Patterns.IsValidPat(orders[order]))
            rows += song.m_Patterns[orders[order]].GetNumRows();
    }
    if (rows == 0 || first >= last)
    {
        if (qApp)
            QApplication::beep();
        return kPatternIndexInvalid;
    }
    if (rows > specs.rowsMax)
    {
        MessageReport::ErrorWithCaption(
            zik::FormatPlaceholders(u"Merged pattern size (%1 rows) exceeds the row limit (%2 rows) of the %3 format.",
                                    rows, specs.rowsMax, UpperExtension(song)),
            u"Merge Patterns");
        return kPatternIndexInvalid;
    }

    const std::size_t undoMark = m_PatternUndo.Mark();
    // The index first is in range here: rows is above zero only if some order from first on lies
    // within the list.
    const bool undoKept = m_PatternUndo.PrepareOrders("Merge Patterns", orders[first]);
    PatternSwap swap(song);
    const PATTERNINDEX target = swap.FreeSlot();
    const uint32_t targetRows = std::max<uint32_t>(rows, specs.rowsMin);
    bool merged = false;
    try
    {
        if (target != kPatternIndexInvalid && swap.Create(target, targetRows))
        {
            Pattern &into = swap.Edit(target);
            std::size_t offset = 0;
            for (ORDERINDEX order = first; order <= last && order < orders.size(); order++)
            {
                if (!song.m_Patterns.IsValidPat(orders[order]))
                    continue;
                const auto &cells = song.m_Patterns[orders[order]].Cells();
                std::copy(cells.begin(), cells.end(), into.Cells().begin() + std::ptrdiff_t(offset));
                offset += cells.size();
            }
            // A merge shorter than the format's smallest pattern leaves spare rows at the end. A
            // break on the last merged row keeps the player out of them: 20 rows with a minimum of
            // 32 put it on row 19. As rows is at least 1 here, the subtraction cannot wrap.
            if (targetRows > rows)
            {
                EffectPlacement breakAt;
                breakAt.row = rows - 1;
                breakAt.command = static_cast<uint8_t>(EffectCommand::PatternBreak);
                breakAt.param = 0;
                into.PlaceEffect(breakAt);
            }
            Sequence &edited = swap.CurrentOrders();
            // The range may reach past the end of the list; then only what exists is erased. With
            // first 2 and last 4 in a list of 10, three orders go and one comes, which leaves 8.
            if (last < edited.size())
                edited.erase(edited.begin() + first, edited.begin() + last + 1);
            else if (first < edited.size())
                edited.erase(edited.begin() + first, edited.end());
            edited.InsertOrders(first, 1, target);
            merged = swap.Commit();
        }
    }
    catch (const std::bad_alloc &)
    {
        merged = false;
    }
    if (!merged)
    {
        m_PatternUndo.DropStepsSince(undoMark);
        PatternLimitReached(song, u"Merge Patterns");
        return kPatternIndexInvalid;
    }
    if (!undoKept || !m_PatternUndo.PrepareNewPattern(target, "Merge Patterns"))
        m_PatternUndo.DropStepsSince(undoMark);

    SetModified();
    UpdateAllViews(sender, UpdateHint::ForSequence(0).With(UpdateHint::SequenceData));
    UpdateAllViews(sender, UpdateHint(kAllPatternNamesHint));
    return target;
}
