/*
 * Tests how a pattern cell is rewritten when its song changes format, and how two effects are
 * fitted into one cell. ConvertEffect changes a cell in place, given the source type, the target
 * type and a song, which it needs to look up samples for volume column offsets. Tables of single
 * cases pin exact results, and a sweep over many command and parameter values then checks that
 * whatever comes out can be stored by the target. The remaining tests call the smaller helpers
 * directly, without a song.
 */
#include "soundlib/model/FormatSpecification.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using EC = EffectCommand;
using VC = VolumeCommand;

// The effect comes first and the note last, unlike the order in which a cell is usually read,
// because most cases need only an effect. Fields left out are empty, so an expected cell also
// states that nothing else was left behind.
PatternCell Cell(EC command, uint8_t param, VC volcmd = VC::None, uint8_t vol = 0, uint8_t note = 0, uint8_t instr = 0)
{
    PatternCell cell;
    cell.note = note;
    cell.instr = instr;
    cell.volcmd = volcmd;
    cell.vol = vol;
    cell.command = command;
    cell.param = param;
    return cell;
}

// Commands are printed as numbers, so values outside the enumeration, which some cases use on
// purpose, can still be shown.
std::string Describe(const PatternCell &c)
{
    return "note " + std::to_string(c.note) + " instr " + std::to_string(c.instr) + " vol " +
           std::to_string(int(c.volcmd)) + "/" + std::to_string(c.vol) + " fx " + std::to_string(int(c.command)) + "/" +
           std::to_string(c.param);
}

class EffectConversion : public ::testing::Test
{
protected:
    // Each test gets a fresh fixture and so its own song, and samples or instruments added by one
    // test cannot reach another. The song stays IT throughout; the types being converted are
    // passed to ConvertEffect separately.
    void SetUp() override { song->InitializeForType(MOD_TYPE_IT); }
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
};

// One conversion with its expected outcome. The expected cell is written out in full, so a case
// also fixes the fields that should pass through unchanged.
struct ConversionCase
{
    // Printed on failure, since the loop over the cases gives no other hint as to which row went
    // wrong.
    const char *what;
    MODTYPE from, to;
    PatternCell in, out;
};
} // namespace

// Scales differ between formats, and values beyond the target's range are capped. S3M panning
// doubles on the way to IT, so 0x40 becomes 0x80, while 0x90 would be 0x120 and stops at 0xFF. S3M
// parameter 0xA4 means surround and must not be scaled. XM global volume 0x50 would double to 0xA0
// and stops at 0x80. Vibrato depth 5 becomes 3 for XM, and depth 9 from XM would be 18 but has to
// fit one hex digit, so it ends at 15.
TEST_F(EffectConversion, RewritesCellsBetweenCommandSets)
{
    // Some cells carry more than the target can hold, and the cases fix what gives way. MOD has no
    // volume column, so an IT note cut becomes SetVolume 0 and displaces the vibrato; in XM the
    // cut moves to the volume column and the vibrato stays. Setting volume 0x50 beside full-right
    // panning gives volume 64, and the panning moves to the effect as 0x8F. The native delay-cut
    // 0x35 keeps its delay of 3 and loses the cut. An unknown command is removed but its parameter
    // stays, unless both types are equal.
    const ConversionCase cases[] = {
        {"S3M centre panning", MOD_TYPE_S3M, MOD_TYPE_IT, Cell(EC::SetPanning, 0x40), Cell(EC::SetPanning, 0x80)},
        {"S3M panning saturates", MOD_TYPE_S3M, MOD_TYPE_IT, Cell(EC::SetPanning, 0x90), Cell(EC::SetPanning, 0xFF)},
        {"S3M surround to IT", MOD_TYPE_S3M, MOD_TYPE_IT, Cell(EC::SetPanning, 0xA4), Cell(EC::S3MExtended, 0x91)},
        {"S3M surround to XM", MOD_TYPE_S3M, MOD_TYPE_XM, Cell(EC::SetPanning, 0xA4),
         Cell(EC::ExtraFinePortamento, 0x91)},
        {"IT panning to MOD", MOD_TYPE_IT, MOD_TYPE_MOD, Cell(EC::SetPanning, 0x80), Cell(EC::SetPanning, 0x80)},
        {"IT panning to S3M", MOD_TYPE_IT, MOD_TYPE_S3M, Cell(EC::SetPanning, 0x80), Cell(EC::SetPanning, 0x40)},
        {"IT surround to S3M", MOD_TYPE_IT, MOD_TYPE_S3M, Cell(EC::S3MExtended, 0x91), Cell(EC::SetPanning, 0xA4)},
        {"XM surround to S3M", MOD_TYPE_XM, MOD_TYPE_S3M, Cell(EC::ExtraFinePortamento, 0x91),
         Cell(EC::SetPanning, 0xA4)},
        {"fine slide up to MOD", MOD_TYPE_IT, MOD_TYPE_MOD, Cell(EC::VolumeSlide, 0x3F), Cell(EC::ModExtended, 0xA3)},
        {"fine slide down to MOD", MOD_TYPE_IT, MOD_TYPE_MOD, Cell(EC::VolumeSlide, 0xF2), Cell(EC::ModExtended, 0xB2)},
        {"plain slide to MOD", MOD_TYPE_IT, MOD_TYPE_MOD, Cell(EC::VolumeSlide, 0x30), Cell(EC::VolumeSlide, 0x30)},
        {"fine tone porta slide to XM", MOD_TYPE_IT, MOD_TYPE_XM, Cell(EC::TonePortaVolSlide, 0x2F),
         Cell(EC::ModExtended, 0xA2, VC::TonePortamento, 0)},
        {"retrigger to IT", MOD_TYPE_XM, MOD_TYPE_IT, Cell(EC::ModExtended, 0x93), Cell(EC::Retrigger, 0x03)},
        {"EA0 dropped", MOD_TYPE_XM, MOD_TYPE_IT, Cell(EC::ModExtended, 0xA0), Cell(EC::None, 0)},
        {"EC0 cuts the note", MOD_TYPE_XM, MOD_TYPE_IT, Cell(EC::ModExtended, 0xC0, VC::None, 0, 61, 1),
         Cell(EC::None, 0, VC::None, 0, Notes::NoteCut, 1)},
        {"retrigger to MOD", MOD_TYPE_IT, MOD_TYPE_MOD, Cell(EC::Retrigger, 0x23), Cell(EC::ModExtended, 0x93)},
        {"extra fine porta to XM", MOD_TYPE_IT, MOD_TYPE_XM, Cell(EC::PortamentoUp, 0xE5),
         Cell(EC::ExtraFinePortamento, 0x15)},
        {"extra fine porta to MOD", MOD_TYPE_IT, MOD_TYPE_MOD, Cell(EC::PortamentoDown, 0xE5),
         Cell(EC::ModExtended, 0x22)},
        {"extra fine porta to IT", MOD_TYPE_XM, MOD_TYPE_IT, Cell(EC::ExtraFinePortamento, 0x15),
         Cell(EC::PortamentoUp, 0xE5)},
        {"slow tempo dropped", MOD_TYPE_IT, MOD_TYPE_XM, Cell(EC::SetTempo, 0x10), Cell(EC::None, 0)},
        {"speed capped", MOD_TYPE_IT, MOD_TYPE_MOD, Cell(EC::SetSpeed, 0x40), Cell(EC::SetSpeed, 31)},
        {"vibrato depth to XM", MOD_TYPE_IT, MOD_TYPE_XM, Cell(EC::Vibrato, 0x45), Cell(EC::Vibrato, 0x43)},
        {"vibrato depth to IT", MOD_TYPE_XM, MOD_TYPE_IT, Cell(EC::Vibrato, 0x49), Cell(EC::Vibrato, 0x4F)},
        {"global volume to XM", MOD_TYPE_IT, MOD_TYPE_XM, Cell(EC::GlobalVolume, 0x80), Cell(EC::GlobalVolume, 0x40)},
        {"global volume to IT", MOD_TYPE_XM, MOD_TYPE_IT, Cell(EC::GlobalVolume, 0x50), Cell(EC::GlobalVolume, 0x80)},
        {"MTM vibrato", MOD_TYPE_MTM, MOD_TYPE_IT, Cell(EC::Vibrato, 0x46), Cell(EC::Vibrato, 0x43)},
        {"MTM E90", MOD_TYPE_MTM, MOD_TYPE_IT, Cell(EC::ModExtended, 0x90), Cell(EC::None, 0)},
        {"MOD EFx dropped", MOD_TYPE_MOD, MOD_TYPE_XM, Cell(EC::ModExtended, 0xF3), Cell(EC::None, 0)},
        {"MOD 500 is tone porta", MOD_TYPE_MOD, MOD_TYPE_IT, Cell(EC::TonePortaVolSlide, 0),
         Cell(EC::TonePortamento, 0)},
        {"set volume to volume column", MOD_TYPE_MOD, MOD_TYPE_IT, Cell(EC::SetVolume, 0x30),
         Cell(EC::None, 0, VC::Volume, 48)},
        {"set volume beside full-right panning", MOD_TYPE_XM, MOD_TYPE_IT, Cell(EC::SetVolume, 0x50, VC::Panning, 64),
         Cell(EC::S3MExtended, 0x8F, VC::Volume, 64)},
        {"key off to S3M", MOD_TYPE_XM, MOD_TYPE_S3M, Cell(EC::KeyOff, 0, VC::None, 0, 0, 5),
         Cell(EC::S3MExtended, 0xD0, VC::None, 0, Notes::NoteCut, 0)},
        {"key off to IT", MOD_TYPE_XM, MOD_TYPE_IT, Cell(EC::KeyOff, 3, VC::None, 0, 0, 5),
         Cell(EC::S3MExtended, 0xD3, VC::None, 0, Notes::KeyOff, 5)},
        {"note cut to XM", MOD_TYPE_IT, MOD_TYPE_XM, Cell(EC::Vibrato, 0x11, VC::None, 0, Notes::NoteCut),
         Cell(EC::Vibrato, 0x11, VC::Volume, 0)},
        {"note cut to MOD", MOD_TYPE_IT, MOD_TYPE_MOD, Cell(EC::Vibrato, 0x11, VC::None, 0, Notes::NoteCut),
         Cell(EC::SetVolume, 0)},
        {"note fade to XM", MOD_TYPE_IT, MOD_TYPE_XM, Cell(EC::None, 0, VC::None, 0, Notes::Fade, 3),
         Cell(EC::None, 0, VC::None, 0, Notes::KeyOff, 0)},
        {"delayed key off to XM", MOD_TYPE_IT, MOD_TYPE_XM, Cell(EC::S3MExtended, 0xD2, VC::None, 0, Notes::KeyOff, 4),
         Cell(EC::KeyOff, 2)},
        {"note delay without note to XM", MOD_TYPE_IT, MOD_TYPE_XM, Cell(EC::S3MExtended, 0xD2), Cell(EC::None, 0)},
        {"IT key off to S3M", MOD_TYPE_IT, MOD_TYPE_S3M, Cell(EC::None, 0, VC::None, 0, Notes::KeyOff),
         Cell(EC::None, 0, VC::None, 0, Notes::NoteCut)},
        {"volume column into MOD effect", MOD_TYPE_IT, MOD_TYPE_MOD, Cell(EC::None, 0, VC::VolSlideUp, 3),
         Cell(EC::VolumeSlide, 0x30)},
        {"panning column into MOD effect", MOD_TYPE_XM, MOD_TYPE_MOD, Cell(EC::None, 0, VC::Panning, 64),
         Cell(EC::SetPanning, 0xFF)},
        {"fine column slide into MOD effect", MOD_TYPE_XM, MOD_TYPE_MOD, Cell(EC::None, 0, VC::FineVolDown, 2),
         Cell(EC::ModExtended, 0xB2)},
        {"oversized column slide into MOD", MOD_TYPE_XM, MOD_TYPE_MOD, Cell(EC::None, 0, VC::VolSlideUp, 200),
         Cell(EC::VolumeSlide, 0xF0)},
        {"volume column lost beside MOD effect", MOD_TYPE_IT, MOD_TYPE_MOD, Cell(EC::Vibrato, 0x11, VC::Volume, 20),
         Cell(EC::Vibrato, 0x11)},
        {"column slide to S3M", MOD_TYPE_IT, MOD_TYPE_S3M, Cell(EC::None, 0, VC::FineVolUp, 4),
         Cell(EC::VolumeSlide, 0x4F)},
        {"column tone porta to XM", MOD_TYPE_IT, MOD_TYPE_XM, Cell(EC::None, 0, VC::TonePortamento, 5),
         Cell(EC::TonePortamento, 32)},
        {"oversized column tone porta to XM", MOD_TYPE_IT, MOD_TYPE_XM, Cell(EC::None, 0, VC::TonePortamento, 200),
         Cell(EC::TonePortamento, 255)},
        {"column vibrato speed to IT", MOD_TYPE_XM, MOD_TYPE_IT, Cell(EC::None, 0, VC::VibratoSpeed, 5),
         Cell(EC::Vibrato, 0x50)},
        {"column values capped in IT", MOD_TYPE_XM, MOD_TYPE_IT, Cell(EC::Tremolo, 0x11, VC::VolSlideDown, 14),
         Cell(EC::Tremolo, 0x11, VC::VolSlideDown, 9)},
        {"native delay-cut to IT", MOD_TYPE_NATIVE, MOD_TYPE_IT, Cell(EC::DelayCut, 0x35), Cell(EC::S3MExtended, 0xD3)},
        {"native S7y to IT", MOD_TYPE_NATIVE, MOD_TYPE_IT, Cell(EC::S3MExtended, 0x7E), Cell(EC::S3MExtended, 0x7C)},
        {"notes out of MOD range", MOD_TYPE_IT, MOD_TYPE_MOD, Cell(EC::None, 0, VC::None, 0, 10, 1),
         Cell(EC::None, 0, VC::None, 0, 0, 1)},
        {"invalid note value", MOD_TYPE_XM, MOD_TYPE_IT, Cell(EC::None, 0, VC::None, 0, 200), Cell(EC::None, 0)},
        {"unknown command dropped, param kept", MOD_TYPE_IT, MOD_TYPE_XM, Cell(static_cast<EC>(200), 0x12),
         Cell(EC::None, 0x12)},
        {"same type untouched", MOD_TYPE_IT, MOD_TYPE_IT, Cell(static_cast<EC>(200), 0x12),
         Cell(static_cast<EC>(200), 0x12)},
    };
    for (const auto &c : cases)
    {
        // The conversion works in place, so it gets a copy and the table stays constant.
        PatternCell cell = c.in;
        cell.ConvertEffect(c.from, c.to, *song);
        EXPECT_EQ(cell, c.out) << c.what << ": got " << Describe(cell);
    }
}

TEST_F(EffectConversion, ParameterControlEventsBecomeMacros)
{
    // For parameter control notes, command and param together hold one value: 999 is 3 x 256 +
    // 231. The expected macro cells have no note, instrument or volume column, so all of those
    // must be cleared.
    PatternCell pc = Cell(static_cast<EC>(999 >> 8), 999 & 0xFF, static_cast<VC>(0), 7, Notes::PC, 3);
    PatternCell cell = pc;
    cell.ConvertEffect(MOD_TYPE_NATIVE, MOD_TYPE_IT, *song);
    EXPECT_EQ(cell, Cell(EC::MidiMacro, 127)) << Describe(cell);

    // The smooth note type selects the smooth macro. The value range 0 to 999 is scaled to 0 to
    // 127 with the remainder dropped, so 500 becomes 63500 / 999 = 63.
    cell = pc;
    cell.note = Notes::PCSmooth;
    cell.SetValueEffectCol(500);
    cell.ConvertEffect(MOD_TYPE_NATIVE, MOD_TYPE_IT, *song);
    EXPECT_EQ(cell, Cell(EC::SmoothMidiMacro, 500 * 127 / 999)) << Describe(cell);

    // S3M has no smooth macros; MOD has no macros at all.
    cell = pc;
    cell.note = Notes::PCSmooth;
    cell.ConvertEffect(MOD_TYPE_NATIVE, MOD_TYPE_S3M, *song);
    EXPECT_EQ(cell, Cell(EC::MidiMacro, 127)) << Describe(cell);
    cell = pc;
    cell.ConvertEffect(MOD_TYPE_NATIVE, MOD_TYPE_MOD, *song);
    EXPECT_TRUE(cell.IsEmpty()) << Describe(cell);

    // Values above 999 count as 999.
    cell = pc;
    // Without the limit, 65535 would scale to 8331, which does not fit the one-byte parameter.
    cell.SetValueEffectCol(0xFFFF);
    cell.ConvertEffect(MOD_TYPE_NATIVE, MOD_TYPE_IT, *song);
    EXPECT_EQ(cell.param, 127);
}

TEST_F(EffectConversion, VolumeColumnOffsetUsesTheSampleCuePoints)
{
    // Samples are numbered from 1, so three samples make index 3 valid. Sample 3 has an ordinary
    // cue point and sample 2 a huge one, whose offset has to be capped.
    song->m_NumSamples = 3;
    song->m_Samples[3].m_CuePoints[1] = 0x1234;
    song->m_Samples[2].m_CuePoints[1] = 0x7FFFFFFF;
    Instrument *ins = song->CreateInstrumentSlot(1);
    ASSERT_NE(ins, nullptr);
    song->m_NumInstruments = 1;
    // The sample map is indexed from 0 while notes start at 1, so entry 60 serves note 61 and
    // entry 61 serves note 62.
    ins->m_SampleMap[60] = 3;
    ins->m_SampleMap[61] = 60000; // damaged map: no such sample

    struct Case
    {
        const char *what;
        uint8_t note, instr, vol;
        uint8_t param;
    };
    // Volume value 2 picks m_CuePoints[1], and the offset is rounded to units of 256: 0x1234 is
    // 4660, and (4660 + 128) / 256 gives 18. Instrument 2 lies past the single instrument, so it
    // is taken as sample 2, whose cue point is far too large and yields 255. When no valid sample
    // is found, value 2 gives 16. Value 0 refers to no cue point and gives offset 0.
    const Case cases[] = {
        {"through the instrument", 61, 1, 2, (0x1234 + 128) / 256},
        {"map entry out of range", 62, 1, 2, 16},
        {"sample number beyond the instruments", 61, 2, 2, 255},
        {"no such sample", 61, 9, 2, 16},
        {"no cue point for 0", 61, 1, 0, 0},
    };
    for (const auto &c : cases)
    {
        PatternCell cell = Cell(EC::None, 0, VC::Offset, c.vol, c.note, c.instr);
        cell.ConvertEffect(MOD_TYPE_NATIVE, MOD_TYPE_IT, *song);
        EXPECT_EQ(cell.command, EC::SampleOffset) << c.what;
        EXPECT_EQ(cell.param, c.param) << c.what;
        EXPECT_EQ(cell.volcmd, VC::None) << c.what;
    }

    // An effect the target keeps wins over the offset, which the target cannot store.
    PatternCell cell = Cell(EC::Vibrato, 0x11, VC::Offset, 2, 61, 1);
    cell.ConvertEffect(MOD_TYPE_NATIVE, MOD_TYPE_IT, *song);
    // Only the volume command is cleared. Its value 2 remains in the cell, so the expected cell
    // has to contain it as well.
    EXPECT_EQ(cell, Cell(EC::Vibrato, 0x11, VC::None, 2, 61, 1)) << Describe(cell);
}

// Runs a broad mix of cells through the type pairs and checks limits instead of exact results. It
// catches a new or changed rule that produces something the target format cannot store, even if no
// single case above covers it.
TEST_F(EffectConversion, EveryResultFitsTheTarget)
{
    const MODTYPE types[] = {MOD_TYPE_MOD, MOD_TYPE_XM, MOD_TYPE_S3M, MOD_TYPE_IT, MOD_TYPE_NATIVE, MOD_TYPE_MTM};
    // These include the empty note, ordinary notes at both ends of the range, values such as 200
    // that are no valid note, and the special notes at the top.
    const uint8_t notes[] = {0, 1, 30, 61, 115, 120, 121, 200, 251, 252, 253, 254, 255};
    for (MODTYPE from : types)
    {
        for (MODTYPE to : types)
        {
            // Equal types are skipped because such a conversion leaves even unknown commands in
            // place, which would fail the checks below. MTM serves only as a source.
            if (from == to || to == MOD_TYPE_MTM)
                continue;
            const FormatSpecification &format = ModSpecs::ForType(to);
            // The full byte range is used, since a damaged file can contain command numbers
            // outside the enumeration.
            for (unsigned command = 0; command < 256; command++)
            {
                // Steps of 3 still reach both 0 and 255 and vary both hex digits, at a third of
                // the cost.
                for (unsigned param = 0; param < 256; param += 3)
                {
                    // The volume command repeats every 20 sums and the note every 13. These
                    // lengths share no factor and the sums run from 0 to 510, so each volume
                    // command meets each of the listed notes.
                    PatternCell cell = Cell(static_cast<EC>(command), static_cast<uint8_t>(param),
                                            static_cast<VC>((command + param) % 20), static_cast<uint8_t>(param ^ 0x5A),
                                            notes[(command + param) % std::size(notes)], static_cast<uint8_t>(param));
                    cell.ConvertEffect(from, to, *song);
                    // A failed ASSERT leaves the test at once, so a broken rule gives one message
                    // instead of thousands.
                    ASSERT_TRUE(format.SupportsEffect(cell.command)) << from << "->" << to << " " << Describe(cell);
                    ASSERT_TRUE(format.SupportsVolumeEffect(cell.volcmd)) << from << "->" << to << " " << Describe(cell);
                    // The range applies only to real notes: 0 means no note, and special notes are
                    // covered by the next check.
                    if (cell.note != 0 && !cell.IsSpecialNote())
                    {
                        ASSERT_TRUE(cell.note >= format.noteMin && cell.note <= format.noteMax) << Describe(cell);
                    }
                    // Values below PCSmooth pass here because their range was checked above. The
                    // special notes each need the matching ability of the format, and parameter
                    // control notes may remain only in the native type.
                    const bool storable =
                        cell.note < Notes::PCSmooth || (cell.note == Notes::NoteCut && format.hasNoteCut) ||
                        (cell.note == Notes::KeyOff && format.hasNoteOff) ||
                        (cell.note == Notes::Fade && format.hasNoteFade) || (cell.IsPcNote() && to == MOD_TYPE_NATIVE);
                    ASSERT_TRUE(storable) << from << "->" << to << " " << Describe(cell);
                }
            }
        }
    }
}

TEST(EffectConversionHelpers, ExxBecomesSxx)
{
    struct Case
    {
        uint8_t param;
        PatternCell out;
    };
    // The high digit picks the new command and the low digit is its value. Some digits are
    // renumbered: 0x31 becomes 0x11 and 0x52 becomes 0x22. The waveform commands keep only the
    // lowest two bits, so 0x47 becomes 0x33 and 0x76 becomes 0x42. Fine volume slides turn into
    // ordinary slides with an F digit, 0xA2 giving 0x2F. A zero value matters as well: 0xB0 and
    // 0xD0 vanish, while 0xC0 becomes a note cut in the note column.
    const Case cases[] = {
        {0x01, Cell(EC::None, 0)},
        {0x13, Cell(EC::PortamentoUp, 0xF3)},
        {0x24, Cell(EC::PortamentoDown, 0xF4)},
        {0x31, Cell(EC::S3MExtended, 0x11)},
        {0x47, Cell(EC::S3MExtended, 0x33)},
        {0x52, Cell(EC::S3MExtended, 0x22)},
        {0x63, Cell(EC::S3MExtended, 0xB3)},
        {0x76, Cell(EC::S3MExtended, 0x42)},
        {0x8A, Cell(EC::S3MExtended, 0x8A)},
        {0x94, Cell(EC::Retrigger, 0x04)},
        {0xA2, Cell(EC::VolumeSlide, 0x2F)},
        {0xB0, Cell(EC::None, 0)},
        {0xB2, Cell(EC::VolumeSlide, 0xF2)},
        {0xC0, Cell(EC::None, 0, VC::None, 0, Notes::NoteCut)},
        {0xC3, Cell(EC::S3MExtended, 0xC3)},
        {0xD0, Cell(EC::None, 0)},
        {0xD3, Cell(EC::S3MExtended, 0xD3)},
        {0xE2, Cell(EC::S3MExtended, 0xE2)},
        {0xF1, Cell(EC::S3MExtended, 0xF1)},
    };
    for (const auto &c : cases)
    {
        PatternCell cell = Cell(EC::ModExtended, c.param);
        cell.ConvertExxToSxx();
        EXPECT_EQ(cell, c.out) << std::hex << int(c.param) << ": " << Describe(cell);
    }
    // Parameter 0xC0 would cut the note if the command were ModExtended, so this shows that the
    // command is checked first.
    PatternCell other = Cell(EC::Vibrato, 0xC0);
    other.ConvertExxToSxx();
    EXPECT_EQ(other, Cell(EC::Vibrato, 0xC0));
}

// For the extended commands the answer depends on the high digit of the parameter, so the same
// command appears with both results: ModExtended 0xE3 affects the row and 0xA3 does not.
TEST(EffectConversionHelpers, WholeRowEffects)
{
    EXPECT_TRUE(Cell(EC::PatternBreak, 0).AffectsWholeRow());
    EXPECT_TRUE(Cell(EC::GlobalVolumeSlide, 0x10).AffectsWholeRow());
    EXPECT_TRUE(Cell(EC::ModExtended, 0x01).AffectsWholeRow());
    EXPECT_TRUE(Cell(EC::ModExtended, 0xE3).AffectsWholeRow());
    EXPECT_FALSE(Cell(EC::ModExtended, 0xA3).AffectsWholeRow());
    EXPECT_TRUE(Cell(EC::S3MExtended, 0xB0).AffectsWholeRow());
    EXPECT_TRUE(Cell(EC::ExtraFinePortamento, 0x91).AffectsWholeRow());
    EXPECT_FALSE(Cell(EC::S3MExtended, 0x81).AffectsWholeRow());
    EXPECT_FALSE(Cell(EC::VolumeSlide, 0x10).AffectsWholeRow());
}

TEST(EffectConversionHelpers, CombinedEffects)
{
    struct Case
    {
        EC c1;
        uint8_t p1;
        EC c2;
        uint8_t p2;
        bool merged;
        EC result;
        uint8_t param;
    };
    // A combined command has a single parameter, which the slide or offset takes. Vibrato can
    // therefore join a volume slide only with parameter 0, and 0x44 prevents the merge. The pairs
    // given in both orders show that the order does not matter.
    const Case cases[] = {
        {EC::VolumeSlide, 0x20, EC::Vibrato, 0, true, EC::VibratoVolSlide, 0x20},
        {EC::Vibrato, 0, EC::VolumeSlide, 0x03, true, EC::VibratoVolSlide, 0x03},
        {EC::VolumeSlide, 0x20, EC::TonePortaVolSlide, 0, true, EC::TonePortaVolSlide, 0x20},
        {EC::SampleOffset, 0x10, EC::S3MExtended, 0x9F, true, EC::ReverseOffset, 0x10},
        {EC::S3MExtended, 0x9F, EC::SampleOffset, 0x10, true, EC::ReverseOffset, 0x10},
        {EC::VolumeSlide, 0x20, EC::Vibrato, 0x44, false, EC::VolumeSlide, 0x20},
    };
    for (const auto &c : cases)
    {
        // The effects are passed by reference. After a merge the first slot holds the combined
        // effect and the second is None; without one the first keeps its command and parameter.
        EC c1 = c.c1, c2 = c.c2;
        uint8_t p1 = c.p1, p2 = c.p2;
        EXPECT_EQ(PatternCell::MergeIntoCombinedEffect(c1, p1, c2, p2), c.merged);
        EXPECT_EQ(c1, c.result);
        EXPECT_EQ(p1, c.param);
        EXPECT_EQ(c2 == EC::None, c.merged);
    }
}

TEST(EffectConversionHelpers, EffectPairsShareACell)
{
    // The same cell is used for the whole test, so each comparison also proves that the previous
    // pair was cleared away.
    PatternCell cell;
    EXPECT_TRUE(cell.SetEffectPair(EC::Vibrato, 0x45, EC::SetVolume, 0x30));
    EXPECT_EQ(cell, Cell(EC::Vibrato, 0x45, VC::Volume, 48));

    // Only the forced form fits: the vibrato loses its speed in the volume column.
    EXPECT_TRUE(cell.SetEffectPair(EC::Vibrato, 0x45, EC::PatternBreak, 0));
    EXPECT_EQ(cell, Cell(EC::PatternBreak, 0, VC::VibratoDepth, 5));

    // Neither fits: the more important effect stays, whichever side it came from.
    EXPECT_FALSE(cell.SetEffectPair(EC::PatternBreak, 0x10, EC::Arpeggio, 0x37));
    EXPECT_EQ(cell, Cell(EC::PatternBreak, 0x10));
    EXPECT_FALSE(cell.SetEffectPair(EC::Arpeggio, 0x37, EC::PatternBreak, 0x10));
    EXPECT_EQ(cell, Cell(EC::PatternBreak, 0x10));
    // Two slides that both need the effect column are ranked as well, and the global one wins over
    // the channel one.
    EXPECT_FALSE(cell.SetEffectPair(EC::GlobalVolumeSlide, 0x01, EC::ChannelVolumeSlide, 0x01));
    EXPECT_EQ(cell, Cell(EC::GlobalVolumeSlide, 0x01));

    // Unknown command numbers from a file rank lowest and are never taken for volume commands.
    uint8_t c1 = 250, p1 = 1, c2 = uint8_t(EC::Tremor), p2 = 2;
    EXPECT_FALSE(PatternCell::MergeEffectPair(c1, p1, c2, p2));
    EXPECT_EQ(c1, 0);
    EXPECT_EQ(p1, 0);
    EXPECT_EQ(c2, uint8_t(EC::Tremor));
    EXPECT_EQ(p2, 2);
}
