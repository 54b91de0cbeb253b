// Reading clipboard text back into a song. Every read stays inside the text (up to its first NUL); numbers are
// read within their fields; a paste that runs past its pattern writes into a scratch cell, never beyond. The
// player reads patterns and orders while this runs: each row's cells, each new pattern or order and each resize
// are written holding the audio lock, and the undo steps are saved before it is taken.

#include "zikdesk/pattern/PatternClipboard.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/FormatSpecification.h"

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

    const FormatSpecification &songFormat = song.GetModSpecifications();
    Sequence &sequence = song.m_Sequences();
    bool success = false;
    std::size_t read = header.body;

    // An order text: its item line, and the patterns that the items name.
    const bool multiPattern = At(text, read, "Orders: ");
    const bool insertMode = multiPattern && mode == PasteMode::Overwrite;
    std::vector<PATTERNINDEX> newPatterns;
    std::size_t nextNewPattern = 0;
    std::vector<std::uint16_t> entries;
    std::size_t nextEntry = 0;
    std::vector<std::size_t> blockOffsets;
    if (multiPattern)
    {
        ORDERINDEX writeOrder = pos.order == 0xFFFF ? sequence.GetLength() : pos.order;
        if (insertMode && writeOrder < sequence.size() && sequence.IsValidPatternAt(writeOrder) &&
            song.m_Patterns[sequence[writeOrder]].GetNumRows() > 0)
            ++writeOrder;
        const std::size_t lineFeed = text.find('\n', read);
        const bool hasLineFeed = lineFeed != std::string_view::npos;
        const std::size_t itemEnd = hasLineFeed ? lineFeed + 1 : text.size();
        ORDERINDEX firstWritten = 0xFFFF;
        std::size_t item = read + 8;
        while (item < itemEnd)
        {
            const char c = text[item];
            if (c != '-')
            {
                const bool skip = c == '+';
                const std::uint16_t number = skip ? 0 : ReadDecimal<std::uint16_t>(text.substr(item, 10));
                if (!insertMode)
                {
                    if (!skip)
                        entries.push_back(number);
                }
                else
                {
                    PATTERNINDEX target = kOrderSkip;
                    bool use = !skip || songFormat.hasSkipItems;
                    if (!skip)
                    {
                        if (number < newPatterns.size() && newPatterns[number] != 0xFFFF)
                            target = newPatterns[number];
                        else if (!hasLineFeed)
                            target = number;
                        else
                        {
                            if (newPatterns.size() <= number)
                                newPatterns.resize(static_cast<std::size_t>(number) + 1, 0xFFFF);
                            AudioCriticalSection lock;
                            target = song.m_Patterns.InsertInFreeSlot(64, true);
                            if (target == 0xFFFF)
                                use = false;
                            else
                                newPatterns[number] = target;
                        }
                    }
                    if (use)
                    {
                        AudioCriticalSection lock;
                        if (sequence.InsertOrders(writeOrder, 1, target) == 0)
                            break;
                        if (firstWritten == 0xFFFF)
                            firstWritten = writeOrder;
                        ++writeOrder;
                        ordersChanged = true;
                    }
                }
            }
            const std::size_t comma = text.find(',', item + 1);
            if (comma == std::string_view::npos)
                break;
            item = comma + 1;
        }
        read = itemEnd;
        if (insertMode)
        {
            for (const PATTERNINDEX p : newPatterns)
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
            success = true;
        }
        else
        {
            if (entries.empty())
                return false;
            bool blockBegins = false;
            for (std::size_t line = SkipSpace(text, read); line < text.size();
                 line = SkipSpace(text, LineEnd(text, line)))
            {
                if (At(text, line, "Rows: "))
                    blockBegins = true;
                else if (blockBegins && text[line] == '|')
                {
                    blockOffsets.push_back(line);
                    blockBegins = false;
                }
            }
            if (blockOffsets.empty())
                return false;
            // The first item names the block that is pasted first.
            read = entries[0] < blockOffsets.size() ? blockOffsets[entries[0]] : blockOffsets[0];
            nextEntry = 1;
        }
    }
    const std::size_t dataStart = read;

    if (!song.m_Patterns.IsValidPat(pos.pattern))
        return success;
    Pattern *pattern = &song.m_Patterns[pos.pattern];
    if (pattern->GetNumRows() == 0 || pos.row >= pattern->GetNumRows() || pos.channel >= song.GetNumChannels())
        return success;

    const FormatSpecification &clipFormat = ReadingFormat(header.type);
    const bool overflow = options.overflow && mode != PasteMode::PasteFlood && mode != PasteMode::PushForward &&
                          !insertMode && pos.order != 0xFFFF;
    const bool mix = mode == PasteMode::MixPaste || mode == PasteMode::MixPasteIT;
    const bool itMix = mode == PasteMode::MixPasteIT;
    const bool s3mCommands = (header.type & (MOD_TYPE_S3M | MOD_TYPE_IT | MOD_TYPE_NATIVE)) != 0;
    const bool mayAppend = overflow && multiPattern && !insertMode;
    const MODTYPE songType = song.GetType();
    const CHANNELINDEX channels = song.GetNumChannels();

    PatternCursor start(pos.row, pos.channel, PatternCursor::ParamColumn);
    PatternCursor end(pos.row, pos.channel, PatternCursor::NoteColumn);
    std::uint32_t row = pos.row;
    std::uint32_t undoRow = pos.row;
    bool undoPrepared = false, firstUndo = true;
    std::uint32_t rowsThisPass = 0;
    PatternCell scratch;

    auto prepareUndo = [&]
    {
        if (undoPrepared)
            return;
        if (options.prepareUndo)
            options.prepareUndo(pos.pattern, undoRow, pos.channel, !firstUndo);
        undoPrepared = true;
        firstUndo = false;
    };

    while (row < pattern->GetNumRows() || overflow || insertMode)
    {
        read = SkipSpace(text, read);
        if (read >= text.size())
        {
            // Flooding starts the data again, but only after a pass that pasted something.
            if (mode == PasteMode::PasteFlood && row != pos.row && row < pattern->GetNumRows() && rowsThisPass > 0)
            {
                read = dataStart;
                nextEntry = multiPattern ? 1 : 0;
                rowsThisPass = 0;
                continue;
            }
            break;
        }
        const std::size_t lineEnd = LineEnd(text, read);

        if (multiPattern)
        {
            if (At(text, read, "Rows: "))
            {
                if (!insertMode)
                {
                    read = nextEntry < entries.size() && entries[nextEntry] < blockOffsets.size()
                               ? blockOffsets[entries[nextEntry]]
                               : text.size();
                    ++nextEntry;
                    continue;
                }
                while (nextNewPattern < newPatterns.size() && newPatterns[nextNewPattern] == 0xFFFF)
                    ++nextNewPattern;
                if (nextNewPattern >= newPatterns.size())
                    break;
                pos.pattern = newPatterns[nextNewPattern++];
                pattern = &song.m_Patterns[pos.pattern];
                const auto rows = ReadDecimal<std::uint32_t>(text.substr(read + 6, lineEnd - (read + 6)));
                if (rows >= 1 && rows <= kMaxPatternRows && rows >= songFormat.rowsMin && rows <= songFormat.rowsMax)
                {
                    AudioCriticalSection lock;
                    pattern->SetRowCount(rows, true, true);
                }
                row = 0;
                undoRow = 0;
                undoPrepared = false;
                read = lineEnd;
                continue;
            }
            if (At(text, read, "Name: "))
            {
                std::size_t nameEnd = lineEnd > read + 6 ? lineEnd - 1 : read + 6;
                std::string name(text.substr(read + 6, nameEnd - (read + 6)));
                while (!name.empty() && IsSpace(name.back()))
                    name.pop_back();
                AudioCriticalSection lock;
                pattern->SetName(name);
                read = lineEnd;
                continue;
            }
            if (At(text, read, "Signature: "))
            {
                const std::size_t numbers = read + 11;
                const std::size_t slash = numbers + 1 < lineEnd ? text.find('/', numbers + 1) : std::string_view::npos;
                if (slash != std::string_view::npos && slash < lineEnd)
                {
                    const auto beat = ReadDecimal<std::uint32_t>(text.substr(numbers, slash - numbers));
                    const auto measure = ReadDecimal<std::uint32_t>(text.substr(slash + 1, lineEnd - slash - 1));
                    if (beat >= 1 && beat <= measure && measure <= songFormat.rowsMax)
                    {
                        AudioCriticalSection lock;
                        pattern->SetSignature(beat, measure);
                    }
                }
                read = lineEnd;
                continue;
            }
            if (At(text, read, "Swing: "))
            {
                TempoSwing swing;
                swing.assign(std::min<std::uint32_t>(pattern->GetRowsPerBeat(), kMaxPatternRows), 0x1000000u);
                std::size_t value = read + 7;
                for (std::size_t i = 0; i < swing.size() && value < lineEnd; ++i)
                {
                    swing[i] = ReadDecimal<std::uint32_t>(text.substr(value, lineEnd - value));
                    const std::size_t comma = text.find(',', value);
                    if (comma == std::string_view::npos || comma >= lineEnd)
                        break;
                    value = comma + 1;
                }
                AudioCriticalSection lock;
                pattern->SetTempoSwing(swing);
                read = lineEnd;
                continue;
            }
        }
        if (text[read] != '|')
        {
            read = lineEnd;
            continue;
        }

        while (overflow && row >= pattern->GetNumRows())
        {
            row = 0;
            ORDERINDEX next = sequence.NextNonSkipOrder(pos.order);
            if (next <= pos.order || next >= sequence.size() || !sequence.IsValidPatternAt(next))
            {
                if (!mayAppend || pos.order + 1u >= songFormat.maxOrders)
                {
                    pasted = PatternRect(start, end);
                    return success;
                }
                AudioCriticalSection lock;
                const PATTERNINDEX created = song.m_Patterns.InsertInFreeSlot(pattern->GetNumRows(), true);
                if (created == 0xFFFF || sequence.InsertOrders(static_cast<ORDERINDEX>(pos.order + 1), 1, created) != 1)
                {
                    pasted = PatternRect(start, end);
                    return success;
                }
                ordersChanged = true;
                next = static_cast<ORDERINDEX>(pos.order + 1);
            }
            const PATTERNINDEX nextPattern = sequence[next];
            if (!song.m_Patterns.IsValidPat(nextPattern) || song.m_Patterns[nextPattern].GetNumRows() == 0)
            {
                pasted = PatternRect(start, end);
                return success;
            }
            pos.pattern = nextPattern;
            pattern = &song.m_Patterns[nextPattern];
            pos.order = next;
            undoPrepared = false;
            undoRow = 0;
        }

        success = true;
        ++rowsThisPass;
        if (row < pattern->GetNumRows())
            prepareUndo();
        AudioCriticalSection rowLock;
        std::uint32_t channel = pos.channel;
        for (; read + 11 < text.size() && text[read] == '|'; read += 12, ++channel)
        {
            const std::string_view c = text.substr(read + 1, 11);
            const bool inside = row < pattern->GetNumRows() && channel < channels;
            PatternCell &target = inside ? pattern->GetCell(row, static_cast<CHANNELINDEX>(channel)) : scratch;
            if (!inside)
                scratch.Clear();
            if (channel >= channels || (mix && target.IsPcNote()) || (mix && c[0] == 'P' && !CellEmpty(target)))
                continue;
            const PatternCell old = target;
            if (mode == PasteMode::PushForward && inside)
            {
                for (std::uint32_t r = pattern->GetNumRows() - 1; r > row; --r)
                    pattern->GetCell(r, static_cast<CHANNELINDEX>(channel)) =
                        pattern->GetCell(r - 1, static_cast<CHANNELINDEX>(channel));
                target.Clear();
            }
            const bool oldEmptyUpper = old.note == 0 && old.instr == 0 && old.volcmd == VolumeCommand::None;
            const bool oldEmptyEffect = old.command == EffectCommand::None && old.param == 0;
            auto allowed = [&](bool mixFieldEmpty, bool itFieldEmpty)
            { return !mix || (!itMix && mixFieldEmpty) || (itMix && itFieldEmpty); };
            std::uint32_t firstColumn = PatternCursor::ParamColumn + 1, lastColumn = 0;
            auto mark = [&](std::uint32_t column)
            {
                firstColumn = std::min(firstColumn, column);
                lastColumn = std::max(lastColumn, column);
            };

            if (c[0] != ' ' && allowed(old.note == 0, oldEmptyUpper))
            {
                target.note = 0;
                switch (c[0])
                {
                case '=':
                    target.note = Notes::KeyOff;
                    break;
                case '^':
                    target.note = Notes::NoteCut;
                    break;
                case '~':
                    target.note = Notes::Fade;
                    break;
                case 'P':
                    target.note = (c[2] == 'S' || c[2] == 's') ? Notes::PCSmooth : Notes::PC;
                    break;
                case '.':
                    break;
                default:
                    for (std::size_t i = 0; i < 12; ++i)
                    {
                        if (c.substr(0, 2) == NoteNames[i])
                        {
                            const auto note = static_cast<std::uint8_t>(12 * (c[2] - '0') + static_cast<int>(i) + 1);
                            target.note = note >= Notes::Min && note <= Notes::Max ? note : 0;
                            break;
                        }
                    }
                    break;
                }
                mark(PatternCursor::NoteColumn);
            }
            if (Holds(c[3]) && allowed(old.instr == 0, oldEmptyUpper))
            {
                target.instr = (c[3] >= '0' && c[3] <= 'I')
                                   ? static_cast<std::uint8_t>((c[3] - '0') * 10 + (c[4] - '0'))
                                   : std::uint8_t(0);
                mark(PatternCursor::InstrColumn);
            }
            if (Holds(c[5]) && allowed(old.volcmd == VolumeCommand::None, oldEmptyUpper))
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
                mark(PatternCursor::VolumeColumn);
            }
            if (target.IsPcNote())
            {
                if (c[8] != '.' && Holds(c[8]))
                {
                    target.SetValueEffectCol(ReadDecimal<std::uint16_t>(c.substr(8, 3)));
                    mark(PatternCursor::EffectColumn);
                    mark(PatternCursor::ParamColumn);
                }
                else if (!old.IsPcNote())
                {
                    const bool macro =
                        old.command == EffectCommand::MidiMacro || old.command == EffectCommand::SmoothMidiMacro;
                    target.SetValueEffectCol(
                        macro && old.param < 128
                            ? static_cast<std::uint16_t>(std::lround(old.param * 999.0 / 127.0))
                            : std::uint16_t(0));
                }
            }
            else
            {
                if (Holds(c[8]) && allowed(old.command == EffectCommand::None, oldEmptyEffect))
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
                    mark(PatternCursor::EffectColumn);
                }
                if (Holds(c[9]) &&
                    allowed(old.command == EffectCommand::None || old.param == 0, oldEmptyEffect))
                {
                    target.param = 0;
                    if (c[9] != '.')
                    {
                        static constexpr std::string_view hex = "0123456789ABCDEF";
                        const std::size_t high = hex.find(c[9]), low = hex.find(c[10]);
                        target.param = static_cast<std::uint8_t>(((high == std::string_view::npos ? 0 : high) << 4) |
                                                                 (low == std::string_view::npos ? 0 : low));
                    }
                    mark(PatternCursor::ParamColumn);
                }
                if (target.command == EffectCommand::SetSpeed || target.command == EffectCommand::SetTempo)
                {
                    const bool modOrXm = (songType & (MOD_TYPE_MOD | MOD_TYPE_XM)) != 0;
                    if (modOrXm || !s3mCommands)
                    {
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
                }
            }
            if (header.type != songType && (!mix || CellEmpty(old)))
                target.ConvertEffect(header.type, songType, song);
            if (target.IsPcNote())
            {
                target.SetValueVolCol(std::min<std::uint16_t>(target.GetValueVolCol(), 999));
                target.SetValueEffectCol(std::min<std::uint16_t>(target.GetValueEffectCol(), 999));
            }

            if (firstColumn > lastColumn)
            {
                firstColumn = PatternCursor::ParamColumn;
                lastColumn = PatternCursor::NoteColumn;
            }
            if (channel == pos.channel)
                start.SetColumn(firstColumn);
            const PatternCursor cellEnd(end.GetRow(), channel, lastColumn);
            if (cellEnd.GetLow() > end.GetLow())
                end = PatternCursor(end.GetRow(), channel, lastColumn);
            if (row > end.GetRow() && row < pattern->GetNumRows())
                end.SetRow(row);
            pasted = PatternRect(start, end);
        }
        ++row;
        read = lineEnd;
    }
    return success;
}
