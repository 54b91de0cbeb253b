/*
 * Holds the format capability records in ModSpecs to fixed expectations. A shared list of the
 * eight records drives the structural checks on letter tables and song flags; the other tests ask
 * single records which commands they accept, resolve a song type to its record, and compare
 * numeric limits row by row. The last test leaves the records aside and checks how commands are
 * grouped into kinds.
 */
#include "soundlib/model/FormatSpecification.h"

#include "soundlib/model/ModType.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A record takes part in the structural checks only while its address stands in this list, so a
// new one has to be entered here by hand.
const FormatSpecification *const kAllSpecs[] = {&ModSpecs::mod,   &ModSpecs::xm, &ModSpecs::xmEx, &ModSpecs::s3m,
                                                &ModSpecs::s3mEx, &ModSpecs::it, &ModSpecs::itEx, &ModSpecs::native};
}

TEST(FormatSpecification, LetterTablesCoverEveryCommand)
{
    for (const auto *format : kAllSpecs)
    {
        // strlen stops at the first zero byte, so equality also proves that no command has a zero
        // as its letter. A command added to the enum without a letter in some record fails here,
        // with that record's extension in the message.
        EXPECT_EQ(std::strlen(format->effectLetters), static_cast<size_t>(kEffectCommandCount)) << format->extension;
        EXPECT_EQ(std::strlen(format->volumeLetters), static_cast<size_t>(kVolumeCommandCount)) << format->extension;
        EXPECT_TRUE(format->SupportsEffect(EffectCommand::None));
        // The count is the first value past the last command. Its position in the table is the
        // terminating zero, which must not pass for a letter.
        EXPECT_FALSE(format->SupportsEffect(static_cast<EffectCommand>(kEffectCommandCount)));
        EXPECT_FALSE(format->SupportsVolumeEffect(static_cast<VolumeCommand>(kVolumeCommandCount)));
        // Only bits that depend on the format may be stored by it.
        EXPECT_EQ(format->songFlags & ~kFormatDependentSongFlags, 0u) << format->extension;
    }
}

TEST(FormatSpecification, SupportedCommandsFollowTheLetters)
{
    EXPECT_FALSE(ModSpecs::itEx.SupportsEffect(EffectCommand::SetVolume));
    EXPECT_TRUE(ModSpecs::mod.SupportsEffect(EffectCommand::SetVolume));
    // The blank letter of the dummy command still counts as available.
    EXPECT_TRUE(ModSpecs::itEx.SupportsEffect(EffectCommand::DummyCommand));
    // These three answers are the reverse of itEx for both commands, so native cannot be treated
    // as a superset of the IT record.
    EXPECT_FALSE(ModSpecs::native.SupportsEffect(EffectCommand::DummyCommand));
    EXPECT_TRUE(ModSpecs::native.SupportsEffect(EffectCommand::DelayCut));
    EXPECT_FALSE(ModSpecs::itEx.SupportsEffect(EffectCommand::DelayCut));
    EXPECT_EQ(ModSpecs::xm.GetEffectLetter(EffectCommand::KeyOff), 'K');
    EXPECT_EQ(ModSpecs::itEx.GetEffectLetter(EffectCommand::SmoothMidiMacro), '\\');
    EXPECT_EQ(ModSpecs::native.GetVolumeEffectLetter(VolumeCommand::Offset), 'o');
    EXPECT_FALSE(ModSpecs::itEx.SupportsVolumeEffect(VolumeCommand::VibratoSpeed));
    EXPECT_TRUE(ModSpecs::xm.SupportsVolumeEffect(VolumeCommand::PanSlideLeft));
    EXPECT_FALSE(ModSpecs::mod.SupportsVolumeEffect(VolumeCommand::Volume));
}

TEST(FormatSpecification, SongTypePicksTheExtendedRecords)
{
    // Addresses are compared, which shows that ForType hands out the shared record itself and no
    // copy.
    EXPECT_EQ(&ModSpecs::ForType(MOD_TYPE_IT), &ModSpecs::itEx);
    EXPECT_EQ(&ModSpecs::ForType(MOD_TYPE_XM), &ModSpecs::xmEx);
    EXPECT_EQ(&ModSpecs::ForType(MOD_TYPE_S3M), &ModSpecs::s3mEx);
    EXPECT_EQ(&ModSpecs::ForType(MOD_TYPE_NATIVE), &ModSpecs::native);
    EXPECT_EQ(&ModSpecs::ForType(MOD_TYPE_MOD), &ModSpecs::mod);
    // MED and the unset type 0 both end at mod, which serves as the fallback record.
    EXPECT_EQ(&ModSpecs::ForType(MOD_TYPE_MED), &ModSpecs::mod);
    EXPECT_EQ(&ModSpecs::ForType(0), &ModSpecs::mod);
}

TEST(FormatSpecification, LimitsOfTheRecords)
{
    // The rows below are filled by position, so a reordered field silently changes what a number
    // is compared with.
    struct Row
    {
        const FormatSpecification *format;
        uint16_t patterns, channelsMax, samples, instruments;
        uint32_t rowsMax, tempoMax;
        uint8_t envelopePoints;
    };
    const Row rows[] = {
        {&ModSpecs::mod, 128, 99, 31, 0, 64, 255, 0},
        {&ModSpecs::xm, 256, 32, 2048, 128, 256, 1000, 12},
        {&ModSpecs::xmEx, 256, 127, 3999, 255, 1024, 1000, 12},
        {&ModSpecs::s3m, 100, 32, 99, 0, 64, 255, 0},
        {&ModSpecs::it, 200, 64, 99, 99, 200, 255, 25},
        {&ModSpecs::itEx, 240, 127, 3999, 255, 1024, 512, 25},
        {&ModSpecs::native, 4000, 127, 3999, 255, 1024, 1000, 240},
    };
    for (const auto &r : rows)
    {
        // Adds the extension to failures in this pass, as the expectations below print bare
        // numbers.
        SCOPED_TRACE(r.format->extension);
        EXPECT_EQ(r.format->maxPatterns, r.patterns);
        EXPECT_EQ(r.format->channelsMax, r.channelsMax);
        EXPECT_EQ(r.format->maxSamples, r.samples);
        EXPECT_EQ(r.format->maxInstruments, r.instruments);
        EXPECT_EQ(r.format->rowsMax, r.rowsMax);
        EXPECT_EQ(r.format->tempoMaxBPM, r.tempoMax);
        EXPECT_EQ(r.format->maxEnvelopePoints, r.envelopePoints);
    }
    EXPECT_EQ(ModSpecs::native.maxSequences, 50);
    EXPECT_STREQ(ModSpecs::native.extension, "zikm");
}

TEST(EffectCommand, KindsColourTheCommands)
{
    EXPECT_EQ(GetEffectKind(EffectCommand::SetTempo), EffectKind::Global);
    EXPECT_EQ(GetEffectKind(EffectCommand::Panbrello), EffectKind::Panning);
    EXPECT_EQ(GetEffectKind(EffectCommand::NoteSlideDownRetrigger), EffectKind::Pitch);
    EXPECT_EQ(GetEffectKind(EffectCommand::ChannelVolumeSlide), EffectKind::Volume);
    // A number with no kind of its own must still give a defined answer.
    EXPECT_EQ(GetEffectKind(static_cast<EffectCommand>(200)), EffectKind::Other);
    EXPECT_EQ(GetVolumeCommandKind(VolumeCommand::PanSlideRight), EffectKind::Panning);
    EXPECT_EQ(GetVolumeCommandKind(VolumeCommand::PortaDown), EffectKind::Pitch);
}
