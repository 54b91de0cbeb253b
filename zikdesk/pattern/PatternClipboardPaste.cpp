// Reading clipboard text back into a song. Every read stays inside the text (up to its first NUL); numbers are
// read within their fields; a paste that runs past its pattern writes into a scratch cell, never beyond. The
// player reads patterns and orders while this runs: the paste writes copies of the patterns it changes, new
// patterns and a copy of the order lists beside the song, saves the undo steps, and only then swaps them all in
// under the audio lock, in one hold that does not grow with what was pasted.

#include "zikdesk/pattern/PatternClipboard.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/FormatSpecification.h"
#include "soundlib/model/StagedPatterns.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace
{

constexpr std::string_view HeaderTag = "Zumbrel Tracker ";
constexpr std::string_view NoteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

struct TaggedFormat
{
    std::string_view tag;
    MODTYPE type;
};
constexpr TaggedFormat TaggedFormats[] = {
    {"ZIK", MOD_TYPE_NATIVE}, {"MOD", MOD_TYPE_MOD}, {"S3M", MOD_TYPE_S3M}, {"XM", MOD_TYPE_XM}, {"IT", MOD_TYPE_IT},
};

bool IsSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

template <typename T>
T ReadDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (IsSpace(text[i]) || text[i] == '\v' || text[i] == '\f'))
        ++i;
    T value = 0;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    return result.ec == std::errc() ? value : T(0);
}

std::size_t SkipSpace(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && IsSpace(text[pos]))
        ++pos;
    return pos;
}

bool At(std::string_view text, std::size_t pos, std::string_view prefix)
{
    return pos <= text.size() && text.substr(pos).starts_with(prefix);
}

std::size_t LineEnd(std::string_view text, std::size_t pos)
{
    const std::size_t end = text.find('\n', pos);
    return end == std::string_view::npos ? text.size() : end;
}

const FormatSpecification &ReadingFormat(MODTYPE type)
{
    switch (type)
    {
    case MOD_TYPE_IT:
        return ModSpecs::itEx;
    case MOD_TYPE_XM:
        return ModSpecs::xmEx;
    case MOD_TYPE_S3M:
        return ModSpecs::s3mEx;
    case MOD_TYPE_NATIVE:
        return ModSpecs::native;
    default:
        return ModSpecs::mod;
    }
}

// A column of the text is read when it holds something; bytes 0x80 and up count as blanks.
bool Holds(char c)
{
    return static_cast<signed char>(c) > ' ';
}

struct Header
{
    MODTYPE type = MOD_TYPE_NONE;
    std::size_t body = std::string_view::npos;
};

Header FindHeader(std::string_view text)
{
    Header header;
    std::size_t search = 0;
    while (true)
    {
        const std::size_t at = text.find(HeaderTag, search);
        if (at == std::string_view::npos)
            return header;
        const std::size_t tagStart = at + HeaderTag.size();
        std::string tag(text.substr(tagStart, 3));
        while (!tag.empty() && IsSpace(tag.back()))
            tag.pop_back();
        while (!tag.empty() && IsSpace(tag.front()))
            tag.erase(tag.begin());
        for (char &c : tag)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        for (const TaggedFormat &format : TaggedFormats)
        {
            if (tag == format.tag)
            {
                header.type = format.type;
                header.body = SkipSpace(text, std::min(text.size(), tagStart + 3));
                if (header.body >= text.size())
                    header.body = std::string_view::npos;
                return header;
            }
        }
        search = tagStart;
    }
}

bool CellEmpty(const PatternCell &cell)
{
    return cell.note == 0 && cell.instr == 0 && cell.volcmd == VolumeCommand::None &&
           cell.command == EffectCommand::None;
}

using PasteOptions = PatternClipboard::PasteOptions;

// What a paste keeps while it reads the text: where it reads, where it writes, and what it has written.
struct PasteRun
{
    PasteRun(CSoundFile &song, PatternEditPos &pos, PasteMode mode, std::string_view text, const PasteOptions &options,
             PatternRect &pasted, bool &ordersChanged, const Header &header)
        : song(song), pos(pos), mode(mode), text(text), options(options), pasted(pasted), ordersChanged(ordersChanged),
          header(header), songFormat(song.GetModSpecifications()), patterns(song.m_Patterns),
          orders(song.m_Sequences.MakeCopy()), sequence(orders.sequences[orders.current]), read(header.body),
          multiPattern(At(text, header.body, "Orders: ")), insertMode(multiPattern && mode == PasteMode::Overwrite)
    {
    }

    CSoundFile &song;
    PatternEditPos &pos;
    PasteMode mode;
    std::string_view text;
    const PasteOptions &options;
    PatternRect &pasted;
    bool &ordersChanged;
    Header header;
    const FormatSpecification &songFormat;
    // What the paste writes, beside the song until Commit: the patterns and the current order list.
    StagedPatterns patterns;
    SequenceSet::Copy orders;
    Sequence &sequence;
    std::vector<PATTERNINDEX> created;
    bool success = false;
    std::size_t read;

    // An order text: its item line, and the patterns that the items name.
    const bool multiPattern;
    const bool insertMode; // new patterns and orders for the items, rather than pasting into the existing ones
    std::vector<PATTERNINDEX> newPatterns;
    std::size_t nextNewPattern = 0;
    std::vector<std::uint16_t> entries;
    std::size_t nextEntry = 0;
    std::vector<std::size_t> blockOffsets;

    // The rows being written.
    Pattern *pattern = nullptr;
    std::uint32_t row = 0;
    std::uint32_t undoRow = 0;
    bool undoPrepared = false, firstUndo = true;
    std::uint32_t rowsThisPass = 0;
    PatternCursor start, end;
    PatternCell scratch;

    // The undo step of the rows written next; a pattern the paste made has its own.
    void PrepareUndo()
    {
        if (undoPrepared)
            return;
        const bool made = std::find(created.begin(), created.end(), pos.pattern) != created.end();
        if (options.prepareUndo && !made)
            options.prepareUndo(pos.pattern, undoRow, pos.channel, !firstUndo);
        undoPrepared = true;
        firstUndo = firstUndo && made;
    }
    // Before the first change of the order list, its undo step.
    void OrdersWillChange()
    {
        if (ordersChanged)
            return;
        if (options.prepareOrderUndo)
            options.prepareOrderUndo(!firstUndo);
        firstUndo = false;
        ordersChanged = true;
    }
    // A pattern the paste made: it goes again with the undo, together with the orders that play it.
    void PatternMade(PATTERNINDEX made)
    {
        OrdersWillChange();
        created.push_back(made);
        if (options.prepareNewPatternUndo)
            options.prepareNewPatternUndo(made);
    }
    Pattern &Edit(PATTERNINDEX index) { return patterns.Edit(index); }
    // Everything written goes into the song at once.
    void Commit()
    {
        if (patterns.Empty() && !ordersChanged)
            return;
        // The record of played rows gets room for what the paste made before the player can reach it.
        const auto rowsOf = [this](PATTERNINDEX p) { return patterns.IsValidPat(p) ? patterns.Get(p).GetNumRows() : 0u; };
        song.PrepareVisitedRows(
            VisitedRowSet::RoomOf(ordersChanged ? orders.sequences : song.m_Sequences.All(), rowsOf));
        patterns.Finish();
        AudioCriticalSection lock;
        patterns.SwapInto(song.m_Patterns);
        if (ordersChanged)
            song.m_Sequences.Adopt(orders);
    }
    // Ends the paste with what was written so far.
    bool Stop()
    {
        pasted = PatternRect(start, end);
        return success;
    }
};

// In insert mode, one item of the order line becomes an order before the cursor's: a new pattern for each
// pattern number the text holds, or the number itself when the text holds no patterns. False when the order
// list is full.
bool InsertOrderItem(PasteRun &run, bool skip, std::uint16_t number, bool hasLineFeed, ORDERINDEX &writeOrder,
                     ORDERINDEX &firstWritten)
{
    PATTERNINDEX target = kOrderSkip;
    bool use = !skip || run.songFormat.hasSkipItems;
    if (!skip)
    {
        if (number < run.newPatterns.size() && run.newPatterns[number] != 0xFFFF)
            target = run.newPatterns[number];
        else if (!hasLineFeed)
            target = number;
        else
        {
            if (run.newPatterns.size() <= number)
                run.newPatterns.resize(static_cast<std::size_t>(number) + 1, 0xFFFF);
            target = run.patterns.InsertInFreeSlot(64, true);
            if (target == 0xFFFF)
                use = false;
            else
            {
                run.newPatterns[number] = target;
                run.PatternMade(target);
            }
        }
    }
    if (!use)
        return true;
    run.OrdersWillChange();
    if (run.sequence.InsertOrders(writeOrder, 1, target) == 0)
        return false;
    if (firstWritten == 0xFFFF)
        firstWritten = writeOrder;
    ++writeOrder;
    return true;
}

// Where each pattern block of an order text starts, in the order the text holds them.
void FindPatternBlocks(PasteRun &run)
{
    const std::string_view text = run.text;
    bool blockBegins = false;
    for (std::size_t line = SkipSpace(text, run.read); line < text.size(); line = SkipSpace(text, LineEnd(text, line)))
    {
        if (At(text, line, "Rows: "))
            blockBegins = true;
        else if (blockBegins && text[line] == '|')
        {
            run.blockOffsets.push_back(line);
            blockBegins = false;
        }
    }
}

// The "Orders: " line of an order text. False when there is nothing to paste.
bool ReadOrderLine(PasteRun &run)
{
    const std::string_view text = run.text;
    PatternEditPos &pos = run.pos;
    ORDERINDEX writeOrder = pos.order == 0xFFFF ? run.sequence.GetLength() : pos.order;
    if (run.insertMode && writeOrder < run.sequence.size() && run.patterns.IsValidPat(run.sequence[writeOrder]) &&
        run.patterns.Get(run.sequence[writeOrder]).GetNumRows() > 0)
        ++writeOrder;
    const std::size_t lineFeed = text.find('\n', run.read);
    const bool hasLineFeed = lineFeed != std::string_view::npos;
    const std::size_t itemEnd = hasLineFeed ? lineFeed + 1 : text.size();
    ORDERINDEX firstWritten = 0xFFFF;
    for (std::size_t item = run.read + 8; item < itemEnd;)
    {
        const char c = text[item];
        if (c != '-')
        {
            const bool skip = c == '+';
            const std::uint16_t number = skip ? 0 : ReadDecimal<std::uint16_t>(text.substr(item, 10));
            if (!run.insertMode)
            {
                if (!skip)
                    run.entries.push_back(number);
            }
            else if (!InsertOrderItem(run, skip, number, hasLineFeed, writeOrder, firstWritten))
            {
                break;
            }
        }
        const std::size_t comma = text.find(',', item + 1);
        if (comma == std::string_view::npos)
            break;
        item = comma + 1;
    }
    run.read = itemEnd;
    if (run.insertMode)
    {
        for (const PATTERNINDEX p : run.newPatterns)
        {
            if (p != 0xFFFF)
            {
                pos.pattern = p;
                break;
            }
        }
        if (firstWritten != 0xFFFF)
            pos.order = firstWritten;
        pos.row = 0;
        pos.channel = 0;
        run.success = true;
        return true;
    }
    if (run.entries.empty())
        return false;
    FindPatternBlocks(run);
    if (run.blockOffsets.empty())
        return false;
    // The first item names the block that is pasted first.
    run.read = run.entries[0] < run.blockOffsets.size() ? run.blockOffsets[run.entries[0]] : run.blockOffsets[0];
    run.nextEntry = 1;
    return true;
}

// What to do with a line of an order text that is not a row.
enum class LineStep
{
    Row,      // the line is a row of cells (or something else to skip): go on
    Next,     // the line was read: go on with the next
    Finished, // no pattern is left to paste into
};

// "Rows: n" starts the next pattern block: the next new pattern in insert mode, else the block of the next item.
LineStep ReadRowsLine(PasteRun &run, std::size_t lineEnd)
{
    if (!run.insertMode)
    {
        run.read = run.nextEntry < run.entries.size() && run.entries[run.nextEntry] < run.blockOffsets.size()
                       ? run.blockOffsets[run.entries[run.nextEntry]]
                       : run.text.size();
        ++run.nextEntry;
        return LineStep::Next;
    }
    while (run.nextNewPattern < run.newPatterns.size() && run.newPatterns[run.nextNewPattern] == 0xFFFF)
        ++run.nextNewPattern;
    if (run.nextNewPattern >= run.newPatterns.size())
        return LineStep::Finished;
    run.pos.pattern = run.newPatterns[run.nextNewPattern++];
    run.pattern = &run.Edit(run.pos.pattern);
    const std::size_t read = run.read;
    const auto rows = ReadDecimal<std::uint32_t>(run.text.substr(read + 6, lineEnd - (read + 6)));
    if (rows >= 1 && rows <= kMaxPatternRows && rows >= run.songFormat.rowsMin && rows <= run.songFormat.rowsMax)
        run.pattern->SetRowCount(rows, true, true);
    run.row = 0;
    run.undoRow = 0;
    run.undoPrepared = false;
    run.read = lineEnd;
    return LineStep::Next;
}

void ReadNameLine(PasteRun &run, std::size_t lineEnd)
{
    const std::size_t read = run.read;
    std::size_t nameEnd = lineEnd > read + 6 ? lineEnd - 1 : read + 6;
    std::string name(run.text.substr(read + 6, nameEnd - (read + 6)));
    while (!name.empty() && IsSpace(name.back()))
        name.pop_back();
    run.pattern->SetName(name);
}

void ReadSignatureLine(PasteRun &run, std::size_t lineEnd)
{
    const std::string_view text = run.text;
    const std::size_t numbers = run.read + 11;
    const std::size_t slash = numbers + 1 < lineEnd ? text.find('/', numbers + 1) : std::string_view::npos;
    if (slash == std::string_view::npos || slash >= lineEnd)
        return;
    const auto beat = ReadDecimal<std::uint32_t>(text.substr(numbers, slash - numbers));
    const auto measure = ReadDecimal<std::uint32_t>(text.substr(slash + 1, lineEnd - slash - 1));
    if (beat >= 1 && beat <= measure && measure <= run.songFormat.rowsMax)
        run.pattern->SetSignature(beat, measure);
}

void ReadSwingLine(PasteRun &run, std::size_t lineEnd)
{
    const std::string_view text = run.text;
    TempoSwing swing;
    swing.assign(std::min<std::uint32_t>(run.pattern->GetRowsPerBeat(), kMaxPatternRows), 0x1000000u);
    std::size_t value = run.read + 7;
    for (std::size_t i = 0; i < swing.size() && value < lineEnd; ++i)
    {
        swing[i] = ReadDecimal<std::uint32_t>(text.substr(value, lineEnd - value));
        const std::size_t comma = text.find(',', value);
        if (comma == std::string_view::npos || comma >= lineEnd)
            break;
        value = comma + 1;
    }
    run.pattern->SetTempoSwing(swing);
}

// The lines of an order text that set up a pattern block: its rows, name, signature and swing.
LineStep ReadPatternBlockLine(PasteRun &run, std::size_t lineEnd)
{
    if (At(run.text, run.read, "Rows: "))
        return ReadRowsLine(run, lineEnd);
    if (At(run.text, run.read, "Name: "))
        ReadNameLine(run, lineEnd);
    else if (At(run.text, run.read, "Signature: "))
        ReadSignatureLine(run, lineEnd);
    else if (At(run.text, run.read, "Swing: "))
        ReadSwingLine(run, lineEnd);
    else
        return LineStep::Row;
    run.read = lineEnd;
    return LineStep::Next;
}

// A paste that runs past the end of its pattern goes on in the pattern of the next order, appending one when it
// may. False when there is nowhere to go on.
bool OverflowIntoNextOrder(PasteRun &run, bool mayAppend)
{
    PatternEditPos &pos = run.pos;
    Sequence &sequence = run.sequence;
    while (run.row >= run.pattern->GetNumRows())
    {
        run.row = 0;
        ORDERINDEX next = sequence.NextNonSkipOrder(pos.order);
        if (next <= pos.order || next >= sequence.size() || !run.patterns.IsValidPat(sequence[next]))
        {
            if (!mayAppend || pos.order + 1u >= run.songFormat.maxOrders)
                return false;
            const PATTERNINDEX created = run.patterns.InsertInFreeSlot(run.pattern->GetNumRows(), true);
            if (created == 0xFFFF)
                return false;
            run.PatternMade(created);
            if (sequence.InsertOrders(static_cast<ORDERINDEX>(pos.order + 1), 1, created) != 1)
                return false;
            next = static_cast<ORDERINDEX>(pos.order + 1);
        }
        const PATTERNINDEX nextPattern = sequence[next];
        if (!run.patterns.IsValidPat(nextPattern) || run.patterns.Get(nextPattern).GetNumRows() == 0)
            return false;
        pos.pattern = nextPattern;
        run.pattern = &run.Edit(nextPattern);
        pos.order = next;
        run.undoPrepared = false;
        run.undoRow = 0;
        // The view goes on to this pattern: what it selects are the rows written here, from its first.
        run.start.SetRow(0);
        run.end.SetRow(0);
    }
    return true;
}

// The rows of the text from the read position on, which an overflowing paste had no order left for.
std::uint32_t RowsLeft(const PasteRun &run)
{
    std::uint32_t rows = 0;
    for (std::size_t read = SkipSpace(run.text, run.read); read < run.text.size();
         read = SkipSpace(run.text, LineEnd(run.text, read)))
    {
        if (run.text[read] == '|')
            ++rows;
    }
    return rows;
}

// How one cell of text is written over a cell of the pattern: which fields the mode lets through, the clipboard
// format's letters, and the speed and tempo commands of the song's type.
struct CellWriter
{
    bool mix, itMix, s3mCommands;
    MODTYPE clipType, songType;
    const FormatSpecification &clipFormat;
    CSoundFile &song;

    // The first and last column written.
    struct Columns
    {
        std::uint32_t first = PatternCursor::ParamColumn + 1, last = 0;
        void Mark(std::uint32_t column)
        {
            first = std::min(first, column);
            last = std::max(last, column);
        }
    };

    bool Allowed(bool mixFieldEmpty, bool itFieldEmpty) const
    {
        return !mix || (!itMix && mixFieldEmpty) || (itMix && itFieldEmpty);
    }

    static std::uint8_t ReadNote(std::string_view c)
    {
        switch (c[0])
        {
        case '=':
            return Notes::KeyOff;
        case '^':
            return Notes::NoteCut;
        case '~':
            return Notes::Fade;
        case 'P':
            return (c[2] == 'S' || c[2] == 's') ? Notes::PCSmooth : Notes::PC;
        case '.':
            return 0;
        default:
            for (std::size_t i = 0; i < 12; ++i)
            {
                if (c.substr(0, 2) == NoteNames[i])
                {
                    const auto note = static_cast<std::uint8_t>(12 * (c[2] - '0') + static_cast<int>(i) + 1);
                    return note >= Notes::Min && note <= Notes::Max ? note : 0;
                }
            }
            return 0;
        }
    }

    void WriteVolume(PatternCell &target, std::string_view c) const
    {
        if (c[5] == '.')
        {
            target.volcmd = VolumeCommand::None;
            target.vol = 0;
        }
        else if (target.IsPcNote())
        {
            target.SetValueVolCol(ReadDecimal<std::uint16_t>(c.substr(5, 3)));
        }
        else
        {
            target.volcmd = VolumeCommand::None;
            for (int command = 1; command < kVolumeCommandCount; ++command)
            {
                const char letter = clipFormat.GetVolumeEffectLetter(static_cast<VolumeCommand>(command));
                if (letter != '?' && letter == c[5])
                {
                    target.volcmd = static_cast<VolumeCommand>(command);
                    break;
                }
            }
            target.vol = static_cast<std::uint8_t>((c[6] - '0') * 10 + (c[7] - '0'));
        }
    }

    // A parameter-control event takes its value from the text, or from the MIDI macro it replaces.
    static void WritePcValue(PatternCell &target, const PatternCell &old, std::string_view c, Columns &columns)
    {
        if (c[8] != '.' && Holds(c[8]))
        {
            target.SetValueEffectCol(ReadDecimal<std::uint16_t>(c.substr(8, 3)));
            columns.Mark(PatternCursor::EffectColumn);
            columns.Mark(PatternCursor::ParamColumn);
        }
        else if (!old.IsPcNote())
        {
            const bool macro = old.command == EffectCommand::MidiMacro || old.command == EffectCommand::SmoothMidiMacro;
            target.SetValueEffectCol(macro && old.param < 128
                                         ? static_cast<std::uint16_t>(std::lround(old.param * 999.0 / 127.0))
                                         : std::uint16_t(0));
        }
    }

    void WriteEffect(PatternCell &target, const PatternCell &old, std::string_view c, Columns &columns) const
    {
        const bool oldEmptyEffect = old.command == EffectCommand::None && old.param == 0;
        if (Holds(c[8]) && Allowed(old.command == EffectCommand::None, oldEmptyEffect))
        {
            target.command = EffectCommand::None;
            if (c[8] != '.')
            {
                for (int command = 1; command < kEffectCommandCount; ++command)
                {
                    const char letter = clipFormat.GetEffectLetter(static_cast<EffectCommand>(command));
                    if (letter != '?' && letter == c[8])
                    {
                        target.command = static_cast<EffectCommand>(command);
                        break;
                    }
                }
            }
            columns.Mark(PatternCursor::EffectColumn);
        }
        if (Holds(c[9]) && Allowed(old.command == EffectCommand::None || old.param == 0, oldEmptyEffect))
        {
            target.param = 0;
            if (c[9] != '.')
            {
                static constexpr std::string_view hex = "0123456789ABCDEF";
                const std::size_t high = hex.find(c[9]), low = hex.find(c[10]);
                target.param = static_cast<std::uint8_t>(((high == std::string_view::npos ? 0 : high) << 4) |
                                                         (low == std::string_view::npos ? 0 : low));
            }
            columns.Mark(PatternCursor::ParamColumn);
        }
        FixSpeedAndTempo(target);
    }

    // MOD and XM have one command for speed and tempo, told apart by the value; S3M-style texts have two.
    void FixSpeedAndTempo(PatternCell &target) const
    {
        if (target.command != EffectCommand::SetSpeed && target.command != EffectCommand::SetTempo)
            return;
        const bool modOrXm = (songType & (MOD_TYPE_MOD | MOD_TYPE_XM)) != 0;
        if (!modOrXm && s3mCommands)
            return;
        if (modOrXm && s3mCommands)
        {
            if (target.command == EffectCommand::SetSpeed && target.param >= 32)
                target.command = EffectCommand::SetTempo;
            else if (target.command == EffectCommand::SetTempo && target.param < 32)
                target.command = EffectCommand::SetSpeed;
        }
        else
        {
            target.command = target.param < 32 ? EffectCommand::SetSpeed : EffectCommand::SetTempo;
        }
    }

    // Writes the 11 characters of one cell over `target`, which held `old`; returns the columns written.
    Columns Write(PatternCell &target, const PatternCell &old, std::string_view c) const
    {
        Columns columns;
        const bool oldEmptyUpper = old.note == 0 && old.instr == 0 && old.volcmd == VolumeCommand::None;
        if (c[0] != ' ' && Allowed(old.note == 0, oldEmptyUpper))
        {
            target.note = ReadNote(c);
            columns.Mark(PatternCursor::NoteColumn);
        }
        if (Holds(c[3]) && Allowed(old.instr == 0, oldEmptyUpper))
        {
            target.instr = (c[3] >= '0' && c[3] <= 'I') ? static_cast<std::uint8_t>((c[3] - '0') * 10 + (c[4] - '0'))
                                                        : std::uint8_t(0);
            columns.Mark(PatternCursor::InstrColumn);
        }
        if (Holds(c[5]) && Allowed(old.volcmd == VolumeCommand::None, oldEmptyUpper))
        {
            WriteVolume(target, c);
            columns.Mark(PatternCursor::VolumeColumn);
        }
        if (target.IsPcNote())
            WritePcValue(target, old, c, columns);
        else
            WriteEffect(target, old, c, columns);
        if (clipType != songType && (!mix || CellEmpty(old)))
            target.ConvertEffect(clipType, songType, song);
        if (target.IsPcNote())
        {
            target.SetValueVolCol(std::min<std::uint16_t>(target.GetValueVolCol(), 999));
            target.SetValueEffectCol(std::min<std::uint16_t>(target.GetValueEffectCol(), 999));
        }
        if (columns.first > columns.last)
        {
            columns.first = PatternCursor::ParamColumn;
            columns.last = PatternCursor::NoteColumn;
        }
        return columns;
    }
};

// One row of cells ("|" and 11 characters each) from the read position; cells beyond the pattern or the channels go
// to a scratch cell.
void PasteRow(PasteRun &run, const CellWriter &writer)
{
    const std::string_view text = run.text;
    Pattern &pattern = *run.pattern;
    const CHANNELINDEX channels = run.song.GetNumChannels();
    const std::uint32_t row = run.row;
    std::uint32_t channel = run.pos.channel;
    for (; run.read + 11 < text.size() && text[run.read] == '|'; run.read += 12, ++channel)
    {
        const std::string_view c = text.substr(run.read + 1, 11);
        const bool inside = row < pattern.GetNumRows() && channel < channels;
        PatternCell &target = inside ? pattern.GetCell(row, static_cast<CHANNELINDEX>(channel)) : run.scratch;
        if (!inside)
            run.scratch.Clear();
        if (channel >= channels || (writer.mix && target.IsPcNote()) ||
            (writer.mix && c[0] == 'P' && !CellEmpty(target)))
            continue;
        const PatternCell old = target;
        if (run.mode == PasteMode::PushForward && inside)
        {
            for (std::uint32_t r = pattern.GetNumRows() - 1; r > row; --r)
                pattern.GetCell(r, static_cast<CHANNELINDEX>(channel)) =
                    pattern.GetCell(r - 1, static_cast<CHANNELINDEX>(channel));
            target.Clear();
        }
        const CellWriter::Columns columns = writer.Write(target, old, c);
        if (channel == run.pos.channel)
            run.start.SetColumn(columns.first);
        const PatternCursor cellEnd(run.end.GetRow(), channel, columns.last);
        if (cellEnd.GetLow() > run.end.GetLow())
            run.end = PatternCursor(run.end.GetRow(), channel, columns.last);
        if (row > run.end.GetRow() && row < pattern.GetNumRows())
            run.end.SetRow(row);
        run.pasted = PatternRect(run.start, run.end);
    }
}

// The rows of the text from the read position on, pattern by pattern.
bool PasteRows(PasteRun &run)
{
    const std::string_view text = run.text;
    PatternEditPos &pos = run.pos;
    const std::size_t dataStart = run.read;
    const PasteMode mode = run.mode;
    const bool overflow = run.options.overflow && mode != PasteMode::PasteFlood && mode != PasteMode::PushForward &&
                          !run.insertMode && pos.order != 0xFFFF;
    const bool mayAppend = overflow && run.multiPattern && !run.insertMode;
    const CellWriter writer{mode == PasteMode::MixPaste || mode == PasteMode::MixPasteIT,
                            mode == PasteMode::MixPasteIT,
                            (run.header.type & (MOD_TYPE_S3M | MOD_TYPE_IT | MOD_TYPE_NATIVE)) != 0,
                            run.header.type,
                            run.song.GetType(),
                            ReadingFormat(run.header.type),
                            run.song};
    run.start = PatternCursor(pos.row, pos.channel, PatternCursor::ParamColumn);
    run.end = PatternCursor(pos.row, pos.channel, PatternCursor::NoteColumn);
    run.row = pos.row;
    run.undoRow = pos.row;

    while (run.row < run.pattern->GetNumRows() || overflow || run.insertMode)
    {
        run.read = SkipSpace(text, run.read);
        if (run.read >= text.size())
        {
            // Flooding starts the data again, but only after a pass that pasted something.
            if (mode == PasteMode::PasteFlood && run.row != pos.row && run.row < run.pattern->GetNumRows() &&
                run.rowsThisPass > 0)
            {
                run.read = dataStart;
                run.nextEntry = run.multiPattern ? 1 : 0;
                run.rowsThisPass = 0;
                continue;
            }
            break;
        }
        const std::size_t lineEnd = LineEnd(text, run.read);
        if (run.multiPattern)
        {
            const LineStep step = ReadPatternBlockLine(run, lineEnd);
            if (step == LineStep::Finished)
                break;
            if (step == LineStep::Next)
                continue;
        }
        if (text[run.read] != '|')
        {
            run.read = lineEnd;
            continue;
        }
        if (overflow && !OverflowIntoNextOrder(run, mayAppend))
        {
            if (run.options.rowsDidNotFit)
                run.options.rowsDidNotFit(RowsLeft(run));
            return run.Stop();
        }

        run.success = true;
        ++run.rowsThisPass;
        if (run.row < run.pattern->GetNumRows())
            run.PrepareUndo();
        PasteRow(run, writer);
        ++run.row;
        run.read = lineEnd;
    }
    return run.success;
}

bool PasteText(PasteRun &run)
{
    PatternEditPos &pos = run.pos;
    if (run.multiPattern && !ReadOrderLine(run))
        return false;
    if (!run.patterns.IsValidPat(pos.pattern))
        return run.success;
    const Pattern &target = run.patterns.Get(pos.pattern);
    if (target.GetNumRows() == 0 || pos.row >= target.GetNumRows() || pos.channel >= run.song.GetNumChannels())
        return run.success;
    run.pattern = &run.Edit(pos.pattern);
    return PasteRows(run);
}

} // namespace

bool PatternClipboard::HandlePaste(CSoundFile &song, PatternEditPos &pos, PasteMode mode, std::string_view text,
                                   const PasteOptions &options, PatternRect &pasted, bool &ordersChanged)
{
    ordersChanged = false;
    pasted = PatternRect();
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    const Header header = FindHeader(text);
    if (header.body == std::string_view::npos)
        return false;

    PasteRun run(song, pos, mode, text, options, pasted, ordersChanged, header);
    const bool result = PasteText(run);
    run.Commit();
    return result;
}
