/*
 * Checks the pattern properties dialog together with the row arithmetic behind it. Each test
 * prepares patterns in a song, builds the dialog on one of them without running it, sets its
 * fields and calls accept or clicks a button. The outcome is read from the pattern, from the
 * message boxes recorded by the fixture and from the host that counts changes. The dialogs are
 * locals, so they are gone before the song and host they refer to.
 */
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/patternpane/PatternPropertiesDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace
{

class FakePropertiesHost final : public IPatternPropertiesHost
{
public:
    void SetModified() override { modified++; }
    void PrepareUndo(PATTERNINDEX, const char *) override { undos++; }
    bool EditTempoSwing(TempoSwing &swing, PATTERNINDEX) override
    {
        swingSizes.push_back(swing.size());
        return false;
    }
    int modified = 0, undos = 0;
    std::vector<std::size_t> swingSizes;
};

class PatternPropertiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        song.InitializeForType(MOD_TYPE_IT);
        song.m_NumChannels = 4;
        song.m_Patterns.ClearAll();
        song.m_Patterns.CreateAt(0, 64);
    }
    CSoundFile song;
    FakePropertiesHost host;
    RecordingBoxes boxes;
};

} // namespace

TEST_F(PatternPropertiesTest, HalvingAndDoublingStayInTheFormatsLimits)
{
    using namespace PatternProperties;
    // 64 halves to 32, while 1 / 2 would be 0 and is lifted to the minimum of 1. Doubling 256
    // would give 512 and is held at the maximum, whereas 100 doubles freely to 200.
    EXPECT_EQ(HalveRows(64, 1), 32u);
    EXPECT_EQ(HalveRows(1, 1), 1u);
    EXPECT_EQ(DoubleRows(256, 256), 256u);
    EXPECT_EQ(DoubleRows(100, 256), 200u);
    EXPECT_EQ(InfoText(2, 1, 4), u"Pattern #2: 1 row (0K)");
    // 64 rows of 4 channels are 256 cells and show as 1K; the 4 cells of a single row round down
    // to 0K.
    EXPECT_EQ(InfoText(2, 64, 4), u"Pattern #2: 64 rows (1K)");
    EXPECT_EQ(ResizedSwing({}, 5000, 1024).size(), 1024u) << "the table is capped at the format's rows";

    // The dialog's buttons use the limits of the song's format.
    const std::uint32_t maximum = song.GetModSpecifications().rowsMax;
    ASSERT_EQ(song.GetModSpecifications().rowsMin, 1u);
    song.m_Patterns.CreateAt(1, maximum);
    song.m_Patterns.CreateAt(2, 1);
    // Presses the button with this label and returns the row count the dialog then shows. The two
    // patterns sit at the format's limits, so each press must leave its number alone.
    const auto click = [](CPatternPropertiesDlg &dialog, const QString &label)
    {
        for (QPushButton *button : dialog.findChildren<QPushButton *>())
            if (button->text() == label)
                button->click();
        return dialog.RowsBox().currentText();
    };
    CPatternPropertiesDlg full(song, 1, host);
    EXPECT_EQ(click(full, QStringLiteral("&x2")), QString::number(maximum));
    CPatternPropertiesDlg single(song, 2, host);
    EXPECT_EQ(click(single, QStringLiteral("&/2")), QStringLiteral("1"));
}

TEST_F(PatternPropertiesTest, ShrinkingAsksOnlyWhenRowsWithDataGo)
{
    song.m_Patterns[0].GetCell(40, 2).note = 50;
    {
        CPatternPropertiesDlg dialog(song, 0, host);
        dialog.RowsBox().setEditText(QStringLiteral("32"));
        dialog.TopButton().setChecked(true);
        dialog.accept();
        EXPECT_TRUE(boxes.boxes.empty()) << "rows 0..31 go, and they are empty";
        EXPECT_EQ(song.m_Patterns[0].GetNumRows(), 32u);
        // Rows are taken off the top, so the remaining ones move up by 32 and the note from row 40
        // is found in row 8.
        EXPECT_EQ(song.m_Patterns[0].GetCell(8, 2).note, 50);
    }
    song.m_Patterns[0].SetRowCount(64);
    // This time the rows go from the end, 32 to 63, and the note in row 40 is among them, so the
    // question must come up. Answering No leaves all 64 rows in place.
    song.m_Patterns[0].GetCell(40, 2).note = 50;
    // A volume value or a parameter without their command is no data.
    song.m_Patterns[0].GetCell(50, 1).param = 7;
    boxes.answer = MessageBoxResult::No;
    CPatternPropertiesDlg dialog(song, 0, host);
    dialog.RowsBox().setEditText(QStringLiteral("32"));
    dialog.accept();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Data at the end of the pattern will be lost.\nDo you want to continue?");
    EXPECT_EQ(song.m_Patterns[0].GetNumRows(), 64u);
}

TEST_F(PatternPropertiesTest, AnInvalidSignatureKeepsTheDialogOpen)
{
    song.InitializeForType(MOD_TYPE_NATIVE);
    song.m_NumChannels = 4;
    song.m_Patterns.ClearAll();
    song.m_Patterns.CreateAt(0, 64);
    ASSERT_TRUE(song.GetModSpecifications().hasPatternSignatures);
    CPatternPropertiesDlg dialog(song, 0, host);
    dialog.OverrideBox().setChecked(true);
    // A measure of 2 rows would be shorter than a beat of 4, which is refused. With 8 rows it
    // holds two beats and is accepted by the same dialog.
    dialog.RowsPerBeatField().setText(QStringLiteral("4"));
    dialog.RowsPerMeasureField().setText(QStringLiteral("2"));
    dialog.accept();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Invalid time signature!");
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(song.m_Patterns[0].HasOwnSignature());

    dialog.RowsPerMeasureField().setText(QStringLiteral("8"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(song.m_Patterns[0].GetRowsPerBeat(), 4u);
    EXPECT_EQ(song.m_Patterns[0].GetRowsPerMeasure(), 8u);
    // Exactly one change is reported: the refused attempt must not have marked the document.
    EXPECT_EQ(host.modified, 1);
}
