/*
 * Checks how four-byte MOD cells are unpacked and how raw effect digits turn into EffectCommand
 * values and back. The converters under test change their arguments in place, so Imported and
 * Export wrap them in calls that return the result, which the tables compare with an expected
 * pair. The round-trip test feeds the output of Export straight into Imported.
 */
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/MODEffects.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using EC = EffectCommand;
namespace R = ModRawEffect;

// The first byte of the file ends up in the lowest bits, so the cell in the unpacking test becomes
// 0x40FC5813. The last byte is widened first because 0x80 or more would otherwise be shifted into
// the sign bit of an int.
uint32_t CellBytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return b0 | (b1 << 8) | (b2 << 16) | (uint32_t(b3) << 24);
}

// ImportMODEffect expects the raw digit in the command field, so until that call the field holds a
// number that need not match the enumerator of the same value.
PatternCell Imported(uint8_t raw, uint8_t param)
{
    PatternCell cell;
    cell.command = static_cast<EC>(raw);
    cell.param = param;
    cell.ImportMODEffect();
    return cell;
}

struct Exported
{
    uint8_t command, param;
};

// The type names the format the parameter comes from, while toXM picks the target, XM or MOD. Both
// bytes are passed by reference and overwritten.
Exported Export(MODTYPE type, EC command, uint8_t param, bool toXM, bool compat = false)
{
    uint8_t c = static_cast<uint8_t>(command);
    ExportMODEffect(type, c, param, toXM, compat);
    return {c, param};
}
} // namespace

TEST(ModCell, PeriodsBecomeTheNearestNote)
{
    // Periods 0 and 0xFFF mean no note. Others outside the table are clamped: 4000 gives the
    // lowest note 25, and 27 or 1 give the highest, 108. For 834 the distances are 22 to 856 and
    // 26 to 808, so 49 wins.
    struct Case
    {
        uint32_t period;
        uint8_t note;
    } cases[] = {
        {856, 49}, {3424, 25}, {28, 108},  {27, 108}, {1, 108},
        {0, 0},    {0xFFF, 0}, {4000, 25}, {830, 50}, // 26 from 856, 22 from 808
        {832, 50},                                    // a tie goes to the higher note
        {834, 49},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(ModPeriodToNote(c.period), c.note) << "period " << c.period;
    }
}

TEST(ModCell, FieldsAreUnpacked)
{
    // Preset so that a reader that clears the whole cell would fail the last two checks.
    PatternCell cell;
    cell.volcmd = VolumeCommand::Volume;
    cell.vol = 33;
    // Period 856 = 0x358, instrument 0x1F (high bit in b0), effect C with 0x40.
    cell.ReadMODCell(CellBytes(0x13, 0x58, 0xFC, 0x40));
    EXPECT_EQ(cell.note, 49);
    EXPECT_EQ(cell.instr, 31);
    // ReadMODCell leaves the raw digit here; ImportMODEffect has to run before it is a real
    // EffectCommand.
    EXPECT_EQ(static_cast<uint8_t>(cell.command), R::Volume);
    EXPECT_EQ(cell.param, 0x40);
    EXPECT_EQ(cell.volcmd, VolumeCommand::Volume); // untouched
    EXPECT_EQ(cell.vol, 33);
}

TEST(ModEffectImport, TableAndParameterRewrites)
{
    // Pattern break parameters are decimal digits in nibbles: 0x25 is 2 * 10 + 5 = 25, and digits
    // above 9 still add up, so 0xFF is 15 * 10 + 15 = 165. Raw F splits at 0x20 into speed and
    // tempo.
    struct Case
    {
        uint8_t raw, param;
        EC command;
        uint8_t expectParam;
    } cases[] = {
        {R::Arpeggio, 0x00, EC::None, 0x00},
        {R::Arpeggio, 0x37, EC::Arpeggio, 0x37},
        {R::PatternBreak, 0x25, EC::PatternBreak, 25},
        {R::PatternBreak, 0xFF, EC::PatternBreak, 165},
        {R::SpeedTempo, 0x1F, EC::SetSpeed, 31},
        {R::SpeedTempo, 0x20, EC::SetTempo, 32},
        {R::Panning, 0x80, EC::SetPanning, 0x80},
        {R::Offset, 0x10, EC::SampleOffset, 0x10},
        {R::Volume, 0x40, EC::SetVolume, 0x40},
        {R::Extended, 0xE3, EC::ModExtended, 0xE3},
        {R::GlobalVolume, 5, EC::GlobalVolume, 5},
        {R::KeyOff, 3, EC::KeyOff, 3},
        {R::Retrigger, 0x13, EC::Retrigger, 0x13},
        {R::XMExtended, 0x15, EC::ExtraFinePortamento, 0x15},
        {R::Panbrello, 0x44, EC::Panbrello, 0x44},
        {R::MidiMacro, 0x7F, EC::MidiMacro, 0x7F},
        {R::SmoothMidiMacro, 1, EC::SmoothMidiMacro, 1},
        {R::ParameterExtension, 9, EC::ParameterExtension, 9},
        {18, 0x12, EC::None, 0x12}, // XM "I" does not exist: no effect, the parameter stays
        {37, 0x12, EC::None, 0x12},
    };
    for (const Case &c : cases)
    {
        const PatternCell cell = Imported(c.raw, c.param);
        EXPECT_EQ(cell.command, c.command) << "raw " << int(c.raw);
        EXPECT_EQ(cell.param, c.expectParam) << "raw " << int(c.raw);
    }
}

TEST(ModEffectExport, ParametersAndTypeDependentCases)
{
    // An effect with no equivalent must leave as command 0 with parameter 0, because command 0
    // with 0x55 would play as an arpeggio. Speeds are capped at 31 and tempos raised to 32, since
    // both share one digit. S3M panning is doubled and capped: 0x40 gives 0x80, 0x80 gives 0xFF.
    // The IT slide 0xE8 is four times finer than a fine slide, so 8 / 4 = 2 leaves 0x12. Row 160
    // needs a high digit of 16, which overflows its nibble and gives 0x00.
    struct Case
    {
        MODTYPE type;
        EC command;
        uint8_t param;
        // With compat set, the XM target loses surround (0x91) but keeps the extra fine slide
        // 0x15.
        bool toXM, compat;
        Exported expect;
    } cases[] = {
        {MOD_TYPE_MOD, EC::PatternBreak, 25, false, false, {R::PatternBreak, 0x25}},
        {MOD_TYPE_MOD, EC::PatternBreak, 100, false, false, {R::PatternBreak, 0xA0}},
        {MOD_TYPE_MOD, EC::PatternBreak, 160, false, false, {R::PatternBreak, 0x00}},
        {MOD_TYPE_MOD, EC::SetSpeed, 40, false, false, {R::SpeedTempo, 31}},
        {MOD_TYPE_MOD, EC::SetTempo, 20, false, false, {R::SpeedTempo, 32}},
        {MOD_TYPE_S3M, EC::SetPanning, 0x80, true, false, {R::Panning, 0xFF}},
        {MOD_TYPE_S3M, EC::SetPanning, 0x40, false, false, {R::Panning, 0x80}},
        {MOD_TYPE_S3M, EC::SetPanning, 0xA4, true, false, {R::XMExtended, 0x91}},
        {MOD_TYPE_S3M, EC::SetPanning, 0xA4, true, true, {R::Arpeggio, 0}},
        {MOD_TYPE_S3M, EC::SetPanning, 0xA4, false, false, {R::Arpeggio, 0}},
        {MOD_TYPE_XM, EC::SetPanning, 0x40, true, false, {R::Panning, 0x40}},
        {MOD_TYPE_S3M, EC::PortamentoUp, 0xF3, false, false, {R::Extended, 0x13}},
        {MOD_TYPE_IT, EC::PortamentoUp, 0xE8, false, false, {R::Extended, 0x12}},
        {MOD_TYPE_IT, EC::PortamentoDown, 0xF3, true, false, {R::Extended, 0x23}},
        {MOD_TYPE_XM, EC::PortamentoUp, 0xF3, true, false, {R::PortamentoUp, 0xF3}},
        {MOD_TYPE_MOD, EC::Retrigger, 0x13, false, false, {R::Arpeggio, 0}},
        {MOD_TYPE_MOD, EC::Retrigger, 0x13, true, false, {R::Retrigger, 0x13}},
        {MOD_TYPE_MOD, EC::Arpeggio, 0, false, false, {R::Arpeggio, 0}},
        {MOD_TYPE_MOD, EC::None, 0x55, false, false, {R::Arpeggio, 0}},
        {MOD_TYPE_IT, EC::S3MExtended, 0x13, false, false, {R::Extended, 0x33}},
        {MOD_TYPE_IT, EC::S3MExtended, 0x24, false, false, {R::Extended, 0x54}},
        {MOD_TYPE_IT, EC::S3MExtended, 0x31, false, false, {R::Extended, 0x41}},
        {MOD_TYPE_IT, EC::S3MExtended, 0x42, false, false, {R::Extended, 0x72}},
        {MOD_TYPE_IT, EC::S3MExtended, 0xB2, false, false, {R::Extended, 0x62}},
        {MOD_TYPE_IT, EC::S3MExtended, 0x8C, false, false, {R::Extended, 0x8C}},
        {MOD_TYPE_IT, EC::S3MExtended, 0xD3, false, false, {R::Extended, 0xD3}},
        {MOD_TYPE_IT, EC::S3MExtended, 0x91, true, false, {R::XMExtended, 0x91}},
        {MOD_TYPE_IT, EC::S3MExtended, 0x91, true, true, {R::Arpeggio, 0}},
        {MOD_TYPE_IT, EC::S3MExtended, 0x91, false, false, {R::Arpeggio, 0}}, // X is not a MOD effect
        {MOD_TYPE_IT, EC::S3MExtended, 0x73, true, false, {R::Arpeggio, 0}},
        {MOD_TYPE_XM, EC::ExtraFinePortamento, 0x30, true, true, {R::Arpeggio, 0}},
        {MOD_TYPE_XM, EC::ExtraFinePortamento, 0x15, true, true, {R::XMExtended, 0x15}},
        {MOD_TYPE_XM, EC::Panbrello, 0x44, true, true, {R::Arpeggio, 0}},
        {MOD_TYPE_XM, EC::MidiMacro, 0x44, true, false, {R::MidiMacro, 0x44}},
        {MOD_TYPE_XM, EC::SmoothMidiMacro, 0x44, true, true, {R::Arpeggio, 0}},
        {MOD_TYPE_XM, EC::ParameterExtension, 0x44, true, false, {R::ParameterExtension, 0x44}},
        {MOD_TYPE_XM, EC::GlobalVolume, 0x40, false, false, {R::Arpeggio, 0}}, // G does not exist in MOD
        {MOD_TYPE_IT, EC::ChannelVolume, 0x40, true, false, {R::Arpeggio, 0}},
        {MOD_TYPE_IT, EC::DelayCut, 0x40, true, false, {R::Arpeggio, 0}},
        {MOD_TYPE_IT, EC::NoteSlideUp, 0x40, true, false, {R::Arpeggio, 0}},
    };
    for (const Case &c : cases)
    {
        const Exported got = Export(c.type, c.command, c.param, c.toXM, c.compat);
        EXPECT_EQ(got.command, c.expect.command) << "command " << int(c.command) << " param " << int(c.param);
        EXPECT_EQ(got.param, c.expect.param) << "command " << int(c.command) << " param " << int(c.param);
    }
}

TEST(ModEffectExport, SongMemberUsesTheSongType)
{
    auto song = std::make_unique<CSoundFile>();
    // The member takes the source type from the song, so this has to come first; as S3M the value
    // 0x40 is doubled.
    song->InitializeForType(MOD_TYPE_S3M);
    uint8_t command = static_cast<uint8_t>(EC::SetPanning), param = 0x40;
    song->ExportMODEffect(command, param, false, false);
    EXPECT_EQ(command, R::Panning);
    EXPECT_EQ(param, 0x80);
}

TEST(ModEffectRoundTrip, ExportedMODEffectsImportBack)
{
    // Every effect MOD can store survives export and import unchanged.
    for (EC command : {EC::Arpeggio, EC::PortamentoUp, EC::PortamentoDown, EC::TonePortamento, EC::Vibrato,
                       EC::TonePortaVolSlide, EC::VibratoVolSlide, EC::Tremolo, EC::SetPanning, EC::SampleOffset,
                       EC::VolumeSlide, EC::PositionJump, EC::SetVolume, EC::ModExtended})
    {
        // The parameter must not be 0: an arpeggio of 0 would import as None.
        const Exported e = Export(MOD_TYPE_MOD, command, 0x21, false);
        const PatternCell back = Imported(e.command, e.param);
        EXPECT_EQ(back.command, command);
        EXPECT_EQ(back.param, 0x21);
    }
    for (uint8_t row = 0; row < 100; row++)
    {
        // Row 37 goes out as 0x37 and comes back as 3 * 10 + 7.
        const Exported e = Export(MOD_TYPE_MOD, EC::PatternBreak, row, false);
        EXPECT_EQ(Imported(e.command, e.param).param, row);
    }
}
