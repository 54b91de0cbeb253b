// Panic, from the main toolbar's button and from its key (Shift+Esc), stops the song's voices and every note of its
// plug-ins. The command itself calls no plug-in: the player stops their notes at the start of the next block it
// renders, ahead of that block's notes.

#include "tests/zikdesk/MainWindowFixture.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "tests/soundlib/TestPlugin.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/pattern/ViewPattern.h"

#include <QAction>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{

// An instrument plug-in that counts its notes and the stops of all of them, and notes whether a note reached it
// while a stop asked of the song still waited. The scripted device renders on the test's thread.
struct NoteCountingPlugin final : TestPluginBase
{
    NoteCountingPlugin(CSoundFile &song, MixPluginSlot &slot) : TestPluginBase(nullptr, &song, &slot) {}
    bool IsInstrument() const override { return true; }
    bool CanReceiveMidi() const override { return true; }
    void PlayMidiNote(const Instrument &, uint32_t note, uint32_t, uint16_t) override
    {
        if (note < 1 || note > 120)
            return;
        notes++;
        if (m_Song->PluginNotesOffRequested())
            noteBeforeStop = true;
    }
    void AllNotesOffHard() override { stops++; }

    int notes = 0, stops = 0;
    bool noteBeforeStop = false;
};

class PanicRoadTest : public zik::test::MainWindowTest
{
};

} // namespace

TEST_F(PanicRoadTest, PanicStopsThePluginNotesInThePlayersNextBlock)
{
    CViewPattern *view = Open(WriteSong("panic.it", {MOD_TYPE_IT, 64, true}));
    ASSERT_NE(view, nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    NoteCountingPlugin *plugin = nullptr;
    {
        // Every row of both patterns strikes instrument 1, which plays on the plug-in in slot 1.
        AudioCriticalSection lock;
        delete song.m_Instruments[1];
        auto *instrument = new Instrument(1);
        instrument->m_MixPlugin = 1;
        instrument->m_MidiChannel = 1;
        song.m_Instruments[1] = instrument;
        song.m_NumInstruments = std::max<INSTRUMENTINDEX>(song.m_NumInstruments, 1);
        for (PATTERNINDEX p = 0; p < 2; p++)
        {
            for (std::uint32_t row = 0; row < song.m_Patterns[p].GetNumRows(); row++)
                song.m_Patterns[p].GetCell(row, 0) = PatternCell{61, 1, VolumeCommand::None, EffectCommand::None, 0, 0};
        }
        MixPluginSlot &slot = song.m_MixPlugins[0];
        slot.info.pluginId1 = 0x50726F62;
        plugin = new NoteCountingPlugin(song, slot);
        slot.instance = plugin;
    }

    QTest::keyClick(view, Qt::Key_F5);
    ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
    for (int block = 0; block < 200 && plugin->notes == 0; block++)
        Render();
    ASSERT_GT(plugin->notes, 0) << "the song plays through the plug-in";

    struct Way
    {
        const char *name;
        std::function<void()> press;
    };
    const Way ways[] = {
        {"the toolbar's button",
         [&]
         {
             QAction *panic = ToolbarAction(MenuCommand::PanicStop);
             ASSERT_NE(panic, nullptr);
             ASSERT_TRUE(panic->isEnabled());
             panic->trigger();
         }},
        {"Shift+Esc", [&] { QTest::keyClick(view, Qt::Key_Escape, Qt::ShiftModifier); }},
    };
    for (const Way &way : ways)
    {
        SCOPED_TRACE(way.name);
        const int stops = plugin->stops;
        way.press();
        QCoreApplication::processEvents();
        ASSERT_TRUE(Frame().GetPlayback().IsPlaying()) << "Panic does not stop the song";
        EXPECT_EQ(plugin->stops, stops) << "the command called the plug-in itself";
        // One block longer than a few rows: the notes of its rows come after the stop.
        const int notes = plugin->notes;
        Render(16384);
        EXPECT_EQ(plugin->stops, stops + 1) << "the player stopped the notes";
        EXPECT_GT(plugin->notes, notes) << "the song played on";
        EXPECT_FALSE(plugin->noteBeforeStop);
    }
}
