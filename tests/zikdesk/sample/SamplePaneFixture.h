/*
 * Builds a real document window over a fake view document and brings its sample pane up by a click
 * on the tab, so tests work on the pane as a user reaches it. A test calls MakeDocument first and
 * OpenSamplesPage second, because the window is created on the stored document. The pane, the
 * window and the test then share one song.
 */
#pragma once

// A document window over a module document, opened on its "Samples" page through the page tab.

#include "tests/zikdesk/sample/SampleTestSupport.h"
#include "tests/zikdesk/views/ViewsFixture.h"
#include "zikdesk/sample/CtrlSamples.h"
#include "zikdesk/sample/SamplePaneRegistration.h"

#include <QTabBar>
#include <QTest>

namespace zik::test
{

// Both bases bring a document. The overrides answer from the SampleDocument side, so samples added
// through its helpers are the ones the window shows.
class ModuleViewDocument : public FakeViewDocument, public SampleDocument
{
public:
    explicit ModuleViewDocument(MODTYPE type) : FakeViewDocument(type), SampleDocument(type) {}
    CSoundFile &GetSoundFile() override { return doc.GetSoundFile(); }
    CModDoc *GetModDoc() override { return &doc; }
};

class SamplePaneTest : public ViewsTest
{
protected:
    void SetUp() override
    {
        ViewsTest::SetUp();
        RegisterSamplePane();
    }
    void TearDown() override
    {
        // The window refers to the document, so it goes first and its pending events are handled
        // before the document is destroyed. Deleting null is fine when no page was opened.
        delete m_Frame;
        Pump();
        m_Document.reset();
        UnregisterSamplePane();
        ViewsTest::TearDown();
    }
    ModuleViewDocument &MakeDocument(MODTYPE type)
    {
        m_Document = std::make_unique<ModuleViewDocument>(type);
        return *m_Document;
    }
    // Opens the window and clicks the "Samples" tab.
    CCtrlSamples &OpenSamplesPage()
    {
        m_Frame = CChildFrame::Create(*m_Area, *m_Document);
        EXPECT_NE(m_Frame, nullptr);
        m_Frame->ActivateFrame();
        Pump();
        CModTabCtrl &tabs = m_Frame->GetPaneHost()->GetTabCtrl();
        int index = -1;
        for (int i = 0; i < tabs.count(); i++)
        {
            if (tabs.tabText(i) == QStringLiteral("Samples"))
                index = i;
        }
        EXPECT_GE(index, 0);
        QTest::mouseClick(&tabs, Qt::LeftButton, Qt::NoModifier, tabs.tabRect(index).center());
        Pump();
        auto *pane = dynamic_cast<CCtrlSamples *>(m_Frame->GetPaneHost()->GetCurrentControlDlg());
        EXPECT_NE(pane, nullptr);
        pane->resize(1000, 200);
        Pump();
        return *pane;
    }
    // Gives the field the focus (a new edit) and types into it.
    static void Type(QLineEdit &edit, const QString &text)
    {
        // Selecting the old text makes the typed keys replace it.
        edit.setFocus(Qt::MouseFocusReason);
        edit.selectAll();
        QTest::keyClicks(&edit, text);
    }

    std::unique_ptr<ModuleViewDocument> m_Document;
    CChildFrame *m_Frame = nullptr;
};

} // namespace zik::test
