// The macro record itself: defaults, generators of the predefined kinds, terminating and upgrading the text.

#include "soundlib/model/MIDIMacros.h"

#include "common/Format.h"
#include "common/NumberText.h"

#include <algorithm>
#include <cstring>

namespace
{
// The fixed width matters because the classification reads digits by their position in the text: 5
// has to appear as "05".
std::string Hex(uint32_t value, uint32_t width)
{
    return zik::FormatInteger<std::string>(value, zik::NumberFormat::HEX0(width));
}

// i counts from Z80, so it is 0..127 and serves directly as the data value in the layouts that use
// all fields. An empty result means the field stays unused in that layout.
std::string FixedMacroText(FixedMacroType kind, uint32_t i)
{
    using F = FixedMacroType;
    switch (kind)
    {
    case F::ResonanceZ80ToZ8F:
        // Sixteen fields spread over the value range in steps of 8, from 0 to 120: Z85 has i = 5
        // and becomes "F0F00128", since 40 is 0x28.
        return i < 16 ? zik::FormatPlaceholders("F0F001%1", Hex(i * 8, 2)) : std::string();
    case F::Resonance:
        return zik::FormatPlaceholders("F0F001%1", Hex(i, 2));
    case F::Cutoff:
        return zik::FormatPlaceholders("F0F000%1", Hex(i, 2));
    case F::FilterMode:
        return zik::FormatPlaceholders("F0F002%1", Hex(i, 2));
    case F::ResonanceAndFilterMode:
        if (i < 16)
            return zik::FormatPlaceholders("F0F001%1", Hex(i * 8, 2));
        // The second group of sixteen starts again at 0, hence the subtraction: Z93 has i = 19 and
        // becomes "F0F00218", since 3 * 8 = 24 is 0x18.
        if (i < 32)
            return zik::FormatPlaceholders("F0F002%1", Hex((i - 16) * 8, 2));
        return std::string();
    case F::ChannelAftertouch:
        return zik::FormatPlaceholders("Dc%1", Hex(i, 2));
    case F::PolyAftertouch:
        return zik::FormatPlaceholders("Acn%1", Hex(i, 2));
    case F::PitchBend:
        return zik::FormatPlaceholders("Ec00%1", Hex(i, 2));
    case F::ProgramChange:
        return zik::FormatPlaceholders("Cc%1", Hex(i, 2));
    default:
        return std::string();
    }
}

// Walks the global, parametered and fixed macros as one flat run of fields, which needs the three
// arrays to lie back to back without padding. The callback gets a pointer to kFieldSize bytes that
// may lack a terminator.
template <typename Fn>
void ForEachField(MacroConfiguration &config, Fn &&fn)
{
    char *bytes = config.Bytes();
    for (size_t f = 0; f < MacroConfiguration::kByteSize; f += MacroConfiguration::kFieldSize)
    {
        fn(bytes + f);
    }
}
} // namespace

// The view points into the field, so it must not outlive the field or be kept across a write to
// it.
std::string_view MacroConfiguration::Text(const Macro &field)
{
    const auto end = std::find(field.begin(), field.end(), '\0');
    return std::string_view(field.data(), static_cast<size_t>(end - field.begin()));
}

void MacroConfiguration::SetText(Macro &field, std::string_view text)
{
    // Clearing first leaves no tail of a longer old text, which the bytewise operator== would
    // otherwise see as a difference. It also means that text must not be a view into this same
    // field.
    field.fill('\0');
    std::copy_n(text.begin(), std::min(text.size(), kFieldSize - 1), field.begin());
}

void MacroConfiguration::RestoreDefaults()
{
    // Also the constructor's only initialisation of the arrays. Global macros that get no text
    // below, such as Tick and Volume, stay empty, as do SF1..SFF.
    std::memset(Bytes(), 0, kByteSize);
    SetText(Global(GlobalMacro::Start), "FF");
    SetText(Global(GlobalMacro::Stop), "FC");
    SetText(Global(GlobalMacro::NoteOn), "9c n v");
    SetText(Global(GlobalMacro::NoteOff), "9c n 0");
    SetText(Global(GlobalMacro::ProgramChange), "Cc p");
    CreateSFxMacro(0, ParameteredMacroType::FilterCutoff, 0);
    CreateZxxMacros(Zxx, FixedMacroType::ResonanceZ80ToZ8F);
}

void MacroConfiguration::ClearSFxAndZxx()
{
    for (Macro &m : SFx)
        m.fill('\0');
    for (Macro &m : Zxx)
        m.fill('\0');
}

void MacroConfiguration::TerminateStrings()
{
    ForEachField(*this,
                 [](char *field)
                 {
                     // Has to come before the search, which then finds a zero inside the field
                     // even when the text filled all 32 bytes.
                     field[kFieldSize - 1] = '\0';
                     char *end = std::find(field, field + kFieldSize, '\0');
                     std::fill(end, field + kFieldSize, '\0');
                 });
}

void MacroConfiguration::UpgradeMacros()
{
    ForEachField(*this,
                 [](char *field)
                 {
                     // Each character is converted once, so the 'c' made from 'K' stays lower
                     // case: "Bk07x" becomes "Bc07z". A second run would turn that 'c' into 'C',
                     // so this must run once only, and only on text in the old syntax.
                     for (size_t i = 0; i < kFieldSize; i++)
                     {
                         char &c = field[i];
                         if (c >= 'a' && c <= 'f')
                             c = static_cast<char>(c - 'a' + 'A');
                         else if (c == 'K' || c == 'k')
                             c = 'c';
                         else if (c == 'X' || c == 'x' || c == 'Y' || c == 'y')
                             c = 'z';
                     }
                 });
}

std::string MacroConfiguration::MakeSFxMacroString(ParameteredMacroType kind, uint32_t value)
{
    using P = ParameteredMacroType;
    switch (kind)
    {
    case P::Unused:
        return std::string();
    case P::FilterCutoff:
        return "F0F000z";
    case P::FilterResonance:
        return "F0F001z";
    case P::FilterMode:
        return "F0F002z";
    case P::PluginDryWet:
        return "F0F003z";
    case P::PluginParameter:
        // Values above 383 are clamped, then 128 is added: 0 gives "F0F080z" and 383 gives
        // "F0F1FFz". MacroToPluginParameter undoes the offset, so the two must change together.
        return zik::FormatPlaceholders("F0F%1z", Hex(std::min<uint32_t>(value, 383) + 128, 3));
    case P::MidiCC:
        // Wraps instead of clamping: 130 gives controller 2, "Bc02z".
        return zik::FormatPlaceholders("Bc%1z", Hex(value & 0x7F, 2));
    case P::ChannelAftertouch:
        return "Dcz";
    case P::PolyAftertouch:
        return "Acnz";
    case P::PitchBend:
        return "Ec00z";
    case P::ProgramChange:
        return "Ccz";
    default:
        return std::string();
    }
}

void MacroConfiguration::CreateSFxMacro(Macro &field, ParameteredMacroType kind, uint32_t value)
{
    // MakeSFxMacroString returns an empty text for Custom, so without this test choosing Custom
    // would erase what the user typed.
    if (kind >= ParameteredMacroType::Custom)
        return;
    SetText(field, MakeSFxMacroString(kind, value));
}

void MacroConfiguration::CreateSFxMacro(uint32_t index, ParameteredMacroType kind, uint32_t value)
{
    if (index < kNumSFx)
        CreateSFxMacro(SFx[index], kind, value);
}

void MacroConfiguration::CreateZxxMacros(std::array<Macro, kNumZxx> &fields, FixedMacroType kind)
{
    if (kind >= FixedMacroType::Custom)
        return;
    // Every field is written, so a layout that uses only the first 16 or 32 clears the rest.
    for (uint32_t i = 0; i < kNumZxx; i++)
        SetText(fields[i], FixedMacroText(kind, i));
}

std::string MacroConfiguration::GetSafeMacro(const Macro &field)
{
    static constexpr std::string_view kAllowed = "0123456789ABCDEFabchmnopsuvxyz";
    // Works on a copy and leaves the field itself unchanged. Of the lower-case letters a-f only a,
    // b and c survive; d, e and f are dropped.
    std::string text(Text(field));
    std::erase_if(text, [](char c) { return kAllowed.find(c) == std::string_view::npos; });
    return text;
}
