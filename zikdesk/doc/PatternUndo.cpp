#include "zikdesk/doc/PatternUndo.h"

#include "common/Charset.h"
#include "common/Format.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/LogLevel.h"
#include "soundlib/model/StagedPatterns.h"
#include "zikdesk/doc/ModDoc.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>

namespace
{

std::atomic<std::size_t> g_AllocationLimit{0};

// Whether a step of that many cells may be saved (a test may have set a limit as if memory ran out).
bool WithinLimit(std::size_t cells)
{
    const std::size_t limit = g_AllocationLimit.load(std::memory_order_relaxed);
    return limit == 0 || cells <= limit;
}

bool IsIdentity(const std::vector<CHANNELINDEX> &order, std::size_t channelsNow)
{
    if (order.size() != channelsNow)
        return false;
    for (std::size_t c = 0; c < order.size(); c++)
    {
        if (order[c] != c)
            return false;
    }
    return true;
}

// The channel order that takes a restored layout back: channel k of the layout there is now is channel
// result[k] of the restored one.
std::vector<CHANNELINDEX> InverseOrder(const std::vector<CHANNELINDEX> &order, CHANNELINDEX channelsNow)
{
    std::vector<CHANNELINDEX> inverse(channelsNow, kChannelIndexNew);
    for (std::size_t c = order.size(); c-- > 0;)
    {
        if (order[c] < channelsNow)
            inverse[order[c]] = static_cast<CHANNELINDEX>(c);
    }
    return inverse;
}

// A pattern as a restore leaves it, made beside the song.
struct BuiltPattern
{
    PATTERNINDEX index = 0;
    std::optional<Pattern> pattern; // empty: the slot is emptied
};

} // namespace

void PatternUndo::SetAllocationLimitForTesting(std::size_t cells)
{
    g_AllocationLimit.store(cells, std::memory_order_relaxed);
}

bool PatternUndo::MakeCellsStep(PatternUndoStep &step, PATTERNINDEX pattern, CHANNELINDEX firstChannel,
                                uint32_t firstRow, CHANNELINDEX numChannels, uint32_t numRows,
                                bool storeChannelInfo) const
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
    if (!WithinLimit(std::size_t(numRows) * numChannels))
        return false;
    try
    {
        // Room first and the rows copied into it, not cleared and then overwritten: a whole-song step is copied
        // once, not twice.
        step.content.clear();
        step.content.reserve(std::size_t(numRows) * numChannels);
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
        step.content.insert(step.content.end(), cells, cells + numChannels);
    }
    step.kind = PatternUndoKind::Cells;
    step.patternRows = rows;
    step.firstRow = firstRow;
    step.numRows = numRows;
    step.pattern = pattern;
    step.firstChannel = firstChannel;
    step.numChannels = numChannels;
    return true;
}

bool PatternUndo::MakeWholeStep(PatternUndoStep &step, PATTERNINDEX pattern) const
{
    const CSoundFile &song = m_Doc.GetSoundFile();
    if (!song.m_Patterns.IsValidPat(pattern) || !WithinLimit(song.m_Patterns[pattern].Cells().size()))
        return false;
    try
    {
        step.whole = std::make_unique<Pattern>(song.m_Patterns[pattern]);
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    step.kind = PatternUndoKind::Whole;
    step.pattern = pattern;
    step.patternRows = step.whole->GetNumRows();
    step.numRows = step.patternRows;
    step.numChannels = song.GetNumChannels();
    return true;
}

bool PatternUndo::MakeOrdersStep(PatternUndoStep &step) const
{
    const CSoundFile &song = m_Doc.GetSoundFile();
    try
    {
        step.orders = std::make_unique<PatternUndoOrders>();
        step.orders->sequences = song.m_Sequences.All();
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    step.orders->current = song.m_Sequences.GetCurrentIndex();
    step.kind = PatternUndoKind::Orders;
    return true;
}

bool PatternUndo::Append(UndoList list, std::deque<PatternUndoStep> &chain)
{
    auto &steps = List(list);
    // The oldest steps go a whole chain at a time: a chain cut in two would bring back only part of an edit.
    std::size_t dropped = 0;
    while (!steps.empty() && steps.size() + chain.size() > kMaxSteps)
    {
        steps.pop_front();
        dropped++;
        while (!steps.empty() && steps.front().linkToPrevious)
        {
            steps.pop_front();
            dropped++;
        }
    }
    if (list == UndoList::Undo)
        m_UndoDropped += dropped;
    const std::size_t before = steps.size();
    try
    {
        for (PatternUndoStep &step : chain)
            steps.push_back(std::move(step));
    }
    catch (const std::bad_alloc &)
    {
        steps.resize(before);
        return false;
    }
    return true;
}

bool PatternUndo::PrepareChain(std::deque<PatternUndoStep> &chain)
{
    ForgetHeldRedo();
    if (chain.empty() || !Append(UndoList::Undo, chain))
        return false;
    m_Redo.clear();
    m_Doc.UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::Undo));
    return true;
}

void PatternUndo::ForgetHeldRedo()
{
    m_HeldRedo.clear();
    m_HeldAt = 0;
}

void PatternUndo::ClearRedo()
{
    m_Redo.clear();
    ForgetHeldRedo();
}

bool PatternUndo::PrepareUndo(PATTERNINDEX pattern, CHANNELINDEX firstChannel, uint32_t firstRow,
                              CHANNELINDEX numChannels, uint32_t numRows, const char *description, bool linkToPrevious,
                              bool storeChannelInfo)
{
    std::deque<PatternUndoStep> chain(1);
    PatternUndoStep &step = chain.front();
    if (!MakeCellsStep(step, pattern, firstChannel, firstRow, numChannels, numRows, storeChannelInfo))
        return false;
    step.description = description ? description : "";
    step.linkToPrevious = linkToPrevious && !m_Undo.empty();
    return PrepareChain(chain);
}

bool PatternUndo::PrepareAllPatterns(const char *description, bool storeChannelInfo,
                                     const std::vector<CHANNELINDEX> &channelOrderBack)
{
    const CSoundFile &song = m_Doc.GetSoundFile();
    std::deque<PatternUndoStep> chain;
    try
    {
        for (PATTERNINDEX pattern = 0; pattern < song.m_Patterns.Size(); pattern++)
        {
            if (!song.m_Patterns.IsValidPat(pattern))
                continue;
            PatternUndoStep &step = chain.emplace_back();
            if (!MakeCellsStep(step, pattern, 0, 0, song.GetNumChannels(), song.m_Patterns[pattern].GetNumRows(),
                               false))
                return false;
            step.description = description ? description : "";
            step.linkToPrevious = chain.size() > 1;
        }
        if (chain.empty() && !storeChannelInfo)
            return true; // no pattern: nothing to give back
        // Without patterns the channels alone come back: a song without patterns has a layout too.
        if (chain.empty())
        {
            PatternUndoStep &step = chain.emplace_back();
            step.kind = PatternUndoKind::Channels;
            step.description = description ? description : "";
        }
        // The channel settings go with the last step saved; the chain comes back as one whole whichever step
        // carries them.
        if (storeChannelInfo)
        {
            chain.back().channelInfo.assign(song.m_ChannelSettings.begin(),
                                            song.m_ChannelSettings.begin() + song.GetNumChannels());
            chain.back().channelOrder = channelOrderBack;
        }
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    return PrepareChain(chain);
}

bool PatternUndo::PrepareOrders(const char *description, PATTERNINDEX show, bool linkToPrevious)
{
    std::deque<PatternUndoStep> chain(1);
    PatternUndoStep &step = chain.front();
    if (!MakeOrdersStep(step))
        return false;
    step.description = description ? description : "";
    step.pattern = show;
    step.linkToPrevious = linkToPrevious && !m_Undo.empty();
    std::deque<PatternUndoStep> redo = std::move(m_Redo);
    m_Redo.clear();
    if (!PrepareChain(chain))
    {
        m_Redo = std::move(redo);
        return false;
    }
    // Kept aside until the edit turns out to have changed something; freed by the next prepare or restore.
    m_HeldRedo = std::move(redo);
    m_HeldAt = Mark();
    return true;
}

namespace
{

bool SameOrders(const std::vector<Sequence> &a, const std::vector<Sequence> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Sequence &x, const Sequence &y)
                      {
                          return static_cast<const std::vector<PATTERNINDEX> &>(x) ==
                                     static_cast<const std::vector<PATTERNINDEX> &>(y) &&
                                 x.GetRestartPos() == y.GetRestartPos() && x.GetName() == y.GetName();
                      });
}

} // namespace

void PatternUndo::WithdrawUnchangedOrders()
{
    const CSoundFile &song = m_Doc.GetSoundFile();
    const bool unchanged = m_HeldAt != 0 && m_HeldAt == Mark() && !m_Undo.empty() &&
                           m_Undo.back().kind == PatternUndoKind::Orders &&
                           m_Undo.back().orders->current == song.m_Sequences.GetCurrentIndex() &&
                           SameOrders(m_Undo.back().orders->sequences, song.m_Sequences.All());
    if (unchanged)
    {
        m_Undo.pop_back();
        m_Redo = std::move(m_HeldRedo);
        m_Doc.UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::Undo));
    }
    ForgetHeldRedo();
}

bool PatternUndo::PrepareWholePatterns(const std::vector<PATTERNINDEX> &patterns, const char *description, bool orders)
{
    std::deque<PatternUndoStep> chain;
    try
    {
        for (const PATTERNINDEX pattern : patterns)
        {
            if (!MakeWholeStep(chain.emplace_back(), pattern))
                return false;
        }
        if (orders && !MakeOrdersStep(chain.emplace_back()))
            return false;
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    for (PatternUndoStep &step : chain)
    {
        step.description = description ? description : "";
        // The first step stands alone: undoing this must not undo the edit before it.
        step.linkToPrevious = &step != &chain.front();
    }
    if (orders)
        chain.back().pattern = patterns.empty() ? 0 : patterns.front();
    return PrepareChain(chain);
}

bool PatternUndo::PrepareWholePattern(PATTERNINDEX pattern, const char *description, bool linkToPrevious)
{
    std::deque<PatternUndoStep> chain(1);
    PatternUndoStep &step = chain.front();
    if (!MakeWholeStep(step, pattern))
        return false;
    step.description = description ? description : "";
    step.linkToPrevious = linkToPrevious && !m_Undo.empty();
    return PrepareChain(chain);
}

bool PatternUndo::PrepareNewPattern(PATTERNINDEX pattern, const char *description, bool linkToPrevious)
{
    std::deque<PatternUndoStep> chain(1);
    PatternUndoStep &step = chain.front();
    step.kind = PatternUndoKind::Absent;
    step.pattern = pattern;
    step.description = description ? description : "";
    step.linkToPrevious = linkToPrevious && !m_Undo.empty();
    return PrepareChain(chain);
}

void PatternUndo::DropStepsSince(std::size_t mark)
{
    ForgetHeldRedo();
    // Steps the limit dropped since the mark were older than the chain: what remains of the list before the
    // chain is kept.
    const std::size_t keep = mark > m_UndoDropped ? mark - m_UndoDropped : 0;
    if (m_Undo.size() <= keep)
        return;
    m_Undo.resize(keep);
    m_Doc.UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::Undo));
}

std::size_t PatternUndo::ChainStart(UndoList list) const
{
    const auto &steps = Steps(list);
    std::size_t first = steps.empty() ? 0 : steps.size() - 1;
    while (first > 0 && steps[first].linkToPrevious)
        first--;
    return first;
}

// A chain comes back whole or not at all. Everything it needs is made beside the song first: the steps that take
// it back again, every pattern as it will be, the order lists and the room for the channels' move. Then one short
// hold of the audio lock swaps it all in, so the player never hears cells of one layout with the settings of
// another, and what the swap replaced is freed after it.
PATTERNINDEX PatternUndo::Restore(UndoList from, UndoList to, bool linked)
{
    ForgetHeldRedo();
    auto &source = List(from);
    if (source.empty())
        return kPatternIndexInvalid;
    CSoundFile &song = m_Doc.GetSoundFile();
    const std::size_t first = ChainStart(from);
    const CHANNELINDEX channelsNow = song.GetNumChannels();
    const auto refuse = [this](const char16_t *text)
    {
        m_Doc.LogMessage(static_cast<int>(LogLevel::Notification), text);
        return kPatternIndexInvalid;
    };

    // The oldest channel settings of the chain are the ones it goes back to.
    const PatternUndoStep *settings = nullptr;
    for (std::size_t i = first; i < source.size() && !settings; i++)
    {
        if (!source[i].channelInfo.empty())
            settings = &source[i];
    }
    const CHANNELINDEX channelsAfter = settings ? static_cast<CHANNELINDEX>(settings->channelInfo.size()) : channelsNow;
    // A change of the layout: every pattern follows the saved channel order, or (a step saved without one) keeps
    // its channels by position.
    std::vector<CHANNELINDEX> layoutOrder;
    if (settings && settings->channelOrder.size() == channelsAfter)
        layoutOrder = settings->channelOrder;
    else if (settings && channelsAfter != channelsNow)
    {
        layoutOrder.assign(channelsAfter, kChannelIndexNew);
        for (CHANNELINDEX c = 0; c < std::min(channelsAfter, channelsNow); c++)
            layoutOrder[c] = c;
    }
    const bool layoutChange = !layoutOrder.empty() && !IsIdentity(layoutOrder, channelsNow);
    if (layoutChange &&
        (channelsAfter < song.GetModSpecifications().channelsMin ||
         channelsAfter > std::min<std::size_t>(kMaxPatternChannels, song.GetModSpecifications().channelsMax)))
        return refuse(u"Nothing was restored: the channels of this step could not be brought back.");
    for (std::size_t i = first; i < source.size(); i++)
    {
        const PatternUndoStep &step = source[i];
        if ((step.kind == PatternUndoKind::Cells &&
             std::size_t(step.firstChannel) + step.numChannels > channelsAfter) ||
            (step.kind == PatternUndoKind::Whole && step.numChannels != channelsAfter))
            return refuse(u"Nothing was restored: the pattern no longer has the channels of this step.");
    }

    // The steps that take this restore back, saved from the song as it is now.
    std::deque<PatternUndoStep> inverse;
    const auto saveInverse = [&](PatternUndoStep &step, const char *description)
    {
        step.description = description;
        step.linkToPrevious = linked || inverse.size() > 1;
    };
    bool kept = true;
    try
    {
        if (layoutChange)
        {
            // Every pattern at the full width of the channels there are now: a step saved after the layout went
            // back would copy patterns already cut or widened.
            for (PATTERNINDEX pattern = 0; pattern < song.m_Patterns.Size() && kept; pattern++)
            {
                if (!song.m_Patterns.IsValidPat(pattern))
                    continue;
                kept = MakeCellsStep(inverse.emplace_back(), pattern, 0, 0, channelsNow,
                                     song.m_Patterns[pattern].GetNumRows(), false);
                saveInverse(inverse.back(), settings->description);
            }
        }
        for (std::size_t i = source.size(); i-- > first && kept;)
        {
            const PatternUndoStep &step = source[i];
            const bool exists = step.kind != PatternUndoKind::Orders && step.kind != PatternUndoKind::Channels &&
                                song.m_Patterns.IsValidPat(step.pattern);
            if (layoutChange && exists)
                continue; // saved above
            PatternUndoStep &back = inverse.emplace_back();
            if (step.kind == PatternUndoKind::Channels)
            {
                back.kind = PatternUndoKind::Channels;
                back.pattern = step.pattern;
            }
            else if (step.kind == PatternUndoKind::Orders)
            {
                kept = MakeOrdersStep(back);
                back.pattern = step.pattern;
            }
            else if (!exists)
            {
                back.kind = PatternUndoKind::Absent;
                back.pattern = step.pattern;
            }
            else if (step.kind == PatternUndoKind::Cells &&
                     song.m_Patterns[step.pattern].GetNumRows() != step.patternRows)
                // The restore gives the pattern other rows (a doubled or halved one): the way back holds all of it
                // as it is now, or it would bring back only the rows of the rectangle.
                kept = MakeCellsStep(back, step.pattern, 0, 0, channelsNow, song.m_Patterns[step.pattern].GetNumRows(),
                                     !step.channelInfo.empty());
            else if (step.kind == PatternUndoKind::Cells)
                kept = MakeCellsStep(back, step.pattern, step.firstChannel, step.firstRow, step.numChannels,
                                     step.numRows, !step.channelInfo.empty());
            else
                kept = MakeWholeStep(back, step.pattern);
            saveInverse(back, step.description);
        }
        if (kept && (layoutChange || settings))
        {
            // The settings there are now go with the inverse chain, and with them the way back to this layout.
            PatternUndoStep *carrier = nullptr;
            for (auto it = inverse.rbegin(); it != inverse.rend() && !carrier; ++it)
            {
                if (it->kind == PatternUndoKind::Cells || it->kind == PatternUndoKind::Channels)
                    carrier = &*it;
            }
            if (carrier)
            {
                carrier->channelInfo.assign(song.m_ChannelSettings.begin(),
                                            song.m_ChannelSettings.begin() + channelsNow);
                if (layoutChange)
                    carrier->channelOrder = InverseOrder(layoutOrder, channelsNow);
            }
            else
                kept = !layoutChange;
        }
    }
    catch (const std::bad_alloc &)
    {
        kept = false;
    }
    if (!kept)
        return refuse(u"Nothing was restored: the step that would take it back could not be kept.");

    // Every pattern as the restore leaves it. Steps are applied newest first, as they were saved: where two hold
    // the same cells, the oldest wins.
    std::vector<BuiltPattern> built;
    std::vector<std::size_t> builtAt; // pattern -> index into built + 1, 0 for none
    std::optional<PatternUndoOrders> orders;
    CModDoc::ChannelMove move;
    StagedPatterns staged(song.m_Patterns); // holds what the swap replaces until it goes, after the lock
    PATTERNINDEX slotsNeeded = song.m_Patterns.Size();
    std::vector<std::uint32_t> rowsAfter;
    try
    {
        const auto slot = [&](PATTERNINDEX pattern) -> BuiltPattern &
        {
            if (pattern >= builtAt.size())
                builtAt.resize(std::size_t(pattern) + 1, 0);
            if (builtAt[pattern] == 0)
            {
                built.emplace_back().index = pattern;
                builtAt[pattern] = built.size();
                if (song.m_Patterns.IsValidPat(pattern) && !layoutChange)
                    built.back().pattern.emplace(song.m_Patterns[pattern]);
            }
            return built[builtAt[pattern] - 1];
        };
        if (layoutChange)
        {
            if (!move.Prepare(layoutOrder, channelsNow))
                throw std::bad_alloc();
            for (PATTERNINDEX pattern = 0; pattern < song.m_Patterns.Size(); pattern++)
            {
                if (!song.m_Patterns.IsValidPat(pattern))
                    continue;
                const Pattern &now = song.m_Patterns[pattern];
                BuiltPattern &into = slot(pattern);
                into.pattern.emplace(now); // its name, signature and swing; the cells are replaced below
                std::vector<PatternCell> cells(std::size_t(now.GetNumRows()) * channelsAfter);
                CModDoc::RebuildCells(now.Cells().data(), now.GetNumRows(), channelsNow, layoutOrder, cells.data());
                into.pattern->ExchangeCells(cells, now.GetNumRows());
            }
        }
        for (std::size_t i = source.size(); i-- > first;)
        {
            const PatternUndoStep &step = source[i];
            switch (step.kind)
            {
            case PatternUndoKind::Orders:
                orders.emplace();
                orders->sequences = step.orders->sequences;
                orders->current = step.orders->current;
                break;
            case PatternUndoKind::Absent:
                slot(step.pattern).pattern.reset();
                break;
            case PatternUndoKind::Channels:
                break;
            case PatternUndoKind::Whole:
                slot(step.pattern).pattern.emplace(*step.whole);
                break;
            case PatternUndoKind::Cells:
            {
                BuiltPattern &into = slot(step.pattern);
                // A pattern deleted since comes back with its old rows.
                if (!into.pattern)
                {
                    into.pattern.emplace(song.m_Patterns);
                    std::vector<PatternCell> cells(std::size_t(step.patternRows) * channelsAfter);
                    into.pattern->ExchangeCells(cells, step.patternRows);
                }
                Pattern &pattern = *into.pattern;
                if (pattern.GetNumRows() != step.patternRows)
                {
                    // Rows added or removed at the end, as the pattern had them.
                    std::vector<PatternCell> cells(std::size_t(step.patternRows) * channelsAfter);
                    const std::size_t keep =
                        std::size_t(std::min(pattern.GetNumRows(), step.patternRows)) * channelsAfter;
                    std::copy_n(pattern.Cells().begin(), std::min(keep, pattern.Cells().size()), cells.begin());
                    pattern.ExchangeCells(cells, step.patternRows);
                }
                const uint32_t rows = pattern.GetNumRows();
                for (uint32_t row = 0; row < step.numRows && step.firstRow + row < rows; row++)
                {
                    std::copy_n(
                        step.content.begin() + std::ptrdiff_t(row) * step.numChannels, step.numChannels,
                        pattern.Cells().begin() +
                            std::ptrdiff_t((std::size_t(step.firstRow) + row) * channelsAfter + step.firstChannel));
                }
                break;
            }
            }
        }
        // The rows of every slot as the restore leaves them (0: no pattern), for the record of played rows.
        rowsAfter.assign(std::max<std::size_t>(song.m_Patterns.Size(), builtAt.size()), 0);
        for (PATTERNINDEX index = 0; index < song.m_Patterns.Size(); index++)
            rowsAfter[index] = song.m_Patterns.IsValidPat(index) ? song.m_Patterns[index].GetNumRows() : 0;
        for (const BuiltPattern &into : built)
            rowsAfter[into.index] = into.pattern ? into.pattern->GetNumRows() : 0;
        for (BuiltPattern &into : built)
        {
            // Only a pattern deleted since, beyond the last slot there is now, makes the list grow; a slot emptied
            // there is no slot at all.
            if (into.pattern)
            {
                slotsNeeded = std::max<PATTERNINDEX>(slotsNeeded, static_cast<PATTERNINDEX>(into.index + 1));
                staged.Put(into.index, std::move(*into.pattern));
            }
            else if (into.index < song.m_Patterns.Size())
                staged.Put(into.index, Pattern(song.m_Patterns));
        }
        // A restore of many patterns (a whole-song command's) becomes a whole new list, so that the swap is one
        // exchange however many patterns it brings back.
        staged.Finish();
    }
    catch (const std::bad_alloc &)
    {
        return refuse(u"Nothing was restored: the pattern could not be made again.");
    }
    // The list grows under the lock within room made before it.
    if (!song.m_Patterns.Reserve(slotsNeeded))
        return refuse(u"Nothing was restored: the pattern could not be made again.");
    // So does the record of played rows: from the swap on, the player may reach a longer order list or pattern
    // before the document's next preparation, and it must not grow the record itself.
    try
    {
        const auto rowsOf = [&rowsAfter](PATTERNINDEX pattern)
        { return pattern < rowsAfter.size() ? rowsAfter[pattern] : 0u; };
        song.PrepareVisitedRows(VisitedRowSet::RoomOf(orders ? orders->sequences : song.m_Sequences.All(), rowsOf));
    }
    catch (const std::bad_alloc &)
    {
        return refuse(u"Nothing was restored: the pattern could not be made again.");
    }

    {
        AudioCriticalSection lock;
        {
            AudioLockTiming::Swap swap;
            staged.SwapInto(song.m_Patterns);
            if (orders)
                song.m_Sequences.Exchange(orders->sequences, orders->current);
        }
        // The voices and settings follow the channels they belong to, a step per channel.
        if (layoutChange)
        {
            song.m_NumChannels = channelsAfter;
            m_Doc.ApplyChannelMove(move);
        }
        if (settings)
        {
            // The player reads these settings at every row and writes the flag words itself (the transition
            // mutes); the step holds them by value, nothing is allocated here.
            for (CHANNELINDEX channel = 0; channel < channelsAfter; channel++)
            {
                const ChannelSettings &saved = settings->channelInfo[channel];
                ChannelSettings &into = song.m_ChannelSettings[channel];
                into.flags = saved.flags;
                into.panning = saved.panning;
                into.volume = saved.volume;
                into.mixPlugin = saved.mixPlugin;
                std::copy(std::begin(saved.name), std::end(saved.name), std::begin(into.name));
                m_Doc.UpdateChannelMuteStatus(channel);
            }
        }
    }
    // What the swap replaced goes with `staged`, `orders` and `move`, after the lock.

    const PATTERNINDEX pattern = source[first].pattern;
    source.erase(source.begin() + std::ptrdiff_t(first), source.end());
    if (!Append(to, inverse))
        List(to).clear(); // a way back cut short would take back only part of the edit
    m_Doc.UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::Undo));
    if (orders)
        m_Doc.UpdateAllViews(nullptr, UpdateHint::ForSequence(0).With(UpdateHint::SequenceData));
    return pattern;
}

zik::ustring PatternUndo::DescribeStep(UndoList list) const
{
    const auto &steps = Steps(list);
    if (steps.empty())
        return {};
    const PatternUndoStep &step = steps.back();
    const zik::ustring description = zik::DecodeASCII(step.description);
    for (std::size_t i = ChainStart(list); i < steps.size(); i++)
    {
        if (steps[i].kind == PatternUndoKind::Orders || steps[i].kind == PatternUndoKind::Channels)
            return description;
    }
    if (step.linkToPrevious)
        return description + u" (Multiple Patterns)";
    return description + zik::FormatPlaceholders(u" (Pat %1 Row %2 Chn %3)", unsigned(step.pattern), step.firstRow,
                                                 unsigned(step.firstChannel) + 1u);
}

void PatternUndo::ClearUndo()
{
    // Marks taken before stay behind every step saved after.
    m_UndoDropped += m_Undo.size();
    m_Undo.clear();
    ClearRedo();
}

void PatternUndo::RearrangePatterns(const std::vector<PATTERNINDEX> &newIndex)
{
    ForgetHeldRedo();
    for (auto *steps : {&m_Undo, &m_Redo})
    {
        for (PatternUndoStep &step : *steps)
        {
            if (step.pattern < newIndex.size())
                step.pattern = newIndex[step.pattern];
            if (!step.orders)
                continue;
            for (Sequence &sequence : step.orders->sequences)
            {
                for (PATTERNINDEX &item : sequence)
                {
                    if (item < newIndex.size())
                        item = newIndex[item];
                }
            }
        }
    }
}

void PatternUndo::RemoveLastUndoStep()
{
    ForgetHeldRedo();
    if (m_Undo.empty())
        return;
    m_Undo.pop_back();
    m_Doc.UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::Undo));
}
