/*
 * Stamps small in-memory songs with the version that saved them, runs UpgradeSong over them, and
 * checks which cells, instrument settings, plug-in fields and playback flags it rewrote. The path
 * is the same throughout: Make prepares the song, the test adds its old-style data, UpgradeSong
 * changes the song in place, and the expectations read it back. Make has to come first, because it
 * creates the pattern and clears the flags. Song type, version and the compatible-play flag
 * together decide which rewrites apply, so several tests differ mainly in those three.
 */
#include "soundlib/load/UpgradeModule.h"

#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
using EC = EffectCommand;
using VC = VolumeCommand;

class Upgrade : public ::testing::Test
{
protected:
    // A song of the type, saved by the version, with one pattern of 4 rows x 4 channels.
    void Make(MODTYPE type, uint32_t version, bool compatiblePlay)
    {
        song->InitializeForType(type);
        song->m_NumChannels = 4;
        ASSERT_TRUE(song->m_Patterns.CreateAt(0, 4));
        song->m_LastSavedWithVersion = version;
        // Reset drops flags left by the initialisation or by an earlier Make, so a test sees only
        // compatible play and what it sets afterwards.
        song->m_CompatFlags.Reset();
        song->m_CompatFlags.Set(PlaybackCompatFlags::CompatiblePlay, compatiblePlay);
    }
    // The reference points into pattern 0, so the same helper writes a cell before the upgrade and
    // reads it after. Rows and channels run from 0 to 3.
    PatternCell &At(uint32_t row, uint16_t channel) { return song->m_Patterns[0].GetCell(row, channel); }
    // Leaves the note and the volume column alone, so a test can fill those through At before or
    // after.
    void Put(uint32_t row, uint16_t channel, EC command, uint8_t param)
    {
        At(row, channel).command = command;
        At(row, channel).param = param;
    }
    // On a song without instruments this makes slot 1 and raises the count to 1. Tests keep the
    // reference across UpgradeSong to see the changed settings.
    Instrument &AddInstrument()
    {
        Instrument *ins = song->CreateInstrumentSlot(static_cast<INSTRUMENTINDEX>(song->m_NumInstruments + 1));
        EXPECT_NE(ins, nullptr);
        song->m_NumInstruments = std::max<INSTRUMENTINDEX>(song->m_NumInstruments, 1);
        return *ins;
    }

    // The test framework builds a new fixture for each test, so songs are not shared between
    // tests, only between several Make calls inside one.
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
};
} // namespace

TEST_F(Upgrade, OldITCellsKeepTheirOldMeaning)
{
    Make(MOD_TYPE_IT, 0x01190000, false);
    // With both nibbles set the slide direction is ambiguous. The volume slide keeps the low
    // nibble, 0x12 to 0x02, while the global slide beside it keeps the high one, 0x12 to 0x10.
    Put(0, 0, EC::VolumeSlide, 0x12);
    Put(0, 1, EC::GlobalVolumeSlide, 0x12);
    Put(0, 2, EC::VolumeSlide, 0x1F); // fine slides were always read this way
    // 0x90 is 144, above the highest IT global volume of 128, and is clamped to 0x80.
    Put(0, 3, EC::GlobalVolume, 0x90);
    // Rows 1 and 2 mix fine pattern delays (0x6x) with pattern delays (0xEx). The two kinds are
    // counted apart: in row 2 the single 0x61 survives although a 0xE2 follows it.
    Put(1, 0, EC::S3MExtended, 0x61);
    Put(1, 2, EC::S3MExtended, 0x62);
    Put(1, 3, EC::S3MExtended, 0xE3);
    Put(2, 0, EC::S3MExtended, 0xE1);
    Put(2, 1, EC::S3MExtended, 0x61);
    Put(2, 3, EC::S3MExtended, 0xE2);
    // A cut on tick 0 turns into a real note cut in the note column; a delay of 0 ticks has no
    // effect and is just removed.
    Put(3, 0, EC::S3MExtended, 0xC0);
    Put(3, 1, EC::S3MExtended, 0xD0);
    // The offset moves to the free effect column, scaled by 8: 3 x 8 = 24.
    At(3, 2).volcmd = VC::Offset;
    At(3, 2).vol = 3;

    UpgradeSong(*song);

    EXPECT_EQ(At(0, 0).param, 0x02);
    EXPECT_EQ(At(0, 1).param, 0x10);
    EXPECT_EQ(At(0, 2).param, 0x1F);
    EXPECT_EQ(At(0, 3).param, 0x80);
    // Only the last pattern delay and the last fine pattern delay of a row count.
    EXPECT_EQ(At(1, 0).command, EC::None);
    EXPECT_EQ(At(1, 2).param, 0x62);
    EXPECT_EQ(At(1, 3).param, 0xE3);
    EXPECT_EQ(At(2, 0).command, EC::None);
    EXPECT_EQ(At(2, 1).param, 0x61);
    EXPECT_EQ(At(2, 3).param, 0xE2);
    EXPECT_EQ(At(3, 0).note, Notes::NoteCut);
    EXPECT_EQ(At(3, 0).command, EC::None);
    EXPECT_EQ(At(3, 1).command, EC::None);
    EXPECT_EQ(At(3, 2).command, EC::SampleOffset);
    EXPECT_EQ(At(3, 2).param, 24);
    EXPECT_EQ(At(3, 2).volcmd, VC::None);
}

// Same version and slides as in the test before, with only compatible play switched on, so the
// differing volume slide result comes from that flag alone.
TEST_F(Upgrade, CompatiblePlayKeepsNewerSlides)
{
    Make(MOD_TYPE_IT, 0x01190000, true);
    Put(0, 0, EC::VolumeSlide, 0x12);
    Put(0, 1, EC::GlobalVolumeSlide, 0x12); // global slides changed in 1.20 whatever the setting
    UpgradeSong(*song);
    EXPECT_EQ(At(0, 0).param, 0x12);
    EXPECT_EQ(At(0, 1).param, 0x10);
}

TEST_F(Upgrade, XMFlagsStoredTooEarlyMove)
{
    Make(MOD_TYPE_XM, 0x01270030, false);
    // Flags 77 to 81 move up by 9, to 86 to 90. The two ranges do not overlap, so each old
    // position must end up clear.
    for (std::size_t flag = 77; flag <= 81; flag++)
        song->m_CompatFlags.Set(flag);
    UpgradeSong(*song);
    for (std::size_t flag = 77; flag <= 81; flag++)
    {
        EXPECT_FALSE(song->m_CompatFlags[flag]) << flag;
        EXPECT_TRUE(song->m_CompatFlags[flag + 9]) << flag + 9;
    }
}

TEST_F(Upgrade, CompatibleFlagsFollowTheVersionTable)
{
    Make(MOD_TYPE_IT, 0x01200000, true);
    song->m_CompatFlags.Set(41);
    UpgradeSong(*song);
    // Every behaviour of 1.20.xx counts as present in 1.20.00.00, and all older ones.
    for (std::size_t flag : {8, 11, 27, 28, 34, 35, 39, 88, 40})
        EXPECT_TRUE(song->m_CompatFlags[flag]) << flag;
    // 41 was set by hand before the upgrade, so finding it off shows that the version table also
    // clears flags and does not merely add them.
    for (std::size_t flag : {41, 42, 49})
        EXPECT_FALSE(song->m_CompatFlags[flag]) << flag;
    EXPECT_TRUE(song->m_CompatFlags[PlaybackCompatFlags::CompatiblePlay]);
}

TEST_F(Upgrade, VeryOldSongsLoseCompatiblePlay)
{
    Make(MOD_TYPE_IT, 0x01170245, true);
    song->m_CompatFlags.Set(28);
    UpgradeSong(*song);
    EXPECT_FALSE(song->m_CompatFlags[PlaybackCompatFlags::CompatiblePlay]);
    EXPECT_TRUE(song->m_CompatFlags[28]); // the compatible-play table is not applied
    // Neither 6 nor 7 was set by the test: the upgrade turns 6 on for this version and leaves 7
    // off.
    EXPECT_TRUE(song->m_CompatFlags[6]);
    EXPECT_FALSE(song->m_CompatFlags[7]);
}

TEST_F(Upgrade, AlwaysAppliedFlagsAreClearedForOlderSongs)
{
    Make(MOD_TYPE_IT, 0x01260000, false);
    song->m_CompatFlags.Set(50); // 1.26.00.01, but 1.26.00.00 counts as having it
    song->m_CompatFlags.Set(87); // 1.27.00.27
    UpgradeSong(*song);
    EXPECT_TRUE(song->m_CompatFlags[50]);
    EXPECT_FALSE(song->m_CompatFlags[87]);

    // A second song in the same test; Make clears the flags of the first, so the two halves do not
    // affect each other.
    Make(MOD_TYPE_S3M, 0x01270000, false);
    song->m_CompatFlags.Set(82);
    song->m_CompatFlags.Set(96);
    UpgradeSong(*song);
    EXPECT_TRUE(song->m_CompatFlags[82]);
    EXPECT_FALSE(song->m_CompatFlags[96]);
}

TEST_F(Upgrade, OldInstrumentSettings)
{
    Make(MOD_TYPE_IT, 0x01170240, false);
    Instrument &ins = AddInstrument();
    ins.m_VolumeRandomVariation = 32;
    ins.m_PitchPanSeparation = -5;
    ins.m_PanningRandomVariation = 10;
    ins.m_MidiChannel = 3;
    ins.m_SampleMap.fill(1);
    ins.m_PluginVolumeHandling = 1;
    song->m_NumSamples = 1;
    song->m_Samples[1].m_VibratoDepth = 4;

    UpgradeSong(*song);

    // 32 x 100 / 64 = 50: the value goes from 64ths to percent.
    EXPECT_EQ(ins.m_VolumeRandomVariation, 50);
    // Halved for 1.20 and again for 1.26, rounding away from zero: -5, -3, -2.
    EXPECT_EQ(ins.m_PitchPanSeparation, -2);
    // Integer division after adding 3 rounds up: 10 / 4 is 2.5 and becomes 3.
    EXPECT_EQ(ins.m_PanningRandomVariation, (10 + 3) / 4);
    EXPECT_EQ(ins.m_MidiPitchWheelDepth, 13);
    EXPECT_EQ(song->m_Samples[1].m_VibratoSweep, 255);
    EXPECT_TRUE(song->m_CompatFlags[1]);
    EXPECT_TRUE(song->m_CompatFlags[3]);
    EXPECT_TRUE(song->m_CompatFlags[101]);
    EXPECT_FALSE(song->m_CompatFlags[94]);
}

TEST_F(Upgrade, CurrentFilesPassThrough)
{
    for (MODTYPE type : {MOD_TYPE_IT, MOD_TYPE_XM, MOD_TYPE_NATIVE})
    {
        Make(type, 0x01300005, true);
        song->m_CompatFlags.Set(50);
        song->m_CompatFlags.Set(86);
        Instrument &ins = AddInstrument();
        ins.m_PitchPanSeparation = 9;
        ins.m_VolumeRandomVariation = 30;
        ins.m_PluginVolumeHandling = 0;
        // The slide and the doubled fine pattern delay are cells that a 1.19 song would have
        // rewritten; here they must survive.
        Put(0, 0, EC::VolumeSlide, 0x12);
        Put(1, 1, EC::S3MExtended, 0x61);
        Put(1, 2, EC::S3MExtended, 0x62);
        At(2, 0).volcmd = VC::Offset;
        At(2, 0).vol = 2;
        // Copied after the last flag is set, so the comparison below covers the whole set and also
        // catches a flag that was wrongly switched on.
        const PlaybackCompatFlags flags = song->m_CompatFlags;

        UpgradeSong(*song);

        EXPECT_EQ(song->m_CompatFlags, flags) << type;
        EXPECT_EQ(ins.m_PitchPanSeparation, 9);
        EXPECT_EQ(ins.m_VolumeRandomVariation, 30);
        EXPECT_EQ(At(0, 0).param, 0x12);
        EXPECT_EQ(At(1, 1).param, 0x61);
        // Volume-column offsets only exist in the native format.
        EXPECT_EQ(At(2, 0).volcmd, type == MOD_TYPE_NATIVE ? VC::Offset : VC::None) << type;
    }
}

TEST_F(Upgrade, SongsOfOtherTrackersAreLeftAlone)
{
    // Version 0 means no version of this program is recorded. Even the volume-column offset stays,
    // which a current IT song would lose.
    Make(MOD_TYPE_IT, 0, true);
    Put(0, 0, EC::VolumeSlide, 0x12);
    At(1, 0).volcmd = VC::Offset;
    UpgradeSong(*song);
    EXPECT_EQ(At(0, 0).param, 0x12);
    EXPECT_EQ(At(1, 0).volcmd, VC::Offset);
    EXPECT_TRUE(song->m_CompatFlags[PlaybackCompatFlags::CompatiblePlay]);
}

TEST_F(Upgrade, OldXMCells)
{
    Make(MOD_TYPE_XM, 0x01200100, false);
    // The volume column supplies the high nibble of the portamento: 3 and 0x05 give 0x35. For the
    // vibrato below it supplies the depth, 0x40 and 5 giving 0x45.
    Put(0, 0, EC::TonePortamento, 0x05);
    At(0, 0).volcmd = VC::TonePortamento;
    At(0, 0).vol = 3;
    // 0x50 is 80, above the XM maximum of 64. The command is dropped, not clamped as in an IT
    // song. Speed 0 is dropped as well.
    Put(0, 1, EC::GlobalVolume, 0x50);
    Put(0, 2, EC::SetSpeed, 0);
    Put(1, 0, EC::Vibrato, 0x40);
    At(1, 0).volcmd = VC::VibratoDepth;
    At(1, 0).vol = 5;
    Put(1, 1, EC::VibratoVolSlide, 0x20);
    At(1, 1).volcmd = VC::VibratoDepth;
    At(1, 1).vol = 5;

    UpgradeSong(*song);

    EXPECT_EQ(At(0, 0).param, 0x35);
    EXPECT_EQ(At(0, 0).volcmd, VC::None);
    EXPECT_EQ(At(0, 1).command, EC::None);
    EXPECT_EQ(At(0, 2).command, EC::None);
    EXPECT_EQ(At(1, 0).param, 0x45);
    EXPECT_EQ(At(1, 0).volcmd, VC::None);
    // The volume column already carries the vibrato, so the combined effect keeps only its slide
    // half.
    EXPECT_EQ(At(1, 1).command, EC::VolumeSlide);
    EXPECT_EQ(At(1, 1).volcmd, VC::VibratoDepth);
}

TEST_F(Upgrade, PluginLibraryNamesStayWithinTheirField)
{
    Make(MOD_TYPE_IT, 0x01220000, false);
    // Bound by reference to keep the array type; a plain auto would decay to a pointer, and sizeof
    // would give the pointer's size.
    auto &full = song->m_MixPlugins[0].info.libraryName;
    std::memset(full, 'a', sizeof(full)); // no terminator
    std::strcpy(song->m_MixPlugins[1].info.libraryName, "Delay.dll");
    UpgradeSong(*song);
    // The length is passed explicitly because a string comparison that looks for a terminator
    // would read beyond the field.
    EXPECT_EQ(std::string(full, sizeof(full)), std::string(64, 'a'));
    EXPECT_STREQ(song->m_MixPlugins[1].info.libraryName, "Delay.dll");
}

TEST_F(Upgrade, OldXMMixLevelsMoveToTheFT2PanLawProfile)
{
    Make(MOD_TYPE_XM, 0x01220719, false);
    // The song setting and the render state are put on mode 4 together, so a profile left behind
    // by the upgrade would show.
    song->m_MixLevels = 4;
    song->m_Render.mixLevelProfile.Initialize(4);
    song->m_Render.mixLevelProfileMode = 4;
    UpgradeSong(*song);
    EXPECT_EQ(song->m_MixLevels, 5u);
    // The profile follows at once, so the plug-in gains computed next are those of mode 5.
    EXPECT_EQ(song->m_Render.mixLevelProfileMode, 5u);
    EXPECT_EQ(song->m_Render.mixLevelProfile.normalPluginVolume, 192.0f);
}
