/*
 * Checks the texts and value ranges that CommandCatalog gives for effects and volume commands.
 * Each check builds a song of one module type first, because the same command and parameter can
 * read differently from format to format. Effects are handled in two steps: FindEffect turns a
 * command and a parameter byte into a table index, and DescribeEffect or EffectEntry then works on
 * that index.
 */
#include "zikdesk/patternpane/CommandCatalog.h"

#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

std::unique_ptr<CSoundFile> Song(MODTYPE type)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(type);
    return song;
}

// The lookup gets only the low byte of the parameter, while the description gets all 32 bits. 258
// (0x102) is therefore looked up as 0x02 but still described as position 258.
std::u16string Describe(MODTYPE type, EffectCommand command, std::uint32_t param)
{
    auto song = Song(type);
    const CommandCatalog catalog(*song);
    std::u16string text;
    const std::uint32_t index = catalog.FindEffect(static_cast<std::uint8_t>(command), static_cast<std::uint8_t>(param));
    EXPECT_TRUE(catalog.DescribeEffect(text, index, param));
    return text;
}

} // namespace

TEST(CommandCatalog, DescribesParametersInTheFormatsTerms)
{
    struct Case
    {
        MODTYPE type;
        EffectCommand command;
        std::uint32_t param;
        const char16_t *text;
    };
    // Rows are chosen where formats or nibbles disagree. In IT, 0xF3 is a fine slide by its low
    // nibble 3, while XM reads the whole byte as 243. Volume slide 0x53 has two non-zero nibbles
    // and neither is F, so it has no meaning. Finetune 0x5F uses the low nibble 15, and (15 - 8) *
    // 16 gives 112.
    const Case cases[] = {
        {MOD_TYPE_IT, EffectCommand::PortamentoUp, 0xF3, u"Portamento Up: fine +3"},
        {MOD_TYPE_IT, EffectCommand::PortamentoUp, 0xE3, u"Portamento Up: extra fine +3"},
        {MOD_TYPE_XM, EffectCommand::PortamentoUp, 0xF3, u"Portamento Up: +243"},
        {MOD_TYPE_IT, EffectCommand::VolumeSlide, 0x53, u"Volume Slide: undefined"},
        {MOD_TYPE_IT, EffectCommand::VolumeSlide, 0x5F, u"Volume Slide: fine +5"},
        {MOD_TYPE_IT, EffectCommand::VolumeSlide, 0xF5, u"Volume Slide: fine -5"},
        {MOD_TYPE_MOD, EffectCommand::VolumeSlide, 0x00, u"Volume Slide: ignore"},
        {MOD_TYPE_IT, EffectCommand::SetTempo, 0x12, u"Set Tempo: +2 bpm (faster)"},
        {MOD_TYPE_IT, EffectCommand::SetTempo, 0x05, u"Set Tempo: -5 bpm (slower)"},
        {MOD_TYPE_S3M, EffectCommand::SetPanning, 0xA4, u"Set Panning: Surround"},
        {MOD_TYPE_IT, EffectCommand::SetPanning, 0xA4, u"Set Panning: 164"},
        {MOD_TYPE_IT, EffectCommand::SampleOffset, 0x12345678, u"Set Offset to 305,419,896"},
        {MOD_TYPE_IT, EffectCommand::PositionJump, 258, u"Jump to position 258"},
        {MOD_TYPE_IT, EffectCommand::Vibrato, 0x42, u"Vibrato: speed=4 depth=2"},
        {MOD_TYPE_IT, EffectCommand::GlobalVolume, 0x90, u"Set Global Volume: undefined"},
        {MOD_TYPE_IT, EffectCommand::S3MExtended, 0xC0, u"Note Cut: 1 tick"},
        {MOD_TYPE_S3M, EffectCommand::S3MExtended, 0xC3, u"Note Cut: 3 ticks"},
        {MOD_TYPE_IT, EffectCommand::S3MExtended, 0x91, u"Sound Control: 91: Surround On"},
        {MOD_TYPE_IT, EffectCommand::S3MExtended, 0x7E, u"Instr. Control: 7E: undefined"},
        {MOD_TYPE_IT, EffectCommand::S3MExtended, 0xB0, u"Pattern Loop: loop start"},
        {MOD_TYPE_XM, EffectCommand::ModExtended, 0x5F, u"Set Finetune: 112"},
        {MOD_TYPE_MOD, EffectCommand::ModExtended, 0x01, u"Set Filter: LED Filter Off"},
        {MOD_TYPE_XM, EffectCommand::Retrigger, 0x03, u"Retrigger Note: continue speed 3"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Describe(c.type, c.command, c.param), c.text) << int(c.command) << " " << c.param;
}

TEST(CommandCatalog, NamesCarryTheFormatsLettersAndRanges)
{
    auto xm = Song(MOD_TYPE_XM);
    const CommandCatalog catalog(*xm);
    std::u16string text;
    // The high nibble of 0x1A selects sub-command 1; the low nibble is the value, which the name
    // shows as x.
    EXPECT_TRUE(catalog.EffectName(text, static_cast<std::uint8_t>(EffectCommand::ModExtended), 0x1A, true));
    EXPECT_EQ(text, u"E1x: Fine Porta Up");
    EXPECT_FALSE(catalog.EffectName(text, static_cast<std::uint8_t>(EffectCommand::ChannelVolume), 0, true))
        << "XM has no channel volume";

    std::uint32_t minimum = 0, maximum = 0;
    // Null is passed for the text because only the range is wanted here.
    ASSERT_TRUE(catalog.EffectEntry(catalog.FindEffect(static_cast<std::uint8_t>(EffectCommand::SetSpeed), 0), nullptr,
                                    false, minimum, maximum));
    EXPECT_EQ(minimum, 1u);
    EXPECT_EQ(maximum, 31u);
    // The range of an extended command keeps the sub-command nibble, so values 0 to 7 of
    // sub-command 4 come back as 0x40 to 0x47.
    ASSERT_TRUE(catalog.EffectEntry(catalog.FindEffect(static_cast<std::uint8_t>(EffectCommand::ModExtended), 0x40),
                                    nullptr, false, minimum, maximum));
    EXPECT_EQ(minimum, 0x40u);
    EXPECT_EQ(maximum, 0x47u);
    // Valid indexes end at kNumEffects - 1.
    EXPECT_FALSE(catalog.EffectEntry(CommandCatalog::kNumEffects, nullptr, false, minimum, maximum));
}

TEST(CommandCatalog, DescribesTheVolumeColumn)
{
    auto it = Song(MOD_TYPE_IT);
    const CommandCatalog catalog(*it);
    std::u16string text;
    PatternCell cell;
    cell.volcmd = VolumeCommand::TonePortamento;
    cell.vol = 3;
    // The bracketed part gives the matching effect column command: volume column value 3 stands
    // for G08.
    EXPECT_TRUE(catalog.DescribeVolume(cell, text));
    EXPECT_EQ(text, u"3 (G08)");
    cell.volcmd = VolumeCommand::VolSlideDown;
    cell.vol = 0;
    // A slide of 0 is described as continuing and not as an amount.
    catalog.DescribeVolume(cell, text);
    EXPECT_EQ(text, u"continue");
    cell.volcmd = VolumeCommand::Volume;
    cell.vol = 40;
    catalog.DescribeVolume(cell, text);
    EXPECT_EQ(text, u"40");
    EXPECT_EQ(catalog.VolumeName(static_cast<std::uint8_t>(VolumeCommand::VibratoSpeed)), u"") << "XM only";
}
