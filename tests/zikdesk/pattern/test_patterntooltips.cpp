/*
 * Checks the texts with which the pattern view explains itself: tool tips over its headers and the
 * accessible name that follows the cursor. The fixture builds a song of four channels and one
 * 32-row pattern; each test adds names, plug-ins or cells before Start. Points are computed from
 * the view's own geometry, so the tests do not depend on fixed pixel sizes of the headers.
 */
#include "tests/zikdesk/pattern/PatternViewFixture.h"

#include "zikdesk/patternpane/PatternStatusTexts.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QToolTip>

#include <cstring>

namespace
{

class PatternToolTipTest : public PatternViewTest
{
protected:
    PatternToolTipTest() : m_Song(MOD_TYPE_NATIVE, 4)
    {
        m_Song.Pattern(0, 32);
        m_Song.Orders({0});
    }
    // Gives the middle of a channel's header. The default height of 4 falls in the upper part,
    // where the channel name is; callers pass another height for the plug-in row.
    QPoint Header(std::uint32_t channel, int y = 4) const
    {
        const PatternGeometry &g = m_View->Geometry();
        return QPoint(g.headerWidth + static_cast<int>(channel) * g.channelWidth + g.channelWidth / 2, y);
    }
    QString AccessibleName() const
    {
        // The query may yield null, and the empty string then makes the comparison fail instead of
        // crashing.
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(m_View.get());
        return face ? face->text(QAccessible::Name) : QString();
    }

    SongBuilder m_Song;
};

} // namespace

TEST_F(PatternToolTipTest, HeadersExplainThemselves)
{
    std::strcpy(m_Song->m_ChannelSettings[1].name, "Drums");
    // One-based: 2 refers to m_MixPlugins[1], the slot named in the next line.
    m_Song->m_ChannelSettings[3].mixPlugin = 2;
    std::strcpy(m_Song->m_MixPlugins[1].info.name, "Echo");
    Start(m_Song.Song());
    const PatternGeometry &g = m_View->Geometry();
    // The plug-in row has to be visible, or the points below would not lie on it.
    ASSERT_TRUE(m_View->GetStatus() & CViewPattern::psShowPluginNames);
    // The plug-in row is the lowest strip of the header; half its height up from the bottom is its
    // middle.
    const int pluginRow = g.headerHeight - g.pluginRowHeight / 2;
    struct
    {
        QPoint at;
        const char *tip;
    } cases[] = {
        {Header(2), "Channel 3"},
        {Header(1), "2: Drums"},
        {Header(0, pluginRow), "No Plugin"},
        {Header(3, pluginRow), "2: Echo"},
        {QPoint(g.headerWidth / 2, 4), "Show Pattern Properties"},
        {QPoint(g.headerWidth + 2, g.headerHeight + 20), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(m_View->ToolTipAt(c.at), QString::fromLatin1(c.tip)) << c.tip;

    // The tip shows when the window system asks over a header.
    QHelpEvent help(QEvent::ToolTip, Header(2), m_View->viewport()->mapToGlobal(Header(2)));
    QCoreApplication::sendEvent(m_View->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), "Channel 3");
    // The tip is shared by the whole application, so it is cleared before another test runs.
    QToolTip::hideText();
}

TEST_F(PatternToolTipTest, AccessibleNameDescribesTheCursorAndEditsAnnounceIt)
{
    m_Song.Note(0, 16, 1, 0, 0, EffectCommand::SetSpeed, 6);
    PatternCell &pc = m_Song.Cell(0, 3, 2);
    pc.note = Notes::PC;
    pc.instr = 1;
    Start(m_Song.Song());
    m_View->SetCurrentRow(16);
    m_View->SetCurrentColumn(1, PatternCursor::EffectColumn);
    // The expected text comes from the same function the view can draw on, so the test fixes how
    // the parts are joined, not the wording of the effect itself.
    const QString description =
        QString::fromStdU16String(DescribeCursorCell(m_Song.Song(), 0, PatternCursor(16, 1, PatternCursor::EffectColumn)));
    ASSERT_FALSE(description.isEmpty());
    EXPECT_EQ(AccessibleName(), "Row 16, Channel 2, Effect: " + description);

    m_View->SetCurrentRow(3);
    m_View->SetCurrentColumn(2, PatternCursor::VolumeColumn);
    // In a parameter control event the volume column names a plug-in parameter, so the label
    // differs from that of an ordinary cell.
    EXPECT_TRUE(AccessibleName().startsWith("Row 3, Channel 3, Plugin Parameter: ")) << AccessibleName().toStdString();

    // An edit tells screen readers that the name changed.
    int nameChanges = 0;
    m_View->m_AccessibleNameChanged = [&] { ++nameChanges; };
    m_View->SetStatus(CViewPattern::psRecordingEnabled, true);
    m_View->SetSelectionRect(PatternCursor(16, 1, 0), PatternCursor(16, 1, PatternCursor::LastColumn));
    // Written straight into the song, past the view, so the command below has a note to raise from
    // 49 to 50.
    m_Song.Note(0, 16, 1, 49);
    m_View->OnMenuCommand(32840);
    EXPECT_EQ(m_Song.Cell(0, 16, 1).note, 50);
    // More than one announcement for an edit is allowed; none is not.
    EXPECT_GE(nameChanges, 1);
}
