// The General page of a document window: the channel blocks of the general view, the general pane and the
// comments pane.

#include "tests/zikdesk/general/GeneralPageFixture.h"

#include "common/Charset.h"
#include "zikdesk/controls/NumberEdit.h"
#include "zikdesk/general/GeneralRules.h"
#include "zikdesk/general/VuMeter.h"
#include "zikdesk/patternpane/PaneControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

using zik::test::GeneralPageTest;

namespace
{

// True only if none of the eight controls can be used. The first enabled one ends the search.
bool AllChannelControlsDisabled(const CViewGlobals::Block &b)
{
    // The list's type is written out because the members point to different widget classes, from
    // which no common type would be deduced.
    for (const QWidget *w : std::initializer_list<const QWidget *>{b.name, b.volume, b.volumeSlider, b.pan, b.panSlider,
                                                                   b.mute, b.surround, b.effect})
    {
        if (w->isEnabled())
            return false;
    }
    return true;
}

} // namespace

TEST_F(GeneralPageTest, ADocumentWindowOpensOnTheGeneralPage)
{
    MakeDocument(MOD_TYPE_IT, 6);
    Open();
    ASSERT_NE(Pane(), nullptr);
    ASSERT_NE(View(), nullptr);
    EXPECT_EQ(Pane()->TypeButton().text(), QStringLiteral("IT (Impulse Tracker), 6 channels"));
}

TEST_F(GeneralPageTest, ChannelPagesShowFourChannelsEach)
{
    MakeDocument(MOD_TYPE_IT, 6);
    Open();
    CViewGlobals &view = *View();
    // Six channels need two pages of four. The second tab still says "5 - 8", though only 5 and 6
    // exist.
    ASSERT_EQ(view.Tabs().count(), 2);
    EXPECT_EQ(view.Tabs().tabText(0), QStringLiteral("1 - 4"));
    EXPECT_EQ(view.Tabs().tabText(1), QStringLiteral("5 - 8"));
    EXPECT_EQ(view.GetBlock(0).group->title(), QStringLiteral("Channel 1"));
    view.Tabs().setCurrentIndex(1);
    Pump();
    EXPECT_EQ(view.CurrentPage(), 1u);
    // Page 1, block 1 is channel 1 * 4 + 1 = 5 counted from 0, which the title shows as 6.
    EXPECT_EQ(view.GetBlock(1).group->title(), QStringLiteral("Channel 6"));
    EXPECT_TRUE(view.GetBlock(1).pan->isEnabled());
    // These blocks would be channels 7 and 8. They stay on the page without a title and with their
    // controls disabled.
    for (int i : {2, 3})
    {
        EXPECT_TRUE(view.GetBlock(i).group->title().isEmpty());
        EXPECT_TRUE(AllChannelControlsDisabled(view.GetBlock(i)));
    }

    const auto labels = CViewGlobals::PageLabels(127);
    // 31 full pages cover 124 channels, so the 32nd starts at 125. Its label stops at 127, not at
    // 128.
    ASSERT_EQ(labels.size(), 32u);
    EXPECT_EQ(labels.back(), QStringLiteral("125 - 127"));
}

TEST_F(GeneralPageTest, TheLastPageOf127ChannelsEndsWithAnEmptyBlock)
{
    MakeDocument(MOD_TYPE_IT, 127);
    Open();
    CViewGlobals &view = *View();
    ASSERT_EQ(view.Tabs().count(), 32);
    view.Tabs().setCurrentIndex(31);
    Pump();
    // Block 2 of page 31 is channel 31 * 4 + 2 = 126 counted from 0, the last one. Block 3 has no
    // channel.
    EXPECT_EQ(view.GetBlock(2).group->title(), QStringLiteral("Channel 127"));
    EXPECT_TRUE(view.GetBlock(3).group->title().isEmpty());
    EXPECT_TRUE(AllChannelControlsDisabled(view.GetBlock(3)));
}

TEST_F(GeneralPageTest, WhatEachFormatLetsTheChannelBlocksEdit)
{
    // One row for each format, with the controls it leaves enabled. Mute has no column because it
    // is enabled in all four.
    const struct
    {
        MODTYPE type;
        bool name, volume, pan, surround;
    } cases[] = {{MOD_TYPE_MOD, false, false, false, false},
                 {MOD_TYPE_XM, true, false, false, false},
                 {MOD_TYPE_S3M, false, false, true, false},
                 {MOD_TYPE_IT, true, true, true, true}};
    for (const auto &c : cases)
    {
        MakeDocument(c.type, 4);
        Open();
        const CViewGlobals::Block &b = View()->GetBlock(0);
        EXPECT_TRUE(b.mute->isEnabled()) << c.type;
        EXPECT_EQ(b.name->isEnabled(), c.name) << c.type;
        EXPECT_EQ(b.volume->isEnabled(), c.volume) << c.type;
        EXPECT_EQ(b.volumeSlider->isEnabled(), c.volume) << c.type;
        EXPECT_EQ(b.pan->isEnabled(), c.pan) << c.type;
        EXPECT_EQ(b.surround->isEnabled(), c.surround) << c.type;
        // The frame shows the document that the next MakeDocument replaces, so it is closed first.
        // The pointer is cleared for TearDown, which deletes it again.
        delete m_Frame;
        m_Frame = nullptr;
        Pump();
    }
}

TEST_F(GeneralPageTest, ChannelEdits)
{
    auto &document = MakeDocument(MOD_TYPE_IT, 4);
    Open();
    CViewGlobals &view = *View();
    CSoundFile &song = document.doc.GetSoundFile();
    const CViewGlobals::Block &b = view.GetBlock(1);

    b.surround->click();
    Pump();
    EXPECT_TRUE(song.m_ChannelSettings[1].flags & ChannelSettings::FlagSurround);
    // One step of the slider is four units of panning, so 16 becomes 64. Setting a panning also
    // takes the channel out of surround, in the song and in the check box.
    b.panSlider->setValue(16);
    Pump();
    EXPECT_EQ(song.m_ChannelSettings[1].panning, 64);
    EXPECT_EQ(b.pan->text(), QStringLiteral("64"));
    EXPECT_FALSE(b.surround->isChecked());
    EXPECT_FALSE(song.m_ChannelSettings[1].flags & ChannelSettings::FlagSurround);

    // The volume ends at 64, so neither a number above it nor a text that is no number may change
    // what the song holds.
    b.volume->setText(QStringLiteral("65"));
    b.volume->setText(QStringLiteral("x1"));
    Pump();
    EXPECT_EQ(song.m_ChannelSettings[1].volume, 64);
    b.volume->setText(QStringLiteral("32"));
    Pump();
    EXPECT_EQ(song.m_ChannelSettings[1].volume, 32);
    EXPECT_EQ(b.volumeSlider->value(), 32);

    b.mute->click();
    EXPECT_TRUE(document.doc.IsChannelMuted(1));

    Type(*b.name, QStringLiteral("Lead"));
    Pump();
    EXPECT_STREQ(song.m_ChannelSettings[1].name, "Lead");

    // The 19 bytes of the name take whole characters: in a multi-byte locale charset the cut never leaves half.
    const QString accents(19, QChar(0xE9));
    const std::string whole = zik::EncodeLocale(accents.toStdU16String());
    // What typing does (the test keyboard types ASCII only).
    b.name->setFocus(Qt::MouseFocusReason);
    b.name->selectAll();
    b.name->insert(accents);
    Pump();
    const std::string stored = song.m_ChannelSettings[1].name;
    EXPECT_LE(stored.size(), 19u);
    // What is stored must be the beginning of the whole encoded name, with nothing replaced or
    // added at the cut.
    EXPECT_EQ(whole.compare(0, stored.size(), stored), 0);
    EXPECT_EQ(zik::EncodeLocale(zik::DecodeLocale(stored)), stored) << "no character cut in half";
    // The cut must not take more than needed. In UTF-8 each of these letters has two bytes, so
    // nine of them fit and make 18. In a one-byte charset all 19 fit.
    EXPECT_GE(stored.size(), std::min<std::size_t>(whole.size(), 18u));
}

TEST_F(GeneralPageTest, ChannelHintsOfOtherPagesAreIgnored)
{
    // Page 2 shows channels 8..11; hints for channels of the first page always refill.
    EXPECT_FALSE(CViewGlobals::HintConcernsPage(UpdateHint::ForChannel(5), 2));
    EXPECT_TRUE(CViewGlobals::HintConcernsPage(UpdateHint::ForChannel(9), 2));
    for (std::uint32_t c = 0; c < 4; c++)
        EXPECT_TRUE(CViewGlobals::HintConcernsPage(UpdateHint::ForChannel(c), 2)) << c;
    // A new module type changes which controls can be used, so it concerns every page. A general
    // hint alone does not.
    EXPECT_TRUE(CViewGlobals::HintConcernsPage(UpdateHint::ForGeneral(UpdateHint::ModType), 2));
    EXPECT_FALSE(CViewGlobals::HintConcernsPage(UpdateHint::ForGeneral(UpdateHint::General), 2));
}

TEST_F(GeneralPageTest, TheTempoSliderFollowsTheFormatsRange)
{
    auto &native = MakeDocument(MOD_TYPE_NATIVE, 4);
    // The song keeps its tempo in units of 1/10000, so this is 125.
    native.doc.GetSoundFile().m_DefaultTempo = 125 * 10000;
    Open();
    CCtrlGeneral &pane = *Pane();
    EXPECT_EQ(pane.TempoSlider().maximum(), 472);
    // The slider runs backwards: position 0 is the fastest tempo, 1000 in this format. From 125 up
    // to 1000 there are 875 beats but only 379 steps, so the steps cannot all be one beat wide.
    EXPECT_EQ(pane.TempoSlider().value(), 379);
    pane.TempoSlider().setValue(0);
    EXPECT_EQ(native.doc.GetSoundFile().m_DefaultTempo, 1000u * 10000);
    EXPECT_TRUE(native.doc.IsModified());
    delete m_Frame;
    m_Frame = nullptr;
    Pump();

    auto &it = MakeDocument(MOD_TYPE_IT, 4);
    it.doc.GetSoundFile().m_DefaultTempo = 125 * 10000;
    Open();
    // IT tempos go from 32 to 255, which makes 223 steps of one beat each.
    EXPECT_EQ(Pane()->TempoSlider().maximum(), 223);
}

TEST_F(GeneralPageTest, VolumesAndTicksAreStoredInTheSongsUnits)
{
    auto &document = MakeDocument(MOD_TYPE_S3M, 4);
    CSoundFile &song = document.doc.GetSoundFile();
    // The song counts to 256 where an S3M shows 64, so the edit divides by 4: a typed 32 is stored
    // as 128. The slider works in the song's own units and shows 128.
    song.m_DefaultGlobalVolume = 256;
    Open();
    CCtrlGeneral &pane = *Pane();
    EXPECT_EQ(pane.GlobalVolumeEdit().text(), QStringLiteral("64"));
    Type(pane.GlobalVolumeEdit(), QStringLiteral("32"));
    Pump();
    EXPECT_EQ(song.m_DefaultGlobalVolume, 128u);
    EXPECT_EQ(pane.GlobalVolumeSlider().value(), 128);

    // A speed of 0 is below what the format allows, and the song gets the format's lowest speed
    // instead.
    Type(pane.SpeedEdit(), QStringLiteral("0"));
    Pump();
    EXPECT_EQ(song.m_DefaultSpeed, song.GetModSpecifications().speedMin);
}

TEST_F(GeneralPageTest, AModSampleVolumeChangeLeavesTheSongUnmodified)
{
    auto &document = MakeDocument(MOD_TYPE_MOD, 4);
    Open();
    CCtrlGeneral &pane = *Pane();
    EXPECT_FALSE(pane.TempoEdit().isEnabled());
    // This slider runs backwards too: 100 gives 255 - 100 = 155. The song plays with the new value
    // at once, yet the document does not count as changed.
    pane.SampleVolumeSlider().setValue(100);
    EXPECT_EQ(document.doc.GetSoundFile().m_SamplePreAmp, 155u);
    EXPECT_FALSE(document.doc.IsModified());
}

TEST_F(GeneralPageTest, TappingTheTempo)
{
    std::uint64_t now = 50'000;
    // The clock is shared by the whole program and reads the local variable by reference, so it
    // must be taken out again before the test returns.
    general::TapTempo::SetSharedClock([&] { return now; });
    auto &document = MakeDocument(MOD_TYPE_NATIVE, 4);
    CSoundFile &song = document.doc.GetSoundFile();
    song.m_TempoMode = TempoMode::Modern;
    Open();
    CCtrlGeneral &pane = *Pane();
    for (int i = 0; i < 4; i++)
    {
        QTest::mouseClick(&pane.TapButton(), Qt::LeftButton);
        // Taps 500 milliseconds apart give 60000 / 500 = 120 beats a minute.
        now += 500;
    }
    Pump();
    EXPECT_EQ(song.m_DefaultTempo, 120u * 10000);
    general::TapTempo::SetSharedClock(nullptr);
}

TEST_F(GeneralPageTest, TheMetersShowTheMasterOutput)
{
    // Row 1 gets no colour. Rows 50 and 52 of 100 fall on the same colour 16, but row 52 has 32
    // added to it, which sets it apart as a row beyond the level.
    EXPECT_EQ(CVuMeter::RowColourIndex(0, 100, 128), 0);
    EXPECT_EQ(CVuMeter::RowColourIndex(1, 100, 128), -1);
    EXPECT_EQ(CVuMeter::RowColourIndex(50, 100, 128), 16);
    EXPECT_EQ(CVuMeter::RowColourIndex(52, 100, 128), 16 + 32);
    CVuMeter meter;
    meter.SetLastDrawTime(1000);
    // Only 5 of the 15 milliseconds between two drawings have passed since 1000, so the level is
    // taken over, 0x8000 / 256 = 128, but not drawn yet. The true in the next call draws
    // regardless of the time.
    meter.SetLevel(0x8000, 1005, 15);
    EXPECT_EQ(meter.Level(), 128);
    EXPECT_EQ(meter.DrawnLevel(), 0);
    meter.SetLevel(0x4000, 1005, 15, true);
    EXPECT_EQ(meter.DrawnLevel(), 64);
}

TEST_F(GeneralPageTest, TheCommentsPane)
{
    auto &document = MakeDocument(MOD_TYPE_IT, 4);
    // The literal is split after \x01 because "c" is a hex digit and would otherwise become part
    // of the escape. The tab and the control character both turn into blanks in the edit.
    document.doc.GetSoundFile().m_SongMessage.SetText("a\tb\x01"
                                                      "c\nsecond",
                                                      SongMessage::leLF);
    Open();
    ClickTab(QStringLiteral("Comments"));
    auto *pane = dynamic_cast<CCtrlComments *>(m_Frame->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    QPlainTextEdit &edit = pane->Edit();
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("a b c\nsecond"));
    EXPECT_FALSE(edit.isReadOnly());

    edit.setPlainText(QStringLiteral("abcdef"));
    QTextCursor cursor = edit.textCursor();
    // Setting the text leaves the cursor at the start, so it is moved to the end, where the tabs
    // are to go.
    cursor.movePosition(QTextCursor::End);
    edit.setTextCursor(cursor);
    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_Tab);
    // Tab fills up with blanks to the next multiple of four: from column 6 it takes two to reach
    // 8, and from 8 another four to reach 12.
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("abcdef  "));
    QTest::keyClick(&edit, Qt::Key_Tab);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("abcdef      "));
    EXPECT_EQ(document.doc.GetSoundFile().m_SongMessage, std::string("abcdef      "));
    EXPECT_TRUE(document.doc.IsModified());
}

TEST_F(GeneralPageTest, AModMessageIsReadOnly)
{
    MakeDocument(MOD_TYPE_MOD, 4);
    Open();
    ClickTab(QStringLiteral("Comments"));
    auto *pane = dynamic_cast<CCtrlComments *>(m_Frame->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    // A MOD file has no place for a song message, so the pane shows the text without letting it be
    // edited.
    EXPECT_TRUE(pane->Edit().isReadOnly());
}
