/*
 * Exercises two small windows of the pattern view: the one that edits the note, volume and effect
 * of a cell, and the one that edits a channel's settings. Tests build a song, start the view, open
 * a window through Show and then drive its widgets directly, checking the song data, the undo
 * steps and the update hints after each change. The slider mapping is tested without a view. Both
 * windows take their answer about being active from a replaceable hook, so hiding can be tested
 * without real window focus.
 */
#include "tests/zikdesk/pattern/PatternViewFixture.h"

#include "zikdesk/pattern/EditCommand.h"
#include "zikdesk/pattern/QuickChannelProperties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>

namespace
{

// Four channels and a single 64-row pattern at order 0; the caller picks the format, on which
// slider ranges and the available channel settings depend.
SongBuilder Song(MODTYPE type)
{
    SongBuilder b(type, 4);
    b.Pattern(0, 64);
    b.Orders({0});
    return b;
}

// Delivers the event at once, without changing which window is really active, so the result can be
// checked on the next line. The popup's m_IsActive hook supplies the rest of the answer.
void Deactivate(QWidget &window)
{
    QEvent event(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&window, &event);
}

} // namespace

TEST(NotePropertiesSlider, SlidesSpreadOverOneRangeAndComeBack)
{
    struct Case
    {
        MODTYPE type;
        std::uint8_t param;
        int position;
    };
    // In the IT rows the slider runs from strong downward slides through zero to strong upward
    // ones. 0x0F to 0x01 take 0 to 14, 0xFE to 0xF1 take 15 to 28, 0x00 is 29, 0x1F to 0xFF take
    // 30 to 44 and 0x10 to 0xF0 take 45 to 59. 0xFF belongs to the upward group, which is why the
    // group before zero starts at 0xFE. XM has no such inner groups: zero is 15, and 0x20 gives 15
    // + 2 = 17.
    const Case cases[] = {
        {MOD_TYPE_IT, 0x0F, 0},  {MOD_TYPE_IT, 0x01, 14}, {MOD_TYPE_IT, 0xFE, 15}, {MOD_TYPE_IT, 0xF1, 28},
        {MOD_TYPE_IT, 0x00, 29}, {MOD_TYPE_IT, 0x1F, 30}, {MOD_TYPE_IT, 0xFF, 44}, {MOD_TYPE_IT, 0x10, 45},
        {MOD_TYPE_IT, 0xF0, 59}, {MOD_TYPE_XM, 0x0F, 0},  {MOD_TYPE_XM, 0x00, 15}, {MOD_TYPE_XM, 0xF0, 30},
        {MOD_TYPE_XM, 0x01, 14}, {MOD_TYPE_XM, 0x20, 17},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(NoteProperties::SliderPosition(c.type, 11, c.param), c.position) << int(c.param);
        // The way back must give the same byte, or merely opening and nudging the slider could
        // turn one kind of slide into another.
        EXPECT_EQ(NoteProperties::ParameterFromSlider(c.type, 11, c.position), c.param) << c.position;
    }
    // 0xA4 has a position of its own one past 128, and maps back from it, while 0x90 reads as 128.
    EXPECT_EQ(NoteProperties::SliderPosition(MOD_TYPE_S3M, 9, 0xA4), 129);
    EXPECT_EQ(NoteProperties::ParameterFromSlider(MOD_TYPE_S3M, 9, 129), 0xA4);
    EXPECT_EQ(NoteProperties::SliderPosition(MOD_TYPE_S3M, 9, 0x90), 128);
}

class NotePropertiesTest : public PatternViewTest
{
protected:
    // Places the cursor, opens the window for that cell and returns the view's own window. Tests
    // keep using an earlier reference after a second call, so the view has to reuse the same
    // object.
    CEditCommand &Show(std::uint32_t row, std::uint32_t channel, std::uint32_t column = 0)
    {
        m_View->SetCurrentRow(row);
        m_View->SetCurrentColumn(channel, column);
        EXPECT_TRUE(m_View->ShowEditPopup());
        return *m_View->GetEditCommand();
    }
};

TEST_F(NotePropertiesTest, EditsOfOneShowingMakeOneUndoStepNamedAfterTheFirst)
{
    SongBuilder song = Song(MOD_TYPE_IT);
    song.Cell(0, 2, 1).note = 49;
    Start(song.Song());
    CEditCommand &popup = Show(2, 1);
    EXPECT_TRUE(popup.isVisible());
    // Rows are shown from zero and channels from one, so row 2 of channel index 1 reads as channel
    // 2.
    EXPECT_EQ(popup.windowTitle(), "Note Properties - Row 2, Channel 2");
    // Entries are looked up by their data, because the position in the list is not the note
    // number.
    popup.m_Notes->setCurrentIndex(popup.m_Notes->findData(52));
    // Data 0 picks the plain volume command, which must be in place before the slider's 40 can
    // mean a volume.
    popup.m_VolumeCommands->setCurrentIndex(popup.m_VolumeCommands->findData(0));
    popup.m_VolumeSlider->setValue(40);
    const PatternCell &cell = song->m_Patterns[0].GetCell(2, 1);
    EXPECT_EQ(cell.note, 52);
    EXPECT_EQ(cell.volcmd, VolumeCommand::Volume);
    EXPECT_EQ(cell.vol, 40);
    // Three edits, one step: the note came first and gives the name, and the volume changes join
    // it.
    EXPECT_EQ(m_Document->m_UndoDescriptions, (std::vector<std::string>{"Note Entry"}));
    // The upper part of the hint carries the row of the edited cell, here 2.
    EXPECT_EQ(m_Document->m_Hints.back(), (2u << 10) | 0xA0);
    // Showing again starts a new step.
    Show(2, 1).m_VolumeSlider->setValue(20);
    EXPECT_EQ(m_Document->m_UndoDescriptions, (std::vector<std::string>{"Note Entry", "Volume Entry"}));
}

TEST_F(NotePropertiesTest, ShowingBringsValuesIntoRangeAndNoneKeepsTheParameter)
{
    SongBuilder song = Song(MOD_TYPE_IT);
    PatternCell &cell = song.Cell(0, 0, 0);
    cell.volcmd = VolumeCommand::VolSlideUp;
    cell.vol = 12;
    cell.command = EffectCommand::VolumeSlide;
    cell.param = 0xF1;
    Start(song.Song());
    CEditCommand &popup = Show(0, 0, PatternCursor::EffectColumn);
    // Opening alone corrects the stored value: 12 is above the limit of 9 for this volume command,
    // so the cell is written before any widget is touched.
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).vol, 9);
    EXPECT_EQ(popup.m_VolumeSlider->maximum(), 9);
    // The position follows the IT slider table: 0xF1 is the last step before zero, at 28.
    EXPECT_EQ(popup.m_EffectSlider->value(), 28);
    popup.m_EffectSlider->setValue(45);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).param, 0x10);
    // Data -1 is the entry for no effect. Choosing it clears the command but leaves the parameter
    // byte at 0x10.
    popup.m_Effects->setCurrentIndex(popup.m_Effects->findData(-1));
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).command, EffectCommand::None);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).param, 0x10);
    EXPECT_EQ(popup.m_Effects->itemText(0), " None") << "sorted first by its blank";
}

TEST_F(NotePropertiesTest, ACellThatIsGoneHidesTheWindowAndIsNotWritten)
{
    SongBuilder song = Song(MOD_TYPE_IT);
    song.Pattern(1, 8);
    Start(song.Song());
    m_View->SetCurrentPattern(1);
    CEditCommand &popup = Show(5, 3);
    // What an undo of the pattern's creation does while the window shows.
    song->m_Patterns.Remove(1);
    // Any edit makes the window look at its cell again first. Pattern 1 no longer exists, so it
    // hides with no undo step and without marking the document modified.
    popup.m_Notes->setCurrentIndex(10);
    EXPECT_FALSE(popup.isVisible());
    EXPECT_TRUE(m_Document->m_UndoSteps.empty());
    EXPECT_EQ(m_Document->m_ModifiedCalls, 0);

    // A row beyond a shrunk pattern, and a cursor outside the pattern, bind nothing.
    m_View->SetCurrentPattern(0);
    Show(3, 0);
    // Two rows remain, 0 and 1, while the window is bound to row 3. CheckCell alone must notice
    // this, with no edit made.
    song->m_Patterns[0].AllocatePattern(2);
    popup.CheckCell();
    EXPECT_FALSE(popup.isVisible());
}

TEST_F(NotePropertiesTest, LosingActivationHides)
{
    SongBuilder song = Song(MOD_TYPE_IT);
    Start(song.Song());
    CEditCommand &popup = Show(0, 0);
    bool active = true;
    popup.m_IsActive = [&] { return active; };
    // The event by itself is not enough: while the hook still reports the window as active, it
    // stays open.
    Deactivate(popup);
    EXPECT_TRUE(popup.isVisible());
    active = false;
    Deactivate(popup);
    EXPECT_FALSE(popup.isVisible());
}

class QuickChannelTest : public PatternViewTest
{
protected:
    // Opens the window at a screen position that is normally well inside the screen; the placement
    // test passes a point at the edge instead.
    QuickChannelProperties &Show(std::uint32_t channel, QPoint at = QPoint(200, 200))
    {
        m_View->ShowQuickChannelProperties(channel, at);
        QuickChannelProperties *popup = m_View->GetQuickChannelProperties();
        EXPECT_NE(popup, nullptr);
        return *popup;
    }
};

TEST_F(QuickChannelTest, ChangesApplyAtOnceInOneUndoStepPerChannel)
{
    SongBuilder song = Song(MOD_TYPE_IT);
    song->m_ChannelSettings[1].volume = 32;
    song->m_ChannelSettings[1].flags |= ChannelSettings::FlagSurround;
    Start(song.Song());
    QuickChannelProperties &popup = Show(1);
    EXPECT_EQ(popup.m_Title->text(), "Channel 2:");
    // 70 is above the volume limit of 64, so the text is ignored: no change to the song and no
    // undo step.
    popup.m_VolumeEdit->setText("70");
    EXPECT_EQ(song->m_ChannelSettings[1].volume, 32);
    EXPECT_TRUE(m_Document->m_UndoSteps.empty());
    popup.m_VolumeEdit->setText("64");
    EXPECT_EQ(song->m_ChannelSettings[1].volume, 64);
    EXPECT_EQ(popup.m_VolumeSlider->value(), 64);
    popup.m_PanSlider->setValue(16);
    // The slider works in steps of four: position 16 stores 64, and the edit field shows the
    // stored value. Moving it also ends surround, in the flags as well as in the check box.
    EXPECT_EQ(song->m_ChannelSettings[1].panning, 64);
    EXPECT_FALSE(song->m_ChannelSettings[1].flags & ChannelSettings::FlagSurround);
    EXPECT_FALSE(popup.m_Surround->isChecked());
    EXPECT_EQ(popup.m_PanEdit->text(), "64");
    popup.m_Name->setText("Bass");
    EXPECT_STREQ(song->m_ChannelSettings[1].name, "Bass");
    popup.m_Mute->click();
    // Muting goes through the document, not through the channel flags, and the earlier step still
    // covers it.
    EXPECT_EQ(m_Document->m_Muted, (std::set<std::uint32_t>{1}));
    EXPECT_EQ(m_Document->m_UndoDescriptions, (std::vector<std::string>{"Channel Settings"}));
    EXPECT_EQ(m_Document->m_Hints.back(), (1u << 10) | 0x20);

    popup.m_Next->click();
    EXPECT_EQ(popup.Channel(), 2u);
    popup.m_VolumeSlider->setValue(10);
    EXPECT_EQ(song->m_ChannelSettings[2].volume, 10);
    // Moving to another channel closes the step, so the first change there opens a second one.
    EXPECT_EQ(m_Document->m_UndoDescriptions.size(), 2u);
    popup.m_Next->click();
    // The index is now 3, the last of four channels, shown as channel 4.
    EXPECT_FALSE(popup.m_Next->isEnabled()) << "channel 4 is the last";
}

TEST_F(QuickChannelTest, AModSongOffersOnlyMuteAndTheChannelButtons)
{
    SongBuilder song = Song(MOD_TYPE_MOD);
    Start(song.Song());
    QuickChannelProperties &popup = Show(0);
    EXPECT_FALSE(popup.m_VolumeSlider->isEnabled());
    EXPECT_FALSE(popup.m_VolumeEdit->isEnabled());
    EXPECT_FALSE(popup.m_PanSlider->isEnabled());
    EXPECT_FALSE(popup.m_PanEdit->isEnabled());
    EXPECT_FALSE(popup.m_Surround->isEnabled());
    EXPECT_FALSE(popup.m_Name->isEnabled());
    EXPECT_TRUE(popup.m_Mute->isEnabled());
    EXPECT_TRUE(popup.m_Next->isEnabled());
}

TEST_F(QuickChannelTest, StaysOnTheScreenAndHidesWhenInactive)
{
    SongBuilder song = Song(MOD_TYPE_IT);
    Start(song.Song());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QuickChannelProperties &popup = Show(0, QPoint(screen.right() - 2, screen.top() + 2));
    // The requested point is two pixels from the right edge, so the window has to move left to
    // fit.
    EXPECT_LE(popup.frameGeometry().right(), screen.right() + 1);
    EXPECT_GE(popup.geometry().top(), screen.top());
    popup.m_IsActive = [] { return false; };
    Deactivate(popup);
    EXPECT_FALSE(popup.isVisible());
    // Hiding also has to end the readiness, so that later widget signals are not taken as edits.
    EXPECT_FALSE(popup.IsReady());
}
