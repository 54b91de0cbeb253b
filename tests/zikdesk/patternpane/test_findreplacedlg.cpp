/*
 * Checks the find and replace dialogs by setting their controls, calling their handlers and
 * accepting them in code. CFindReplaceDlg holds one FindReplace record that its find and replace
 * pages both write to, and the tests read it back through Record(). Number prompts go to whichever
 * INumberInput is installed, which here is a stub that answers at once.
 */
#include "zikdesk/patternpane/FindReplaceDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Installed for exactly as long as it lives. The destructor has to uninstall it, or a pointer to a
// destroyed object would stay behind for later tests.
class RecordingInput final : public INumberInput
{
public:
    RecordingInput() { Install(this); }
    ~RecordingInput() override { Install(nullptr); }
    std::optional<int> AskNumber(const zik::ustring &prompt, int, int, int) override
    {
        prompts.push_back(prompt);
        return answer;
    }
    std::vector<zik::ustring> prompts;
    std::optional<int> answer = 50;
};

class FindReplaceDialog : public ::testing::Test
{
protected:
    void SetUp() override { song.InitializeForType(MOD_TYPE_IT); }
    CSoundFile song;
    RecordingInput input;
};

} // namespace

TEST_F(FindReplaceDialog, ARangeChosenBackwardsIsStoredAscending)
{
    CFindRangeDlg range(nullptr, 0, 0, 64, 64, CFindRangeDlg::Decimal);
    // The entries are looked up by their value, so the test does not depend on where they stand in
    // the list.
    range.MinimumBox().setCurrentIndex(range.MinimumBox().findData(40));
    range.MaximumBox().setCurrentIndex(range.MaximumBox().findData(12));
    range.accept();
    EXPECT_EQ(range.m_Minimum, 12);
    EXPECT_EQ(range.m_Maximum, 40);
}

TEST_F(FindReplaceDialog, TheCellUnderTheCursorPrefillsTheConditions)
{
    PatternCell cell;
    cell.note = 61;
    cell.instr = 3;
    cell.command = EffectCommand::SetSpeed;
    cell.param = 0x06;
    FindReplace record;
    record.findFlags = FindReplace::FullSearch | FindReplace::Note | FindReplace::Instr | FindReplace::Command |
                       FindReplace::Param;
    // The record already has conditions, so the cell's note 61 must not replace the stored 0.
    CFindReplaceDlg dialog(song, record, false, cell);
    EXPECT_EQ(dialog.Record().findNoteMin, 0) << "conditions already set are kept";

    // FullSearch only says where to search. It does not count as a condition, so the cell fills in
    // the rest.
    record.findFlags = FindReplace::FullSearch;
    CFindReplaceDlg prefilled(song, record, false, cell);
    const FindReplace &r = prefilled.Record();
    EXPECT_EQ(r.findNoteMin, 61);
    EXPECT_EQ(r.findNoteMax, 61);
    EXPECT_EQ(r.findInstrMin, 3);
    EXPECT_EQ(r.findCommand, static_cast<std::uint8_t>(EffectCommand::SetSpeed));
    EXPECT_EQ(r.findParamMin, 6);
    EXPECT_EQ(prefilled.FindPage().NoteBox().currentText(), QStringLiteral("C-5"));
    // Only the effect letter is compared; the name after it is left open.
    EXPECT_EQ(prefilled.FindPage().EffectBox().currentText().left(4), QStringLiteral("Axx:"));
}

TEST_F(FindReplaceDialog, TypingAStarInTheReplaceVolumeAsksForAPercentage)
{
    CFindReplaceDlg dialog(song, FindReplace{}, false, PatternCell{});
    CFindReplaceTab &page = dialog.ReplacePage();
    // True directs the text to the volume amount. The star opens the percentage prompt, and the
    // stub's 50 is stored along with the multiply action.
    page.OnAmountTyped(true, QStringLiteral("*"));
    ASSERT_EQ(input.prompts.size(), 1u);
    EXPECT_EQ(input.prompts[0], u"Multiply by percentage:");
    EXPECT_EQ(dialog.Record().volumeAction, FindReplace::ReplaceMultiply);
    EXPECT_EQ(dialog.Record().replaceVolume, 50);
    // Entering an amount ticks the volume box by itself, and the flags checked after accept()
    // reflect that.
    EXPECT_TRUE(page.Check(3).isChecked());

    dialog.accept();
    EXPECT_TRUE(dialog.Record().replaceFlags & FindReplace::Replace);
    EXPECT_TRUE(dialog.Record().replaceFlags & FindReplace::Volume);
}

TEST_F(FindReplaceDialog, AParameterControlNoteTurnsTheVolumeColumnIntoPluginParameters)
{
    // The type has to change before the dialog is built, because the constructor already fills the
    // lists from the song.
    song.InitializeForType(MOD_TYPE_NATIVE);
    FindReplace record;
    CFindReplaceDlg dialog(song, record, false, PatternCell{});
    CFindReplaceTab &find = dialog.FindPage();
    // The dialog is never shown, so isVisible() would be false for all its controls. isHidden()
    // tells which ones were hidden explicitly.
    EXPECT_TRUE(find.PluginParamBox().isHidden());
    EXPECT_EQ(find.InstrumentBox().itemText(2), QStringLiteral("001:"));

    find.NoteBox().setCurrentIndex(find.NoteBox().findData(int(Notes::PC)));
    // Setting the index in code does not emit Qt's activated signal, so the handler is called
    // directly.
    find.OnNoteChosen();
    EXPECT_FALSE(find.PluginParamBox().isHidden());
    EXPECT_TRUE(find.VolumeCommandBox().isHidden());
    EXPECT_FALSE(find.Check(4).isEnabled()) << "a parameter-control event has no effect column";
    EXPECT_FALSE(find.EffectBox().isEnabled());
    EXPECT_EQ(find.InstrumentBox().itemText(2), QStringLiteral("FX1: --")) << "the instruments become plug-in slots";
    // An empty slot offers numbered parameters.
    ASSERT_EQ(find.PluginParamBox().count(), 999);
    EXPECT_EQ(find.PluginParamBox().itemText(5), QStringLiteral("05: Parameter 05"));
    find.PluginParamBox().setCurrentIndex(5);
    find.OnPluginParamChosen();
    dialog.accept();
    // The chosen plug-in parameter is kept in the same field that holds an effect parameter for
    // ordinary notes.
    EXPECT_EQ(dialog.Record().findParamMin, 5);
    // Both bits are compared, as a plain truth test would pass with only one of them set.
    EXPECT_EQ(dialog.Record().findFlags & (FindReplace::PCParam | FindReplace::Note),
              std::uint32_t(FindReplace::PCParam | FindReplace::Note));

    // Back to an ordinary note: the volume commands return.
    find.NoteBox().setCurrentIndex(find.NoteBox().findData(61));
    find.OnNoteChosen();
    EXPECT_TRUE(find.PluginParamBox().isHidden());
    EXPECT_TRUE(find.EffectBox().isEnabled());
    EXPECT_EQ(find.InstrumentBox().itemText(2), QStringLiteral("001:"));
}
