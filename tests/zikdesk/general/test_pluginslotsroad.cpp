// Plug-in slots as the user reaches them in the running program: the General page's "Plugins" group and the
// instrument pane's plug-in and MIDI settings. The plug-in selection dialog is stood in for by a chooser that
// puts a small test plug-in into the slot, as the dialog does with the plug-in the user picks.

#include "tests/soundlib/TestPlugin.h"
#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/instrument/InstrumentTestSupport.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/EffectCommand.h"
#include "zikdesk/app/ZikApplication.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/PluginChoice.h"
#include "zikdesk/general/ViewGlobals.h"
#include "zikdesk/instrument/CtrlInstruments.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/patternpane/PaneControls.h"
#include "zikdesk/plugins/MoveFXSlotDialog.h"
#include "zikdesk/views/ChildFrm.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <limits>
#include <string>

namespace
{

namespace Id = InstrumentPaneId;

// Two parameters; as an instrument it counts the notes it is sent and the frames it renders.
struct SlotTestPlugin final : TestPluginBase
{
    SlotTestPlugin(CSoundFile &song, MixPluginSlot &slot, bool instrument)
        : TestPluginBase(nullptr, &song, &slot), m_Instrument(instrument)
    {
    }
    uint32_t GetNumParameters() const override { return 2; }
    float GetParameter(uint32_t index) override { return index < 2 ? parameters[index] : 0.0f; }
    void SetParameter(uint32_t index, float value) override
    {
        if (index < 2)
            parameters[index] = value;
    }
    bool IsInstrument() const override { return m_Instrument; }
    bool CanReceiveMidi() const override { return m_Instrument; }
    bool ShouldProcessSilence() const override { return m_Instrument; }
    void PlayMidiNote(const Instrument &, uint32_t note, uint32_t, uint16_t) override
    {
        if (note >= 1 && note <= 120)
            notes++;
    }
    void Process(float *outLeft, float *outRight, uint32_t frames) override
    {
        for (uint32_t f = 0; f < frames; f++)
        {
            outLeft[f] += notes > 0 ? 0.25f : 0.0f;
            outRight[f] += notes > 0 ? 0.25f : 0.0f;
        }
        if (notes > 0)
            audibleFrames += frames;
    }

    float parameters[2] = {0.5f, 0.0f};
    bool m_Instrument;
    int notes = 0;
    std::uint64_t audibleFrames = 0;
};

class PluginSlotsRoadTest : public zik::test::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        PluginChoice::SetChooser(
            [this](QWidget *, CModDoc &doc, std::uint16_t slot)
            {
                chosen.push_back(slot);
                Put(doc.GetSoundFile(), static_cast<std::uint8_t>(slot), "Tester", instrumentPlugins);
                return true;
            });
    }
    void TearDown() override
    {
        PluginChoice::SetChooser(nullptr);
        MainWindowTest::TearDown();
    }
    static SlotTestPlugin *Put(CSoundFile &song, std::uint8_t slot, const char *name, bool instrument)
    {
        MixPluginSlot &s = song.m_MixPlugins[slot];
        AudioCriticalSection lock;
        s.Destroy();
        s.info.pluginId1 = 0x54657374;
        s.info.pluginId2 = 1u + slot;
        std::strncpy(s.info.name, name, sizeof(s.info.name) - 1);
        std::strncpy(s.info.libraryName, name, sizeof(s.info.libraryName) - 1);
        auto *plugin = new SlotTestPlugin(song, s, instrument);
        s.instance = plugin;
        return plugin;
    }
    static void Settle()
    {
        for (int i = 0; i < 6; i++)
            QCoreApplication::processEvents();
    }
    // An IT song whose instrument 1 plays the notes of channel 1.
    std::filesystem::path WriteSongWithInstrument(const std::string &name, MODTYPE type)
    {
        zik::test::InstrumentDocument source(type);
        source.AddInstrument(1, 0, "Keys");
        CSoundFile &song = source.Song();
        song.m_Patterns.ClearAll();
        EXPECT_TRUE(song.m_Patterns.CreateAt(0, 16));
        for (std::uint32_t row = 0; row < 16; row += 4)
        {
            song.m_Patterns[0].GetCell(row, 0).note = 61;
            song.m_Patterns[0].GetCell(row, 0).instr = 1;
        }
        song.m_Sequences().assign({0});
        const auto path = Folder() / name;
        EXPECT_TRUE(source.doc.SaveModule(zik::FilePath::FromStdPath(path), false));
        return path;
    }
    CViewGlobals *GeneralView()
    {
        // The General tab of the document window.
        if (!ShowPage(IDD_CONTROL_GLOBALS))
        {
            ADD_FAILURE() << "the General page does not show";
            return nullptr;
        }
        CViewGlobals *view = nullptr;
        const bool shown = QTest::qWaitFor(
            [&]
            {
                CChildFrame *child = CChildFrame::GetActiveFrame();
                view = child ? dynamic_cast<CViewGlobals *>(child->GetEditorView()) : nullptr;
                return view != nullptr && view->LockCount() == 0;
            });
        if (!shown)
            ADD_FAILURE() << "the general view " << (view ? "stays locked" : "does not show");
        return shown ? view : nullptr;
    }
    CCtrlInstruments *InstrumentsPage()
    {
        if (!ShowPage(IDD_CONTROL_INSTRUMENTS))
            return nullptr;
        Settle();
        CChildFrame *child = CChildFrame::GetActiveFrame();
        return child ? dynamic_cast<CCtrlInstruments *>(child->GetPaneHost()->GetCurrentControlDlg()) : nullptr;
    }
    // Clicks into the field, selects its text and types over it, as a user does once the field shows its value.
    static void Type(QLineEdit &edit, const QString &text)
    {
        edit.setFocus(Qt::MouseFocusReason);
        Settle();
        edit.selectAll();
        QTest::keyClicks(&edit, text);
        Settle();
    }
    static void Pick(QComboBox &combo, int index)
    {
        Settle();
        combo.setCurrentIndex(index);
        emit combo.activated(index);
        Settle();
    }
    // Drops the list down and picks the entry with the keys, as a user does in the open list.
    static void PickFromOpenList(QComboBox &combo, int index)
    {
        combo.showPopup();
        QAbstractItemView *list = combo.view();
        list->setCurrentIndex(combo.model()->index(index, 0));
        QTest::keyClick(list, Qt::Key_Return);
        Settle();
    }

    std::vector<std::uint16_t> chosen;
    bool instrumentPlugins = false;
};

TEST_F(PluginSlotsRoadTest, TheMixControlsOfASlot)
{
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    CViewGlobals *view = GeneralView();
    ASSERT_NE(view, nullptr);
    const CViewGlobals::PluginControls &c = view->Plugins();
    EXPECT_FALSE(c.move->isEnabled());

    c.select->click();
    Settle();
    ASSERT_EQ(chosen, std::vector<std::uint16_t>{0});
    MixPluginSlot &slot = song.m_MixPlugins[0];
    ASSERT_NE(slot.instance, nullptr);
    EXPECT_EQ(c.slot->currentText(), "FX1: Tester");
    EXPECT_TRUE(c.move->isEnabled());
    EXPECT_TRUE(c.editor->isEnabled());
    EXPECT_EQ(c.io->text(), "Stereo-In, Stereo-Out");

    Type(*c.name, "Bus");
    EXPECT_STREQ(slot.info.name, "Bus");

    Settle();
    c.dryWet->setValue(75);
    EXPECT_FLOAT_EQ(slot.dryWetRatio, 0.25f);
    EXPECT_EQ(c.dryWetText->text(), "75% wet, 25% dry");
    c.expand->click();
    EXPECT_TRUE(slot.info.routingFlags & MixPluginInfo::Expand);
    EXPECT_EQ(c.dryWetText->text(), "50% wet, -50% dry");
    c.master->click();
    EXPECT_TRUE(slot.info.routingFlags & MixPluginInfo::MasterEffect);
    c.bypass->click();
    EXPECT_TRUE(slot.info.routingFlags & MixPluginInfo::Bypass);
    Pick(*c.mixMode, 5);
    EXPECT_EQ(slot.info.mixMode, 5);

    EXPECT_EQ(c.gainText->text(), "Gain: x1.0");
    for (int i = 0; i < 10; i++)
        c.gain->Step(-1);
    EXPECT_EQ(slot.info.gain, 1);
    EXPECT_EQ(c.gainText->text(), "Gain: x0.1");

    // A typed value beyond the parameter's range is held at its end.
    Type(*c.value, "1.5");
    EXPECT_FLOAT_EQ(slot.instance->GetParameter(0), 1.0f);
    c.parameterSlider->setValue(20);
    EXPECT_FLOAT_EQ(slot.instance->GetParameter(0), 0.2f);
    // What a plug-in answers beyond any number shows at the slider's end, and NaN as 0.
    auto &tester = static_cast<SlotTestPlugin &>(*slot.instance);
    tester.parameters[0] = std::numeric_limits<float>::infinity();
    view->OnParamChanged();
    EXPECT_EQ(c.parameterSlider->value(), 100);
    tester.parameters[0] = std::numeric_limits<float>::quiet_NaN();
    view->OnParamChanged();
    EXPECT_EQ(c.parameterSlider->value(), 0);
    tester.parameters[0] = 0.2f;

    // The last slot can feed no other.
    Pick(*c.slot, 249);
    EXPECT_EQ(view->CurrentPlugin(), 249);
    EXPECT_EQ(c.output->count(), 1);
    EXPECT_EQ(c.output->itemText(0), "Default");
    c.previous->click();
    EXPECT_EQ(view->CurrentPlugin(), 248);
    EXPECT_EQ(c.output->count(), 2);
}

// A German desktop: the C library's locale writes and reads a decimal comma until the test ends.
struct GermanNumbers
{
    std::string previous = std::setlocale(LC_ALL, nullptr);
    bool active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    ~GermanNumbers()
    {
        std::setlocale(LC_ALL, previous.c_str());
        ZikApplication::KeepNumbersClassic();
    }
};

TEST_F(PluginSlotsRoadTest, UnderACommaDecimalLocaleTypedParametersAndTheGainKeepTheirPoint)
{
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    CSoundFile &song = ActiveDocument()->GetSoundFile();
    CViewGlobals *view = GeneralView();
    ASSERT_NE(view, nullptr);
    const CViewGlobals::PluginControls &c = view->Plugins();
    c.select->click();
    Settle();
    ASSERT_NE(song.m_MixPlugins[0].instance, nullptr);

    const GermanNumbers german;
    ASSERT_TRUE(german.active) << "the locale de_DE.UTF-8 is missing: scripts/setup-deps generates it";
    Type(*c.value, "0.75");
    EXPECT_FLOAT_EQ(song.m_MixPlugins[0].instance->GetParameter(0), 0.75f);
    for (int i = 0; i < 5; i++)
        c.gain->Step(+1);
    EXPECT_EQ(c.gainText->text(), "Gain: x1.5");
}

TEST_F(PluginSlotsRoadTest, NewPluginFromTheOutputListAndInsertBeforeASlot)
{
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    CViewGlobals *view = GeneralView();
    ASSERT_NE(view, nullptr);
    const CViewGlobals::PluginControls &c = view->Plugins();

    c.select->click();
    Settle();
    // "New Plugin..." fills the next free slot, routes this one into it and shows it.
    ASSERT_EQ(c.output->itemData(1).toUInt(), 1u);
    Pick(*c.output, 1);
    Settle();
    ASSERT_EQ(chosen, (std::vector<std::uint16_t>{0, 1}));
    EXPECT_EQ(song.m_MixPlugins[0].info.outputRouting, 0x81u);
    EXPECT_EQ(view->CurrentPlugin(), 1);

    Put(song, 248, "NextToLast", false);
    Put(song, 249, "Last", false);
    Pick(*c.slot, 0);
    User().boxAnswers.push_back(MessageBoxResult::Yes);
    c.insert->click();
    Settle();
    ASSERT_FALSE(User().boxes.empty());
    EXPECT_EQ(User().boxes.back().text,
              u"Insert empty slot before slot FX1?\nWarning: plugin data in last slot will be lost.");
    EXPECT_FALSE(song.m_MixPlugins[0].IsUsed());
    EXPECT_STREQ(song.m_MixPlugins[1].info.name, "Tester");
    EXPECT_EQ(song.m_MixPlugins[1].info.outputRouting, 0x82u);
    EXPECT_STREQ(song.m_MixPlugins[249].info.name, "NextToLast");
}

TEST_F(PluginSlotsRoadTest, AChainMovesTogetherIntoTheChosenSlots)
{
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    SlotTestPlugin *a = Put(song, 0, "A", false);
    SlotTestPlugin *b = Put(song, 1, "B", false);
    song.m_MixPlugins[0].info.RouteOutputTo(1);
    for (std::uint8_t s = 2; s < 5; s++)
        Put(song, s, "Busy", false);
    CViewGlobals *view = GeneralView();
    ASSERT_NE(view, nullptr);
    Pick(*view->Plugins().slot, 0);

    OnNextModal<CMoveFXSlotDialog>(
        [](CMoveFXSlotDialog &dialog)
        {
            // The first free slot is FX6 (slot 5); the chain box is offered because A feeds B.
            EXPECT_EQ(dialog.SlotBox()->currentText(), "FX6");
            EXPECT_TRUE(dialog.ChainBox()->isChecked());
            dialog.accept();
        });
    view->Plugins().move->click();
    Settle();
    ASSERT_TRUE(Answered());
    EXPECT_EQ(song.m_MixPlugins[5].instance, a);
    EXPECT_EQ(song.m_MixPlugins[6].instance, b);
    EXPECT_EQ(song.m_MixPlugins[5].info.outputRouting, 0x86u);
    EXPECT_FALSE(song.m_MixPlugins[0].IsUsed());
    EXPECT_EQ(view->CurrentPlugin(), 5);
}

TEST_F(PluginSlotsRoadTest, CloneCopiesTheSlotIntoTheChosenOne)
{
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    Put(song, 0, "Source", false);
    song.m_MixPlugins[0].info.gain = 30;
    CViewGlobals *view = GeneralView();
    ASSERT_NE(view, nullptr);
    Pick(*view->Plugins().slot, 0);
    OnNextModal<CMoveFXSlotDialog>(
        [](CMoveFXSlotDialog &dialog)
        {
            EXPECT_EQ(dialog.windowTitle(), "Clone To Slot...");
            dialog.SlotBox()->setCurrentIndex(dialog.SlotBox()->findText("FX3"));
            dialog.accept();
        });
    view->Plugins().clone->click();
    Settle();
    ASSERT_TRUE(Answered());
    // The program's plug-in list does not know the test plug-in, so the copy holds its settings without an
    // instance of its own, as a slot whose plug-in is missing does.
    EXPECT_STREQ(song.m_MixPlugins[2].info.name, "Source");
    EXPECT_EQ(song.m_MixPlugins[2].info.gain, 30);
    EXPECT_NE(song.m_MixPlugins[0].instance, nullptr);
    EXPECT_EQ(view->CurrentPlugin(), 2);
}

TEST_F(PluginSlotsRoadTest, AMovedInstrumentPluginKeepsPlayingItsInstrument)
{
    ASSERT_NE(Open(WriteSongWithInstrument("synth.it", MOD_TYPE_IT)), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    instrumentPlugins = true;

    // The instrument pane: plug-in slot 1 picked from the opened list asks for a plug-in.
    CCtrlInstruments *pane = InstrumentsPage();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->SetCurrentInstrument(1));
    Settle();
    PickFromOpenList(pane->Combo(Id::Plugin), 1);
    ASSERT_EQ(chosen, std::vector<std::uint16_t>{0});
    Instrument &instrument = *song.m_Instruments[1];
    EXPECT_EQ(instrument.m_MixPlugin, 1);
    EXPECT_EQ(instrument.m_MidiChannel, 1);
    EXPECT_TRUE(pane->PluginEditorButton().isEnabled());

    // Moved to slot 5 from the General page.
    CViewGlobals *view = GeneralView();
    ASSERT_NE(view, nullptr);
    OnNextModal<CMoveFXSlotDialog>(
        [](CMoveFXSlotDialog &dialog)
        {
            dialog.SlotBox()->setCurrentIndex(dialog.SlotBox()->findText("FX5"));
            dialog.accept();
        });
    view->Plugins().move->click();
    Settle();
    ASSERT_TRUE(Answered());
    auto *plugin = dynamic_cast<SlotTestPlugin *>(song.m_MixPlugins[4].instance);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(instrument.m_MixPlugin, 5);

    // Played, the instrument's notes reach the plug-in in its new slot, which sounds.
    // Song > Play Song From Start.
    ASSERT_TRUE(Choose(DocCommand::PlayFromStart));
    ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
    for (int i = 0; i < 200 && plugin->audibleFrames == 0; i++)
        Render();
    EXPECT_GT(plugin->notes, 0);
    EXPECT_GT(plugin->audibleFrames, 0u);
}

TEST_F(PluginSlotsRoadTest, TheInstrumentPanesPluginAndMidiSettings)
{
    ASSERT_NE(Open(WriteSongWithInstrument("keys.xm", MOD_TYPE_XM)), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    CCtrlInstruments *pane = InstrumentsPage();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->SetCurrentInstrument(1));
    Settle();
    Instrument &instrument = *song.m_Instruments[1];

    // Stepping to an empty slot with the keys, the list closed, asks for nothing.
    QComboBox &plugins = pane->Combo(Id::Plugin);
    plugins.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&plugins, Qt::Key_Down);
    Settle();
    EXPECT_EQ(instrument.m_MixPlugin, 1);
    EXPECT_TRUE(chosen.empty());
    EXPECT_FALSE(pane->PluginEditorButton().isEnabled());

    // In XM the depth goes up to 36.
    Type(pane->Edit(2439), "50");
    EXPECT_EQ(instrument.m_MidiPitchWheelDepth, 36);

    // A program past 128 names a bank once the field is left.
    Type(pane->Edit(Id::MidiProgram), "200");
    pane->Edit(Id::MidiBank).setFocus(Qt::TabFocusReason);
    Settle();
    EXPECT_EQ(instrument.m_MidiProgram, 72);
    EXPECT_EQ(instrument.m_MidiBank, 2);
    EXPECT_EQ(pane->Edit(Id::MidiProgram).text(), "72");
    EXPECT_EQ(pane->Edit(Id::MidiBank).text(), "2");
    Type(pane->Edit(Id::MidiProgram), "0");
    EXPECT_EQ(instrument.m_MidiProgram, 0);
    EXPECT_EQ(pane->Edit(Id::MidiProgram).text(), "---");

    Pick(pane->Combo(Id::MidiChannel), 3);
    EXPECT_EQ(instrument.m_MidiChannel, 3);
    // Without the MIDI CC bug emulation the volume handling applies once a plug-in is chosen.
    EXPECT_TRUE(pane->Combo(2308).isEnabled());
    Pick(pane->Combo(2308), 1);
    EXPECT_EQ(instrument.m_PluginVolumeHandling, 1);
    Settle();
    pane->Check(2307).click();
    EXPECT_EQ(instrument.m_PluginVelocityHandling, pane->Check(2307).isChecked() ? 0 : 1);
}

} // namespace

TEST_F(PluginSlotsRoadTest, NextAndPreviousShowTheSlotTheyGoTo)
{
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    CViewGlobals *view = GeneralView();
    ASSERT_NE(view, nullptr);
    const CViewGlobals::PluginControls &c = view->Plugins();
    c.select->click();
    Settle();
    ASSERT_TRUE(c.editor->isEnabled());
    ASSERT_EQ(c.name->text(), "Tester");

    // The slot after it is empty: no name, nothing to edit.
    c.next->click();
    Settle();
    EXPECT_EQ(c.slot->currentIndex(), 1);
    EXPECT_EQ(c.name->text(), "");
    EXPECT_FALSE(c.editor->isEnabled());
    EXPECT_FALSE(c.move->isEnabled());
    c.previous->click();
    Settle();
    EXPECT_EQ(c.slot->currentIndex(), 0);
    EXPECT_EQ(c.name->text(), "Tester");
    EXPECT_TRUE(c.editor->isEnabled());
}
