// The Zxx macro dialog and the MIDI mapping dialog.

#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/general/GeneralRegistration.h"
#include "zikdesk/general/MidiMacroSetup.h"
#include "zikdesk/general/MidiMappingDialog.h"
#include "zikdesk/views/ViewMessages.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Each test gets an IT song and a beep counter. The beep hook is a static member whose lambda
// captures this fixture, so TearDown clears it before the fixture is destroyed; left set, it would
// refer to a dead object in whichever test opens the dialog next.
struct MacroDialogTest : ::testing::Test
{
    void SetUp() override
    {
        song.InitializeForType(MOD_TYPE_IT);
        CMidiMacroSetup::s_Beep = [this] { beeps++; };
    }
    void TearDown() override { CMidiMacroSetup::s_Beep = nullptr; }
    // The text goes in as separate key events, so the field's check runs after each character as
    // it would for a user. Moving the cursor with end(false) selects nothing, so the keys append
    // instead of replacing a selection.
    static void TypeAtEnd(QLineEdit &edit, const QString &text)
    {
        edit.setFocus();
        edit.end(false);
        QTest::keyClicks(&edit, text);
    }
    CSoundFile song;
    int beeps = 0;
};

TEST_F(MacroDialogTest, TypedMacroTextIsCheckedAsItIsTyped)
{
    MacroConfiguration macros;
    // Slot 0 starts out unused, so the plug-in parameter kind expected below can only come from
    // the typed text.
    macros.CreateSFxMacro(0, ParameteredMacroType::Unused);
    CMidiMacroSetup dialog(song, macros);
    QLineEdit &edit = dialog.MacroEdit();
    edit.clear();
    TypeAtEnd(edit, QStringLiteral("F0F080z"));
    // No button has been pressed yet: typing alone updates the dialog's macros, and the kind combo
    // and the first "show all" button follow the text.
    EXPECT_EQ(MacroConfiguration::Text(dialog.Macros().SFx[0]), "F0F080z");
    EXPECT_EQ(dialog.KindCombo().currentData().toInt(), int(ParameteredMacroType::PluginParameter));
    EXPECT_EQ(dialog.KindCombo().currentText(), QStringLiteral("Control Plugin Parameter..."));
    EXPECT_FALSE(dialog.ShowAllButton(0).isHidden());

    // A single key has three outcomes: k is silently turned into c, g is refused with a beep and
    // leaves the text alone, and Z is silently lowered to z.
    TypeAtEnd(edit, QStringLiteral("k"));
    EXPECT_EQ(edit.text(), QStringLiteral("F0F080zc"));
    EXPECT_EQ(beeps, 0);
    TypeAtEnd(edit, QStringLiteral("g"));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(edit.text(), QStringLiteral("F0F080zc"));
    TypeAtEnd(edit, QStringLiteral("Z"));
    EXPECT_EQ(edit.text(), QStringLiteral("F0F080zcz"));

    // A 32nd character cannot be typed.
    edit.setText(QString(31, QLatin1Char('0')));
    TypeAtEnd(edit, QStringLiteral("1"));
    EXPECT_EQ(edit.text().size(), 31);

    // The fixed macro field refuses Z altogether instead of lowering it. The counter stood at 1
    // after the g above, so reaching 2 here also shows that the key typed into the full field made
    // no sound.
    QLineEdit &fixed = dialog.FixedEdit();
    const QString before = fixed.text();
    TypeAtEnd(fixed, QStringLiteral("Z"));
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(fixed.text(), before);
}

TEST_F(MacroDialogTest, CustomKeepsTheMacroText)
{
    MacroConfiguration macros;
    MacroConfiguration::SetText(macros.SFx[0], "F0F0 01 z");
    CMidiMacroSetup dialog(song, macros);
    QComboBox &kind = dialog.KindCombo();
    kind.setCurrentIndex(kind.findData(int(ParameteredMacroType::Custom)));
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // has to send the signal itself.
    emit kind.activated(kind.currentIndex());
    EXPECT_EQ(MacroConfiguration::Text(dialog.Macros().SFx[0]), "F0F0 01 z");
    kind.setCurrentIndex(kind.findData(int(ParameteredMacroType::FilterCutoff)));
    // Unlike Custom, a kind with a text of its own overwrites the macro; classifying the new text
    // must lead back to the kind that was chosen.
    emit kind.activated(kind.currentIndex());
    EXPECT_EQ(dialog.Macros().ClassifySFxMacro(0), ParameteredMacroType::FilterCutoff);
}

TEST_F(MacroDialogTest, SetAsDefaultAndResetUseTheProgramsDefaults)
{
    // The page registration keeps a pointer to this local object, which is why the test
    // unregisters before it returns.
    MacroConfiguration defaults;
    RegisterGeneralPage(&defaults);
    MacroConfiguration macros;
    MacroConfiguration::SetText(macros.SFx[3], "F0F0 03 z");
    {
        CMidiMacroSetup dialog(song, macros);
        // Buttons are found by their visible label. If a label changed, nothing would be clicked
        // and the checks on the macro text would fail.
        for (QPushButton *button : dialog.findChildren<QPushButton *>())
        {
            if (button->text() == QStringLiteral("Set as default"))
                button->click();
        }
    }
    EXPECT_EQ(MacroConfiguration::Text(defaults.SFx[3]), "F0F0 03 z");
    // The default now differs from the song's macro (04 against 03), so Reset passes only if it
    // reads the registered defaults at that moment.
    MacroConfiguration::SetText(defaults.SFx[3], "F0F0 04 z");
    CMidiMacroSetup dialog(song, macros);
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
    {
        if (button->text() == QStringLiteral("Reset"))
            button->click();
    }
    EXPECT_EQ(MacroConfiguration::Text(dialog.Macros().SFx[3]), "F0F0 04 z");
    UnregisterGeneralPage();
}

// The document is built on the host, so host must stay declared before doc: members are
// constructed in this order and destroyed in reverse.
class MappingDialogTest : public ::testing::Test
{
protected:
    void Make(MODTYPE type)
    {
        // The type has to be set first, because OnNewDocument takes it from the host's settings.
        host.settings.defaultDocType = type;
        doc.OnNewDocument();
    }
    RecordingBoxes boxes;
    FakeDocumentHost host;
    CModDoc doc{host};
};

TEST_F(MappingDialogTest, LearningTheCoarseHalfOfAControllerPair)
{
    Make(MOD_TYPE_NATIVE);
    CMIDIMappingDialog dialog(doc);
    // The message packs the status in the low byte and the two data bytes above it: controller 7
    // with value 100 on zero-based channel 2 gives 0x6407B2.
    dialog.OnPrivateMessage(ViewMsg::MidiMsg, 0xB2 | (7 << 8) | (100 << 16), 0);
    EXPECT_EQ(dialog.Working().controller, 7);
    EXPECT_EQ(dialog.Working().Channel(), 2);
    EXPECT_FALSE(dialog.Working().flags & MidiMappingDirective::AnyChannel);
    // Controller 39 is 7 + 32, the fine half of the same pair. Arriving right after the coarse
    // half, it must not replace it.
    dialog.OnPrivateMessage(ViewMsg::MidiMsg, 0xB2 | (39 << 8), 0);
    EXPECT_EQ(dialog.Working().controller, 7);

    // A fresh dialog has seen no coarse half, so here 39 is learned as a controller in its own
    // right.
    CMIDIMappingDialog other(doc);
    other.OnPrivateMessage(ViewMsg::MidiMsg, 0xB0 | (39 << 8), 0);
    EXPECT_EQ(other.Working().controller, 39);
    other.OnPrivateMessage(ViewMsg::MidiMsg, 0xD5 | (3 << 8), 0);
    EXPECT_EQ(other.Working().Event(), MidiMappingDirective::kChannelAftertouch);
}

TEST_F(MappingDialogTest, TheListStaysInControllerOrder)
{
    Make(MOD_TYPE_NATIVE);
    CMIDIMappingDialog dialog(doc);
    // Each pair is a zero-based channel and a controller. Added in the order 7, 1, 7, the
    // directives end up as 1, 7, 7, and the two equal controllers keep the order in which they
    // were added.
    const int learned[][2] = {{0, 7}, {1, 1}, {2, 7}};
    for (const auto &message : learned)
    {
        dialog.OnPrivateMessage(ViewMsg::MidiMsg, (0xB0 | message[0]) | (message[1] << 8), 0);
        dialog.OnAdd();
    }
    const MidiMapping &mapping = doc.GetSoundFile().m_MidiMapping;
    ASSERT_EQ(mapping.Count(), 3u);
    EXPECT_EQ(mapping.m_Directives[0].controller, 1);
    EXPECT_EQ(mapping.m_Directives[1].Channel(), 0);
    EXPECT_EQ(mapping.m_Directives[2].Channel(), 2);
    ASSERT_EQ(dialog.List().topLevelItemCount(), 3);
    // Channels are shown counting from 1, so the directive learned on channel 1 reads "Ch 2".
    EXPECT_EQ(dialog.List().topLevelItem(0)->text(0), QStringLiteral("Ch 2"));
    EXPECT_EQ(dialog.List().topLevelItem(0)->text(1), QStringLiteral("CC 1: ModulationWheel [Coarse]"));
    EXPECT_EQ(dialog.List().topLevelItem(2)->text(5), QStringLiteral("Rec"));
    EXPECT_TRUE(doc.IsModified());

    // The two controller-7 directives swap; the list keeps them after controller 1.
    dialog.SelectRow(1);
    dialog.OnOrder(1);
    EXPECT_EQ(mapping.m_Directives[1].Channel(), 2);
    // The selection follows the moved directive, not the row number.
    EXPECT_EQ(dialog.SelectedRow(), 2);

    // Removing the last row selects the new last row.
    dialog.OnRemove();
    EXPECT_EQ(mapping.Count(), 2u);
    EXPECT_EQ(dialog.SelectedRow(), 1);
}

TEST_F(MappingDialogTest, AModSongTakesNoDirective)
{
    Make(MOD_TYPE_MOD);
    CMIDIMappingDialog dialog(doc);
    dialog.OnAdd();
    EXPECT_EQ(doc.GetSoundFile().m_MidiMapping.Count(), 0u);
    // This is an ASSERT because the next line indexes the first box.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Maximum amount of MIDI Mapping directives reached.");
}

TEST_F(MappingDialogTest, ThePluginFieldShowsTheEntrysPlugin)
{
    Make(MOD_TYPE_NATIVE);
    std::strcpy(doc.GetSoundFile().m_MixPlugins[0].info.name, "Echo");
    std::strcpy(doc.GetSoundFile().m_MixPlugins[2].info.name, "Chorus");
    CMIDIMappingDialog dialog(doc, 0, 0);
    EXPECT_EQ(dialog.PluginCombo().currentText(), QStringLiteral("FX1: Echo"));
    dialog.OnAdd();
    ASSERT_EQ(dialog.List().topLevelItemCount(), 1);
    EXPECT_EQ(dialog.List().topLevelItem(0)->text(2), QStringLiteral("FX1: Echo"));

    // Choosing the third slot maps to it, and the field keeps showing it.
    dialog.PluginCombo().setCurrentIndex(2);
    // The combo index counts from 0 while the stored slot counts from 1, so index 2 becomes 3. The
    // unnamed second slot still has its entry; otherwise index 2 would not be FX3.
    emit dialog.PluginCombo().activated(2);
    EXPECT_EQ(dialog.Working().pluginSlot, 3);
    EXPECT_EQ(dialog.PluginCombo().currentText(), QStringLiteral("FX3: Chorus"));
    // The choice of FX3 changed only the working entry. Selecting the row loads the stored
    // directive again, which still points to FX1.
    dialog.SelectRow(0);
    EXPECT_EQ(dialog.PluginCombo().currentText(), QStringLiteral("FX1: Echo"));
}

} // namespace
