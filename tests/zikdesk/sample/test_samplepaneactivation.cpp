// Which sample the Samples page shows when it is activated: the one a restored window layout names, or one of
// the instrument remembered across pages.

#include "tests/zikdesk/sample/SamplePaneFixture.h"

#include <gtest/gtest.h>

using zik::test::SamplePaneTest;

namespace
{

// A test needs this order: MakeDocument, OpenWindow, then the state under test, then
// ClickSamplesTab. The state has to be in place before the click, because activating the page is
// what reads it.
class SamplePaneActivationTest : public SamplePaneTest
{
protected:
    // The window, not yet on the Samples page.
    CModControlView &OpenWindow()
    {
        m_Frame = CChildFrame::Create(*m_Area, *m_Document);
        EXPECT_NE(m_Frame, nullptr);
        m_Frame->ActivateFrame();
        Pump();
        return *m_Frame->GetPaneHost();
    }
    CCtrlSamples &ClickSamplesTab()
    {
        CModTabCtrl &tabs = m_Frame->GetPaneHost()->GetTabCtrl();
        for (int i = 0; i < tabs.count(); i++)
        {
            // The tab is found by its caption, so its position does not matter. If no tab matches,
            // nothing is clicked, and the reference cast below throws std::bad_cast when another
            // page is in front.
            if (tabs.tabText(i) == QStringLiteral("Samples"))
                QTest::mouseClick(&tabs, Qt::LeftButton, Qt::NoModifier, tabs.tabRect(i).center());
        }
        Pump();
        return dynamic_cast<CCtrlSamples &>(*m_Frame->GetPaneHost()->GetCurrentControlDlg());
    }
};

TEST_F(SamplePaneActivationTest, ARestoredLayoutNamesTheSampleOnce)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    for (SAMPLEINDEX s = 1; s <= 3; s++)
        document.AddSine(s, 100);
    OpenWindow();
    m_Frame->GetViewState().pendingSample = 3;
    EXPECT_EQ(ClickSamplesTab().GetCurrentSample(), 3);
    // Showing the sample uses the request up: 3 becomes 0, so a later activation does not jump
    // back to it.
    EXPECT_EQ(m_Frame->GetViewState().pendingSample, 0);
}

TEST_F(SamplePaneActivationTest, TheRememberedInstrumentBringsItsSample)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    for (SAMPLEINDEX s = 1; s <= 3; s++)
        document.AddSine(s, 100);
    CSoundFile &song = document.Song();
    ASSERT_TRUE(song.CreateInstrumentSlot(1, 1));
    // Instrument 2 plays sample 3, so the expected 3 cannot come from reading the remembered 2 as
    // a sample number.
    ASSERT_TRUE(song.CreateInstrumentSlot(2, 3));
    CModControlView &host = OpenWindow();
    host.RememberedInstrument() = 2;
    EXPECT_EQ(ClickSamplesTab().GetCurrentSample(), 3);
}

TEST_F(SamplePaneActivationTest, WithoutInstrumentsTheRememberedNumberIsASampleTakenOnce)
{
    auto &document = MakeDocument(MOD_TYPE_MOD);
    for (SAMPLEINDEX s = 1; s <= 3; s++)
        document.AddSine(s, 100);
    CModControlView &host = OpenWindow();
    host.RememberedInstrument() = 2;
    EXPECT_EQ(ClickSamplesTab().GetCurrentSample(), 2);
    // Taking the number resets it to -1, the value for nothing remembered.
    EXPECT_EQ(host.RememberedInstrument(), -1);
}

} // namespace
