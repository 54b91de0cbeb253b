// The LFO plug-in's editor over a song of its own: where the output goes as the user sets it, the plug-ins it
// offers, the sliders, and the plug-in's own changes reaching the window through the queued message.

#include "plugins/builtin/DigiBoosterEcho.h"
#include "plugins/builtin/LFOPlugin.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/patternpane/PaneControls.h"
#include "zikdesk/plugins/AppPluginHost.h"
#include "zikdesk/plugins/LFOPluginEditor.h"
#include "zikdesk/plugins/PluginEditorDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

namespace
{

// Drives the LFO editor through simulated key presses and clicks, then checks the plug-in's
// fields, the slot's routing and the text shown in the controls. Each test gets a fresh song,
// fills its slots with PutLFO and PutEcho, and only then calls OpenEditor, because the plug-in
// list and the parameter list depend on which slots are filled and where the output is routed. The
// last test goes the other way: it changes the plug-in and waits for the window to follow.
class LFOEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LFOPluginEditor::Install();
        song->InitializeForType(MOD_TYPE_IT);
    }
    void TearDown() override
    {
        // Releasing the song here, rather than leaving it to the fixture's destructor, destroys it
        // while the editor factory is still set.
        song.reset();
        LFOPlugin::SetEditorFactory(nullptr);
    }
    LFOPlugin &PutLFO(std::uint8_t slot)
    {
        auto *plugin = static_cast<LFOPlugin *>(LFOPlugin::Create(lfoLibrary, *song, song->m_MixPlugins[slot]));
        Name(slot, "LFO", "");
        return *plugin;
    }
    void PutEcho(std::uint8_t slot, const char *name)
    {
        DigiBoosterEcho::Create(echoLibrary, *song, song->m_MixPlugins[slot]);
        Name(slot, "Echo", name);
    }
    // Fills in the slot's names, from which the editor builds its list entries. strncpy pads a
    // shorter name with zeros, so naming a slot again leaves no tail of the old text; the last
    // byte of each array is not written.
    void Name(std::uint8_t slot, const char *library, const char *name)
    {
        MixPluginInfo &info = song->m_MixPlugins[slot].info;
        info.pluginId2 = 1;
        std::strncpy(info.libraryName, library, sizeof(info.libraryName) - 1);
        std::strncpy(info.name, name, sizeof(info.name) - 1);
    }
    LFOPluginEditor &OpenEditor(LFOPlugin &plugin)
    {
        // The window is stored in the plug-in as well as returned, so that OpenOrCloseEditor later
        // finds an open editor and closes it.
        plugin.m_EditorWindow = plugin.OpenEditor();
        auto *editor = dynamic_cast<LFOPluginEditor *>(plugin.m_EditorWindow);
        EXPECT_NE(editor, nullptr);
        editor->OpenEditor();
        EXPECT_TRUE(editor->HasWindow());
        return *editor;
    }
    // Selecting everything first makes the first key replace the old text. Empty text needs the
    // Delete key, since keyClicks with an empty string sends nothing and would leave the old text
    // in place.
    static void Type(QLineEdit &edit, const QString &text)
    {
        edit.setFocus();
        edit.selectAll();
        if (text.isEmpty())
            QTest::keyClick(&edit, Qt::Key_Delete);
        else
            QTest::keyClicks(&edit, text);
    }
    // Moves the closed list to the entry with the arrow keys, as a user does.
    static void StepTo(QComboBox &combo, int index)
    {
        combo.setFocus();
        // Only steps downwards, so an index at or above the current entry does nothing. The index
        // must exist in the list: at the last entry the Down key changes nothing and the loop
        // would not end.
        while (combo.currentIndex() < index)
            QTest::keyClick(&combo, Qt::Key_Down);
    }

    PluginLibraryInfo lfoLibrary{&LFOPlugin::Create, true, {}, u"LFO"};
    PluginLibraryInfo echoLibrary{&DigiBoosterEcho::Create, true, {}, u"Echo"};
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
};

} // namespace

TEST_F(LFOEditorTest, TheChannelFieldStoresAChannelFrom1To16)
{
    LFOPlugin &lfo = PutLFO(0);
    PutEcho(1, "");
    song->m_MixPlugins[0].info.RouteOutputTo(1);
    const LFOPluginEditor::Controls &c = OpenEditor(lfo).GetControls();
    EXPECT_EQ(c.controllers->count(), 128);
    EXPECT_EQ(c.controllers->itemText(7), QStringLiteral("  7: Volume [Coarse]"));
    EXPECT_EQ(c.channel->text(), QStringLiteral("1"));
    EXPECT_TRUE(c.toParameter->isChecked());

    // A controller chosen while the output goes to a parameter switches to MIDI at once.
    StepTo(*c.controllers, 7);
    EXPECT_TRUE(c.toMidi->isChecked());
    EXPECT_TRUE(lfo.m_OutputToCC);
    EXPECT_EQ(lfo.m_OutputParam, 7u);

    struct Case
    {
        const char *typed;
        std::uint32_t channel;
    };
    // While the output goes to MIDI, m_OutputParam packs the channel and the controller: channel 5
    // gives 4 * 256 + 7 = 1031. Values outside the range are clamped, so "20" becomes channel 16
    // and gives 15 * 256 + 7 = 3847, while "0" and an empty field both count as channel 1 and give
    // 7.
    const Case cases[] = {{"5", 5}, {"0", 1}, {"", 1}, {"20", 16}, {"16", 16}};
    for (const Case &k : cases)
    {
        Type(*c.channel, QString::fromLatin1(k.typed));
        EXPECT_EQ(lfo.m_OutputParam, (k.channel - 1) * 256 + 7) << k.typed;
    }
    c.channelSpin->Step(-1);
    // One step down from channel 16, left by the last case, is channel 15: 14 * 256 + 7 = 3591.
    EXPECT_EQ(lfo.m_OutputParam, 14u * 256 + 7) << "the arrows step the channel";

    // Back to a parameter: the target's parameter list, and the choice is stored.
    c.toParameter->click();
    ASSERT_EQ(c.parameters->count(), int(song->m_MixPlugins[1].instance->GetNumParameters()));
    StepTo(*c.parameters, 2);
    EXPECT_FALSE(lfo.m_OutputToCC);
    // The same field now holds a plain parameter index, without a channel part.
    EXPECT_EQ(lfo.m_OutputParam, 2u);
}

TEST_F(LFOEditorTest, OnlyLaterSlotsAreOffered)
{
    LFOPlugin &first = PutLFO(0);
    PutEcho(1, "Echo");
    PutEcho(3, "Wobble");
    const LFOPluginEditor::Controls &c = OpenEditor(first).GetControls();
    // Slot 0 itself and the empty slot 2 are left out, so a list index is not a slot number: entry
    // 1 is slot 3, shown as FX4 because the labels count from one.
    ASSERT_EQ(c.plugins->count(), 2);
    EXPECT_EQ(c.plugins->itemText(0), QStringLiteral("FX2: Echo")) << "a name like its library's is not repeated";
    EXPECT_EQ(c.plugins->itemText(1), QStringLiteral("FX4: Echo (Wobble)"));
    EXPECT_FALSE(c.editor->isEnabled());
    EXPECT_EQ(c.parameters->count(), 0);

    // Choosing a slot routes this one into it and lists its parameters.
    StepTo(*c.plugins, 1);
    // The routing value is the target slot plus 0x80, so slot 3 is stored as 0x83.
    EXPECT_EQ(song->m_MixPlugins[0].info.outputRouting, 0x80u + 3);
    EXPECT_EQ(c.parameters->count(), int(song->m_MixPlugins[3].instance->GetNumParameters()));
    EXPECT_TRUE(c.editor->isEnabled());

    LFOPlugin &last = PutLFO(249);
    EXPECT_EQ(OpenEditor(last).GetControls().plugins->count(), 0) << "the last slot feeds no plug-in";
}

TEST_F(LFOEditorTest, SlidersSwitchesAndWaveformsChangeThePlugin)
{
    LFOPlugin &lfo = PutLFO(0);
    const LFOPluginEditor::Controls &c = OpenEditor(lfo).GetControls();
    EXPECT_EQ(c.sliders[0]->maximum(), 1000);
    EXPECT_EQ(c.sliders[0]->value(), 500);
    // The slider's 0 to 1000 stands for the parameter's 0 to 1, so 250 sets 0.25.
    c.sliders[0]->setValue(250);
    EXPECT_FLOAT_EQ(lfo.GetParameter(LFOPlugin::Amplitude), 0.25f);
    c.sliders[0]->setValue(500);
    EXPECT_FLOAT_EQ(lfo.GetParameter(LFOPlugin::Amplitude), 0.5f);
    EXPECT_EQ(c.labels[0]->text(), QStringLiteral("Amplitude: ") +
                                       QString::fromStdU16String(lfo.GetParameterValueText(LFOPlugin::Amplitude)));

    c.waves[LFOPlugin::Square]->click();
    EXPECT_EQ(lfo.m_WaveForm, std::uint32_t(LFOPlugin::Square));
    c.polarity->click();
    c.oneShot->click();
    EXPECT_TRUE(lfo.m_Polarity);
    EXPECT_TRUE(lfo.m_OneShot);
    EXPECT_FALSE(lfo.m_Bypassed);
    // The label is read before the click because switching tempo sync must rewrite it without the
    // slider being moved.
    const QString before = c.labels[2]->text();
    c.tempoSync->click();
    EXPECT_TRUE(lfo.m_TempoSync);
    EXPECT_NE(c.labels[2]->text(), before) << "the frequency now counts in beats";
}

TEST_F(LFOEditorTest, ThePluginsOwnChangesArriveQueuedWhileTheWindowIsOpen)
{
    QObject gui;
    AppPluginHost host(gui, {});
    SetPluginHost(&host);
    LFOPlugin &lfo = PutLFO(0);
    LFOPluginEditor &editor = OpenEditor(lfo);
    QSlider &offset = *editor.GetControls().sliders[1];

    // As an automation of the rendering thread would.
    std::thread([&lfo] { lfo.SetParameter(LFOPlugin::Offset, 0.75f); }).join();
    // join() only waits for the thread and runs no events, so the queued message cannot have been
    // handled yet. The qWaitFor below runs the event loop that delivers it.
    EXPECT_EQ(offset.value(), 500) << "nothing is touched off the GUI thread";
    EXPECT_TRUE(QTest::qWaitFor([&] { return offset.value() == 750; }));
    lfo.SetParameter(LFOPlugin::Waveform, 1.0f);
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor.GetControls().waves[LFOPlugin::SmoothNoise]->isChecked(); }));

    // Once the editor is gone, a change still queued finds nothing.
    lfo.SetParameter(LFOPlugin::Offset, 0.1f);
    PluginEditing::OpenOrCloseEditor(lfo);
    EXPECT_EQ(lfo.m_EditorWindow, nullptr);
    // No events have run since 0.1 was set, so this is the first chance for that change to be
    // delivered, after the window has closed.
    QCoreApplication::processEvents();
    // The host is a local of this test, while the plug-in lives until TearDown, so the global
    // pointer must be cleared before the host goes out of scope.
    SetPluginHost(nullptr);
}
