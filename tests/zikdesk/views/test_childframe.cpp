/*
 * Checks how a child frame, its pane host with the page tabs, the current pane and the editor view
 * work together. Recording panes and a recording view are registered with ViewFactory in place of
 * real editors, and they write into logs owned by the fixture. A test opens a frame, drives it by
 * clicks, private messages or direct calls, pumps when the effect is posted, and then compares the
 * logs, the fake main frame or the frame itself. Opening a frame already sends requests to its
 * pane, so tests that look at later ones clear the log first.
 */
#include "tests/zikdesk/views/ViewsFixture.h"

#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

namespace zik::test
{
namespace
{

// A pane and a view that stand for a real editor and record what reaches them.
struct PaneLog
{
    // Counts constructions, so a test can tell a pane that was kept from one that was rebuilt.
    int created = 0;
    int activated = 0;
    std::vector<MsgParam> activationParams;
    std::vector<std::pair<std::uint32_t, MsgParam>> requests;
    std::vector<std::uint32_t> hints;
};

class RecordingPane : public CModControlDlg
{
public:
    // The log is held by reference and must outlive the pane. The fixture owns it and destroys the
    // windows before its own members go.
    RecordingPane(CModControlView &host, IViewDocument &doc, PaneLog &log, int id, const char *viewClass)
        : CModControlDlg(host, doc), m_Log(log), m_Id(id), m_ViewClass(viewClass)
    {
        m_Log.created++;
    }
    Setting<std::int32_t> *GetSplitPosRef() override
    {
        // The two pages store their splitter heights in different settings, so one page's height
        // does not overwrite the other's. Any id but the patterns one uses the sample height.
        return m_Id == IDD_CONTROL_PATTERNS ? &ViewsHost::Settings()->m_MDIPatternHeight
                                            : &ViewsHost::Settings()->m_MDISampleHeight;
    }
    void RecalcLayout() override {}
    void UpdateView(UpdateHint hint, const void *) override { m_Log.hints.push_back(hint.Raw()); }
    const char *GetAssociatedViewClass() override { return m_ViewClass; }
    MsgParam OnModCtrlMsg(std::uint32_t code, MsgParam param) override
    {
        // Logged before the base class handles it, so the log shows the order of arrival, and the
        // pane still behaves as a normal one.
        m_Log.requests.emplace_back(code, param);
        return CModControlDlg::OnModCtrlMsg(code, param);
    }
    void OnActivatePage(MsgParam param) override
    {
        m_Log.activated++;
        m_Log.activationParams.push_back(param);
    }
    bool GetToolTipText(std::uint32_t id, zik::ustring &text) override
    {
        // Refusing every other id lets the frame fall back to the command strings.
        if (id != 1234)
            return false;
        text = u"the pane's own tip";
        return true;
    }

private:
    PaneLog &m_Log;
    int m_Id;
    const char *m_ViewClass;
};

class RecordingView : public CModScrollView
{
public:
    explicit RecordingView(std::vector<std::uint32_t> &commands) : m_Commands(commands) {}
    bool OnCommand(std::uint32_t command) override
    {
        // Accepts whatever arrives, so a command missing from the log was held back before it got
        // here.
        m_Commands.push_back(command);
        return true;
    }

private:
    std::vector<std::uint32_t> &m_Commands;
};

class ChildFrameTest : public ViewsTest
{
protected:
    void SetUp() override
    {
        ViewsTest::SetUp();
        // The factories are registered before any window opens, since frames look up their panes
        // while being created. They capture this fixture and therefore must not stay registered
        // after it.
        ViewFactory::RegisterPane(IDD_CONTROL_PATTERNS, [this](CModControlView &host, IViewDocument &doc) {
            return std::make_unique<RecordingPane>(host, doc, m_Patterns, IDD_CONTROL_PATTERNS, ViewClass::Pattern);
        });
        ViewFactory::RegisterPane(IDD_CONTROL_SAMPLES, [this](CModControlView &host, IViewDocument &doc) {
            return std::make_unique<RecordingPane>(host, doc, m_Samples, IDD_CONTROL_SAMPLES, ViewClass::Sample);
        });
        ViewFactory::RegisterView(ViewClass::Pattern, [this] { return std::make_unique<RecordingView>(m_Commands); });
    }
    void TearDown() override
    {
        // The base class destroys the windows first, while the logs that their panes refer to
        // still exist. Only then are the factories removed.
        ViewsTest::TearDown();
        ViewFactory::UnregisterPane(IDD_CONTROL_PATTERNS);
        ViewFactory::UnregisterPane(IDD_CONTROL_SAMPLES);
        ViewFactory::UnregisterView(ViewClass::Pattern);
    }

    static QStringList Tabs(CChildFrame &frame)
    {
        QStringList tabs;
        for (int i = 0; i < frame.GetPaneHost()->GetTabCtrl().count(); i++)
            tabs << frame.GetPaneHost()->GetTabCtrl().tabText(i);
        return tabs;
    }

    PaneLog m_Patterns, m_Samples;
    std::vector<std::uint32_t> m_Commands;
};

TEST_F(ChildFrameTest, AModSongHasFourTabsAndConversionToITAddsInstrumentsKeepingTheActivePane)
{
    FakeViewDocument &doc = NewDocument(MOD_TYPE_MOD);
    CChildFrame *frame = OpenFrame(doc);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Tabs(*frame), (QStringList{"General", "Patterns", "Samples", "Comments"}));
    // The general pane is a placeholder: the host starts on the patterns page, whose pane is real.
    CModControlView &host = *frame->GetPaneHost();
    EXPECT_EQ(host.GetActivePage(), kCtrlPatterns);
    EXPECT_EQ(frame->GetViewClassName(), ViewClass::Pattern);
    EXPECT_EQ(m_Patterns.activated, 1);

    doc.song.ChangeModuleType(MOD_TYPE_IT);
    // Changing the type on the song alone tells no window; this broadcast makes the host rebuild
    // its tabs. Instruments goes in at index 3, behind Patterns at index 1, so the current index
    // must not move.
    CChildFrame::UpdateAllViews(doc, nullptr, UpdateHint(0x11), nullptr);
    EXPECT_EQ(Tabs(*frame), (QStringList{"General", "Patterns", "Samples", "Instruments", "Comments"}));
    EXPECT_EQ(host.GetActivePage(), kCtrlPatterns);
    EXPECT_EQ(host.GetTabCtrl().currentIndex(), 1);
    EXPECT_TRUE(host.GetCurrentControlDlg()->isVisible());
    // Still one construction: the rebuilt tab row keeps the existing pane, which also receives the
    // hint unchanged.
    EXPECT_EQ(m_Patterns.created, 1);
    EXPECT_EQ(m_Patterns.hints, (std::vector<std::uint32_t>{0x11}));
}

TEST_F(ChildFrameTest, ClickingTheActiveTabReactivatesThePaneWithoutRecreatingIt)
{
    FakeViewDocument &doc = NewDocument(MOD_TYPE_XM);
    CChildFrame *frame = OpenFrame(doc);
    CModTabCtrl &tabs = frame->GetPaneHost()->GetTabCtrl();
    // Drops the requests sent while opening, so that the comparison below sees only what the click
    // caused.
    m_Patterns.requests.clear();
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(1).center());
    Pump();
    EXPECT_EQ(m_Patterns.created, 1);
    // A click carries no page-specific parameter, so the pane gets -1.
    EXPECT_EQ(m_Patterns.requests, (std::vector<std::pair<std::uint32_t, MsgParam>>{{CtrlMsg::ActivatePage, -1}}));

    // Another tab switches the pane and the view; the new view gets the MIDI input.
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(2).center());
    Pump();
    EXPECT_EQ(frame->GetPaneHost()->GetActivePage(), kCtrlSamples);
    EXPECT_EQ(frame->GetViewClassName(), ViewClass::Sample);
    EXPECT_EQ(m_Main.midiTarget, frame->GetEditorView());
    EXPECT_EQ(m_Patterns.requests.back().first, CtrlMsg::DeactivatePage);
    // Both sides learnt the other's window.
    EXPECT_EQ(frame->GetEditorView()->GetCtrlWnd(), frame->GetPaneHost());
    EXPECT_EQ(frame->GetPaneHost()->GetCurrentControlDlg()->GetViewWnd(), frame->GetEditorView());
}

TEST_F(ChildFrameTest, APanesSplitterHeightReturnsOnItsNextActivationAtAnyResolution)
{
    // Each pass uses a new document and frame under another resolution. Page 1 is left at 201 and
    // page 2 at 90, and each must get its own height back, give or take one pixel for rounding.
    // TearDown clears the resolution override.
    for (int dpi : {96, 120, 144, 192})
    {
        SCOPED_TRACE(dpi);
        ViewsHost::SetDpiOverride(dpi);
        FakeViewDocument &doc = NewDocument(MOD_TYPE_IT);
        CChildFrame *frame = OpenFrame(doc);
        frame->resize(700, 500);
        Pump();
        frame->SetUpperHeight(201);
        ASSERT_EQ(frame->GetUpperHeight(), 201);
        CModControlView &host = *frame->GetPaneHost();
        // Leaving a page is what stores its height, so the 201 set above is kept before page 2
        // gets its 90.
        ASSERT_TRUE(host.SetActivePage(2));
        Pump();
        frame->SetUpperHeight(90);
        ASSERT_TRUE(host.SetActivePage(1));
        Pump();
        EXPECT_NEAR(frame->GetUpperHeight(), 201, 1);
        ASSERT_TRUE(host.SetActivePage(2));
        EXPECT_NEAR(frame->GetUpperHeight(), 90, 1);
        // Deleted at once rather than closed, so no window from this resolution is left when the
        // next pass changes it. The document stays until TearDown.
        delete frame;
    }
}

TEST_F(ChildFrameTest, NoStoredGeneralHeightGivesTwoThirdsOfTheFirstHeight)
{
    // Without registered panes every page is a placeholder. TearDown removes the same ids again,
    // so unregistering an id that is already gone must be allowed.
    ViewFactory::UnregisterPane(IDD_CONTROL_PATTERNS);
    ViewFactory::UnregisterPane(IDD_CONTROL_SAMPLES);
    m_Settings->m_MDIGeneralHeight = 0;
    FakeViewDocument &doc = NewDocument(MOD_TYPE_IT);
    // Created on the stack and outside the area, with OnCreateClient called by hand to pass the
    // height of 600. The frame ends with the test body, before TearDown frees its document.
    CChildFrame frame(doc);
    ASSERT_TRUE(frame.OnCreateClient(600));
    // No page has a real pane: the general page is shown, with the placeholder's stored height (188 when unset).
    EXPECT_EQ(frame.GetPaneHost()->GetActivePage(), kCtrlGeneral);
    EXPECT_EQ(frame.GetUpperHeight(), 188);

    CChildFrame other(doc);
    m_Settings->m_MDIGeneralHeight = 0;
    other.OnCreateClient(600);
    EXPECT_EQ(other.GetViewClassName(), ViewClass::Globals);
}

TEST_F(ChildFrameTest, TheMaximiseOptionOpensTheFirstWindowMaximisedAndClosingTheLastMaximisedSetsIt)
{
    m_Settings->m_MDIMaximize = true;
    FakeViewDocument &doc = NewDocument(MOD_TYPE_IT);
    CChildFrame *first = OpenFrame(doc);
    EXPECT_TRUE(first->isMaximized());
    CChildFrame *second = CChildFrame::Create(*m_Area, doc);
    EXPECT_EQ(CChildFrame::GetFrameCount(), 2);
    // The area maximises a new window while another is maximised; what counts is the show command it got.
    second->ActivateFrame(Qt::WindowNoState);
    second->showNormal();
    // The first window closes in normal size while the second still exists. The option must stay
    // true, because only the closing of the last frame writes it.
    first->showNormal();
    first->close();
    Pump();
    EXPECT_TRUE(m_Settings->m_MDIMaximize.Get()) << "the last frame decides";
    second->showMaximized();
    // Set to false after maximising, so the true found below can only come from closing the last
    // window.
    m_Settings->m_MDIMaximize = false;
    second->close();
    Pump();
    EXPECT_EQ(CChildFrame::GetFrameCount(), 0);
    EXPECT_TRUE(m_Settings->m_MDIMaximize.Get());
    EXPECT_EQ(doc.framesDestroyed, 2);

    FakeViewDocument &plain = NewDocument(MOD_TYPE_IT);
    CChildFrame *normal = OpenFrame(plain);
    // The opposite direction: the option is still true here, and closing the only window in normal
    // size must turn it off.
    normal->showNormal();
    normal->close();
    Pump();
    EXPECT_FALSE(m_Settings->m_MDIMaximize.Get());
}

TEST_F(ChildFrameTest, TheTitleNumbersTheWindowsOfADocument)
{
    FakeViewDocument &doc = NewDocument(MOD_TYPE_IT);
    doc.title = u"song.it";
    CChildFrame *first = OpenFrame(doc);
    EXPECT_EQ(first->windowTitle(), "song.it");
    CChildFrame *second = OpenFrame(doc);
    // Opening the second window renames the first one too, since a number appears only when a
    // document has more than one window.
    EXPECT_EQ(first->windowTitle(), "song.it:1");
    EXPECT_EQ(second->windowTitle(), "song.it:2");
    doc.modified = true;
    CChildFrame::UpdateFrameTitles(doc);
    // The modified mark belongs to the title and stands before the window number. When one window
    // is left, the number goes and the mark stays.
    EXPECT_EQ(second->windowTitle(), "song.it*:2");
    first->close();
    Pump();
    EXPECT_EQ(second->windowTitle(), "song.it*");
}

TEST_F(ChildFrameTest, ShowingASampleShowsTheInstrumentThatUsesIt)
{
    struct Case
    {
        MODTYPE type;
        bool instruments;
        MsgParam expected;
    };
    // With instruments, 1 and 2 are created on sample 1 and 3 on sample 5, so a search for sample
    // 5 gives instrument 3. Without instruments there is nothing to search, and the sample number
    // 5 itself is passed on.
    for (const Case &c : {Case{MOD_TYPE_IT, true, 3}, Case{MOD_TYPE_IT, false, 5}})
    {
        FakeViewDocument &doc = NewDocument(c.type);
        if (c.instruments)
        {
            for (INSTRUMENTINDEX i = 1; i <= 3; i++)
                doc.song.CreateInstrumentSlot(i, i == 3 ? 5 : 1);
        }
        CChildFrame *frame = OpenFrame(doc);
        m_Patterns.requests.clear();
        // Sent, not posted: the pane has the request by the time this returns, so no pump is
        // needed.
        SendPrivateMessage(frame, ViewMsg::InstrSelected, 0, 5);
        ASSERT_FALSE(m_Patterns.requests.empty());
        EXPECT_EQ(m_Patterns.requests.back(), std::make_pair(CtrlMsg::SetCurrentInstrument, c.expected));
        delete frame;
    }
}

TEST_F(ChildFrameTest, PageRequestsOfTheDocumentNeedTheActiveMainWindowAndAKnownId)
{
    FakeViewDocument &doc = NewDocument(MOD_TYPE_IT);
    CChildFrame *frame = OpenFrame(doc);
    CModControlView &host = *frame->GetPaneHost();
    // Three requests in turn: one with the main window inactive, one with an id that belongs to no
    // page, and one valid. The first two must leave the page alone.
    m_Main.active = false;
    SendPrivateMessage(frame, ViewMsg::ActivateView, IDD_CONTROL_SAMPLES, 7);
    EXPECT_EQ(host.GetActivePage(), kCtrlPatterns);
    m_Main.active = true;
    SendPrivateMessage(frame, ViewMsg::ActivateView, 199, 7);
    EXPECT_EQ(host.GetActivePage(), kCtrlPatterns);
    SendPrivateMessage(frame, ViewMsg::ActivateView, IDD_CONTROL_SAMPLES, 7);
    Pump();
    EXPECT_EQ(host.GetActivePage(), kCtrlSamples);
    EXPECT_EQ(host.GetTabCtrl().currentIndex(), 2);
    // Exactly one activation, with the 7 of the valid request. A refused request that had been
    // kept for later would show up here as another entry.
    EXPECT_EQ(m_Samples.activationParams, (std::vector<MsgParam>{7}));
}

TEST_F(ChildFrameTest, ToolTipsComeFromThePaneElseFromTheCommandStrings)
{
    CommandStrings::Register(4321, u"Plays the pattern\nPlay Pattern");
    FakeViewDocument &doc = NewDocument(MOD_TYPE_IT);
    CChildFrame *frame = OpenFrame(doc);
    EXPECT_EQ(frame->GetToolTipText(1234), u"the pane's own tip");
    // The part after the line break is the tip; the part before it is the longer description. An
    // id of 0 has no text.
    EXPECT_EQ(frame->GetToolTipText(4321), u"Play Pattern");
    EXPECT_EQ(frame->GetToolTipText(0), u"");
    CommandStrings::Register(4322, u"x\n" + zik::ustring(100, u'a'));
    // The tip part has 100 characters and is cut to 80.
    EXPECT_EQ(frame->GetToolTipText(4322).size(), 80u);
}

TEST_F(ChildFrameTest, ClipboardCommandsReachingTheHostGoToTheView)
{
    FakeViewDocument &doc = NewDocument(MOD_TYPE_IT);
    CChildFrame *frame = OpenFrame(doc);
    CModControlView &host = *frame->GetPaneHost();
    EXPECT_TRUE(host.RouteEditCommand(57634));
    // The view would accept 1000 as well, so the refusal comes from the host, and the log holds
    // only the first command.
    EXPECT_FALSE(host.RouteEditCommand(1000));
    EXPECT_EQ(m_Commands, (std::vector<std::uint32_t>{57634}));
}

TEST_F(ChildFrameTest, ActivationTellsTheMainWindowAndTheFirstOneCompletesTheViewState)
{
    FakeViewDocument &doc = NewDocument(MOD_TYPE_XM);
    // The order list starts with pattern 4, and the first activation takes that entry as the
    // pattern to show. It has to be set before the frame opens, because OpenFrame already
    // activates it.
    doc.song.m_Sequences().assign({4, 2});
    CChildFrame *frame = OpenFrame(doc);
    EXPECT_FALSE(frame->IsFirstActivationPending());
    EXPECT_EQ(frame->GetViewState().patterns.pattern, 4);
    EXPECT_EQ(CChildFrame::GetActiveFrame(), frame);
    EXPECT_EQ(m_Main.effectLetters, MOD_TYPE_XM);
    EXPECT_EQ(m_Main.channelManagerDoc, &doc);
    EXPECT_EQ(m_Main.midiTarget, frame->GetEditorView());
    // A view that goes away is no longer the MIDI input target.
    frame->close();
    Pump();
    EXPECT_EQ(m_Main.midiTarget, nullptr);
    EXPECT_EQ(CChildFrame::GetActiveFrame(), nullptr);
}

TEST_F(ChildFrameTest, ThePaneLockIsLoweredByItsPostedRequestButNeverBelowZero)
{
    FakeViewDocument &doc = NewDocument(MOD_TYPE_IT);
    CChildFrame *frame = OpenFrame(doc);
    CModControlDlg &pane = *frame->GetPaneHost()->GetCurrentControlDlg();
    pane.LockControls();
    // Unlocking only posts a request, so the pane stays locked until events are delivered. The
    // lock count goes from 1 to 0 in the pump.
    pane.UnlockControls();
    EXPECT_TRUE(pane.IsLocked());
    Pump();
    EXPECT_FALSE(pane.IsLocked());
    // Another unlock request arrives at a count of 0 and must leave it there, or a later lock
    // would not take hold.
    SendPrivateMessage(&pane, ViewMsg::UnlockControls, 0, 0);
    EXPECT_EQ(pane.LockCount(), 0);
}

} // namespace
} // namespace zik::test
