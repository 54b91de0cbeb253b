// Reading macro text back into the predefined kinds, for the macro dialogs and for telling whether a song still
// uses the default setup (writers leave a default configuration out of the file).

#include "soundlib/model/MIDIMacros.h"

#include "common/NumberText.h"
#include "soundlib/plugins/PluginSlot.h"

#include <cstring>

namespace
{
// Only upper-case letters are hex digits in macro text; anything else counts as 0 here.
uint32_t HexDigit(const std::string &text, size_t pos)
{
    if (pos >= text.size())
        return 0;
    const char c = text[pos];
    if (c >= '0' && c <= '9')
        return static_cast<uint32_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<uint32_t>(c - 'A' + 10);
    return 0;
}

// Two HexDigit calls, high digit first, so a position past the end or a character that is no hex
// digit adds 0 instead of failing. A lone "7" at the end of the text therefore reads as 0x70 =
// 112.
uint32_t HexByte(const std::string &text, size_t pos)
{
    return HexDigit(text, pos) * 16 + HexDigit(text, pos + 1);
}

// Orders the texts by character code, which agrees with numeric order for upper-case hex because
// '0'-'9' sort before 'A'-'F'. The equal length keeps each digit compared with the digit in the
// same place.
bool WithinRange(const std::string &text, std::string_view low, std::string_view high)
{
    return text.size() == low.size() && std::string_view(text) >= low && std::string_view(text) <= high;
}
} // namespace

ParameteredMacroType MacroConfiguration::ClassifySFxMacro(uint32_t index) const
{
    using P = ParameteredMacroType;
    if (index >= kNumSFx)
        return P::Custom;
    // The sanitised text is compared, so spacing does not matter: "F0 F0 00 z" is still recognised
    // as the filter cutoff macro.
    const std::string text = GetSafeMacro(SFx[index]);
    // Relies on the kinds being numbered without gaps and Custom being last; a new kind has to go
    // before Custom to be found. An empty text matches Unused in the first round. The two kinds
    // with a sub-value are generated for value 0 only, so their other values are left to the range
    // tests below.
    for (uint32_t kind = 0; kind < static_cast<uint32_t>(P::Custom); kind++)
    {
        if (text == MakeSFxMacroString(static_cast<P>(kind), 0))
            return static_cast<P>(kind);
    }
    if (WithinRange(text, "Bc00z", "Bc7Fz"))
        return P::MidiCC;
    // Parameters 0..383 are stored with 128 added, which gives 0x080..0x1FF. The lower codes, such
    // as F0F003 for dry/wet, stay outside this range.
    if (WithinRange(text, "F0F080z", "F0F1FFz"))
        return P::PluginParameter;
    return P::Custom;
}

// A layout is recognised only if all 128 fields equal the generated ones. The raw fields are
// compared here, not sanitised text as for the parametered macros, so one extra space makes the
// result Custom.
FixedMacroType MacroConfiguration::ClassifyZxxMacros() const
{
    for (uint32_t kind = 0; kind < static_cast<uint32_t>(FixedMacroType::Custom); kind++)
    {
        // Starts uninitialised; CreateZxxMacros writes every field for each kind below Custom.
        std::array<Macro, kNumZxx> generated;
        CreateZxxMacros(generated, static_cast<FixedMacroType>(kind));
        bool all = true;
        // strncmp stops at the first zero, so leftovers behind the terminator do not count, and
        // the size limit keeps it inside a field that has no terminator.
        for (uint32_t i = 0; i < kNumZxx && all; i++)
            all = std::strncmp(generated[i].data(), Zxx[i].data(), kFieldSize) == 0;
        if (all)
            return static_cast<FixedMacroType>(kind);
    }
    return FixedMacroType::Custom;
}

zik::ustring MacroConfiguration::GetSFxTypeName(ParameteredMacroType kind)
{
    using P = ParameteredMacroType;
    switch (kind)
    {
    case P::Unused:
        return u"Unused";
    case P::FilterCutoff:
        return u"Set Filter Cutoff";
    case P::FilterResonance:
        return u"Set Filter Resonance";
    case P::FilterMode:
        return u"Set Filter Mode";
    case P::PluginDryWet:
        return u"Set Plugin Dry/Wet Ratio";
    case P::PluginParameter:
        return u"Control Plugin Parameter...";
    case P::MidiCC:
        return u"MIDI CC...";
    case P::ChannelAftertouch:
        return u"Channel Aftertouch";
    case P::PolyAftertouch:
        return u"Polyphonic Aftertouch";
    case P::PitchBend:
        return u"Pitch Bend";
    case P::ProgramChange:
        return u"MIDI Program Change";
    // Catches Custom and also numbers outside the enumeration.
    default:
        return u"Custom";
    }
}

zik::ustring MacroConfiguration::GetZxxTypeName(FixedMacroType kind)
{
    using F = FixedMacroType;
    switch (kind)
    {
    case F::Unused:
        return u"Unused";
    case F::ResonanceZ80ToZ8F:
        return u"Z80 - Z8F controls Resonant Filter Resonance";
    case F::Resonance:
        return u"Z80 - ZFF controls Resonant Filter Resonance";
    case F::Cutoff:
        return u"Z80 - ZFF controls Resonant Filter Cutoff";
    case F::FilterMode:
        return u"Z80 - ZFF controls Resonant Filter Mode";
    case F::ResonanceAndFilterMode:
        return u"Z80 - Z9F controls Resonance + Filter Mode";
    case F::ChannelAftertouch:
        return u"Z80 - ZFF controls Channel Aftertouch";
    case F::PolyAftertouch:
        return u"Z80 - ZFF controls Polyphonic Aftertouch";
    case F::PitchBend:
        return u"Z80 - ZFF controls Pitch Bend";
    case F::ProgramChange:
        return u"Z80 - ZFF controls MIDI Program Change";
    default:
        return u"Custom";
    }
}

// Meaningful only for a macro classified as PluginParameter, so callers check the kind first; a
// filter cutoff macro "F0F000z" would give -128.
int32_t MacroConfiguration::MacroToPluginParameter(uint32_t index) const
{
    if (index >= kNumSFx)
        return 0;
    const std::string text = GetSafeMacro(SFx[index]);
    const int32_t h = static_cast<int32_t>(HexByte(text, 4));
    // The third digit of the code, at position 3, is worth 256 when it is 1, and the stored offset
    // of 128 comes off: 256 - 128 leaves + 128. "F0F085z" gives 133 - 128 = 5, and "F0F17Fz" gives
    // 127 + 128 = 255.
    return (text.size() >= 4 && text[3] == '0') ? h - 128 : h + 128;
}

int32_t MacroConfiguration::MacroToMidiCC(uint32_t index) const
{
    if (index >= kNumSFx)
        return 0;
    // Reads the two digits behind "Bc", so "Bc07z" gives 7. As above, the kind has to be known to
    // be MidiCC.
    return static_cast<int32_t>(HexByte(GetSafeMacro(SFx[index]), 2));
}

zik::ustring MacroConfiguration::DescribeSFxMacro(uint32_t index, IMixPlugin *plugin) const
{
    const ParameteredMacroType kind = ClassifySFxMacro(index);
    if (kind == ParameteredMacroType::PluginParameter)
    {
        const int32_t parameter = MacroToPluginParameter(index);
        zik::ustring text = u"Param " + zik::ToText(parameter);
        // Without a plug-in the number is still shown, as "Param 5 (N/A)"; a plug-in that has no
        // name for the parameter leaves plain "Param 5".
        if (plugin == nullptr)
            return text + u" (N/A)";
        const zik::ustring name = plugin->GetParamName(static_cast<uint32_t>(parameter));
        return name.empty() ? text : text + u" (" + name + u")";
    }
    if (kind == ParameteredMacroType::MidiCC)
        return u"MIDI CC " + zik::ToText(MacroToMidiCC(index));
    return GetSFxTypeName(kind);
}

bool MacroConfiguration::IsDefault() const
{
    // The constructor runs RestoreDefaults, so this comparison follows any change made to the
    // defaults there. Kinds are compared, not texts, so a default macro written with spaces among
    // SF0..SFF still counts as default.
    const MacroConfiguration defaults;
    for (uint32_t i = 0; i < kNumSFx; i++)
    {
        if (ClassifySFxMacro(i) != defaults.ClassifySFxMacro(i))
            return false;
    }
    return ClassifyZxxMacros() == defaults.ClassifyZxxMacros();
}
