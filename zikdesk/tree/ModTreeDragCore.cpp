/*
 * Decides what a dragged tree item may be dropped on and carries the drop out. Begin keeps the
 * decoded item, its document and, for library items, its path; the drop methods and BuildRecord
 * work from these. DropOnItem and DropOnOtherTree decode the target and hand over to one method
 * per kind of drop, which with `perform` false only answers and changes no song or table. Samples,
 * instruments and sequences that land in a song are written first, then the views are told, then
 * the document is marked modified. Release clears button bits only, so the item can still be
 * dropped after it.
 */
#include "zikdesk/tree/ModTreeDragCore.h"

#include "common/Charset.h"
#include "common/FileStreams.h"
#include "common/LocaleCut.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/MidiLibrary.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/SampleFileCommands.h"
#include "zikdesk/views/ViewsHost.h"

#include <algorithm>
#include <cwctype>
#include <numeric>

namespace
{

using Kind = TreeItemKind;

// The number at the start of a "%3d: name" text; 0 when it has none.
std::uint32_t LeadingNumber(const zik::ustring &text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == u' ')
        i++;
    std::uint32_t value = 0;
    // Text such as " 12: Kick" gives 12, as the colon ends the number. No further digit is taken
    // once the value has reached 100000, so the result never passes 999999 and cannot overflow.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < 100000; i++)
        value = value * 10 + std::uint32_t(text[i] - u'0');
    return value;
}

// Instruments take indices 0 to 127 of the MIDI library table and drums 128 to 255, so drum 36 is
// entry 164. A value of 128 or more gives SIZE_MAX, which callers must test before they index the
// table.
std::size_t MidiEntryIndex(const TreeItemRef &entry)
{
    if (entry.value >= 128)
        return SIZE_MAX;
    return entry.kind == Kind::MidiDrum ? 128 + entry.value : entry.value;
}

} // namespace

// The core is held by reference and must outlive this object.
ModTreeDragCore::ModTreeDragCore(ModTreeCore &core, Hooks hooks) : m_Core(core), m_Hooks(std::move(hooks)) {}

// Gaps count too: with patterns 0, 1 and 4 valid in a table of 10 the result is 5. It is 0 when no
// pattern is valid. Counting p down from the size and testing p - 1 keeps the unsigned index from
// wrapping below zero.
std::uint16_t ModTreeDragCore::UsedPatternCount(const CSoundFile &song)
{
    for (std::uint16_t p = song.m_Patterns.Size(); p > 0; p--)
    {
        if (song.m_Patterns.IsValidPat(static_cast<std::uint16_t>(p - 1)))
            return p;
    }
    return 0;
}

// The dragged document is a plain pointer kept for the length of the drag. A document the tree has
// no nodes for counts as none, so DropOnItem and BuildRecord ask here before they read its song.
bool ModTreeDragCore::Registered(const CModDoc *document) const
{
    return document != nullptr && m_Core.Nodes(*document) != nullptr;
}

// Only m_Flags says that a drag runs. The item is decoded before its kind is judged, so a refused
// item still fills m_Dragged while InProgress stays false.
bool ModTreeDragCore::Begin(TreeItem item, bool left)
{
    if (InProgress() || item == nullptr)
        return false;
    // An item without children is selected even when it turns out not to be draggable; one with
    // children leaves the selection as it is.
    if (m_Core.Store().ChildCount(item) == 0)
        m_Core.Store().Select(item);
    m_Dragged = m_Core.DecodeItem(item);
    // DecodedDocument goes with the DecodeItem call just made, so it is read before anything else
    // is decoded.
    m_DraggedDocument = m_Core.DecodedDocument();

    bool draggable = false;
    switch (m_Dragged.kind)
    {
    case Kind::OrderEntry:
    case Kind::Pattern:
    case Kind::Sample:
    case Kind::Instrument:
    case Kind::Sequence:
    case Kind::MidiInstrument:
    case Kind::MidiDrum:
    case Kind::LibrarySample:
    case Kind::LibraryInstrument:
    case Kind::LibrarySong:
    case Kind::SoundBankInstrument:
        draggable = true;
        break;
    case Kind::SequenceFolder:
        // Only a song's one sequence can be taken by its folder.
        draggable =
            Registered(m_DraggedDocument) && m_DraggedDocument->GetSoundFile().m_Sequences.GetNumSequences() == 1;
        break;
    default:
        break;
    }
    if (!draggable)
        return false;
    const bool libraryItem = m_Dragged.kind == Kind::LibrarySample || m_Dragged.kind == Kind::LibraryInstrument ||
                             m_Dragged.kind == Kind::LibrarySong;
    m_DraggedPath = libraryItem ? ItemPath(item) : zik::FilePath();
    // BuildRecord passes this number as the sample or instrument number while a song is browsed,
    // since the item's text is where a browsed member's number is read from.
    m_DraggedNumber = libraryItem ? LeadingNumber(m_Core.Store().Get(item).text) : 0;
    m_Flags |= left ? LeftButton : RightButton;
    return true;
}

// Begin refuses a second drag, so one bit at most is set. During a left drag (0x2) a mask of 0x1
// returns false and changes nothing, while 0x3 clears the bit and returns true. The dragged item
// is kept for the drop that follows.
bool ModTreeDragCore::Release(std::uint32_t mask)
{
    if ((m_Flags & mask) == 0)
        return false;
    m_Flags &= ~mask;
    return m_Flags == 0;
}

// Leaves m_Flags alone: the drag runs on until Release, but DropOnItem and BuildRecord find no
// item to work with.
void ModTreeDragCore::Forget()
{
    m_Dragged = {};
    m_DraggedDocument = nullptr;
    m_DraggedPath = {};
    m_DraggedNumber = 0;
}

// The path stored with the listing entry comes first. Without one the item's text is appended to
// the listed folder as it stands; no separator is added here, so the folder must bring its own.
zik::FilePath ModTreeDragCore::ItemPath(TreeItem item) const
{
    if (const ModTreeCore::LibraryEntry *entry = m_Core.LibraryEntryOf(item); entry && !entry->path.empty())
        return entry->path;
    zik::FilePath folder = m_Hooks.libraryFolder ? m_Hooks.libraryFolder() : zik::FilePath();
    return folder + zik::FilePath(m_Core.Store().Get(item).text);
}

// Asking and dropping go through the same choice of case, so a kind of target refused while
// hovering is refused on release too. The methods called from here may rely on the checks made
// here, above all that m_DraggedDocument is not null.
bool ModTreeDragCore::DropOnItem(TreeItem targetItem, bool perform)
{
    if (targetItem == nullptr || m_Dragged.kind == Kind::None)
        return false;
    const TreeItemRef target = m_Core.DecodeItem(targetItem);
    CModDoc *targetDocument = m_Core.DecodedDocument();
    CModDoc *dragged = Registered(m_DraggedDocument) ? m_DraggedDocument : nullptr;
    // False also when the dragged item has no document, so two null documents never count as the
    // same.
    const bool sameDocument = dragged != nullptr && dragged == targetDocument;
    const Kind from = m_Dragged.kind;

    switch (target.kind)
    {
    case Kind::OrderEntry:
    case Kind::Sequence:
        // Orders move only within their own song, onto another order or onto a sequence.
        if (from == Kind::OrderEntry && sameDocument)
            return MoveOrder(target, *targetDocument, perform);
        if (target.kind == Kind::Sequence && from == Kind::Sequence && sameDocument)
            return ReorderSequences(targetItem, target, *targetDocument, perform);
        return false;
    case Kind::Sample:
        return from == Kind::Sample && dragged != nullptr && targetDocument != nullptr &&
               DropSample(targetItem, target, *targetDocument, perform);
    case Kind::Instrument:
        return from == Kind::Instrument && dragged != nullptr && targetDocument != nullptr &&
               DropInstrument(targetItem, target, *targetDocument, perform);
    case Kind::SequenceFolder:
        // A sequence goes to another song by its folder; within its own song it is reordered by
        // dropping it on another sequence instead.
        if ((from == Kind::Sequence || from == Kind::SequenceFolder) && targetDocument != nullptr &&
            dragged != nullptr && !sameDocument)
            return ImportSequence(*targetDocument, perform);
        return false;
    case Kind::MidiInstrument:
    case Kind::MidiDrum:
        return (from == Kind::LibrarySample || from == Kind::LibraryInstrument) &&
               MapMidiEntry(target, perform, m_Hooks.midiLibraryChanged);
    default:
        return false;
    }
}

// An order entry carries its position in `value` and its sequence in the low byte of `extra`; a
// sequence item carries its own number in `value`.
bool ModTreeDragCore::MoveOrder(const TreeItemRef &target, CModDoc &document, bool perform)
{
    if (!perform)
        return true;
    const CSoundFile &song = document.GetSoundFile();
    const auto fromSequence = static_cast<SEQUENCEINDEX>(m_Dragged.extra & 0xFF);
    const auto from = static_cast<ORDERINDEX>(m_Dragged.value);
    SEQUENCEINDEX toSequence = 0;
    ORDERINDEX to = 0;
    if (target.kind == Kind::OrderEntry)
    {
        toSequence = static_cast<SEQUENCEINDEX>(target.extra & 0xFF);
        to = static_cast<ORDERINDEX>(target.value);
    }
    else
    {
        toSequence = static_cast<SEQUENCEINDEX>(target.value & 0xFF);
        if (toSequence >= song.m_Sequences.GetNumSequences())
            return false;
        // Dropped on the sequence itself, the order goes behind the last entry that the trimmed
        // length counts.
        to = song.m_Sequences(toSequence).GetLengthTailTrimmed();
    }
    // Dropping an order on itself is accepted as done, without marking the document modified.
    if (from == to && fromSequence == toSequence)
        return true;
    if (document.MoveOrder(from, to, false, fromSequence, toSequence))
        document.SetModified();
    return true;
}

// Moves the sequence to the target's position; those in between shift by one place.
bool ModTreeDragCore::ReorderSequences(TreeItem targetItem, const TreeItemRef &target, CModDoc &document, bool perform)
{
    CSoundFile &song = document.GetSoundFile();
    const SEQUENCEINDEX count = song.m_Sequences.GetNumSequences();
    const SEQUENCEINDEX from = static_cast<SEQUENCEINDEX>(m_Dragged.value),
                        to = static_cast<SEQUENCEINDEX>(target.value);
    if (!perform || from == to)
        return true;
    if (from >= count || to >= count)
        return false;
    std::vector<SEQUENCEINDEX> order(count);
    std::iota(order.begin(), order.end(), SEQUENCEINDEX(0));
    // The list names, for each new position, the old sequence. With four sequences, from 1 and to
    // 3, {0, 1, 2, 3} becomes {0, 2, 3} and then {0, 2, 3, 1}. As the erase comes first, `to` is
    // the final position in both directions.
    order.erase(order.begin() + from);
    order.insert(order.begin() + to, from);
    const SEQUENCEINDEX current = song.m_Sequences.GetCurrentIndex();
    if (document.RearrangeSequences(order) == kSequenceIndexInvalid)
        return false;

    // The current sequence stays the one it was.
    SEQUENCEINDEX next = current;
    // In the example above, current sequence 2 lies between the two positions and becomes 1.
    // Moving 3 to 1 gives {0, 3, 1, 2}, and current sequence 1 becomes 2. A current sequence
    // outside the moved range keeps its number.
    if (current == from)
        next = to;
    else if (current < from && to <= current)
        next = static_cast<SEQUENCEINDEX>(current + 1);
    else if (from < current && current <= to)
        next = static_cast<SEQUENCEINDEX>(current - 1);
    if (next < song.m_Sequences.GetNumSequences())
    {
        AudioCriticalSection lock;
        song.m_Sequences.SetCurrentSequence(next);
    }
    document.UpdateAllViews(nullptr, UpdateHint(UpdateHint::Category::Sequences, 0xFF,
                                                UpdateHint::SequenceData | UpdateHint::SequenceNames));
    document.SetModified();
    m_Core.Store().Select(targetItem);
    return true;
}

// From another song the sample is copied over the target slot; within one song it is moved there
// and the others shift. DropOnItem has made sure that m_DraggedDocument is set and still
// registered.
bool ModTreeDragCore::DropSample(TreeItem targetItem, const TreeItemRef &target, CModDoc &document, bool perform)
{
    if (!perform)
        return true;
    CSoundFile &song = document.GetSoundFile();
    const auto to = static_cast<SAMPLEINDEX>(target.value), from = static_cast<SAMPLEINDEX>(m_Dragged.value);
    if (&document != m_DraggedDocument)
    {
        const CSoundFile &source = m_DraggedDocument->GetSoundFile();
        if (from < 1 || from > source.GetNumSamples() || to < 1 || to >= kMaxSamples)
            return false;
        // The sample it lands on can be had back. The copy locks the player out only for its swap.
        const bool prepared = document.GetSampleUndo().PrepareUndo(to, SampleUndoType::Replace, "Replace");
        if (!song.CopySampleFromSong(to, source, from))
        {
            // The copy failed and the target slot is unchanged, so the step prepared for it is
            // taken back; otherwise undo would offer a step with no change behind it.
            if (prepared)
                document.GetSampleUndo().RemoveLastUndoStep(to);
            return false;
        }
    }
    else
    {
        if (from == to)
            return true;
        const SAMPLEINDEX count = song.GetNumSamples();
        if (from < 1 || to < 1 || from > count || to > count)
            return false;
        // Slots count from 1 but the vector from 0, hence the - 1 on both positions. With five
        // samples, from 2 and to 4, the order becomes {1, 3, 4, 2, 5}.
        std::vector<SAMPLEINDEX> order(count);
        std::iota(order.begin(), order.end(), SAMPLEINDEX(1));
        order.erase(order.begin() + (from - 1));
        order.insert(order.begin() + (to - 1), from);
        if (document.RearrangeSamples(order) == kSampleIndexInvalid)
            return false;
    }
    document.UpdateAllViews(nullptr,
                            UpdateHint(UpdateHint::Category::Samples, 0,
                                       UpdateHint::SampleInfo | UpdateHint::SampleData | UpdateHint::SampleNames));
    // Patterns and instruments refer to samples by number, so their views are refreshed as well.
    document.UpdateAllViews(nullptr, UpdateHint(UpdateHint::Category::Patterns, 0, UpdateHint::PatternData));
    document.UpdateAllViews(nullptr, UpdateHint(UpdateHint::Category::Instruments, 0, UpdateHint::InstrumentInfo));
    document.SetModified();
    m_Core.Store().Select(targetItem);
    return true;
}

// Works like DropSample, except that a copy between songs checks its slots before answering a
// query, so an empty source slot is already refused while hovering.
bool ModTreeDragCore::DropInstrument(TreeItem targetItem, const TreeItemRef &target, CModDoc &document, bool perform)
{
    CSoundFile &song = document.GetSoundFile();
    const auto to = static_cast<INSTRUMENTINDEX>(target.value), from = static_cast<INSTRUMENTINDEX>(m_Dragged.value);
    if (&document != m_DraggedDocument)
    {
        // An empty slot has nothing to copy into another song (nor a step that would undo nothing).
        const CSoundFile &source = m_DraggedDocument->GetSoundFile();
        if (from < 1 || from > source.GetNumInstruments() || source.m_Instruments[from] == nullptr || to < 1 ||
            to >= kMaxInstruments)
            return false;
        if (!perform)
            return true;
        // The copy locks the player out only for its swaps.
        InstrumentUndo &undo = document.GetInstrumentUndo();
        const bool prepared = undo.PrepareUndo(to, "Replace Instrument");
        if (!song.CopyInstrumentFromSong(to, source, from))
        {
            // The step just prepared is the last in the slot's undo list, hence size - 1. The list
            // is only looked up when PrepareUndo succeeded.
            if (prepared)
                undo.DeleteStep(UndoList::Undo, to, undo.Slot(UndoList::Undo, to)->size() - 1);
            return false;
        }
    }
    else if (!perform)
    {
        return true;
    }
    else
    {
        if (from == to)
            return true;
        const INSTRUMENTINDEX count = song.GetNumInstruments();
        if (from < 1 || to < 1 || from > count || to > count)
            return false;
        // As with samples, the list holds old slot numbers by new position and counts from 1.
        std::vector<INSTRUMENTINDEX> order(count);
        std::iota(order.begin(), order.end(), INSTRUMENTINDEX(1));
        order.erase(order.begin() + (from - 1));
        order.insert(order.begin() + (to - 1), from);
        if (document.RearrangeInstruments(order) == kInstrumentIndexInvalid)
            return false;
    }
    document.UpdateAllViews(
        nullptr, UpdateHint(UpdateHint::Category::Instruments, 0,
                            UpdateHint::InstrumentInfo | UpdateHint::Envelopes | UpdateHint::InstrumentNames));
    document.UpdateAllViews(nullptr, UpdateHint(UpdateHint::Category::Patterns, 0, UpdateHint::PatternData));
    document.SetModified();
    m_Core.Store().Select(targetItem);
    return true;
}

// Copies the order list alone: pattern numbers are carried over as they are, and no pattern data
// comes with them. A target format with several sequences gets a new one; any other has its single
// order list replaced after a question.
bool ModTreeDragCore::ImportSequence(CModDoc &document, bool perform)
{
    CSoundFile &song = document.GetSoundFile();
    const CSoundFile &sourceSong = m_DraggedDocument->GetSoundFile();
    const auto sourceIndex = static_cast<SEQUENCEINDEX>(m_Dragged.value & 0xFF);
    const FormatSpecification &format = song.GetModSpecifications();
    const bool several = format.maxSequences > 1;
    // A song full of sequences has no room for another; the import must not overwrite one unasked.
    const bool full =
        several && song.m_Sequences.GetNumSequences() >= std::min<SEQUENCEINDEX>(kMaxSequences, format.maxSequences);
    if (sourceIndex >= sourceSong.m_Sequences.GetNumSequences())
        return false;
    // A full song refuses while hovering, so the warning below appears only if a drop is performed
    // regardless.
    if (!perform)
        return !full;
    if (full)
    {
        MessageReport::Warning(u"Maximum number of sequences reached.");
        return false;
    }

    SEQUENCEINDEX n = 0;
    if (several)
    {
        AudioCriticalSection lock;
        n = song.m_Sequences.AppendSequence();
        if (n == kSequenceIndexInvalid)
            return false;
        // The new sequence must be the current one, because m_Sequences() without an index is what
        // gets filled below.
        song.m_Sequences.SetCurrentSequence(n);
    }
    else if (MessageReport::ConfirmWithCaption(u"Replace the current orderlist?", u"Sequence import") != 0)
    {
        return false;
    }

    const Sequence &source = sourceSong.m_Sequences(sourceIndex);
    // Both lengths are cut to what the target format allows: a source of 300 orders going into a
    // format with 256 gives 256.
    const std::size_t length = std::min<std::size_t>(source.size(), format.maxOrders);
    const std::size_t used = std::min<std::size_t>(source.GetLengthTailTrimmed(), format.maxOrders);
    {
        AudioCriticalSection lock;
        Sequence &order = song.m_Sequences();
        order.resize(length, kOrderStop);
        for (std::size_t i = 0; i < used; i++)
        {
            PATTERNINDEX pattern = source[i];
            // Entries the target cannot express become stops: skips when the format has none, and
            // pattern numbers at or above its limit. With maxPatterns 64, pattern 63 is kept and
            // 64 turns into a stop.
            if (pattern == kOrderSkip && !format.hasSkipItems)
                pattern = kOrderStop;
            else if (pattern != kOrderStop && pattern != kOrderSkip && pattern >= format.maxPatterns)
                pattern = kOrderStop;
            order[i] = pattern;
        }
    }
    document.UpdateAllViews(nullptr, UpdateHint(UpdateHint::Category::Sequences, n, UpdateHint::SequenceData));
    document.SetModified();
    return true;
}

// The target is decoded by the other tree's core, as its items mean nothing to this one; the
// dragged item still comes from here.
bool ModTreeDragCore::DropOnOtherTree(ModTreeCore &other, TreeItem target, bool perform)
{
    const Kind from = m_Dragged.kind;
    const TreeItemRef ref = other.DecodeItem(target);
    if (from == Kind::LibrarySample && (ref.kind == Kind::Sample || ref.kind == Kind::SamplesFolder))
    {
        CModDoc *document = other.DecodedDocument();
        if (document == nullptr || other.Nodes(*document) == nullptr)
            return false;
        return LoadLibrarySample(*document, ref.kind == Kind::Sample ? static_cast<SAMPLEINDEX>(ref.value) : 0,
                                 perform);
    }
    if ((from != Kind::LibrarySample && from != Kind::LibraryInstrument) ||
        (ref.kind != Kind::MidiInstrument && ref.kind != Kind::MidiDrum))
        return false;
    // The entry's item shows its new file when the other tree refreshes its MIDI library.
    return MapMidiEntry(ref, perform, m_Hooks.otherMidiLibraryChanged);
}

// A query checks the path and the slot but does not read the file, so a drop that was accepted
// while hovering can still end in a warning.
bool ModTreeDragCore::LoadLibrarySample(CModDoc &document, std::uint16_t slot, bool perform)
{
    // A browsed song's member is copied by the sample pane, which knows its song; here only files load.
    if (m_Hooks.browsedSong && m_Hooks.browsedSong() != nullptr)
        return false;
    const zik::FilePath &path = m_DraggedPath;
    CSoundFile &song = document.GetSoundFile();
    // Slot 0 passes these checks and is replaced by a free slot later; any other must exist in the
    // song already.
    if (!path.IsFile() || slot >= kMaxSamples || (slot != 0 && slot > song.GetNumSamples()))
        return false;
    if (!perform)
        return true;
    const AppSettings *settings = ViewsHost::Settings();
    // Without settings the file is not cached first, and the sample is normalized.
    zik::FileSource source(path, settings && settings->m_CacheCompleteFileBeforeLoading.Get());
    if (!source.IsValid())
        return false;
    zik::FileCursor file = zik::MakeFileCursor(source);
    SamplePaneFiles::DecodedSample decoded;
    // Decoded apart from the song: a file that is no sample leaves every slot as it was.
    if (!file.IsValid() || !SamplePaneFiles::DecodeSampleFile(
                               song, file, !settings || settings->m_MayNormalizeSamplesOnLoad.Get(), false, decoded))
    {
        MessageReport::Warning(u"Unable to load \"" + path.NamePart().ToWide() + u"\" as a sample.");
        return false;
    }
    // The free slot is looked for only after decoding succeeded. It must fit the song's format as
    // well as the program's own limit.
    if (slot == 0)
    {
        slot = song.FindFreeSampleSlot();
        if (slot == kSampleIndexInvalid || slot >= kMaxSamples || slot > song.GetModSpecifications().maxSamples)
        {
            MessageReport::Warning(u"Maximum number of samples reached.");
            return false;
        }
    }
    if (decoded.name.empty())
        decoded.name = zik::EncodeLocaleCut(path.StemPart().ToWide(), kMaxSampleNameLength - 1);
    // The slot's old content has to be stored before InstallSample replaces it.
    document.GetSampleUndo().PrepareUndo(slot, SampleUndoType::Replace, "Replace");
    SamplePaneFiles::InstallSample(song, slot, std::move(decoded));
    document.UpdateAllViews(nullptr,
                            UpdateHint(UpdateHint::Category::Samples, slot,
                                       UpdateHint::SampleInfo | UpdateHint::SampleData | UpdateHint::SampleNames));
    document.SetModified();
    return true;
}

// The caller passes the callback of the tree the target belongs to, so that the tree showing the
// entry is the one refreshed. It runs after the table has changed.
bool ModTreeDragCore::MapMidiEntry(const TreeItemRef &target, bool perform, const std::function<void()> &changed)
{
    // A browsed song's member has no file of its own to map.
    if (m_Hooks.browsedSong && m_Hooks.browsedSong() != nullptr)
        return false;
    const std::size_t index = MidiEntryIndex(target);
    const zik::FilePath &path = m_DraggedPath;
    if (index == SIZE_MAX || !path.IsFile())
        return false;
    if (!perform)
        return true;
    GetMidiLibrary()[index] = path;
    if (changed)
        changed();
    return true;
}

// For the path kinds the record holds the address of the caller's `path` string, not of its
// characters. The string must therefore live, and stay unchanged, for as long as the record is
// used.
bool ModTreeDragCore::BuildRecord(TreeDragRecord &record, zik::ustring &path) const
{
    record = {};
    // Null once the document has left the tree, so the record never points to a song the tree no
    // longer knows.
    const CSoundFile *song = Registered(m_DraggedDocument) ? &m_DraggedDocument->GetSoundFile() : nullptr;
    const std::uint32_t value = m_Dragged.value;
    switch (m_Dragged.kind)
    {
    case Kind::OrderEntry:
        record = {song, TreeDragKind::Order, value & 0xFFFF, 0};
        break;
    case Kind::Pattern:
        record = {song, TreeDragKind::Pattern, value, 0};
        break;
    case Kind::Sample:
        record = {song, TreeDragKind::Sample, value, 0};
        break;
    case Kind::Instrument:
        record = {song, TreeDragKind::Instrument, value, 0};
        break;
    case Kind::Sequence:
        record = {song, TreeDragKind::Sequence, value, 0};
        break;
    case Kind::SequenceFolder:
        record = {song, TreeDragKind::Sequence, 0, 0};
        break;
    case Kind::MidiInstrument:
    case Kind::MidiDrum:
    {
        const std::size_t index = MidiEntryIndex(m_Dragged);
        // An entry without a mapped file has nothing to give, so other windows are refused.
        if (index == SIZE_MAX || GetMidiLibrary()[index].empty())
            return false;
        path = GetMidiLibrary()[index].ToWide();
        record = {nullptr, TreeDragKind::MappedMidiFile, static_cast<std::uint32_t>(index),
                  reinterpret_cast<std::uintptr_t>(&path)};
        break;
    }
    case Kind::LibrarySample:
    case Kind::LibraryInstrument:
        // While a song is browsed its members go out as that song plus a number; otherwise the
        // item is a file and goes out by path.
        if (const CSoundFile *browsed = m_Hooks.browsedSong ? m_Hooks.browsedSong() : nullptr)
        {
            record = {browsed, m_Dragged.kind == Kind::LibrarySample ? TreeDragKind::Sample : TreeDragKind::Instrument,
                      m_DraggedNumber, 0};
        }
        else
        {
            path = m_DraggedPath.ToWide();
            record = {nullptr, TreeDragKind::SoundFile, 0, reinterpret_cast<std::uintptr_t>(&path)};
        }
        break;
    case Kind::LibrarySong:
        path = m_DraggedPath.ToWide();
        record = {nullptr, TreeDragKind::SongFile, 0, reinterpret_cast<std::uintptr_t>(&path)};
        break;
    case Kind::SoundBankInstrument:
        record = {nullptr, TreeDragKind::SoundBankInstrument, ModTreeCore::BankIndexOf(m_Dragged),
                  m_Dragged.value & 0x807F7FFFu};
        break;
    default:
        return false;
    }
    return record.kind != TreeDragKind::None;
}

// An entry number outside the table or an empty path is refused before the table is touched.
bool ModTreeDragCore::DropFileOnItem(TreeItem target, const zik::FilePath &file)
{
    const TreeItemRef entry = m_Core.DecodeItem(target);
    if (entry.kind != Kind::MidiInstrument && entry.kind != Kind::MidiDrum)
        return false;
    const std::size_t index = MidiEntryIndex(entry);
    if (index == SIZE_MAX || file.empty())
        return false;
    GetMidiLibrary()[index] = file;
    if (m_Hooks.midiLibraryChanged)
        m_Hooks.midiLibraryChanged();
    return true;
}

void ModTreeDragCore::DropFiles(const std::vector<zik::FilePath> &files)
{
    bool banksChanged = false;
    for (const zik::FilePath &file : files)
    {
        if (!m_Core.IsModuleTree())
        {
            // The listing shows one place: the first file's.
            if (m_Hooks.browseLibrary)
                m_Hooks.browseLibrary(file);
            break;
        }
        // The bank loader goes first because its false answer is what sends a file on to be opened
        // as a document.
        if (m_Hooks.addSoundBank && m_Hooks.addSoundBank(file))
            banksChanged = true;
        else if (m_Hooks.openDocument)
            m_Hooks.openDocument(file);
    }
    // Told once after the loop, so five dropped banks refresh the list one time.
    if (banksChanged && m_Hooks.soundBanksChanged)
        m_Hooks.soundBanksChanged();
}
