// The export dialog's choices becoming the export settings: range, length limit, destination, dither and tags.

#include "soundlib/Sndfile.h"
#include "tests/soundlib/SongBuilder.h"
#include "tests/zikdesk/setup/SetupPageTestSupport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/exportui/ProgramExportServices.h"
#include "zikdesk/exportui/WaveConvert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

class WaveConvertTest : public SetupPageTest::SettingsFile
{
protected:
    void SetUp() override
    {
        SettingsFile::SetUp();
        // The song has one order, one sample and three sequences: the builder's own and the two
        // appended. The highest sequence index is therefore 2, which the range checks rely on.
        m_Builder.Orders({0}).Pattern(0, 4);
        m_Builder.AddSample(1, 100);
        m_Builder->m_NumSamples = 1;
        m_Builder->m_Sequences.AppendSequence();
        m_Builder->m_Sequences.AppendSequence();
        m_Builder->m_Sequences.SetCurrentSequence(0);
        m_Services = std::make_unique<ProgramExportServices>(*m_Settings);
    }
    void TearDown() override
    {
        // The services were built on *m_Settings, so they go before the base class takes the
        // settings down.
        m_Services.reset();
        SettingsFile::TearDown();
    }
    std::unique_ptr<CWaveConvert> Dialog()
    {
        return std::make_unique<CWaveConvert>(nullptr, 0xFFFF, 0xFFFF, 0, m_Builder.Song(), m_Services->Factories(),
                                              *m_Settings);
    }
    static QStringList Items(QComboBox *combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); i++)
            items.push_back(combo->itemText(i));
        return items;
    }

    SongBuilder m_Builder{MOD_TYPE_IT, 4};
    std::unique_ptr<ProgramExportServices> m_Services;
};

TEST_F(WaveConvertTest, RangeLengthLimitAndTagsBecomeTheSettings)
{
    // A track number left over from an earlier export. Neither the result nor the settings may
    // still hold the 5 after OK.
    m_Conf->Write(SettingPath(u"Export", u"TagTrackNo"), SettingValue(zik::ustring(u"5")));
    auto dialog = Dialog();
    dialog->Control<QRadioButton>(1403)->click();
    // The range is given backwards and beyond the song: 9 to 0 with three sequences. It comes out
    // as 0 to 2, in ascending order and ending at the last index.
    dialog->Control<QLineEdit>(1112)->setText("9");
    dialog->Control<QLineEdit>(1113)->setText("0");
    // Switching the limit on with an empty field fills in 600 seconds, in the field and in the
    // member alike.
    dialog->Control<QLineEdit>(1102)->clear();
    QTest::mouseClick(dialog->Control<QCheckBox>(1702), Qt::LeftButton);
    EXPECT_EQ(dialog->Control<QLineEdit>(1102)->text(), QString("600"));
    EXPECT_EQ(dialog->m_LengthLimitSeconds, 600u);
    ASSERT_TRUE(dialog->Control<QCheckBox>(1707)->isChecked()) << "Wave writes tags";
    // A year of 0 counts as no year and is stored as an empty text.
    dialog->Control<QLineEdit>(1109)->setText("0");
    dialog->Control<QLineEdit>(1107)->setText("Album");
    dialog->accept();
    const WaveExportSettings result = dialog->Result();
    EXPECT_EQ(result.firstSequence, 0);
    EXPECT_EQ(result.lastSequence, 2);
    EXPECT_EQ(result.lengthLimitSeconds, 600u);
    EXPECT_TRUE(result.tags.year.empty());
    EXPECT_TRUE(result.tags.trackNumber.empty());
    EXPECT_EQ(result.tags.album, u"Album");
    // The default "missing" tells an empty text that was written from a key that was not written
    // at all.
    EXPECT_EQ(m_Conf->Read<zik::ustring>(u"Export", u"TagTrackNo", u"missing"), u"");
    EXPECT_EQ(m_Conf->Read<zik::ustring>(u"Export", u"TagYear", u"missing"), u"");
    EXPECT_EQ(Stored<zik::ustring>(u"Export", u"TagAlbum", u"missing"), u"Album");
}

// The order, sequence and play-count fields hold what their up-down controls allowed: typing stops at the top,
// and nothing (or too little) becomes the bottom.
TEST_F(WaveConvertTest, RangeFieldsStopAtTheirLimits)
{
    // The song itself has a single order, so the range 0..3 that the cases expect comes from the
    // arguments given here.
    auto dialog =
        std::make_unique<CWaveConvert>(nullptr, 1, 2, 3, m_Builder.Song(), m_Services->Factories(), *m_Settings);
    struct Case
    {
        int id;
        const char *typed;
        QString shown;
    };
    const Case cases[] = {
        {1103, "25", "2"},       // orders 0..3
        {1104, "3", "3"},        // the last order index itself
        {1105, "99999", "9999"}, // play count 1..32767
        {1112, "4", "1"},        // three sequences: "14" is beyond them
    };
    for (const Case &c : cases)
    {
        QLineEdit *edit = dialog->Control<QLineEdit>(c.id);
        ASSERT_NE(edit, nullptr) << c.id;
        // A disabled field takes no keys, and some of these belong to a range that is not
        // selected.
        edit->setEnabled(true);
        edit->setText(c.id == 1112 ? "1" : "");
        edit->setFocus();
        // Keys pass the validator one at a time, and one that would leave the range is refused
        // while the text before it stays. For "25" the 2 is taken and the 5 refused, as 25 is
        // above 3; for "99999" the fifth 9 would pass 32767, so 9999 stays.
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(edit->text(), c.shown) << c.id;
    }
    // setText() is not held back by a validator, so this 0 reaches accept(), which has to raise it
    // to 1.
    dialog->Control<QLineEdit>(1105)->setText("0");
    dialog->accept();
    const WaveExportSettings result = dialog->Result();
    EXPECT_EQ(result.firstOrder, 2);
    EXPECT_EQ(result.lastOrder, 3);
    EXPECT_EQ(result.loopCount, 1u) << "no fewer than one play";
}

TEST_F(WaveConvertTest, SampleSlotsAndEncodersWithoutFormats)
{
    auto dialog = Dialog();
    QComboBox *encoders = dialog->Control<QComboBox>(1205);
    // Vorbis: no format list, so there is nothing to dither.
    encoders->setCurrentIndex(encoders->findText("Vorbis (Ogg Vorbis)"));
    // Emitted by hand because setCurrentIndex() sends no activated(), the signal of a user's
    // choice. The same is done for the slot list below.
    emit encoders->activated(encoders->currentIndex());
    QComboBox *dither = dialog->Control<QComboBox>(1206);
    EXPECT_FALSE(dither->isEnabled());
    // The list keeps its four entries, so a stored dither index still has a row; they merely all
    // read the same.
    EXPECT_EQ(Items(dither), QStringList({"no dither", "no dither", "no dither", "no dither"}));

    // Ticked first, so that its being cleared by the choice of an existing slot can be seen.
    dialog->Control<QCheckBox>(1704)->click();
    EXPECT_TRUE(dialog->Control<QCheckBox>(1704)->isChecked());
    dialog->Control<QRadioButton>(1405)->click();
    EXPECT_EQ(encoders->currentIndex(), 0) << "a sample slot takes the first encoder";
    EXPECT_FALSE(Items(dialog->Control<QComboBox>(1204)).contains("Quad"));
    QComboBox *slotList = dialog->Control<QComboBox>(1207);
    // Row 0 is the empty slot and the song's one sample follows, so row 1 is sample 1, as the
    // result confirms.
    ASSERT_EQ(Items(slotList), QStringList({"<empty slot>", "01: *"}));
    slotList->setCurrentIndex(1);
    emit slotList->activated(1);
    EXPECT_FALSE(dialog->Control<QCheckBox>(1704)->isChecked()) << "an existing sample takes one rendering";
    EXPECT_FALSE(dialog->Control<QCheckBox>(1706)->isChecked());
    dialog->accept();
    const WaveExportSettings result = dialog->Result();
    EXPECT_TRUE(result.toSampleSlot);
    EXPECT_EQ(result.sampleSlot, 1);
    // Choosing a sample slot replaced Vorbis by the first encoder, and that one is stored.
    EXPECT_EQ(Stored<zik::ustring>(u"Export", u"Encoder", u""), u"Wave");
}

} // namespace
