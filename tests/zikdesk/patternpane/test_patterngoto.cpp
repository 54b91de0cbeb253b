/*
 * Checks how the fields of CPatternGotoDialog follow each other and when OK is refused. Setting a
 * field's text updates the related field at once. accept() then either closes the dialog with its
 * result in the m_ members, or beeps, stays open and puts the focus on the field at fault.
 */
#include "zikdesk/patternpane/PatternGotoDialog.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

namespace
{

class PatternGoto : public ::testing::Test
{
protected:
    void SetUp() override
    {
        song.InitializeForType(MOD_TYPE_IT);
        song.m_NumChannels = 4;
        song.m_Patterns.ClearAll();
        for (PATTERNINDEX p : {0, 1, 2})
            song.m_Patterns.CreateAt(p, 64);
        // Pattern 0 appears at orders 0 and 2, so the result shows where the search for it began.
        song.m_Sequences().assign({0, 1, 0, 2});
        dialog = std::make_unique<CPatternGotoDialog>(song, 10, 2, 1, 1);
        // Counts the beeps in place of sounding them.
        dialog->m_Beep = [this] { beeps++; };
    }

    CSoundFile song;
    std::unique_ptr<CPatternGotoDialog> dialog;
    int beeps = 0;
};

} // namespace

TEST_F(PatternGoto, RowAndChannelAreLimitedToThePattern)
{
    dialog->RowField().setText(QStringLiteral("500"));
    dialog->ChannelField().setText(QStringLiteral("0"));
    dialog->accept();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // Rows count from 0, so 500 becomes 63, the last of 64 rows; channels count from 1.
    EXPECT_EQ(dialog->m_nRow, 63u);
    EXPECT_EQ(dialog->m_nChannel, 1u);
    EXPECT_EQ(beeps, 0);
}

TEST_F(PatternGoto, PatternAndOrderFollowEachOther)
{
    // Pattern 0 is found first after the order the dialog opened at.
    dialog->PatternField().setText(QStringLiteral("0"));
    EXPECT_EQ(dialog->OrderField().text(), QStringLiteral("2"));
    dialog->OrderField().setText(QStringLiteral("3"));
    EXPECT_EQ(dialog->PatternField().text(), QStringLiteral("2"));
    // An order beyond the sequence keeps the pattern; OK refuses.
    dialog->OrderField().setText(QStringLiteral("9"));
    EXPECT_EQ(dialog->PatternField().text(), QStringLiteral("2"));
    dialog->accept();
    EXPECT_EQ(beeps, 1);
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->focusWidget(), &dialog->OrderField());
}

TEST_F(PatternGoto, APatternFoundNowhereSetsOrderZeroAndOkRefuses)
{
    song.m_Patterns.CreateAt(5, 32);
    // Focus starts on another field, so the check below proves that accept() moved it.
    dialog->RowField().setFocus();
    dialog->PatternField().setText(QStringLiteral("5"));
    EXPECT_EQ(dialog->OrderField().text(), QStringLiteral("0"));
    EXPECT_EQ(dialog->m_nOrder, 0);
    dialog->accept();
    EXPECT_EQ(beeps, 1);
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->focusWidget(), &dialog->PatternField()) << "order 0 holds another pattern";
    // The typed pattern is kept even though no order plays it.
    EXPECT_EQ(dialog->m_nPattern, 5);
}
