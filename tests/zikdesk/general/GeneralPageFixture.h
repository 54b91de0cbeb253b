/*
 * Opens a real document window on a real module document for the page tests. A test calls
 * MakeDocument, may still change the song, then calls Open, after which Pane and View look up the
 * current page's two halves by cast and give null on another page. SetUp registers the page before
 * a frame can exist, and TearDown closes the frame before it drops the document the frame shows.
 */
#pragma once

// A document window over a module document with the General and Comments pages registered, opened on the
// General page.

#include "tests/zikdesk/doc/DocTestSupport.h"
#include "tests/zikdesk/views/ViewsFixture.h"
#include "zikdesk/general/CtrlComments.h"
#include "zikdesk/general/CtrlGeneral.h"
#include "zikdesk/general/GeneralRegistration.h"
#include "zikdesk/general/ViewGlobals.h"

#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include <memory>

namespace zik::test
{

class GeneralViewDocument : public FakeViewDocument
{
public:
    explicit GeneralViewDocument(MODTYPE type) : FakeViewDocument(type), doc(host)
    {
        // The type goes through the host's settings, so it has to be there before OnNewDocument
        // runs.
        host.settings.defaultDocType = type;
        doc.OnNewDocument();
    }
    CSoundFile &GetSoundFile() override { return doc.GetSoundFile(); }
    CModDoc *GetModDoc() override { return &doc; }

    // Declared before doc, whose constructor takes it: members are built in this order and
    // destroyed in reverse.
    FakeDocumentHost host;
    CModDoc doc;
};

class GeneralPageTest : public ViewsTest
{
protected:
    void SetUp() override
    {
        ViewsTest::SetUp();
        RegisterGeneralPage();
    }
    void TearDown() override
    {
        delete m_Frame;
        Pump();
        m_Document.reset();
        UnregisterGeneralPage();
        ViewsTest::TearDown();
    }
    GeneralViewDocument &MakeDocument(MODTYPE type, CHANNELINDEX channels = 4)
    {
        // This destroys the previous document, so a frame still showing that one must be deleted
        // first.
        m_Document = std::make_unique<GeneralViewDocument>(type);
        m_Document->doc.GetSoundFile().m_NumChannels = channels;
        return *m_Document;
    }
    void Open()
    {
        m_Frame = CChildFrame::Create(*m_Area, *m_Document);
        ASSERT_NE(m_Frame, nullptr);
        m_Frame->ActivateFrame();
        Pump();
    }
    CCtrlGeneral *Pane() const { return dynamic_cast<CCtrlGeneral *>(m_Frame->GetPaneHost()->GetCurrentControlDlg()); }
    CViewGlobals *View() const { return dynamic_cast<CViewGlobals *>(m_Frame->GetEditorView()); }
    // Clicks the page tab with this text.
    void ClickTab(const QString &text)
    {
        CModTabCtrl &tabs = m_Frame->GetPaneHost()->GetTabCtrl();
        for (int i = 0; i < tabs.count(); i++)
        {
            if (tabs.tabText(i) == text)
                QTest::mouseClick(&tabs, Qt::LeftButton, Qt::NoModifier, tabs.tabRect(i).center());
        }
        Pump();
    }
    static void Type(QLineEdit &edit, const QString &text)
    {
        edit.setFocus(Qt::MouseFocusReason);
        edit.selectAll();
        QTest::keyClicks(&edit, text);
    }

    std::unique_ptr<GeneralViewDocument> m_Document;
    // A test that deletes the frame itself sets this to null, or TearDown would delete it twice.
    CChildFrame *m_Frame = nullptr;
};

} // namespace zik::test
