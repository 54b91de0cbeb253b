/*
 * Turns a tree item into editable text and writes the edited text back to the song. Begin decodes
 * the item, picks the starting text and, when editing is allowed, holds the input bypass; End lets
 * it go and hands accepted text to Apply. Apply decodes the item afresh, because the song may have
 * changed while the box was open, and repeats the range checks. A change is stored in the song
 * first, then the document is marked modified and its views get a hint naming what to redraw. Text
 * equal to the stored value changes nothing and reports false.
 */
#include "zikdesk/tree/ModTreeLabels.h"

#include "common/Charset.h"
#include "common/LocaleCut.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/UserInteraction.h"
#include "zikdesk/doc/DocumentText.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/tree/ModTreeDragCore.h"

#include <algorithm>
#include <cstring>

namespace
{

using Kind = TreeItemKind;

zik::ustring FromLocale(std::string_view text)
{
    return zik::ToWide(zik::Charset::Locale, text);
}

// The name fields are fixed arrays that may be filled to the last byte with no terminator, so the
// length is bounded by the field size.
std::string FixedName(const char *field, std::size_t size)
{
    return std::string(field, strnlen(field, size));
}

// An unsigned decimal number after leading blanks, as an order entry reads it: text that starts with no digit
// reads 0, and a number too large for 16 bits reads as the largest.
std::uint32_t ReadOrderNumber(const zik::ustring &text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        i++;
    std::uint32_t value = 0;
    // The cap is applied at each digit, so the product cannot overflow however long the text is:
    // "70000" reaches 7000, then 70000 is held at 65535. Reading stops at the first character that
    // is no digit, so "12abc" gives 12.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; i++)
        value = std::min<std::uint32_t>(value * 10 + std::uint32_t(text[i] - u'0'), 0xFFFF);
    return value;
}

bool HasDocumentKind(Kind kind)
{
    // Relies on the order of TreeItemKind: the kinds that belong to a document run without a gap
    // from OrderEntry (1) to InstrumentsFolder (12). A document kind added outside that range
    // would be refused by both StartFor and Apply.
    return kind >= Kind::OrderEntry && kind <= Kind::InstrumentsFolder;
}

} // namespace

ModTreeLabels::ModTreeLabels(ModTreeCore &core, Hooks hooks) : m_Core(core), m_Hooks(std::move(hooks)) {}

std::optional<ModTreeLabels::Start> ModTreeLabels::Begin(TreeItem item)
{
    // The bypass and the editing flag are taken only for an allowed edit. A refused item gets no
    // edit box, so no End would follow to release them.
    std::optional<Start> start = StartFor(item);
    if (start)
    {
        m_Bypass = UserInteraction::EnterInputBypass();
        m_Editing = true;
    }
    return start;
}

std::optional<ModTreeLabels::Start> ModTreeLabels::StartFor(TreeItem item)
{
    // DecodeItem also sets the decoded document, so DecodedDocument has to be asked after it and
    // before another item is decoded.
    const TreeItemRef ref = m_Core.DecodeItem(item);
    CModDoc *document = m_Core.DecodedDocument();
    if (ref.kind == Kind::LibraryRoot)
        return Start{m_Hooks.libraryFolder ? m_Hooks.libraryFolder().ToWide() : zik::ustring(), 0};
    // A document without nodes in this tree is treated like no document: its items cannot be
    // edited.
    if (!HasDocumentKind(ref.kind) || document == nullptr || m_Core.Nodes(*document) == nullptr)
        return std::nullopt;
    const CSoundFile &song = document->GetSoundFile();
    const FormatSpecification &format = song.GetModSpecifications();
    switch (ref.kind)
    {
    case Kind::OrderEntry:
    {
        if (ref.extra >= song.m_Sequences.GetNumSequences())
            return std::nullopt;
        const Sequence &order = song.m_Sequences(static_cast<SEQUENCEINDEX>(ref.extra));
        // A position past the end of the order list reads as a stop entry instead of reaching
        // outside the sequence.
        const PATTERNINDEX pattern = ref.value < order.size() ? order[ref.value] : kOrderStop;
        if (pattern == kOrderStop)
            return Start{u"---", 0};
        if (pattern == kOrderSkip)
            return Start{u"+++", 0};
        // The bare number, without the order position shown in the tree, because ApplyOrder reads
        // the first number in the text as the pattern.
        return Start{ModTreeText::Format("%u", pattern), 0};
    }
    case Kind::Pattern:
        if (ref.value >= ModTreeDragCore::UsedPatternCount(song) || !format.hasPatternNames)
            return std::nullopt;
        return Start{FromLocale(song.m_Patterns[static_cast<PATTERNINDEX>(ref.value)].GetName()), 31};
    case Kind::Sample:
        if (ref.value < 1 || ref.value > song.GetNumSamples())
            return std::nullopt;
        return Start{FromLocale(FixedName(song.m_SampleNames[ref.value].data(), kMaxSampleNameLength)),
                     format.sampleNameLength};
    case Kind::Instrument:
        // Instruments count from 1, and a slot within the range may still be empty, so the pointer
        // is checked before the name is read.
        if (ref.value < 1 || ref.value > song.GetNumInstruments() || song.m_Instruments[ref.value] == nullptr)
            return std::nullopt;
        return Start{
            FromLocale(FixedName(song.m_Instruments[ref.value]->m_Name, sizeof(song.m_Instruments[ref.value]->m_Name))),
            format.instrumentNameLength};
    case Kind::SongRoot:
        return Start{FromLocale(song.m_SongName), format.songNameLength};
    case Kind::Sequence:
        if (ref.value >= song.m_Sequences.GetNumSequences())
            return std::nullopt;
        return Start{song.m_Sequences(static_cast<SEQUENCEINDEX>(ref.value)).GetName(), 0};
    case Kind::SequenceFolder:
        // With a single sequence there is no item per sequence, so the folder stands for sequence
        // 0. It can be renamed only where the format allows more than one sequence.
        if (song.m_Sequences.GetNumSequences() != 1 || format.maxSequences <= 1)
            return std::nullopt;
        return Start{song.m_Sequences(0).GetName(), 0};
    default:
        return std::nullopt;
    }
}

bool ModTreeLabels::End(TreeItem item, const std::optional<zik::ustring> &text)
{
    // Released before the text is looked at, so a cancelled or refused edit also gives the keys
    // back, and the edit already counts as over when Apply updates the views.
    m_Bypass.reset();
    m_Editing = false;
    if (!text)
        return false;
    return Apply(item, *text);
}

bool ModTreeLabels::Apply(TreeItem item, const zik::ustring &typed)
{
    const TreeItemRef ref = m_Core.DecodeItem(item);
    CModDoc *document = m_Core.DecodedDocument();
    if (ref.kind == Kind::LibraryRoot)
    {
        // The folder goes to the hook as typed, before the single-line clean-up used for names.
        // The result is false because no song changed.
        if (m_Hooks.browseLibrary)
            m_Hooks.browseLibrary(zik::FilePath(typed));
        return false;
    }
    const zik::ustring text = SingleLineName(typed);
    if (!HasDocumentKind(ref.kind) || document == nullptr || m_Core.Nodes(*document) == nullptr)
        return false;
    CSoundFile &song = document->GetSoundFile();
    const FormatSpecification &format = song.GetModSpecifications();
    UpdateHint hint;
    switch (ref.kind)
    {
    case Kind::OrderEntry:
        return ApplyOrder(*document, ref, text);
    case Kind::Pattern:
    {
        const auto pattern = static_cast<PATTERNINDEX>(ref.value);
        if (ref.value >= ModTreeDragCore::UsedPatternCount(song) || !format.hasPatternNames)
            return false;
        // The comparison below uses the encoded and cut name, so text that differs only beyond the
        // limit counts as unchanged.
        const std::string name = zik::EncodeLocaleCut(text, 31);
        if (name == song.m_Patterns[pattern].GetName())
            return false;
        song.m_Patterns[pattern].SetName(name);
        hint = UpdateHint(UpdateHint::Category::Patterns, pattern, UpdateHint::PatternData | UpdateHint::PatternNames);
        break;
    }
    case Kind::Sample:
    {
        if (ref.value < 1 || ref.value > song.GetNumSamples())
            return false;
        // The second limit keeps one byte of the field for the terminating zero, even if the
        // format allows longer names.
        const std::string name =
            zik::EncodeLocaleCut(text, std::min<std::size_t>(format.sampleNameLength, kMaxSampleNameLength - 1));
        auto &field = song.m_SampleNames[ref.value];
        if (name == FixedName(field.data(), field.size()))
            return false;
        // Clearing the whole field first removes the tail of a longer old name and leaves the new
        // one terminated.
        field.fill('\0');
        std::copy(name.begin(), name.end(), field.begin());
        hint = UpdateHint(UpdateHint::Category::Samples, ref.value, UpdateHint::SampleInfo | UpdateHint::SampleNames);
        break;
    }
    case Kind::Instrument:
    {
        Instrument *instrument =
            ref.value >= 1 && ref.value <= song.GetNumInstruments() ? song.m_Instruments[ref.value] : nullptr;
        if (instrument == nullptr)
            return false;
        const std::string name = zik::EncodeLocaleCut(
            text, std::min<std::size_t>(format.instrumentNameLength, sizeof(instrument->m_Name) - 1));
        if (name == FixedName(instrument->m_Name, sizeof(instrument->m_Name)))
            return false;
        std::memset(instrument->m_Name, 0, sizeof(instrument->m_Name));
        std::memcpy(instrument->m_Name, name.data(), name.size());
        hint = UpdateHint(UpdateHint::Category::Instruments, ref.value,
                          UpdateHint::InstrumentInfo | UpdateHint::InstrumentNames);
        break;
    }
    case Kind::Sequence:
    case Kind::SequenceFolder:
    {
        // Sequence names are kept as wide text, so they are neither encoded nor cut here.
        const auto sequence = static_cast<SEQUENCEINDEX>(ref.kind == Kind::Sequence ? ref.value : 0);
        if (sequence >= song.m_Sequences.GetNumSequences() || text == song.m_Sequences(sequence).GetName())
            return false;
        song.m_Sequences(sequence).SetName(text);
        hint = UpdateHint(UpdateHint::Category::Sequences, sequence, UpdateHint::SequenceNames);
        break;
    }
    case Kind::SongRoot:
    {
        const std::string title = zik::EncodeLocaleCut(text, format.songNameLength);
        if (title == song.m_SongName)
            return false;
        song.m_SongName = title;
        hint = UpdateHint::ForGeneral(UpdateHint::General);
        break;
    }
    default:
        return false;
    }
    // Reached only by the cases that stored a new name; the others have returned, so an unchanged
    // song is not marked modified.
    document->SetModified();
    document->UpdateAllViews(nullptr, hint);
    return true;
}

bool ModTreeLabels::ApplyOrder(CModDoc &document, const TreeItemRef &ref, const zik::ustring &text)
{
    CSoundFile &song = document.GetSoundFile();
    const auto sequence = static_cast<SEQUENCEINDEX>(ref.extra);
    const auto position = static_cast<ORDERINDEX>(ref.value);
    if (sequence >= song.m_Sequences.GetNumSequences() || position >= song.m_Sequences(sequence).size())
        return false;
    // Only the first character tells the special entries apart, so the "+++" and "---" that
    // StartFor offers read back as skip and stop. A skip is refused in formats that have none.
    bool refused = text.empty() || (text[0] == u'+' && !song.GetModSpecifications().hasSkipItems);
    PATTERNINDEX value = kOrderStop;
    if (!refused && text[0] == u'+')
    {
        value = kOrderSkip;
    }
    else if (!refused && text[0] != u'-')
    {
        const std::uint32_t number = ReadOrderNumber(text);
        // Checked on the wide number before it is narrowed to a pattern index. With 10 used
        // patterns, 9 is taken and 10 refused.
        refused = number >= ModTreeDragCore::UsedPatternCount(song);
        value = static_cast<PATTERNINDEX>(number);
    }
    if (refused)
    {
        if (text.empty() && m_Hooks.beep)
            m_Hooks.beep();
        return false;
    }
    Sequence &order = song.m_Sequences(sequence);
    if (order[position] == value)
        return false;
    {
        // The inner scope holds the audio lock for the one write and drops it before the views are
        // updated.
        AudioCriticalSection lock;
        order[position] = value;
    }
    document.SetModified();
    document.UpdateAllViews(nullptr, UpdateHint(UpdateHint::Category::Sequences, 0, UpdateHint::SequenceData));
    return true;
}
