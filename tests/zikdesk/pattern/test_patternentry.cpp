#include "soundlib/model/FormatSpecification.h"
#include "zikdesk/pattern/PatternEntry.h"
#include "zikdesk/pattern/PatternTexts.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace PatternEntry;

namespace
{
std::uint8_t TypeInstrument(std::initializer_list<int> digits, std::uint32_t count, std::uint8_t note = 0)
{
    PatternCell cell;
    cell.note = note;
    for (int d : digits)
        cell.instr = InstrumentAfterDigit(cell, d, count);
    return cell.instr;
}

PatternCell TypeVolume(std::initializer_list<int> keys, const FormatSpecification &format, PatternCell cell = {})
{
    EntryMemory memory;
    for (int k : keys)
        EnterVolumeKey(cell, k, format, memory);
    return cell;
}
} // namespace

TEST(PatternEntry, InstrumentDigitsKeepAsManyDigitsAsTheSongNeeds)
{
    EXPECT_EQ(TypeInstrument({1, 2, 3}, 150), 123);
    EXPECT_EQ(TypeInstrument({1, 2, 3}, 50), 23);
    // 300 cannot be an instrument: two digits stay.
    EXPECT_EQ(TypeInstrument({3, 0, 0}, 150), 0);
    EXPECT_EQ(TypeInstrument({2, 5, 5}, 255), 255);
    // Plug-in numbers of parameter-control events stop at 250.
    EXPECT_EQ(TypeInstrument({2, 5, 1}, 255, Notes::PC), 51);
}

TEST(PatternEntry, VolumeKeysFollowTheFormatsLimitsAndLetters)
{
    constexpr int Volume = 10, SlideDown = 13;
    // Digits on "v": 65 is above 64, so the last digit stays.
    PatternCell v = TypeVolume({Volume, 6, 5}, ModSpecs::itEx);
    EXPECT_EQ(v.volcmd, VolumeCommand::Volume);
    EXPECT_EQ(v.vol, 5);
    // A digit on an empty cell means a volume.
    EXPECT_EQ(TypeVolume({3}, ModSpecs::itEx).volcmd, VolumeCommand::Volume);

    PatternCell it = TypeVolume({SlideDown, 1, 2}, ModSpecs::itEx);
    EXPECT_EQ(it.volcmd, VolumeCommand::VolSlideDown);
    EXPECT_EQ(it.vol, 2);
    PatternCell xm = TypeVolume({SlideDown, 1, 2}, ModSpecs::xmEx);
    EXPECT_EQ(xm.vol, 12);
    // S3M has no letter for the slide: the cell stays as it was.
    PatternCell s3m = TypeVolume({SlideDown}, ModSpecs::s3mEx);
    EXPECT_EQ(s3m, PatternCell{});
}

TEST(PatternEntry, AVolumeCommandKeyOnAnEmptyCellRepeatsTheLastValue)
{
    EntryMemory memory;
    PatternCell first;
    EnterVolumeKey(first, 11, ModSpecs::itEx, memory);
    EnterVolumeKey(first, 3, ModSpecs::itEx, memory);
    EnterVolumeKey(first, 2, ModSpecs::itEx, memory);
    PatternCell second;
    EnterVolumeKey(second, 11, ModSpecs::itEx, memory);
    EXPECT_EQ(second.volcmd, VolumeCommand::Panning);
    EXPECT_EQ(second.vol, 32);
}

TEST(PatternEntry, EffectsAndParameters)
{
    EntryMemory memory;
    // XM keeps speed and tempo under "F": the parameter decides.
    PatternCell tempo;
    EnterEffectCommand(tempo, static_cast<int>(EffectCommand::SetSpeed), 0x40, ModSpecs::xmEx, memory);
    EXPECT_EQ(tempo.command, EffectCommand::SetTempo);
    PatternCell speed;
    EnterEffectCommand(speed, static_cast<int>(EffectCommand::SetSpeed), 0x10, ModSpecs::xmEx, memory);
    EXPECT_EQ(speed.command, EffectCommand::SetSpeed);

    PatternCell digits;
    EnterEffectCommand(digits, static_cast<int>(EffectCommand::VolumeSlide), -1, ModSpecs::itEx, memory);
    for (int d : {1, 2, 3})
        EnterParameterDigit(digits, d, ModSpecs::itEx, memory);
    EXPECT_EQ(digits.param, 0x23);
    // The next empty cell given the same effect takes the parameter last typed for it.
    PatternCell again;
    EnterEffectCommand(again, static_cast<int>(EffectCommand::VolumeSlide), -1, ModSpecs::itEx, memory);
    EXPECT_EQ(again.param, 0x23);

    // An effect the format lacks changes nothing.
    PatternCell none;
    EXPECT_FALSE(EnterEffectCommand(none, static_cast<int>(EffectCommand::Panbrello), -1, ModSpecs::mod, memory));
    EXPECT_EQ(none, PatternCell{});
}

TEST(PatternEntry, ParameterControlEventsTakeDecimalDigits)
{
    EntryMemory memory;
    PatternCell pc;
    pc.note = Notes::PC;
    for (int d : {1, 2, 3, 4})
        EnterParameterDigit(pc, d, ModSpecs::native, memory);
    EXPECT_EQ(pc.GetValueEffectCol(), 234);
    EnterParameterDigit(pc, 0xA, ModSpecs::native, memory);
    EXPECT_EQ(pc.GetValueEffectCol(), 234);
    for (int d : {9, 9, 9, 9})
        EnterVolumeKey(pc, d, ModSpecs::native, memory);
    EXPECT_EQ(pc.GetValueVolCol(), 999);
}

TEST(PatternEntry, ClearingFields)
{
    PatternCell cell;
    cell.note = 61;
    cell.instr = 3;
    cell.volcmd = VolumeCommand::Volume;
    cell.vol = 40;
    PatternCell itStyle = cell, plain = cell;
    ClearFields(itStyle, ClearNote, true);
    EXPECT_EQ(itStyle.note, 0);
    EXPECT_EQ(itStyle.instr, 0);
    ClearFields(plain, ClearNote, false);
    EXPECT_EQ(plain.note, 0);
    EXPECT_EQ(plain.instr, 3);
    EXPECT_EQ(plain.vol, 40);

    PatternCell pc;
    pc.note = Notes::PC;
    pc.SetValueEffectCol(500);
    ClearFields(pc, ClearParameter, false);
    EXPECT_EQ(pc.GetValueEffectCol(), 0);
}

TEST(PatternEntry, NotesTheFormatAccepts)
{
    // C-9 in XM is limited to its highest note; IT takes it as typed.
    EXPECT_EQ(AcceptedNote(109, ModSpecs::xmEx, false), 108);
    EXPECT_EQ(AcceptedNote(109, ModSpecs::itEx, false), 109);
    EXPECT_EQ(AcceptedNote(Notes::KeyOff, ModSpecs::mod, false), 0);
    EXPECT_EQ(AcceptedNote(Notes::KeyOff, ModSpecs::itEx, false), Notes::KeyOff);
    EXPECT_EQ(AcceptedNote(Notes::PC, ModSpecs::itEx, false), 0);
    EXPECT_EQ(AcceptedNote(Notes::PC, ModSpecs::native, true), Notes::PC);
}

TEST(PatternEntry, HorizontalMovesWrapOnlyWhenAsked)
{
    const PatternCursor lastOfLast(5, 3, 4);
    EXPECT_EQ(MoveHorizontally(lastOfLast, true, 4, 4, false), lastOfLast);
    EXPECT_EQ(MoveHorizontally(lastOfLast, true, 4, 4, true), PatternCursor(5, 0, 0));
    EXPECT_EQ(MoveHorizontally(PatternCursor(5, 0, 0), false, 4, 4, true), lastOfLast);
    EXPECT_EQ(MoveHorizontally(PatternCursor(5, 0, 0), false, 4, 4, false), PatternCursor(5, 0, 0));
    // At detail level 2 the volume column is a channel's last.
    EXPECT_EQ(MoveHorizontally(PatternCursor(1, 1, 2), true, 4, 2, false), PatternCursor(1, 2, 0));
    EXPECT_EQ(MoveHorizontally(PatternCursor(1, 2, 0), false, 4, 2, false), PatternCursor(1, 1, 2));
}

TEST(PatternEntry, SnapsAndOctaves)
{
    EXPECT_EQ(SnapRow(5, 4, true), 8u);
    EXPECT_EQ(SnapRow(8, 4, true), 12u);
    EXPECT_EQ(SnapRow(5, 4, false), 4u);
    EXPECT_EQ(SnapRow(4, 4, false), 0u);
    EXPECT_EQ(SnapRow(0, 4, false), 0u);
    // E-5 set to octave 6 is E-6; below C-5 the note keeps its place in the octave too.
    EXPECT_EQ(NoteInOctave(65, 6, 12), 77);
    EXPECT_EQ(NoteInOctave(59, 2, 12), 35);
    EXPECT_EQ(NoteInOctave(65, 9, 12), 113);
    EXPECT_EQ(NoteInOctave(61, 6, 7), 68);
}

TEST(PatternTexts, PluginLineOfTheChannelHeader)
{
    EXPECT_EQ(PluginHeaderText(0, false, nullptr, 0), "---");
    EXPECT_EQ(PluginHeaderText(3, false, "Reverb", 6), "3: [empty]");
    // A stored name that fills its field has no terminator: it ends with the field.
    const char full[4] = {'E', 'c', 'h', 'o'};
    EXPECT_EQ(PluginHeaderText(12, true, full, sizeof(full)), "12: Echo");
}

TEST(PatternEntry, LiveEntriesSnapToTheNearerGridLine)
{
    struct Case
    {
        std::uint32_t row, tick, speed, quantize, expected;
    };
    for (const Case c : {Case{5, 0, 6, 4, 4}, Case{6, 0, 6, 4, 8}, Case{5, 5, 6, 4, 4}, Case{7, 0, 6, 4, 8},
                         Case{3, 2, 6, 1, 3}, Case{9, 0, 6, 0, 9}, Case{63, 5, 6, 16, 64}})
        EXPECT_EQ(QuantizedRow(c.row, c.tick, c.speed, c.quantize), c.expected)
            << "row " << c.row << " tick " << c.tick << " grid " << c.quantize;
}
