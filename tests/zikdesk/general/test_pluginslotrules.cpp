// The plug-in slot area's rules without a window: what the mix controls show, how typed values are stored, and
// slot moves and inserts that keep every reference to a moved plug-in.

#include "tests/soundlib/TestPlugin.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/EffectCommand.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/general/ViewGlobalsSlots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace Rules = PluginSlotRules;

namespace
{

// The song has four channels and one pattern of eight rows. The type matters to the tests because
// it decides whether pattern cells can refer to plug-ins.
std::unique_ptr<CSoundFile> MakeSong(MODTYPE type = MOD_TYPE_NATIVE)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(type);
    song->m_NumChannels = 4;
    song->m_Patterns.CreateAt(0, 8);
    return song;
}

// A slot in use with a plug-in of its own, named so that the test can tell which one landed where.
TestPluginBase *Fill(CSoundFile &song, std::uint8_t slot, const char *name)
{
    MixPluginSlot &s = song.m_MixPlugins[slot];
    // A non-zero id is enough to make a slot count as used; adding the slot number keeps the ids
    // distinct.
    s.info.pluginId1 = 0x100u + slot;
    std::strncpy(s.info.name, name, sizeof(s.info.name) - 1);
    std::strncpy(s.info.libraryName, name, sizeof(s.info.libraryName) - 1);
    // The slot holds the plug-in from here on. Callers use the returned pointer only to check
    // where the plug-in ended up and must not delete it.
    auto *plugin = new TestPluginBase(nullptr, &song, &s);
    s.instance = plugin;
    return plugin;
}

// Returning a std::string makes EXPECT_EQ compare the characters rather than two addresses.
std::string Name(const CSoundFile &song, std::uint8_t slot)
{
    return song.m_MixPlugins[slot].info.name;
}

} // namespace

TEST(PluginSlotRules, MixDisplaysAndStoredValues)
{
    // The ratio is the dry share, so 0.25 reads as 75% wet. With the second argument true the
    // scale runs from -100% to 100%: wet is 100 - 200 * 0.25 = 50 and dry is its negative.
    EXPECT_EQ(Rules::DryWet(0.25f, false).text, "75% wet, 25% dry");
    EXPECT_EQ(Rules::DryWet(0.25f, false).sliderPosition, 75);
    EXPECT_EQ(Rules::DryWet(0.25f, true).text, "50% wet, -50% dry");
    EXPECT_EQ(Rules::DryWet(0.0f, true).text, "100% wet, -100% dry");
    EXPECT_FLOAT_EQ(Rules::RatioForSlider(75), 0.25f);
    // The conversion does not clamp: a position past 100 gives a ratio below zero.
    EXPECT_LT(Rules::RatioForSlider(101), 0.0f);

    // Gain is stored in tenths, but 0 stands for x1.0. Storing the slider's lowest position as 0
    // would therefore jump from x0.1 to full gain, so StoredGain turns 0 into 1.
    EXPECT_EQ(Rules::GainText(0), "Gain: x1.0");
    EXPECT_EQ(Rules::GainText(1), "Gain: x0.1");
    EXPECT_EQ(Rules::StoredGain(0), 1);
    EXPECT_EQ(Rules::StoredGain(80), 80);

    struct
    {
        // A leading number is used and the text after it ignored, then the value is held between 0
        // and 1. Input without a finite number gives 0, even "inf", which a plain clamp would turn
        // into 1.
        const char *text;
        float value;
    } typed[] = {{"0.5", 0.5f}, {"1.5", 1.0f}, {"1500", 1.0f}, {"-3", 0.0f}, {"abc", 0.0f}, {" 0.25xyz", 0.25f},
                 {"nan", 0.0f}, {"inf", 0.0f}};
    for (const auto &t : typed)
        EXPECT_FLOAT_EQ(Rules::TypedParameterValue(t.text), t.value) << t.text;

    EXPECT_EQ(Rules::IOText(0, 1), "No input, Mono-Out");
    EXPECT_EQ(Rules::IOText(2, 2), "Stereo-In, Stereo-Out");
    // A routing value is 0x80 plus the zero-based target slot. Slot 249 is the last one, so a
    // choice of 250 falls back to 0, the default output.
    EXPECT_EQ(Rules::RoutingForChoice(0x80 + 249), 0x80u + 249);
    EXPECT_EQ(Rules::RoutingForChoice(0x80 + 250), 0u);
}

TEST(PluginSlotRules, OutputChoicesListLaterSlotsOnly)
{
    auto song = MakeSong();
    Fill(*song, 2, "Reverb");
    // Fill gives the library and the plug-in the same name. Once they differ, the list shows the
    // library name with the slot's own name in brackets; slot 5, where they match, shows it once.
    std::strcpy(song->m_MixPlugins[2].info.name, "Hall");
    Fill(*song, 5, "Delay");
    const auto choices = Rules::OutputChoices(*song, 1);
    ASSERT_EQ(choices.size(), 4u);
    EXPECT_EQ(choices[0].text, u"Default");
    EXPECT_EQ(choices[1].data, Rules::kNewPluginChoice);
    EXPECT_EQ(choices[2].text, u"FX3: Reverb (Hall)");
    EXPECT_EQ(choices[2].data, 0x82u);
    EXPECT_EQ(choices[3].text, u"FX6: Delay");

    // The last slot feeds nothing further.
    Fill(*song, 249, "Last");
    // Even the entry for a new plug-in is left out here, since no later slot could take it.
    const auto last = Rules::OutputChoices(*song, 249);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].text, u"Default");
}

TEST(PluginSlotRules, MoveKeepsEveryReferenceToThePlugin)
{
    auto song = MakeSong();
    Fill(*song, 1, "Feeder");
    IMixPlugin *moved = Fill(*song, 3, "Moved");
    // Routing counts slots from 0, while channels, instruments and pattern cells count from 1 and
    // keep 0 for no plug-in. Slot 3 is thus 3 in the routing call but 4 in the three other places,
    // and after the move to slot 10 they must read 0x80 + 10 and 11.
    song->m_MixPlugins[1].info.RouteOutputTo(3);
    song->m_MixPlugins[3].info.RouteOutputTo(5);
    song->m_ChannelSettings[2].mixPlugin = 4;
    song->m_Instruments[1] = song->CreateInstrumentSlot(1);
    song->m_NumInstruments = 1;
    song->m_Instruments[1]->m_MixPlugin = 4;
    PatternCell &pc = song->m_Patterns[0].GetCell(0, 0);
    pc.note = Notes::PC;
    pc.instr = 4;
    // This cell refers to slot 1, which does not move, so its number must stay as it is.
    PatternCell &other = song->m_Patterns[0].GetCell(1, 0);
    other.note = Notes::PC;
    other.instr = 2;

    ASSERT_TRUE(Rules::MovePlug(*song, 3, 10, true));
    // The same object moves over, and its own slot pointer and index must change with it, or it
    // would go on working on the slot it left.
    EXPECT_EQ(song->m_MixPlugins[10].instance, moved);
    EXPECT_EQ(moved->GetSlot(), &song->m_MixPlugins[10]);
    EXPECT_EQ(moved->GetSlotIndex(), 10);
    EXPECT_EQ(Name(*song, 10), "Moved");
    EXPECT_FALSE(song->m_MixPlugins[3].IsUsed());
    EXPECT_EQ(song->m_MixPlugins[3].instance, nullptr);
    EXPECT_EQ(song->m_MixPlugins[1].info.outputRouting, 0x80u + 10);
    // Its own output pointed back at slot 5, before its new place.
    EXPECT_EQ(song->m_MixPlugins[10].info.outputRouting, 0u);
    EXPECT_EQ(song->m_ChannelSettings[2].mixPlugin, 11);
    EXPECT_EQ(song->m_Instruments[1]->m_MixPlugin, 11);
    EXPECT_EQ(pc.instr, 11);
    EXPECT_EQ(other.instr, 2);

    // A move onto itself and a move past the last slot, 249, are both refused.
    EXPECT_FALSE(Rules::MovePlug(*song, 9, 9, true));
    EXPECT_FALSE(Rules::MovePlug(*song, 9, 250, true));
}

// What the target slot held before a move (a record with its chunk, here with a plug-in that notes its release) is
// let go after the audio lock: a plug-in's close and a chunk's free keep the player waiting otherwise.
TEST(PluginSlotRules, WhatTheTargetSlotHeldGoesAfterTheLock)
{
    // The recorder writes to variables of the test through references because it deletes itself in
    // Release, so its own members cannot be read afterwards.
    struct ReleaseRecorder final : TestPluginBase
    {
        ReleaseRecorder(CSoundFile &song, MixPluginSlot &slot, int &releases, bool &locked)
            : TestPluginBase(nullptr, &song, &slot), releases(releases), locked(locked)
        {
        }
        void Release() override
        {
            releases++;
            // Once seen, a held lock stays recorded, whatever later calls find.
            locked = locked || GlobalMutex::Instance().IsLockedByCurrentThread();
            delete this;
        }
        int &releases;
        bool &locked;
    };
    auto song = MakeSong();
    IMixPlugin *moved = Fill(*song, 3, "Moved");
    MixPluginSlot &target = song->m_MixPlugins[10];
    // The target is filled by hand rather than by Fill, so that it holds an id, a name, a
    // one-megabyte state and a recorder that the move must all replace.
    target.info.pluginId1 = 0x5A5A;
    std::strncpy(target.info.name, "Left behind", sizeof(target.info.name) - 1);
    target.state.assign(1 << 20, 0x42);
    int releases = 0;
    bool locked = false;
    target.instance = new ReleaseRecorder(*song, target, releases, locked);

    ASSERT_TRUE(Rules::MovePlug(*song, 3, 10, true));
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(locked);
    EXPECT_EQ(target.instance, moved);
    EXPECT_EQ(Name(*song, 10), "Moved");
    EXPECT_TRUE(target.state.empty()) << "the moved plug-in's own (empty) state came along";
}

TEST(PluginSlotRules, MovingDownSendsSkippedFeedersToTheMaster)
{
    auto song = MakeSong();
    Fill(*song, 0, "Before");
    Fill(*song, 4, "Between");
    Fill(*song, 6, "Moved");
    // Both feeders point to slot 6. After the move to slot 2, slot 0 still lies before its target
    // and follows it with 0x80 + 2, whereas slot 4 now lies behind it.
    song->m_MixPlugins[0].info.RouteOutputTo(6);
    song->m_MixPlugins[4].info.RouteOutputTo(6);
    ASSERT_TRUE(Rules::MovePlug(*song, 6, 2, false));
    EXPECT_EQ(song->m_MixPlugins[0].info.outputRouting, 0x82u);
    // Routing slot 4 to slot 2 would feed backwards, which the chain ignores.
    EXPECT_EQ(song->m_MixPlugins[4].info.outputRouting, 0u);
}

TEST(PluginSlotRules, PatternNotesFollowOnlyWhereTheFormatHasThem)
{
    auto song = MakeSong(MOD_TYPE_XM);
    Fill(*song, 0, "A");
    PatternCell &pc = song->m_Patterns[0].GetCell(0, 0);
    pc.note = Notes::PC;
    pc.instr = 1;
    ASSERT_TRUE(Rules::MovePlug(*song, 0, 4, true));
    // In an XM song the cell keeps its 1 although the plug-in now sits in slot 4; a format with
    // plug-in notes would have changed it to 5.
    EXPECT_EQ(pc.instr, 1);
}

TEST(PluginSlotRules, EmptySlotsAndPreselection)
{
    auto song = MakeSong();
    Fill(*song, 0, "A");
    Fill(*song, 2, "B");
    // A plug-in whose library is missing keeps its settings: its slot is not free.
    song->m_MixPlugins[4].info.pluginId1 = 7;
    const auto empty = Rules::BuildEmptySlotList(*song);
    // Three of the 250 slots are used, 0, 2 and 4, which leaves 247 and makes 1, 3 and 5 the first
    // free ones.
    ASSERT_EQ(empty.size(), 247u);
    EXPECT_EQ(empty[0], 1);
    EXPECT_EQ(empty[1], 3);
    EXPECT_EQ(empty[2], 5);

    song->m_MixPlugins[0].info.RouteOutputTo(2);
    // Slot 0 feeds slot 2, so the suggestion starts just behind the feeder, at 1; nothing feeds
    // slot 0, so there it stays 0.
    EXPECT_EQ(Rules::MovePreselection(*song, 2), 1);
    EXPECT_EQ(Rules::MovePreselection(*song, 0), 0);
}

TEST(PluginSlotRules, InsertShiftsSlotsAndLosesTheLastOnlyWhenBothEndsAreUsed)
{
    auto song = MakeSong();
    Fill(*song, 0, "First");
    Fill(*song, 1, "Second");
    song->m_MixPlugins[0].info.RouteOutputTo(1);
    song->m_ChannelSettings[0].mixPlugin = 2;
    PatternCell &pc = song->m_Patterns[0].GetCell(0, 0);
    pc.note = Notes::PCSmooth;
    pc.instr = 2;
    Fill(*song, 249, "Last");
    // Slots 0 and 249 are both in use here and nothing is lost. The two that decide are 248 and
    // 249, as filling 248 further down shows.
    EXPECT_FALSE(Rules::InsertLosesLastSlot(*song));

    // "Second" moves from slot 1 to 2, and the routing, the channel and the smooth parameter note
    // go up by one with it. "Last" stays in 249 because the empty slot 248 takes up the shift.
    Rules::InsertSlot(*song, 1);
    EXPECT_EQ(Name(*song, 0), "First");
    EXPECT_FALSE(song->m_MixPlugins[1].IsUsed());
    EXPECT_EQ(Name(*song, 2), "Second");
    EXPECT_EQ(song->m_MixPlugins[0].info.outputRouting, 0x82u);
    EXPECT_EQ(song->m_ChannelSettings[0].mixPlugin, 3);
    EXPECT_EQ(pc.instr, 3);
    EXPECT_EQ(Name(*song, 249), "Last");

    Fill(*song, 248, "NextToLast");
    ASSERT_TRUE(Rules::InsertLosesLastSlot(*song));
    // With 248 and 249 both filled, the shift pushes "NextToLast" into 249 and "Last" is gone.
    Rules::InsertSlot(*song, 0);
    EXPECT_EQ(Name(*song, 249), "NextToLast");
    EXPECT_EQ(Name(*song, 1), "First");
    EXPECT_EQ(Name(*song, 3), "Second");
}

TEST(PluginSlotRules, SlotFieldsCopyAndAssignAsPlainValues)
{
    MixPluginInfo info;
    info.routingFlags |= MixPluginInfo::Bypass;
    info.routingFlags |= MixPluginInfo::Expand;
    // The operator ~ works on an int, so the result is cast back to the width of the flags before
    // it is applied.
    info.routingFlags &= static_cast<std::uint8_t>(~MixPluginInfo::Bypass);
    info.gain = 30;
    info.RouteOutputTo(7);
    const MixPluginInfo copy = info;
    EXPECT_EQ(copy.routingFlags, MixPluginInfo::Expand);
    EXPECT_EQ(copy.gain, 30);
    EXPECT_EQ(copy.OutputSlot(), 7);
    // Assigning a fresh value clears the routing that was set to slot 7, so nothing of the earlier
    // settings lingers.
    info = MixPluginInfo{};
    EXPECT_EQ(info.outputRouting, 0u);
}
