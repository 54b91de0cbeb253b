/*
 * Covers MIDI macros and the routing of incoming MIDI messages to plugin parameters. Macros live
 * as text in fixed-size fields: generators write the text, and classification, number lookup and
 * display all parse it again, so both directions have to agree. Songs saved by older versions get
 * their macro text rewritten during the upgrade. The mapping tests send packed messages through a
 * song with a recording plugin and compare what the plugin received with what was reported to the
 * caller.
 */
#include "soundlib/model/MIDIMacros.h"

#include "soundlib/Sndfile.h"
#include "soundlib/load/UpgradeModule.h"
#include "tests/soundlib/engine/test_midimacro_plugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{
using P = ParameteredMacroType;
using F = FixedMacroType;

std::string Text(const MacroConfiguration::Macro &field)
{
    return std::string(MacroConfiguration::Text(field));
}

// Starts from the defaults, so the slot given is the one possible difference; the value result
// lets an expectation query it directly.
MacroConfiguration WithSFx(uint32_t index, std::string_view text)
{
    MacroConfiguration config;
    MacroConfiguration::SetText(config.SFx[index], text);
    return config;
}
} // namespace

TEST(MacroConfiguration, FreshConfigurationHoldsTheDefaults)
{
    const MacroConfiguration config;
    EXPECT_EQ(Text(config.Global(GlobalMacro::Start)), "FF");
    EXPECT_EQ(Text(config.Global(GlobalMacro::Stop)), "FC");
    EXPECT_EQ(Text(config.Global(GlobalMacro::Tick)), "");
    EXPECT_EQ(Text(config.Global(GlobalMacro::NoteOn)), "9c n v");
    EXPECT_EQ(Text(config.Global(GlobalMacro::NoteOff)), "9c n 0");
    EXPECT_EQ(Text(config.Global(GlobalMacro::ProgramChange)), "Cc p");
    EXPECT_EQ(Text(config.SFx[0]), "F0F000z");
    for (uint32_t i = 1; i < 16; i++)
        EXPECT_EQ(Text(config.SFx[i]), "") << i;
    EXPECT_EQ(Text(config.Zxx[0]), "F0F00100");
    // The last byte grows by 8 per field: field 1 holds 08 and field 15 holds 15 * 8 = 120, or 78
    // in hex. The fields from 16 on are empty.
    EXPECT_EQ(Text(config.Zxx[1]), "F0F00108");
    EXPECT_EQ(Text(config.Zxx[15]), "F0F00178");
    for (uint32_t i = 16; i < 128; i++)
        EXPECT_EQ(Text(config.Zxx[i]), "") << i;
    EXPECT_EQ(config.ClassifyZxxMacros(), F::ResonanceZ80ToZ8F);
    EXPECT_TRUE(config.IsDefault());

    // Every byte behind the text is zero, so the record goes into files as it is.
    const char *bytes = config.Bytes();
    EXPECT_EQ(std::memcmp(bytes, "FF\0\0", 4), 0);
    EXPECT_EQ(bytes[MacroConfiguration::kByteSize - 1], '\0');
}

TEST(MacroConfiguration, SFxGeneratorsWriteTheirText)
{
    struct Case
    {
        P kind;
        uint32_t value;
        const char *text;
    };
    // Plugin parameters are written as 0x80 plus the number: 0 gives 080, 127 gives 0FF and 383
    // gives 1FF, the highest. A controller number is instead masked to seven bits, so 0x87 becomes
    // 07 and not 7F.
    const Case cases[] = {
        {P::Unused, 0, ""},
        {P::FilterResonance, 0, "F0F001z"},
        {P::PluginDryWet, 0, "F0F003z"},
        {P::PluginParameter, 0, "F0F080z"},
        {P::PluginParameter, 127, "F0F0FFz"},
        {P::PluginParameter, 400, "F0F1FFz"}, // clamped to parameter 383
        {P::MidiCC, 0x87, "Bc07z"},
        {P::PolyAftertouch, 0, "Acnz"},
        {P::PitchBend, 0, "Ec00z"},
        {P::ProgramChange, 0, "Ccz"},
    };
    for (const Case &c : cases)
    {
        MacroConfiguration::Macro field;
        // This text is longer than any expected result, so a generator that failed to end its own
        // text would show the remains.
        MacroConfiguration::SetText(field, "old text");
        MacroConfiguration::CreateSFxMacro(field, c.kind, c.value);
        EXPECT_EQ(Text(field), c.text) << static_cast<int>(c.kind) << " " << c.value;
        // The string variant has to agree with the one that writes into a field.
        EXPECT_EQ(MacroConfiguration::MakeSFxMacroString(c.kind, c.value), c.text);
    }
    MacroConfiguration::Macro field;
    MacroConfiguration::SetText(field, "F0 F0 00 7F");
    // Custom has no text to generate, so the user's macro stays as it is.
    MacroConfiguration::CreateSFxMacro(field, P::Custom, 0);
    EXPECT_EQ(Text(field), "F0 F0 00 7F");

    const MacroConfiguration config = WithSFx(2, "F0F1FFz");
    // The way back subtracts the offset: 0x1FF - 0x80 is 511 - 128 = 383.
    EXPECT_EQ(config.MacroToPluginParameter(2), 383);
    EXPECT_EQ(WithSFx(2, "F0F080z").MacroToPluginParameter(2), 0);
    EXPECT_EQ(WithSFx(2, "Bc07z").MacroToMidiCC(2), 7);
}

TEST(MacroConfiguration, ClassifiesParameteredMacros)
{
    struct Case
    {
        const char *text;
        P kind;
    };
    // Plugin parameters span F0F080z to F0F1FFz and controller numbers end at 7F. Texts just
    // outside, such as F0F07Fz and Bc80z, must come out as Custom, as must a valid macro with an
    // extra character.
    const Case cases[] = {
        {"", P::Unused},
        {"F0F000z", P::FilterCutoff},
        {"F0 F0 01 z", P::FilterResonance}, // spaces do not count
        {"F0F080z", P::PluginParameter},
        {"F0F0FFz", P::PluginParameter},
        {"F0F1FFz", P::PluginParameter},
        {"F0F07Fz", P::Custom}, // sorts below F0F080z
        {"Bc0Az", P::MidiCC},
        {"Bc7Fz", P::MidiCC},
        {"Bc80z", P::Custom},
        {"Bc00zz", P::Custom},
        {"bc05z", P::Custom}, // b survives the sanitiser but is not the hex digit
        {"Dcz", P::ChannelAftertouch},
        {"9c n v", P::Custom},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WithSFx(5, c.text).ClassifySFxMacro(5), c.kind) << c.text;
}

TEST(MacroConfiguration, ClassifiesEveryFixedLayoutItGenerates)
{
    // Relies on Custom being the last enumerator; a layout placed after it would not be visited.
    for (uint32_t kind = 0; kind < static_cast<uint32_t>(F::Custom); kind++)
    {
        MacroConfiguration config;
        MacroConfiguration::CreateZxxMacros(config.Zxx, static_cast<F>(kind));
        EXPECT_EQ(config.ClassifyZxxMacros(), static_cast<F>(kind));
    }
    MacroConfiguration config;
    MacroConfiguration::CreateZxxMacros(config.Zxx, F::ResonanceAndFilterMode);
    // Fields 16 to 31 form a second block with 02 as third byte, and its steps of 8 begin again at
    // 0, so field 31 ends in 78.
    EXPECT_EQ(Text(config.Zxx[16]), "F0F00200");
    EXPECT_EQ(Text(config.Zxx[31]), "F0F00278");
    // One differing field is enough, even the very last, so classification has to look at the full
    // table.
    MacroConfiguration::SetText(config.Zxx[127], "F0F00100");
    EXPECT_EQ(config.ClassifyZxxMacros(), F::Custom);
    MacroConfiguration::CreateZxxMacros(config.Zxx, F::Custom); // leaves the fields alone
    EXPECT_EQ(Text(config.Zxx[127]), "F0F00100");
}

TEST(MacroConfiguration, DefaultMeansDefaultKinds)
{
    EXPECT_TRUE(WithSFx(0, "F0 F0 00 z").IsDefault()); // another text of the same kind
    EXPECT_FALSE(WithSFx(1, "F0F001z").IsDefault());
    MacroConfiguration config;
    MacroConfiguration::SetText(config.Global(GlobalMacro::Tick), "F8");
    // Global macros do not count towards the default test, which looks at the SFx and Zxx kinds.
    EXPECT_TRUE(config.IsDefault());
    MacroConfiguration::CreateZxxMacros(config.Zxx, F::Cutoff);
    EXPECT_FALSE(config.IsDefault());
    config.ClearSFxAndZxx();
    EXPECT_EQ(Text(config.SFx[0]), "");
    EXPECT_EQ(Text(config.Zxx[0]), "");
    // Clearing leaves the global macros in place.
    EXPECT_EQ(Text(config.Global(GlobalMacro::Tick)), "F8");
}

TEST(MacroConfiguration, DisplayTexts)
{
    auto *plugin = new RecordingPlugin;
    // The plugin is given up through Release, so the pointer needs a deleter that calls it in
    // place of delete.
    std::unique_ptr<IMixPlugin, void (*)(IMixPlugin *)> owner(plugin, [](IMixPlugin *p) { p->Release(); });
    // 0x83 - 0x80 is parameter 3, whose name comes from the plugin. Parameter 4 has no name there
    // and shows its number alone, and without a plugin the text says N/A.
    EXPECT_EQ(WithSFx(0, "F0F083z").DescribeSFxMacro(0, plugin), u"Param 3 (Gain)");
    EXPECT_EQ(WithSFx(0, "F0F084z").DescribeSFxMacro(0, plugin), u"Param 4");
    EXPECT_EQ(WithSFx(0, "F0F1FFz").DescribeSFxMacro(0, nullptr), u"Param 383 (N/A)");
    EXPECT_EQ(WithSFx(0, "Bc4Az").DescribeSFxMacro(0, nullptr), u"MIDI CC 74");
    EXPECT_EQ(WithSFx(0, "F0F001z").DescribeSFxMacro(0, nullptr), u"Set Filter Resonance");
    // 40 is not a known kind and must yield a name all the same.
    EXPECT_EQ(MacroConfiguration::GetSFxTypeName(static_cast<P>(40)), u"Custom");
    EXPECT_EQ(MacroConfiguration::GetZxxTypeName(F::PitchBend), u"Z80 - ZFF controls Pitch Bend");
}

TEST(MacroConfiguration, SanitiserKeepsOnlyMacroCharacters)
{
    MacroConfiguration::Macro field;
    MacroConfiguration::SetText(field, "9c n v");
    EXPECT_EQ(MacroConfiguration::GetSafeMacro(field), "9cnv");
    // Lower-case d, e and f are dropped along with the space, the exclamation mark and the capital
    // Z, which leaves F, 0, 0 and 7.
    MacroConfiguration::SetText(field, "F0f0 d!e7Z");
    EXPECT_EQ(MacroConfiguration::GetSafeMacro(field), "F007");
}

TEST(MacroConfiguration, TerminateAndUpgradeOldText)
{
    MacroConfiguration config;
    // Fills the field to its last byte, leaving no room for a terminator. Terminating gives up the
    // final character, so 31 of the 32 remain.
    std::memset(config.SFx[3].data(), 'A', MacroConfiguration::kFieldSize);
    // Bytes behind an early zero are cleared too: index 3 held the j.
    std::memcpy(config.SFx[4].data(), "Bc\0junk", 7);
    config.TerminateStrings();
    EXPECT_EQ(Text(config.SFx[3]), std::string(31, 'A'));
    EXPECT_EQ(config.SFx[4][3], '\0');

    // The upgrade turns k into c and x or y into z, in either case, and raises lower-case hex
    // digits such as f. Spaces stay where they are.
    MacroConfiguration::SetText(config.SFx[1], "9k n x");
    MacroConfiguration::SetText(config.SFx[2], "f0f000z");
    MacroConfiguration::SetText(config.Zxx[5], "BK 07 Y");
    config.UpgradeMacros();
    EXPECT_EQ(Text(config.SFx[1]), "9c n z");
    EXPECT_EQ(Text(config.SFx[2]), "F0F000z");
    EXPECT_EQ(Text(config.Zxx[5]), "Bc 07 z");
}

TEST(MacroConfiguration, SongsSavedBefore120GetTheirMacrosUpgraded)
{
    // The second version is the boundary itself: a song saved with it keeps its text, so the
    // comparison has to be a strict less-than.
    for (const uint32_t version : {0x01190000u, 0x01200000u})
    {
        auto song = std::make_unique<CSoundFile>();
        song->InitializeForType(MOD_TYPE_IT);
        song->m_LastSavedWithVersion = version;
        MacroConfiguration::SetText(song->m_MidiCfg.SFx[1], "bk07x");
        UpgradeSong(*song);
        EXPECT_EQ(Text(song->m_MidiCfg.SFx[1]), version < 0x01200000 ? "Bc07z" : "bk07x") << std::hex << version;
    }
}

namespace
{
class MidiMappingTest : public ::testing::Test
{
protected:
    // Directives built here address parameter 9, which is why the tests read plugin.parameters[9].
    // They go straight into the list, in call order and without sorting.
    MidiMappingDirective &Add(uint8_t slot, uint8_t controller, uint8_t flags, uint8_t channel = 0,
                              uint8_t event = MidiMappingDirective::kController)
    {
        MidiMappingDirective d;
        d.pluginSlot = slot;
        d.parameter = 9;
        d.controller = controller;
        d.flags = flags;
        d.SetEvent(event, channel);
        return song->m_MidiMapping.m_Directives.emplace_back(d);
    }
    bool Apply(uint8_t status, uint8_t data1, uint8_t data2)
    {
        // The message is packed with the status in the lowest byte, then the two data bytes.
        return song->m_MidiMapping.ApplyMidiMessage(status | (data1 << 8) | (data2 << 16), slot, parameter, value);
    }

    // Has to stand before plugin, whose initialiser uses the song; members are initialised in the
    // order of declaration.
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    RecordingPlugin &plugin = InstallRecordingPlugin(*song, 2);
    // The three outputs start with marker values, so a test can tell an untouched output from a
    // reported 0.
    uint8_t slot = 0xEE;
    uint32_t parameter = 0xEEEE;
    uint16_t value = 0xEEEE;
};

using D = MidiMappingDirective;
} // namespace

TEST_F(MidiMappingTest, CoarseAndFineControllersFormOneValue)
{
    int modified = 0;
    song->m_MidiMapping.m_OnModified = [&] { modified++; };
    Add(2, 7, D::Active | D::Capture | D::Record);
    EXPECT_TRUE(Apply(0xB0, 7, 100));
    EXPECT_FLOAT_EQ(plugin.parameters[9], float(100 * 128) / 16383.0f);
    // Controller 39 is 7 + 32, the fine half of controller 7 in MIDI. It replaces the low seven
    // bits and keeps the coarse part: 100 * 128 + 5 = 12805 out of 16383.
    EXPECT_TRUE(Apply(0xB0, 39, 5));
    EXPECT_FLOAT_EQ(plugin.parameters[9], float(100 * 128 + 5) / 16383.0f);
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(parameter, 9u);
    EXPECT_EQ(value, 100 * 128 + 5);
    EXPECT_EQ(modified, 2);
    EXPECT_FALSE(Apply(0xB0, 8, 5)); // another controller
    EXPECT_FALSE(Apply(0xB1, 7, 5)); // another channel
}

TEST_F(MidiMappingTest, WhichDirectivesCaptureAndRecord)
{
    // Slot 0 changes nothing but still records and captures; an empty slot ends its directive uncaptured.
    Add(0, 7, D::Active | D::Capture | D::Record);
    EXPECT_TRUE(Apply(0xB0, 7, 1));
    EXPECT_EQ(slot, 0);
    // A coarse value alone fills the upper seven bits, so 1 is reported as 128.
    EXPECT_EQ(value, 1 << 7);

    slot = 0xEE;
    song->m_MidiMapping.m_Directives.clear();
    Add(5, 7, D::Active | D::Capture);
    Add(2, 7, D::Capture, 0);                // inactive
    Add(2, 7, D::Active | D::AnyChannel, 3); // listens on every channel, does not capture
    // Status 0xB4 carries channel number 4. The directive set to channel 3 still reacts through
    // AnyChannel and moves the parameter, but lacks Capture, so the call returns false.
    EXPECT_FALSE(Apply(0xB4, 7, 64));
    EXPECT_FLOAT_EQ(plugin.parameters[9], float(64 << 7) / 16383.0f);
    EXPECT_EQ(slot, 0xEE); // nothing recorded

    song->m_MidiMapping.m_Directives.clear();
    Add(2, 0, D::Active | D::Capture, 1, MidiMappingDirective::kChannelAftertouch);
    // Channel aftertouch has its value in the first data byte. That byte is therefore not compared
    // with the directive's controller number, which is 0 here, and 0x20 becomes 0x20 << 7 = 4096.
    EXPECT_TRUE(Apply(0xD1, 0x20, 0));
    EXPECT_FLOAT_EQ(plugin.parameters[9], float(0x20 << 7) / 16383.0f);
}
