/*
 * Writes pattern cells and order lists as text and keeps the copied texts for pasting.
 * GetPatternText produces the rows for the copy functions, which put the header in front. Copy and
 * CopyOrders fill the active slot and the system clipboard, while CopyChannelOrPattern uses two
 * private elements that leave both alone. Paste tries the system clipboard first and the active
 * slot second. The slots, the active index and the private elements live in one state shared by
 * the whole program.
 */
#include "zikdesk/pattern/PatternClipboard.h"

#include "common/Clipboard.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/FormatSpecification.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace
{

constexpr std::string_view HeaderTag = "Zumbrel Tracker ";
constexpr std::string_view NoteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

struct ClipboardState
{
    // Starts with one empty slot, so a copy has a place to go before any count has been set.
    std::vector<PatternClipboardElement> slots{PatternClipboardElement{{}, u"unused"}};
    std::size_t active = 0;
    // Kept apart from the slots, so copying a whole channel or pattern does not replace what the
    // user has in a slot.
    PatternClipboardElement channel, pattern;
};

ClipboardState &State()
{
    static ClipboardState state;
    return state;
}

// Each char becomes one UTF-16 unit, which is right for ASCII alone; the callers pass digits and
// fixed English text.
std::u16string Widen(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

// Appends exactly 12 characters: the bar, 3 for the note, 2 for the instrument, 3 for the volume
// and 3 for the effect. Spaces mark a part outside the selection, dots a selected part that is
// empty. Note 61 with instrument 1 and nothing else gives "|C-501......". Each branch has to keep
// its width, or the columns after it shift.
void AppendCell(std::string &out, const PatternCell &cell, const FormatSpecification &format, bool note, bool instr,
                bool volume, bool effect)
{
    out.push_back('|');
    if (!note)
        out.append("   ");
    else if (cell.note == 0)
        out.append("...");
    else if (cell.IsNote())
    {
        // Notes count from 1: for note 61, 60 % 12 = 0 picks "C-" and 60 / 12 = 5 is the octave
        // digit.
        out.append(NoteNames[(cell.note - 1) % 12]);
        out.push_back(static_cast<char>('0' + (cell.note - 1) / 12));
    }
    else if (cell.note < Notes::PCSmooth)
        out.append("???");
    else
    {
        // Indexed by the distance from PCSmooth, so the entries must stay in the order of the note
        // values, and a value beyond the fifth would need its own entry.
        static const char *const special[] = {"PCs", "PC ", "~~~", "^^^", "==="};
        out.append(special[cell.note - Notes::PCSmooth]);
    }

    if (!instr)
        out.append("  ");
    else if (cell.instr == 0)
        out.append("..");
    else
    {
        out.push_back(static_cast<char>('0' + cell.instr / 10));
        out.push_back(static_cast<char>('0' + cell.instr % 10));
    }

    char buffer[8];
    // In such a cell the volume and effect parts hold numbers instead of commands. They are
    // written as three decimal digits, 7 as "007", and capped at 999 to keep the width.
    const bool pc = cell.IsPcNote();
    if (!volume)
        out.append("   ");
    else if (pc)
    {
        std::snprintf(buffer, sizeof(buffer), "%03u", static_cast<unsigned>(std::min<std::uint16_t>(cell.GetValueVolCol(), 999)));
        out.append(buffer, 3);
    }
    else if (cell.volcmd != VolumeCommand::None && cell.vol <= 99)
    {
        const auto command = static_cast<unsigned>(cell.volcmd);
        out.push_back(command < 16 ? format.GetVolumeEffectLetter(cell.volcmd) : '?');
        out.push_back(static_cast<char>('0' + cell.vol / 10));
        out.push_back(static_cast<char>('0' + cell.vol % 10));
    }
    else
        out.append("...");

    if (!effect)
        out.append("   ");
    else if (pc)
    {
        std::snprintf(buffer, sizeof(buffer), "%03u", static_cast<unsigned>(std::min<std::uint16_t>(cell.GetValueEffectCol(), 999)));
        out.append(buffer, 3);
    }
    else
    {
        if (cell.command == EffectCommand::None)
            out.push_back('.');
        else
            out.push_back(static_cast<unsigned>(cell.command) < kEffectCommandCount ? format.GetEffectLetter(cell.command)
                                                                                    : '?');
        // A zero parameter is written as "..", while 0x4F becomes "4F". Without a command the
        // parameter is not written at all, even when the cell still holds one.
        if (cell.command != EffectCommand::None && cell.param != 0)
        {
            static constexpr char hex[] = "0123456789ABCDEF";
            out.push_back(hex[cell.param >> 4]);
            out.push_back(hex[cell.param & 0xF]);
        }
        else
            out.append("..");
    }
}

// The result speaks for the system clipboard alone: when that fails, the slot already has the text
// and Paste can still use it. With no valid active slot, just the system clipboard is filled. The
// text is copied into the slot rather than moved, because the last line still needs it.
bool StoreInActiveSlot(std::string text, std::u16string description)
{
    ClipboardState &state = State();
    if (state.active < state.slots.size())
        state.slots[state.active] = PatternClipboardElement{text, std::move(description)};
    return PatternClipboard::ToSystemClipboard(text);
}

} // namespace

std::size_t PatternClipboard::GetClipboardCount()
{
    return State().slots.size();
}

void PatternClipboard::SetClipboardCount(std::size_t count)
{
    ClipboardState &state = State();
    // The count comes from the settings: it is held to what the manager's field can show.
    count = std::min<std::size_t>(count, 32767);
    // Shrinking discards the slots at the end together with their contents; growing adds empty
    // ones.
    state.slots.resize(count, PatternClipboardElement{{}, u"unused"});
    // Going from 5 slots to 3 moves active slot 4 back to 2. With no slots left the index stays as
    // it was, and users of it compare it with the slot count first.
    if (count > 0)
        state.active = std::min(count - 1, state.active);
}

std::size_t PatternClipboard::GetActiveSlot()
{
    return State().active;
}

void PatternClipboard::SetActiveSlot(std::size_t slot)
{
    // Stored unchecked: an index past the end makes copies skip the slot and Paste return false
    // after the system clipboard.
    State().active = slot;
}

const PatternClipboardElement *PatternClipboard::GetSlot(std::size_t slot)
{
    const ClipboardState &state = State();
    // The pointer is into the slot vector, so it must not be kept across SetClipboardCount, which
    // may move or remove the slots.
    return slot < state.slots.size() ? &state.slots[slot] : nullptr;
}

void PatternClipboard::SetSlotDescription(std::size_t slot, std::u16string description)
{
    ClipboardState &state = State();
    if (slot < state.slots.size())
        state.slots[slot].description = std::move(description);
}

// Takes at most three characters and raises ASCII letters to upper case, so "it" gives "IT", or "
// IT" when padded. A null extension gives an empty tag, or three spaces when padded.
std::string PatternClipboard::MakeFormatTag(const char *extension, bool pad)
{
    std::string tag;
    for (std::size_t i = 0; extension && extension[i] && i < 3; ++i)
    {
        char c = extension[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        tag.push_back(c);
    }
    // Right-aligned, as every reader of the text trims it.
    if (pad && tag.size() < 3)
        tag.insert(0, 3 - tag.size(), ' ');
    return tag;
}

std::string PatternClipboard::GetHeader(const CSoundFile &song)
{
    return std::string(HeaderTag) + MakeFormatTag(song.GetModSpecifications().extension, true) + "\r\n";
}

// Returns one line per row, each ended by CR LF, or an empty string when the pattern is missing or
// the selection lies wholly outside it. Callers such as Copy take the empty string as nothing to
// copy.
std::string PatternClipboard::GetPatternText(const CSoundFile &song, std::uint16_t pattern, PatternCursor begin,
                                             PatternCursor end)
{
    if (!song.m_Patterns.IsValidPat(pattern))
        return {};
    const Pattern &data = song.m_Patterns[pattern];
    if (data.GetNumRows() == 0 || song.GetNumChannels() == 0)
        return {};
    // The effect letter and its parameter are written as one field, so a selection cannot start
    // between them.
    if (begin.GetColumn() == PatternCursor::ParamColumn)
        begin.SetColumn(PatternCursor::EffectColumn);
    const PatternRect rect(begin, end);
    const FormatSpecification &format = song.GetModSpecifications();
    // Only the ends are pulled back into the pattern; a start beyond them is caught below. The
    // checks above guarantee at least one row and channel, so the subtractions cannot wrap.
    const std::uint32_t lastRow = std::min(rect.GetEndRow(), data.GetNumRows() - 1);
    const std::uint32_t lastChannel = std::min<std::uint32_t>(rect.GetEndChannel(), song.GetNumChannels() - 1u);
    std::string text;
    if (rect.GetStartRow() > lastRow || rect.GetStartChannel() > lastChannel)
        return text;
    // 12 characters per cell and 2 for the line end: 64 rows of 4 channels take 64 * (4 * 12 + 2)
    // = 3200.
    text.reserve(static_cast<std::size_t>(lastRow - rect.GetStartRow() + 1) *
                 ((lastChannel - rect.GetStartChannel() + 1) * 12 + 2));
    for (std::uint32_t row = rect.GetStartRow(); row <= lastRow; ++row)
    {
        for (std::uint32_t ch = rect.GetStartChannel(); ch <= lastChannel; ++ch)
        {
            // Columns 0 to 2 are note, instrument and volume; 3 and 4 are effect and parameter,
            // and either one brings in the whole effect field.
            auto in = [&rect, ch](std::uint32_t column) { return rect.ContainsChannelColumn(ch, column); };
            AppendCell(text, data.GetCell(row, static_cast<CHANNELINDEX>(ch)), format, in(0), in(1), in(2),
                       in(3) || in(4));
        }
        text.append("\r\n");
    }
    return text;
}

bool PatternClipboard::Copy(const CSoundFile &song, std::uint16_t pattern, PatternCursor begin, PatternCursor end)
{
    // Built before anything is stored, so a failed copy leaves the slot and the system clipboard
    // as they were.
    const std::string body = GetPatternText(song, pattern, begin, end);
    if (body.empty())
        return false;
    const PatternRect rect(begin, end);
    char description[96];
    std::snprintf(description, sizeof(description), "%u rows, %u channels (pattern %u)", rect.GetNumRows(),
                  rect.GetNumChannels(), unsigned(pattern));
    return StoreInActiveSlot(GetHeader(song) + body, Widen(description));
}

// Writes the order list and, unless onlyOrders is set, the patterns it uses. Each pattern is
// written once and the list refers to it by its position among the written blocks: orders 5, 7, 5
// become "0,1,0" followed by the blocks of patterns 5 and 7. With onlyOrders the list holds the
// song's own numbers, "5,7,5", and nothing follows.
bool PatternClipboard::CopyOrders(const CSoundFile &song, std::uint32_t first, std::uint32_t last, bool onlyOrders)
{
    const Sequence &sequence = song.m_Sequences();
    if (sequence.empty())
        return false;
    // Both ends are held to the sequence and may come in either order.
    first = std::min<std::uint32_t>(first, sequence.size() - 1u);
    last = std::min<std::uint32_t>(last, sequence.size() - 1u);
    if (last < first)
        std::swap(first, last);
    std::string text = GetHeader(song) + "Orders: ";
    std::string blocks;
    std::map<PATTERNINDEX, std::uint32_t> numbers;
    for (std::uint32_t order = first; order <= last; ++order)
    {
        if (order != first)
            text.push_back(',');
        const PATTERNINDEX pattern = sequence[order];
        if (pattern == kOrderStop)
        {
            text.push_back('-');
            continue;
        }
        if (pattern == kOrderSkip)
        {
            text.push_back('+');
            continue;
        }
        // The comma is already written, so a missing pattern leaves an empty entry and the later
        // entries keep their positions.
        if (!song.m_Patterns.IsValidPat(pattern) || song.m_Patterns[pattern].GetNumRows() == 0)
            continue;
        if (onlyOrders)
        {
            text += std::to_string(pattern);
            continue;
        }
        auto found = numbers.find(pattern);
        if (found == numbers.end())
        {
            // The size is read before the insertion, so the first pattern gets 0. It must match
            // the order in which the blocks are appended.
            found = numbers.emplace(pattern, static_cast<std::uint32_t>(numbers.size())).first;
            const Pattern &data = song.m_Patterns[pattern];
            blocks += "Rows: " + std::to_string(data.GetNumRows()) + "\r\n";
            if (!data.GetName().empty())
                blocks += "Name: " + data.GetName() + "\r\n";
            // Written when either value is set, so a pattern without its own signature has no such
            // line.
            if (data.GetRowsPerBeat() + data.GetRowsPerMeasure() > 0)
                blocks += "Signature: " + std::to_string(data.GetRowsPerBeat()) + "/" +
                          std::to_string(data.GetRowsPerMeasure()) + "\r\n";
            if (!data.GetTempoSwing().empty())
            {
                blocks += "Swing: ";
                for (std::size_t i = 0; i < data.GetTempoSwing().size(); ++i)
                    blocks += (i ? "," : "") + std::to_string(data.GetTempoSwing()[i]);
                blocks += "\r\n";
            }
            blocks += GetPatternText(song, pattern, PatternCursor(0, 0, 0),
                                     PatternCursor(data.GetNumRows() - 1, song.GetNumChannels() - 1u,
                                                   PatternCursor::ParamColumn));
        }
        text += std::to_string(found->second);
    }
    if (!onlyOrders)
        text += "\r\n" + blocks;
    const std::string count = std::to_string(last - first + 1);
    const std::u16string description = Widen(count) + (onlyOrders ? u" Orders" : u" Patterns") + u" (" +
                                       Widen(std::to_string(first)) + u" to " + Widen(std::to_string(last)) + u")";
    return StoreInActiveSlot(text, description);
}

// Channel 0xFFFF asks for the whole pattern. The two private elements are independent: copying a
// channel keeps the pattern copied earlier. On failure neither changes.
bool PatternClipboard::CopyChannelOrPattern(const CSoundFile &song, std::uint16_t pattern, std::uint16_t channel)
{
    if (!song.m_Patterns.IsValidPat(pattern) || song.m_Patterns[pattern].GetNumRows() == 0 ||
        song.GetNumChannels() == 0)
        return false;
    const std::uint32_t last = song.m_Patterns[pattern].GetNumRows() - 1;
    const bool whole = channel == 0xFFFF;
    if (!whole && channel >= song.GetNumChannels())
        return false;
    const PatternCursor begin(0, whole ? 0 : channel, 0);
    const PatternCursor end(last, whole ? song.GetNumChannels() - 1u : channel, PatternCursor::ParamColumn);
    PatternClipboardElement &target = whole ? State().pattern : State().channel;
    target.content = GetHeader(song) + GetPatternText(song, pattern, begin, end);
    target.description.clear();
    return true;
}

bool PatternClipboard::ToSystemClipboard(std::string_view text)
{
    // One byte more than the text, for the terminating zero that the text format calls for.
    zik::ClipboardAccess access(zik::ClipboardFormat::Text(), text.size() + 1);
    if (access.empty())
        return false;
    std::span<std::byte> data = access.Data();
    std::memcpy(data.data(), text.data(), text.size());
    data[text.size()] = std::byte{0};
    return true;
}

std::string PatternClipboard::FromSystemClipboard()
{
    zik::ClipboardAccess access(zik::ClipboardFormat::Text(), 0);
    const std::span<std::byte> data = access.Data();
    // Must come before the size is reduced, as 0 - 1 would wrap. The last byte is taken to be the
    // terminator and left out.
    if (data.empty())
        return {};
    return std::string(reinterpret_cast<const char *>(data.data()), data.size() - 1);
}

// The system clipboard goes first, so text copied in another program wins over the slot. When it
// is empty or HandlePaste refuses it, the active slot gets its turn; false means that neither
// could be pasted.
bool PatternClipboard::Paste(CSoundFile &song, PatternEditPos &pos, PasteMode mode, const PasteOptions &options,
                             PatternRect &pasted, bool &ordersChanged)
{
    const std::string system = FromSystemClipboard();
    if (!system.empty() && HandlePaste(song, pos, mode, system, options, pasted, ordersChanged))
        return true;
    const ClipboardState &state = State();
    if (state.active >= state.slots.size())
        return false;
    return HandlePaste(song, pos, mode, state.slots[state.active].content, options, pasted, ordersChanged);
}

bool PatternClipboard::HasChannelOrPattern(bool wholePattern)
{
    // A stored copy begins with the header, so empty content means that nothing has been copied
    // yet.
    return !(wholePattern ? State().pattern.content : State().channel.content).empty();
}

bool PatternClipboard::PasteChannelOrPattern(CSoundFile &song, std::uint16_t pattern, std::uint16_t channel)
{
    const bool whole = channel == 0xFFFF;
    PatternEditPos pos;
    pos.pattern = pattern;
    pos.channel = whole ? 0 : channel;
    PatternRect pasted;
    bool ordersChanged = false;
    // The text names no channel, so a copied channel can go into a different one; a whole pattern
    // starts at channel 0. The pasted area and the order flag stay local, and the caller learns
    // just whether the paste worked.
    return HandlePaste(song, pos, PasteMode::Overwrite, whole ? State().pattern.content : State().channel.content,
                       {}, pasted, ordersChanged);
}
