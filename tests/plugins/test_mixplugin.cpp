/*
 * Checks plug-ins mostly as a song sees them: FactoryEffect instances sit in the slots of a real
 * CSoundFile, and the tests write slot fields such as mixMode, routingFlags, outputRouting or
 * state by hand, call the plug-in and look at the slot again. SongFixture keeps the library record
 * next to the song, because each instance is linked both into a slot and into its library's list.
 * Label formatting needs no song of its own and uses a small double with awkward texts. The vector
 * mixer is compared directly with the scalar one, without a plug-in.
 */
#include "tests/plugins/PluginTestSupport.h"

#include "soundlib/Sndfile.h"
#include "soundlib/plugins/PluginMixOutput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

// The base behaviour of every plug-in: labels, the common output stage, the stored parameter list, routing
// queries and bypass.

namespace
{

// The texts carry stray blanks, an empty string and a control character on purpose, so the label
// functions have something to trim or replace.
struct NamedPlugin final : TestPluginBase
{
    using TestPluginBase::TestPluginBase;
    zik::ustring GetParamName(uint32_t index) override { return index == 123 ? u"Cutoff" : u""; }
    zik::ustring GetParamDisplay(uint32_t) override { return u"  0.50 "; }
    zik::ustring GetParamLabel(uint32_t index) override { return index == 1 ? u" dB" : u""; }
    zik::ustring GetProgramName(int32_t program) override
    {
        // The escape ends after 01 because H is no hex digit, so program 1 has a name that begins
        // with a control character.
        return program == 0 ? u"Init" : program == 1 ? u"\x01Hidden" : u"";
    }
};

struct InstrumentPlugin final : TestPluginBase
{
    bool IsInstrument() const override { return true; }
};

struct SongFixture
{
    // Declared first: the song's instances leave the library's list when the song ends.
    PluginLibraryInfo library{&FactoryEffect::Create, true, {}, u"Test"};
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    template <typename T = FactoryEffect>
    T &Put(uint16_t index, PluginLibraryInfo &library)
    {
        // Create also stores the instance in the slot, so the reference returned here belongs to
        // the song and ends with the slot's instance.
        T *plugin = static_cast<T *>(T::Create(library, *song, song->m_MixPlugins[index]));
        song->m_MixPlugins[index].info.pluginId2 = 1;
        return *plugin;
    }
};

} // namespace

TEST(MixPlugin, Labels)
{
    NamedPlugin plugin;
    EXPECT_EQ(plugin.GetParameterLabel(5), u"05: Parameter 05");
    EXPECT_EQ(plugin.GetParameterLabel(123), u"123: Cutoff");
    EXPECT_EQ(plugin.GetParameterValueText(1), u"0.50 dB");
    // The blank between value and unit stays even when the unit is empty.
    EXPECT_EQ(plugin.GetParameterValueText(0), u"0.50 ");
    EXPECT_EQ(plugin.GetProgramLabel(0), u"01 - Init");
    EXPECT_EQ(plugin.GetProgramLabel(1), u"02 - Program 2");
    EXPECT_EQ(plugin.GetProgramLabel(2), u"03 - Program 3");
}

// Each case mixes one frame with its own song and plug-in, so no flag or ratio carries over. The
// wet factor is 1 - ratio and the dry factor is the ratio; with expand at ratio 0 they become 1
// and -1, hence 10 + 3 - 1 = 12 on the left.
TEST(MixPlugin, OutputStageFactors)
{
    struct Case
    {
        const char *what;
        bool instrument;
        uint8_t mode;
        float ratio;
        uint8_t flags;
        float dl, dr; // destination after mixing wet (3, 5) and dry (1, 2) into (10, 20)
    };
    constexpr uint8_t expand = MixPluginInfo::Expand, dryMix = MixPluginInfo::DryMix;
    const Case cases[] = {
        {"ratio 0 is all wet", false, 0, 0.0f, 0, 13.0f, 25.0f},
        {"ratio 1 is all dry", false, 0, 1.0f, 0, 11.0f, 22.0f},
        {"expand at 0.5 silences both", false, 0, 0.5f, expand, 10.0f, 20.0f},
        {"expand at 0 is wet minus dry", false, 0, 0.0f, expand, 12.0f, 23.0f},
        {"an instrument keeps its dry input whole", true, 3, 0.5f, dryMix, 12.5f, 24.5f},
        {"dry mix adds the input once more", false, 0, 0.0f, dryMix, 14.0f, 27.0f},
        {"wet subtract", false, 1, 0.0f, 0, 8.0f, 17.0f},
        {"dry subtract", false, 2, 1.0f, 0, 12.0f, 23.0f},
        {"mix subtract scales the dry input by the wet factor", false, 3, 0.25f, 0, 7.75f, 16.5f},
        // 2M = 10 + 1 + 20 + 2 = 33
        {"middle subtract", false, 4, 0.0f, 0, -19.0f, -6.0f},
        // L = 3 - 1 = 2, R = 2 - 5 = -3; with expand at ratio 0 gW = 0.5, gD = -0.5
        {"LR balance with expand halves both factors", false, 5, 0.0f, expand, 12.5f, 17.5f},
        {"an unknown mode mixes nothing", false, 9, 0.0f, 0, 10.0f, 20.0f},
    };
    for (const Case &c : cases)
    {
        SongFixture fixture;
        // Both branches are cast to the shared base, since the conditional operator finds no
        // common type for two sibling classes.
        TestPluginBase *plugin = c.instrument ? static_cast<TestPluginBase *>(new InstrumentPlugin)
                                              : static_cast<TestPluginBase *>(new FactoryEffect(
                                                    fixture.library, *fixture.song, fixture.song->m_MixPlugins[0]));
        MixPluginSlot &slot = fixture.song->m_MixPlugins[0];
        // The instrument is built without a slot, so both directions are linked by hand: the slot
        // to its instance and the plug-in to the slot whose settings it reads.
        slot.instance = plugin;
        plugin->m_Slot = &slot;
        slot.info.mixMode = c.mode;
        slot.info.routingFlags = c.flags;
        slot.dryWetRatio = c.ratio;
        plugin->FloatInput(0)[0] = 1.0f;
        plugin->FloatInput(1)[0] = 2.0f;
        const float wetLeft = 3.0f, wetRight = 5.0f;
        float left = 10.0f, right = 20.0f;
        plugin->MixIntoOutput(&left, &right, &wetLeft, &wetRight, 1);
        EXPECT_FLOAT_EQ(left, c.dl) << c.what;
        EXPECT_FLOAT_EQ(right, c.dr) << c.what;
    }
}

TEST(MixPlugin, VectorOutputStageEqualsScalarBitForBit)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    // An odd count leaves a remainder for lanes of any even width, for example 3 frames with lanes
    // of four, so the tail is compared as well.
    constexpr uint32_t frames = 511;
    std::vector<float> wl(frames), wr(frames), xl(frames), xr(frames), dl(frames), dr(frames);
    for (auto *v : {&wl, &wr, &xl, &xr, &dl, &dr})
        for (float &x : *v)
            x = value(random);
    for (uint8_t mode = 0; mode <= 5; mode++)
    {
        for (const bool expand : {false, true})
        {
            const auto factors = PluginMixOutput::ComputeFactors(false, mode, 0.3f, 0.8f, expand, mode == 2);
            // Mixing adds to the destination, so both paths need their own copy of the same
            // starting values.
            auto vl = dl, vr = dr, sl = dl, sr = dr;
            PluginMixOutput::MixVector({vl.data(), vr.data(), wl.data(), wr.data(), xl.data(), xr.data()}, factors,
                                       frames);
            PluginMixOutput::MixScalar({sl.data(), sr.data(), wl.data(), wr.data(), xl.data(), xr.data()}, factors, 0,
                                       frames);
            // Comparing bytes is stricter than comparing floats: a different rounding in the last
            // bit, or -0.0 against 0.0, would fail.
            EXPECT_EQ(std::memcmp(vl.data(), sl.data(), frames * sizeof(float)), 0) << int(mode);
            EXPECT_EQ(std::memcmp(vr.data(), sr.data(), frames * sizeof(float)), 0) << int(mode);
        }
    }
}

TEST(MixPlugin, StoredParameterList)
{
    SongFixture fixture;
    FactoryEffect &plugin = fixture.Put(0, fixture.library);
    plugin.parameters[0] = 0.25f;
    plugin.parameters[1] = 0.75f;
    plugin.SaveAllParameters();
    const MixPluginSlot &slot = fixture.song->m_MixPlugins[0];
    // Four bytes of header and two parameters of four bytes each make 12.
    ASSERT_EQ(slot.state.size(), 12u);
    EXPECT_EQ(slot.defaultProgram, -1);
    plugin.parameters[0] = plugin.parameters[1] = 0.0f;
    plugin.RestoreAllParameters(-1);
    EXPECT_EQ(plugin.parameters[0], 0.25f);
    EXPECT_EQ(plugin.parameters[1], 0.75f);

    // A list shorter than the current parameter count, or one that is no list, changes nothing.
    fixture.song->m_MixPlugins[0].state.resize(8);
    plugin.parameters[0] = 0.5f;
    plugin.RestoreAllParameters(-1);
    EXPECT_EQ(plugin.parameters[0], 0.5f);
    // The size fits two parameters, but the first four bytes are not zero, so this is not taken
    // for a parameter list.
    fixture.song->m_MixPlugins[0].state = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    plugin.RestoreAllParameters(-1);
    EXPECT_EQ(plugin.parameters[0], 0.5f);
}

TEST(MixPlugin, FlushOfNothingLeavesASuspendedPluginSuspended)
{
    SongFixture fixture;
    FactoryEffect &plugin = fixture.Put(0, fixture.library);
    EXPECT_EQ(plugin.FlushWithSilence(0), 0.0f);
    EXPECT_FALSE(plugin.IsResumed());
    EXPECT_EQ(plugin.FlushWithSilence(1000), 0.0f);
    EXPECT_FALSE(plugin.IsResumed());
}

TEST(MixPlugin, RoutingQueriesFollowOnlyLaterSlots)
{
    SongFixture fixture;
    FactoryEffect &early = fixture.Put(2, fixture.library);
    FactoryEffect &late = fixture.Put(5, fixture.library);
    FactoryEffect &back = fixture.Put(7, fixture.library);
    // Routing is stored as 0x80 plus the index of the target slot.
    fixture.song->m_MixPlugins[2].info.outputRouting = 0x80 + 5;
    fixture.song->m_MixPlugins[7].info.outputRouting = 0x80 + 5; // backwards: never followed
    std::vector<IMixPlugin *> list;
    EXPECT_TRUE(early.CollectOutputPlugins(list));
    EXPECT_EQ(list, std::vector<IMixPlugin *>{&late});
    back.CollectOutputPlugins(list);
    // The list is replaced by each call, not extended, and a null entry stands for an output that
    // reaches no later plug-in.
    EXPECT_EQ(list, std::vector<IMixPlugin *>{nullptr});
    EXPECT_EQ(late.CollectInputPlugins(list), 1u);
    EXPECT_EQ(list, std::vector<IMixPlugin *>{&early});
}

TEST(MixPlugin, BypassTellsTheDocument)
{
    struct Document final : ISongDocument
    {
        std::vector<uint32_t> hints;
        void AddToLog(int, const zik::ustring &) override {}
        bool PrepareSampleUndo(uint16_t, int, const char *, uint32_t, uint32_t) override { return true; }
        void ClearSampleRedo(uint16_t) override {}
        void RemoveFromRecordGroups(uint16_t) override {}
        void UpdateAllViews(uint32_t hint) override { hints.push_back(hint); }
    } document;
    SongFixture fixture;
    fixture.song->m_Document = &document;
    FactoryEffect &plugin = fixture.Put(3, fixture.library);
    plugin.Bypass(true);
    EXPECT_TRUE(fixture.song->m_MixPlugins[3].info.routingFlags & MixPluginInfo::Bypass);
    plugin.Bypass(false);
    EXPECT_FALSE(fixture.song->m_MixPlugins[3].info.routingFlags & MixPluginInfo::Bypass);
    // The slot goes into the hint counted from 1 and multiplied by 1024, so slot 3 gives 4 * 1024;
    // switching bypass on and off sends the same hint.
    EXPECT_EQ(document.hints, (std::vector<uint32_t>{4 * 1024 | 0x290, 4 * 1024 | 0x290}));
    fixture.song->m_Document = nullptr;
}

TEST(MixPlugin, EndingAnInstanceUnlinksItFromSlotAndLibrary)
{
    SongFixture fixture;
    FactoryEffect &a = fixture.Put(0, fixture.library);
    FactoryEffect &b = fixture.Put(1, fixture.library);
    FactoryEffect &c = fixture.Put(2, fixture.library);
    // New instances go to the front of the list, so the order is c, b, a.
    EXPECT_EQ(fixture.library.instances.first, &c);
    fixture.song->m_MixPlugins[1].ReleaseInstance();
    EXPECT_EQ(c.m_NextInstance, &a);
    EXPECT_EQ(a.m_PrevInstance, &c);
    // Ending the instance directly must clear the slot too, or the song would later release it a
    // second time.
    fixture.song->m_MixPlugins[2].instance->Release();
    EXPECT_EQ(fixture.song->m_MixPlugins[2].instance, nullptr);
    EXPECT_EQ(fixture.library.instances.first, &a);
    static_cast<void>(b);
    fixture.song.reset();
    EXPECT_EQ(fixture.library.instances.first, nullptr);
}
