/*
 * Works out the texts, values and check marks of the plug-in editor menus as plain data. A bank
 * item carries the bank number, and that number times 128 is the first program to list for it.
 * Program names are read from the plug-in each time the items are built, so the lists hold only
 * for the moment they are made. The randomiser is the one function here that changes the plug-in.
 */
#include "zikdesk/plugins/PluginEditorMenus.h"

#include "common/Charset.h"
#include "common/Random.h"
#include "plugins/PluginLibraryInfo.h"
#include "plugins/vst/VstPlugin.h"
#include "soundlib/plugins/PluginSlot.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace PluginEditorMenus
{

namespace
{

template <std::size_t N>
std::string_view FieldText(const char (&field)[N])
{
    // A name that fills the whole array has no terminating zero, so the search stops at N.
    return std::string_view(field, strnlen(field, N));
}

zik::ustring TwoDigits(int value)
{
    // Pads to two digits, and a third goes in front when needed: 7 gives "07", 123 gives "23" and
    // then "123".
    const char16_t text[] = {static_cast<char16_t>(u'0' + (value / 10) % 10), static_cast<char16_t>(u'0' + value % 10)};
    zik::ustring result(text, 2);
    if (value >= 100)
        result.insert(result.begin(), static_cast<char16_t>(u'0' + value / 100));
    return result;
}

zik::ustring Number(int value)
{
    const std::string text = std::to_string(value);
    return zik::ustring(text.begin(), text.end());
}

} // namespace

zik::ustring EditorTitle(IMixPlugin &plugin)
{
    const MixPluginSlot *slot = plugin.GetSlot();
    if (slot == nullptr)
        return {};
    zik::ustring title = u"FX " + TwoDigits(plugin.GetSlotIndex() + 1) + u": ";
    const std::string_view name = FieldText(slot->info.name);
    const std::string_view library = FieldText(slot->info.libraryName);
    const zik::ustring libraryText = zik::DecodeUTF8(library);
    // With slot name and library name both "MySynth" the title is "FX 03: MySynth", without
    // brackets.
    if (!name.empty() && name != library)
        title += zik::DecodeLocale(name) + u" (" + libraryText + u")";
    else
        title += libraryText;
    if (const auto *vst = dynamic_cast<const CVstPlugin *>(&plugin); vst != nullptr && vst->IsBridged())
    {
        PluginLibraryInfo *info = plugin.GetLibraryInfo();
        const PluginArchitecture architecture = info ? info->GetDllArchitecture() : PluginArchitecture::Unknown;
        title += u" (" + PluginLibraryInfo::ArchitectureName(architecture) + u" Bridged)";
    }
    return title;
}

zik::ustring EscapeAmpersands(const zik::ustring &text)
{
    zik::ustring escaped;
    escaped.reserve(text.size());
    for (char16_t c : text)
    {
        escaped += c;
        if (c == u'&')
            escaped += u'&';
    }
    return escaped;
}

std::vector<MenuItem> PresetBanks(int32_t numPrograms, int32_t currentProgram)
{
    std::vector<MenuItem> banks;
    // Rounds up: 300 programs give (300 + 127) / 128 = 3 banks, the last of them "Bank 3
    // (257-300)". A negative count is taken as 0.
    const int32_t count = (std::max(numPrograms, 0) + kProgramsPerBank - 1) / kProgramsPerBank;
    if (count <= 1)
        return banks;
    for (int32_t i = 0; i < count; i++)
    {
        MenuItem item;
        item.text = u"Bank " + Number(i + 1) + u" (" + Number(kProgramsPerBank * i + 1) + u"-" +
                    Number(std::min(numPrograms, kProgramsPerBank * (i + 1))) + u")";
        item.value = i;
        item.checked = currentProgram >= kProgramsPerBank * i && currentProgram < kProgramsPerBank * (i + 1);
        item.columnBreak = i > 0 && i % 32 == 0;
        banks.push_back(std::move(item));
    }
    return banks;
}

std::vector<MenuItem> ProgramItems(IMixPlugin &plugin, int32_t first)
{
    std::vector<MenuItem> items;
    const int32_t count = plugin.GetNumPrograms();
    // The last bank may be short, and a start at or past the program count gives an empty list.
    const int32_t last = std::min(count, first + kProgramsPerBank);
    if (first < 0 || first >= last)
        return items;
    const int32_t current = plugin.GetCurrentProgram();
    // The names are fetched as one range, first included and last excluded, before the loop asks
    // for them one at a time.
    plugin.CacheProgramNames(first, last);
    for (int32_t p = first; p < last; p++)
    {
        MenuItem item;
        item.text = EscapeAmpersands(plugin.GetProgramLabel(p));
        item.value = p;
        item.checked = p == current;
        item.columnBreak = p > first && (p - first) % 32 == 0;
        items.push_back(std::move(item));
    }
    return items;
}

int32_t StepProgram(ProgramStep step, int32_t current, int32_t numPrograms)
{
    // The jumps stop at the first and last program, while the single steps run past them: Previous
    // at 0 gives -1, which the caller must treat as no selection. With no programs JumpAhead gives
    // -1 too.
    switch (step)
    {
    case ProgramStep::JumpBack: return std::max(0, current - 10);
    case ProgramStep::Previous: return current - 1;
    case ProgramStep::Next: return current + 1;
    case ProgramStep::JumpAhead: return std::min(numPrograms - 1, current + 10);
    }
    return -1;
}

void RandomizeParameters(IMixPlugin &plugin, double amountPercent)
{
    const float amount = static_cast<float>(amountPercent * 0.01);
    zik::SharedRandomEngine *engine = zik::GlobalRandomEngine();
    // Used only when there is no global engine; the fixed seed makes it repeat the same series in
    // each call.
    std::minstd_rand fallback(12345);
    const uint32_t count = plugin.GetNumParameters();
    for (uint32_t i = 0; i < count; i++)
    {
        const uint64_t x = engine != nullptr ? engine->Next() : fallback();
        // The low 24 bits become a number from -1 to just under 1. With 10 % and r = 0.8, a
        // parameter at 0.95 would reach 1.03 and is held at 1.
        const float r = static_cast<float>(x & 0xFFFFFF) * (1.0f / 8388608.0f) - 1.0f;
        const float value = std::clamp(plugin.GetParameter(i) + r * amount, 0.0f, 1.0f);
        plugin.SetParameter(i, value);
    }
}

uint8_t NoteForKey(int index, int baseOctave)
{
    if (baseOctave < 0)
        baseOctave = 4;
    // Note 1 is the C of octave 0, so octave 4 starts at 49. In octave 9 the key with index 11
    // gives 120 and the next one gives 0.
    const int note = 12 * baseOctave + 1 + index;
    return note >= 1 && note <= 120 ? static_cast<uint8_t>(note) : uint8_t(0);
}

} // namespace PluginEditorMenus
