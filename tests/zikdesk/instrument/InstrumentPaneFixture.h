#pragma once

// A document window over a module document, opened on its "Instruments" page through the page tab.

#include "tests/zikdesk/instrument/InstrumentTestSupport.h"
#include "tests/zikdesk/views/ViewsFixture.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/instrument/CtrlInstruments.h"
#include "zikdesk/instrument/InstrumentPaneRegistration.h"

#include <QTabBar>
#include <QTest>

namespace zik::test
{

class InstrumentViewDocument : public FakeViewDocument, public InstrumentDocument
{
public:
    explicit InstrumentViewDocument(MODTYPE type) : FakeViewDocument(type), InstrumentDocument(type) {}
    CSoundFile &GetSoundFile() override { return doc.GetSoundFile(); }
    CModDoc *GetModDoc() override { return &doc; }
};

class InstrumentPaneTest : public ViewsTest
{
protected:
    void SetUp() override
    {
        ViewsTest::SetUp();
        RegisterInstrumentPane();
    }
    void TearDown() override
    {
        delete m_Frame;
        Pump();
        m_Document.reset();
        UnregisterInstrumentPane();
        ViewsTest::TearDown();
    }
    InstrumentViewDocument &MakeDocument(MODTYPE type)
    {
        m_Document = std::make_unique<InstrumentViewDocument>(type);
        return *m_Document;
    }
    // Opens the module document's own window, so that what it broadcasts reaches the pane, and clicks the
    // "Instruments" tab.
    CCtrlInstruments &OpenInstrumentsPage()
    {
        m_Frame = CChildFrame::Create(*m_Area, m_Document->doc.ViewDocument());
        EXPECT_NE(m_Frame, nullptr);
        m_Frame->ActivateFrame();
        Pump();
        CModTabCtrl &tabs = m_Frame->GetPaneHost()->GetTabCtrl();
        int index = -1;
        for (int i = 0; i < tabs.count(); i++)
        {
            if (tabs.tabText(i) == QStringLiteral("Instruments"))
                index = i;
        }
        EXPECT_GE(index, 0);
        QTest::mouseClick(&tabs, Qt::LeftButton, Qt::NoModifier, tabs.tabRect(index).center());
        Pump();
        auto *pane = dynamic_cast<CCtrlInstruments *>(m_Frame->GetPaneHost()->GetCurrentControlDlg());
        EXPECT_NE(pane, nullptr);
        pane->resize(1100, 260);
        Pump();
        return *pane;
    }
    // Gives the field the focus (a new edit) and types into it.
    static void Type(QLineEdit &edit, const QString &text)
    {
        edit.setFocus(Qt::MouseFocusReason);
        edit.selectAll();
        QTest::keyClicks(&edit, text);
    }
    // The hints the document sent, in order.
    std::vector<std::uint32_t> Hints() const
    {
        std::vector<std::uint32_t> raw;
        for (const UpdateHint hint : m_Document->host.treeHints)
            raw.push_back(hint.Raw());
        return raw;
    }

    std::unique_ptr<InstrumentViewDocument> m_Document;
    CChildFrame *m_Frame = nullptr;
    ScriptedUserInteraction m_User;
};

} // namespace zik::test
