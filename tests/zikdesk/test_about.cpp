/*
 * Checks the About dialog, the texts behind its tabs and the ripple effect on a picture. The
 * dialog test relies on one shared instance and delivers Qt's delayed deletions by hand. The text
 * test swaps a global set of facts and puts an empty set back at the end. The ripple tests drive a
 * 40 by 30 bitmap from a fake clock, so its time limits are checked to the millisecond without
 * waiting.
 */
#include "zikdesk/about/AboutDialog.h"
#include "zikdesk/about/AboutText.h"
#include "zikdesk/about/RippleBitmap.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

namespace
{

// Gives neighbouring pixels different colours, so a displaced pixel shows up when two pictures are
// compared.
QImage Picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 11 % 256, (x + y) % 256));
    return image;
}

// The type of the start value sets the type of the sum, so this adds in 64 bits; a plain 0 would
// add in int.
std::int64_t Sum(const std::vector<std::int32_t> &field)
{
    return std::accumulate(field.begin(), field.end(), std::int64_t{0});
}

TEST(AboutDialog, TheCommandOpensOneDialogWithFiveTabs)
{
    CAboutDlg *first = CAboutDlg::Open(nullptr);
    CAboutDlg *second = CAboutDlg::Open(nullptr);
    EXPECT_EQ(first, second);
    ASSERT_EQ(first->Tabs().count(), 5);
    EXPECT_EQ(first->Tabs().tabText(4), QString("Resources"));
    EXPECT_TRUE(first->TabEdit(0)->toPlainText().startsWith("Quaviro - Open Zumbrel Tracker"));
    EXPECT_TRUE(first->Header().toPlainText().startsWith("Quaviro amd64 (64 bit)\nVersion "));
    first->Tabs().setCurrentIndex(3);
    EXPECT_FALSE(first->TabEdit(3)->toPlainText().isEmpty());
    first->accept();
    // Closing has to clear the instance at once, before the deferred deletion below has run.
    EXPECT_EQ(CAboutDlg::Instance(), nullptr);
    // DeferredDelete events wait for an event loop, which this test doesn't run, so they are
    // delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CAboutDlg *third = CAboutDlg::Open(nullptr);
    EXPECT_NE(third, nullptr) << "a closed dialog can be opened again";
    third->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(AboutText, ProgramFactsAndAFailingBuilder)
{
    SetAboutFacts({u"/opt/quaviro/", u"/opt/quaviro/bin/", u"/home/u/.config/Quaviro/zikdesk.ini", true,
                   [] { return false; }});
    const zik::ustring program = GetTabText(AboutTabProgram);
    EXPECT_NE(program.find(u"Architecture: amd64\n"), zik::ustring::npos);
    EXPECT_NE(program.find(u"Settings (portable): /home/u/.config/Quaviro/zikdesk.ini\n"), zik::ustring::npos);
    EXPECT_EQ(program.find(u"Windows"), zik::ustring::npos);
    // rfind with position 0 can only match at the very start, so this is a test for the prefix.
    EXPECT_EQ(GetTabText(AboutTabComponents).rfind(u"Components are loaded and unloaded as needed.\n\n", 0), 0u);
    EXPECT_EQ(GetTabText(AboutTabWine), u"Wine integration not available.\n");
    EXPECT_EQ(GetTabText(9), u"");

    // An exception from the callback has to end up as the last line of the text and must not leave
    // GetTabText.
    SetAboutFacts({{}, {}, {}, false, []() -> bool { throw std::runtime_error("settings are gone"); }});
    const zik::ustring components = GetTabText(AboutTabComponents);
    EXPECT_TRUE(components.ends_with(u"Exception: settings are gone\n")) << std::string(components.begin(), components.end());
    // The facts are global, so the throwing callback would otherwise stay installed for the next
    // test.
    SetAboutFacts({});
}

class RippleTest : public ::testing::Test
{
protected:
    RippleTest() : m_Ripple(Picture(40, 30))
    {
        // The clock reads the fixture's member on each call, so a test moves time on by changing
        // m_Now.
        m_Ripple.SetClock([this] { return m_Now; });
    }
    std::uint32_t m_Now = 1000;
    CRippleBitmap m_Ripple;
};

TEST_F(RippleTest, MouseMovesDisturbTheSurfaceAtMostEvery15Milliseconds)
{
    m_Ripple.OnMouseMove(Qt::NoButton, QPoint(10, 10));
    // 150 at the cell, half of it on four neighbours, a quarter on four diagonals.
    EXPECT_EQ(m_Ripple.ReadField()[10 * 40 + 10], 150);
    // The field is stored row by row with 40 cells to a row, so adding 1 gives the right-hand
    // neighbour.
    EXPECT_EQ(m_Ripple.ReadField()[10 * 40 + 11], 75);
    // A quarter of 150 is 37.5, and the integer field keeps 37.
    EXPECT_EQ(m_Ripple.ReadField()[11 * 40 + 11], 37);
    EXPECT_EQ(Sum(m_Ripple.ReadField()), 150 + 4 * 75 + 4 * 37);
    m_Now += 14;
    m_Ripple.OnMouseMove(Qt::NoButton, QPoint(20, 20));
    EXPECT_EQ(Sum(m_Ripple.ReadField()), 150 + 4 * 75 + 4 * 37) << "14 ms after the last move";
    // This makes exactly 15 ms since the first move, so the limit itself is enough. It also shows
    // that the move ignored at 14 ms didn't restart the interval.
    m_Now += 1;
    m_Ripple.OnMouseMove(Qt::LeftButton | Qt::MiddleButton | Qt::RightButton, QPoint(20, 20));
    EXPECT_EQ(m_Ripple.ReadField()[20 * 40 + 20], 200);
    EXPECT_FALSE(m_Ripple.Damping());
}

TEST_F(RippleTest, PointsOutsideAreClampedInsideTheBorder)
{
    m_Ripple.OnMouseMove(Qt::NoButton, QPoint(-50, 500));
    // y = 500 ends at 30 - 3 = 27 and x = -50 at 1, so the cells around the point still lie inside
    // the field.
    EXPECT_EQ(m_Ripple.ReadField()[(30 - 3) * 40 + 1], 150);
}

TEST_F(RippleTest, TheSurfaceSettlesAndTheLogoComesBack)
{
    const QImage flat = Picture(40, 30);
    EXPECT_TRUE(m_Ripple.Animate());
    EXPECT_EQ(m_Ripple.Output(), flat) << "the first step shows the logo in full";
    EXPECT_FALSE(m_Ripple.Animate()) << "a flat surface needs no steps";
    m_Ripple.OnMouseMove(Qt::NoButton, QPoint(20, 15));
    m_Now += 15;
    EXPECT_TRUE(m_Ripple.Animate());
    EXPECT_NE(m_Ripple.Output(), flat);
    // The bound of 2000 steps makes a surface that doesn't settle fail the check below instead of
    // hanging the test.
    for (int i = 0; i < 2000 && m_Ripple.Active(); ++i)
    {
        m_Now += 15;
        m_Ripple.Animate();
    }
    EXPECT_FALSE(m_Ripple.Active()) << "damping brings the surface to rest";
    // The rows the animation renders; the top row keeps what the ripples blended into it.
    EXPECT_EQ(m_Ripple.Output().copy(0, 1, 40, 28), flat.copy(0, 1, 40, 28));
}

} // namespace
