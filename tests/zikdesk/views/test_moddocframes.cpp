/*
 * Runs song windows on documents made by a document template instead of the fake document.
 * ModDocFrames joins the two: it gives a new document its window and closes the document when its
 * last window goes. The tests close windows or the document and compare the number of documents
 * and frames left.
 */
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "tests/zikdesk/views/ViewsFixture.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/views/ModDocFrames.h"

#include <gtest/gtest.h>

namespace zik::test
{
namespace
{

class ModDocFramesTest : public ViewsTest
{
protected:
    FakeDocumentHost m_Host;
    // Records the message boxes and answers them with the value a test sets, so no real box waits
    // for a user.
    RecordingBoxes m_Boxes;
};

TEST_F(ModDocFramesTest, ANewDocumentGetsAWindowAndClosingItsLastWindowClosesIt)
{
    CModDocTemplate docTemplate(m_Host);
    // Must exist before the document is opened, so that the document gets its window.
    ModDocFrames frames(docTemplate, *m_Area);
    CModDoc *doc = docTemplate.OpenDocumentFile({});
    ASSERT_NE(doc, nullptr);
    Pump();
    IViewDocument *view = frames.ViewDocumentFor(*doc);
    ASSERT_NE(view, nullptr);
    auto windows = CChildFrame::FramesOf(*view);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->windowTitle().toStdU16String(), doc->GetTitle());
    EXPECT_EQ(doc->GetFrame() != nullptr, true);
    // The pane host and the view are views of the document: its broadcast reaches them.
    EXPECT_EQ(doc->Views().size(), 2u);

    CChildFrame *second = frames.NewFrame(*doc);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->windowTitle().toStdU16String(), doc->GetTitle() + u":2");
    second->close();
    Pump();
    // One window is left, so the document stays open.
    EXPECT_EQ(docTemplate.DocumentCount(), 1u);

    windows[0]->close();
    Pump();
    EXPECT_EQ(docTemplate.DocumentCount(), 0u);
    EXPECT_EQ(CChildFrame::GetFrameCount(), 0);
}

TEST_F(ModDocFramesTest, AModifiedDocumentAsksBeforeItsLastWindowCloses)
{
    CModDocTemplate docTemplate(m_Host);
    ModDocFrames frames(docTemplate, *m_Area);
    CModDoc *doc = docTemplate.OpenDocumentFile({});
    ASSERT_NE(doc, nullptr);
    Pump();
    doc->SetModifiedFlag(true);
    CChildFrame *frame = CChildFrame::FramesOf(*frames.ViewDocumentFor(*doc)).front();
    // The answer has to be set before the close asks for it; Cancel keeps both window and
    // document.
    m_Boxes.answer = MessageBoxResult::Cancel;
    frame->close();
    Pump();
    EXPECT_EQ(docTemplate.DocumentCount(), 1u);
    EXPECT_EQ(CChildFrame::GetFrameCount(), 1);
    ASSERT_EQ(m_Boxes.boxes.size(), 1u);

    // Closing the document itself takes its windows along.
    EXPECT_TRUE(docTemplate.CloseDocument(doc));
    Pump();
    EXPECT_EQ(CChildFrame::GetFrameCount(), 0);
}

} // namespace
} // namespace zik::test
