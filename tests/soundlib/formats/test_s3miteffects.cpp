/*
 * Checks the translation between the effect letters of S3M and IT files and the program's own
 * EffectCommand values, in both directions. Imported() runs one letter through ImportS3MEffect,
 * and Export() runs one command through CSoundFile::ExportS3MEffect on a song of a chosen type.
 * That type matters, since the same parameter can mean different things depending on the format
 * the song comes from. The last test chains both directions and expects the letters to survive.
 */
#include "soundlib/Sndfile.h"
#include "soundlib/formats/S3MITEffects.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>

namespace
{

using EC = EffectCommand;

// The import works in place: the cell's command first holds the raw letter number, cast to the
// enum, and ImportS3MEffect replaces it with the real command. An expected EC value is therefore
// only meaningful after the call.
PatternCell Imported(uint8_t letter, uint8_t param, bool fromIT)
{
    PatternCell cell;
    cell.command = static_cast<EC>(letter);
    cell.param = param;
    ImportS3MEffect(cell, fromIT);
    return cell;
}

// What would be written to the file: the letter as a number (A = 1, Z = 26, 0 for no effect) and
// its parameter.
struct Exported
{
    uint8_t command, param;
    bool operator==(const Exported &) const = default;
};

// Lets a failed comparison print its values. The casts to int matter, as a uint8_t would be
// streamed as a character.
std::ostream &operator<<(std::ostream &out, const Exported &e)
{
    return out << int(e.command) << "/" << int(e.param);
}

// Runs one command through the export and returns the resulting letter and parameter, both of
// which the call changes in place. The songs are kept between calls and shared by the tests, so a
// case must not alter the song it uses.
Exported Export(MODTYPE type, EC command, uint8_t param, bool toIT, bool compat = false)
{
    // Songs are large: one per type serves every case.
    static std::map<MODTYPE, std::unique_ptr<CSoundFile>> songs;
    // A type asked for the first time gets a null entry here, which the next lines fill.
    auto &song = songs[type];
    if (!song)
    {
        song = std::make_unique<CSoundFile>();
        song->InitializeForType(type);
    }
    uint8_t c = static_cast<uint8_t>(command);
    song->ExportS3MEffect(c, param, toIT, compat);
    return {c, param};
}

} // namespace

TEST(S3MITEffects, ImportMapsEveryLetter)
{
    // The index is the letter's number. Entries 27 to 29 lie after Z and stand for the characters
    // that follow it in ASCII.
    const EC expected[30] = {
        EC::None,           EC::SetSpeed,        EC::PositionJump,       EC::PatternBreak,      EC::VolumeSlide,
        EC::PortamentoDown, EC::PortamentoUp,    EC::TonePortamento,     EC::Vibrato,           EC::Tremor,
        EC::Arpeggio,       EC::VibratoVolSlide, EC::TonePortaVolSlide,  EC::ChannelVolume,     EC::ChannelVolumeSlide,
        EC::SampleOffset,   EC::PanningSlide,    EC::Retrigger,          EC::Tremolo,           EC::S3MExtended,
        EC::SetTempo,       EC::FineVibrato,     EC::GlobalVolume,       EC::GlobalVolumeSlide, EC::SetPanning,
        EC::Panbrello,      EC::MidiMacro,       EC::ParameterExtension, EC::SmoothMidiMacro,   EC::DelayCut};
    for (uint8_t letter = 0; letter < 30; letter++)
    {
        EXPECT_EQ(Imported(letter, 0, true).command, expected[letter]) << int(letter);
        // The ASCII letters are read the same.
        EXPECT_EQ(Imported(static_cast<uint8_t>(0x40 + letter), 0, true).command, expected[letter]) << int(letter);
    }
    // 30 is the first number past the table, and 0x5E is the same number with the ASCII offset
    // (0x40 + 30). Values from 0x80 up must not be folded back into the letter range.
    for (const uint8_t outside : {30, 31, 0x20, 0x3F, 0x5E, 0x80, 0xC1, 0xFF})
        EXPECT_EQ(Imported(outside, 0x12, true).command, EC::None) << int(outside);
}

TEST(S3MITEffects, ImportSpecialCases)
{
    EXPECT_EQ(Imported(0, 0x20, false).command, EC::DummyCommand);
    EXPECT_EQ(Imported(0, 0x20, false).param, 0x20);
    // The digits are read as decimal, 1 * 10 + 5 = 15, while IT takes 0x15 as 21.
    EXPECT_EQ(Imported(3, 0x15, false).param, 15) << "S3M pattern breaks are decimal";
    EXPECT_EQ(Imported(3, 0x15, true).param, 0x15);
    EXPECT_EQ(Imported(28, 0, false).command, EC::MidiMacro);
    EXPECT_EQ(Imported(28, 0, true).command, EC::SmoothMidiMacro);
    EXPECT_EQ(Imported(0x44, 0x0F, false).param, 0x0F);
}

TEST(S3MITEffects, ExportPlainLetters)
{
    // C, E, F and X are absent because their parameters may be converted on the way out; they have
    // their own cases below.
    const std::pair<EC, char> cases[] = {
        {EC::Arpeggio, 'J'},        {EC::TonePortamento, 'G'},
        {EC::Vibrato, 'H'},         {EC::TonePortaVolSlide, 'L'},
        {EC::VibratoVolSlide, 'K'}, {EC::Tremolo, 'R'},
        {EC::SampleOffset, 'O'},    {EC::VolumeSlide, 'D'},
        {EC::PositionJump, 'B'},    {EC::Retrigger, 'Q'},
        {EC::SetSpeed, 'A'},        {EC::SetTempo, 'T'},
        {EC::Tremor, 'I'},          {EC::S3MExtended, 'S'},
        {EC::ChannelVolume, 'M'},   {EC::ChannelVolumeSlide, 'N'},
        {EC::GlobalVolume, 'V'},    {EC::GlobalVolumeSlide, 'W'},
        {EC::FineVibrato, 'U'},     {EC::Panbrello, 'Y'},
        {EC::PanningSlide, 'P'},    {EC::MidiMacro, 'Z'},
    };
    for (const auto &[command, letter] : cases)
    {
        const uint8_t number = static_cast<uint8_t>(letter - 'A' + 1);
        EXPECT_EQ(Export(MOD_TYPE_IT, command, 0x37, true), (Exported{number, 0x37})) << letter;
        EXPECT_EQ(Export(MOD_TYPE_S3M, command, 0x37, false), (Exported{number, 0x37})) << letter;
    }
}

TEST(S3MITEffects, ExportDropsWhatTheFormatsCannotStore)
{
    for (const EC command :
         {EC::SetVolume, EC::KeyOff, EC::EnvelopePosition, EC::NoteSlideUp, EC::NoteSlideDown, EC::NoteSlideUpRetrigger,
          EC::NoteSlideDownRetrigger, EC::ReverseOffset, EC::EchoControl, EC::OffsetPercentage, EC::None})
    {
        EXPECT_EQ(Export(MOD_TYPE_IT, command, 0x12, true), (Exported{0, 0})) << int(command);
    }
    // A value outside the cases above is dropped together with its parameter.
    EXPECT_EQ(Export(MOD_TYPE_IT, static_cast<EC>(200), 0x12, true), (Exported{0, 0}));
    // The dummy command has no letter, yet its parameter is kept.
    EXPECT_EQ(Export(MOD_TYPE_S3M, EC::DummyCommand, 0x20, false), (Exported{0, 0x20}));
    EXPECT_EQ(Export(MOD_TYPE_S3M, EC::DummyCommand, 0, false), (Exported{0, 0}));
}

TEST(S3MITEffects, ExportParameterConversions)
{
    // Pattern breaks are decimal in S3M.
    EXPECT_EQ(Export(MOD_TYPE_IT, EC::PatternBreak, 15, false), (Exported{3, 0x15}));
    // The decimal digits go into the nibbles, so row 64 is stored as 0x64. For IT the number stays
    // binary.
    EXPECT_EQ(Export(MOD_TYPE_IT, EC::PatternBreak, 64, false), (Exported{3, 0x64}));
    EXPECT_EQ(Export(MOD_TYPE_IT, EC::PatternBreak, 64, true), (Exported{3, 64}));

    // S3M-range panning into IT.
    EXPECT_EQ(Export(MOD_TYPE_S3M, EC::SetPanning, 0xA4, true), (Exported{19, 0x91}));
    // S3M panning ends at 0x80 and IT panning at 0xFF, so values are doubled: 0x40 gives 0x80, and
    // 0x80 would give 0x100 and is held at 0xFF. 0xA4 becomes S91, and 0x90, being above the
    // range, is dropped.
    EXPECT_EQ(Export(MOD_TYPE_S3M, EC::SetPanning, 0x80, true), (Exported{24, 0xFF}));
    EXPECT_EQ(Export(MOD_TYPE_S3M, EC::SetPanning, 0x90, true), (Exported{0, 0}));
    EXPECT_EQ(Export(MOD_TYPE_S3M, EC::SetPanning, 0x40, true), (Exported{24, 0x80}));
    EXPECT_EQ(Export(MOD_TYPE_IT, EC::SetPanning, 0xFF, true), (Exported{24, 0xFF}));
    // The other way the value is halved, 0xFF to 0x7F. When source and target share a range it is
    // left alone.
    EXPECT_EQ(Export(MOD_TYPE_IT, EC::SetPanning, 0xFF, false), (Exported{24, 0x7F}));
    EXPECT_EQ(Export(MOD_TYPE_S3M, EC::SetPanning, 0xA4, false), (Exported{24, 0xA4}));

    // MOD and XM slides from 0xE0 up are ordinary slides there.
    EXPECT_EQ(Export(MOD_TYPE_XM, EC::PortamentoUp, 0xF3, true), (Exported{6, 0xDF}));
    // In an S3M song 0xF3 already means a fine slide and has to stay, whereas the XM and MOD
    // values above and below are held at 0xDF, the last value before the fine slides begin.
    EXPECT_EQ(Export(MOD_TYPE_S3M, EC::PortamentoUp, 0xF3, false), (Exported{6, 0xF3}));
    EXPECT_EQ(Export(MOD_TYPE_MOD, EC::PortamentoDown, 0xE1, false), (Exported{5, 0xDF}));

    // The high nibble selects the result: 1 slides up with F, 2 slides down with E, both as 0xE0
    // plus the low nibble. 9 becomes an S command, and 5 has no counterpart.
    EXPECT_EQ(Export(MOD_TYPE_XM, EC::ExtraFinePortamento, 0x15, true), (Exported{6, 0xE5}));
    EXPECT_EQ(Export(MOD_TYPE_XM, EC::ExtraFinePortamento, 0x25, true), (Exported{5, 0xE5}));
    EXPECT_EQ(Export(MOD_TYPE_XM, EC::ExtraFinePortamento, 0x95, true), (Exported{19, 0x95}));
    EXPECT_EQ(Export(MOD_TYPE_XM, EC::ExtraFinePortamento, 0x55, true), (Exported{0, 0}));
}

TEST(S3MITEffects, ExportOfModExtendedGoesThroughTheS3MSet)
{
    struct Case
    {
        MODTYPE type;
        uint8_t param;
        Exported expected;
    };
    // In 0x13 the slide first becomes 0xF3, which the limit for MOD songs then lowers to 0xDF. For
    // 0x47 just the low two bits of the waveform remain, so 7 gives 0x33. 0xB0 and 0xC0 disappear,
    // while 0xC3 is kept.
    const Case cases[] = {
        {MOD_TYPE_MOD, 0x01, {0, 0}},                                       // filter
        {MOD_TYPE_MOD, 0x13, {6, 0xDF}},                                    // fine slide up, then the MOD slide limit
        {MOD_TYPE_S3M, 0x13, {6, 0xF3}},                                    // no such limit for S3M songs
        {MOD_TYPE_MOD, 0x25, {5, 0xDF}},  {MOD_TYPE_MOD, 0x47, {19, 0x33}}, // vibrato waveform
        {MOD_TYPE_MOD, 0x63, {19, 0xB3}},                                   // pattern loop
        {MOD_TYPE_MOD, 0x94, {17, 0x04}},                                   // retrigger
        {MOD_TYPE_MOD, 0xA2, {4, 0x2F}},                                    // fine volume up
        {MOD_TYPE_MOD, 0xB0, {0, 0}},     {MOD_TYPE_MOD, 0xC0, {0, 0}},
        {MOD_TYPE_MOD, 0xC3, {19, 0xC3}}, {MOD_TYPE_MOD, 0xE2, {19, 0xE2}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Export(c.type, EC::ModExtended, c.param, false), c.expected) << int(c.param);
}

TEST(S3MITEffects, ProgramExtensionsOnlyInFullIT)
{
    EXPECT_EQ(Export(MOD_TYPE_IT, EC::SmoothMidiMacro, 0x10, true), (Exported{28, 0x10}));
    EXPECT_EQ(Export(MOD_TYPE_IT, EC::DelayCut, 0x12, true), (Exported{29, 0x12}));
    EXPECT_EQ(Export(MOD_TYPE_IT, EC::ParameterExtension, 0x12, true), (Exported{27, 0x12}));
    for (const bool toIT : {true, false})
    {
        // Covers two combinations: IT in compatible mode, and S3M without it. Either one must be
        // enough to turn off the extensions; the smooth macro then falls back to plain Z (26) and
        // the other two are lost.
        const bool compat = toIT;
        EXPECT_EQ(Export(MOD_TYPE_IT, EC::SmoothMidiMacro, 0x10, toIT, compat), (Exported{26, 0x10}));
        EXPECT_EQ(Export(MOD_TYPE_IT, EC::DelayCut, 0x12, toIT, compat), (Exported{0, 0}));
        EXPECT_EQ(Export(MOD_TYPE_IT, EC::ParameterExtension, 0x12, toIT, compat), (Exported{0, 0}));
    }
}

TEST(S3MITEffects, ImportThenExportKeepsITCommands)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    // Starts at 1, as 0 is no letter. Numbers 27 to 29 come back because the export below targets
    // IT with compatible mode off.
    for (uint8_t letter = 1; letter < 30; letter++)
    {
        const PatternCell cell = Imported(letter, 0x42, true);
        uint8_t command = static_cast<uint8_t>(cell.command), param = cell.param;
        song->ExportS3MEffect(command, param, true, false);
        EXPECT_EQ(command, letter);
        EXPECT_EQ(param, 0x42);
    }
}
