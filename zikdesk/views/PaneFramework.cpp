/*
 * Builds the two parts of a document window: CModControlView with its tabbed control pages, and
 * CModScrollView as the base of the editor views. They talk mainly through private messages: a
 * page sends ViewMsg to its view window, a view sends CtrlMsg to its control window, and
 * CModControlView hands those to the active page. SetActivePage is the centre of page switching:
 * it stores the old split height, creates or reuses the page, sizes the frame and asks it for the
 * matching view. Pages and views come from a shared registry that has to be filled beforehand;
 * known ones without a creator get a placeholder.
 */
#include "zikdesk/views/PaneFramework.h"

#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/ViewsHost.h"

#include <QHelpEvent>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <map>

namespace
{

// The fixed pages: id, tab text, tab image, slot.
struct PaneInfo
{
    int id;
    const char16_t *text;
    int image;
    int slot;
    const char *viewClass;
};

// Row order is tab order, while the slot is the fixed place in m_Pages. The two differ once the
// Instruments tab is left out: Comments is then tab 3 instead of 4, but keeps its slot.
constexpr PaneInfo kPanes[] = {
    {IDD_CONTROL_GLOBALS, u"General", 4, kCtrlGeneral, ViewClass::Globals},
    {IDD_CONTROL_PATTERNS, u"Patterns", 1, kCtrlPatterns, ViewClass::Pattern},
    {IDD_CONTROL_SAMPLES, u"Samples", 2, kCtrlSamples, ViewClass::Sample},
    {IDD_CONTROL_INSTRUMENTS, u"Instruments", 3, kCtrlInstruments, ViewClass::Instrument},
    {IDD_CONTROL_COMMENTS, u"Comments", 0, kCtrlComments, ViewClass::Comments},
};

const PaneInfo *FindPane(int id)
{
    for (const auto &pane : kPanes)
        if (pane.id == id)
            return &pane;
    return nullptr;
}

// Null without settings or for an unknown id; SetActivePage then falls back to its default height
// and stores nothing.
Setting<std::int32_t> *SplitSettingFor(int paneId)
{
    AppSettings *settings = ViewsHost::Settings();
    if (!settings)
        return nullptr;
    switch (paneId)
    {
    case IDD_CONTROL_GLOBALS:
        return &settings->m_MDIGeneralHeight;
    case IDD_CONTROL_PATTERNS:
        return &settings->m_MDIPatternHeight;
    case IDD_CONTROL_SAMPLES:
        return &settings->m_MDISampleHeight;
    case IDD_CONTROL_INSTRUMENTS:
        return &settings->m_MDIInstrumentHeight;
    case IDD_CONTROL_COMMENTS:
        return &settings->m_MDICommentsHeight;
    default:
        return nullptr;
    }
}

// Stands in for a page whose editor is not there yet, so that every document window has its full row of tabs.
class PlaceholderPane final : public CModControlDlg
{
public:
    PlaceholderPane(CModControlView &host, IViewDocument &document, const PaneInfo &info)
        : CModControlDlg(host, document), m_Info(info)
    {
    }

    bool OnInitDialog() override
    {
        CModControlDlg::OnInitDialog();
        auto *layout = new QVBoxLayout(this);
        auto *label = new QLabel(QString::fromStdU16String(m_Info.text) + QStringLiteral(": not available yet"), this);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        return true;
    }
    Setting<std::int32_t> *GetSplitPosRef() override { return SplitSettingFor(m_Info.id); }
    void RecalcLayout() override {}
    void UpdateView(UpdateHint, const void *) override {}
    const char *GetAssociatedViewClass() override { return m_Info.viewClass; }

private:
    // Refers into the static table kPanes, so it stays valid for as long as the pane lives.
    const PaneInfo &m_Info;
};

class PlaceholderView final : public CModScrollView
{
public:
    // Until its editor view exists, a pane takes the history commands itself: asked with 1, run with 0.
    bool OnCommand(std::uint32_t command) override
    {
        // The command id itself serves as the message code. A page that does not know it returns
        // 0, and the command then counts as not handled.
        return IsHistoryCommand(command) && SendCtrlMessage(command, 0) != 0;
    }
    bool OnUpdateCommandUI(std::uint32_t command, CommandUI &ui) override
    {
        if (!IsHistoryCommand(command) || SendCtrlMessage(command, 1) == 0)
            return false;
        ui.enabled = true;
        return true;
    }

private:
    static bool IsHistoryCommand(std::uint32_t command) { return command == 57643 || command == 57644; }
};

struct Registry
{
    std::map<int, ViewFactory::PaneCreator> panes;
    std::map<std::string, ViewFactory::ViewCreator> views;
    std::map<std::uint32_t, zik::ustring> strings;
};

// A local static is built on first use, so creators can be registered from static initialisers of
// other files, whatever order those run in.
Registry &GetRegistry()
{
    static Registry registry;
    return registry;
}

constexpr char kControlIdProperty[] = "zikControlId";

} // namespace

// ---- CModControlDlg

CModControlDlg::CModControlDlg(CModControlView &parent, IViewDocument &document)
    : QWidget(&parent), m_ModDoc(document), m_SndFile(document.GetSoundFile()), m_Parent(parent)
{
    // Qt shows child widgets together with their parent unless they were hidden explicitly. The
    // page stays out of sight until SetActivePage has laid it out.
    hide();
}

CModControlDlg::~CModControlDlg() = default;

bool CModControlDlg::OnInitDialog()
{
    m_nDPIx = ViewsHost::DpiX(this);
    m_nDPIy = m_nDPIx;
    return true;
}

// Handles only what is common to all pages. The result 0 also means "not handled", which
// PlaceholderView relies on when it asks about history commands, so an override should return
// something else for a command it takes.
MsgParam CModControlDlg::OnModCtrlMsg(std::uint32_t code, MsgParam param)
{
    switch (code)
    {
    case CtrlMsg::SetViewWnd:
        m_hWndView = ParamWindow(param);
        break;
    case CtrlMsg::ActivatePage:
        OnActivatePage(param);
        break;
    case CtrlMsg::DeactivatePage:
        OnDeactivatePage();
        break;
    default:
        break;
    }
    return 0;
}

MsgParam CModControlDlg::OnPrivateMessage(std::uint32_t msg, MsgParam, MsgParam)
{
    // A surplus unlock is ignored, so the count cannot wrap or go below zero here.
    if (msg == ViewMsg::UnlockControls && m_nLockCount > 0)
        m_nLockCount--;
    return 0;
}

void CModControlDlg::SetControlId(QWidget &control, std::uint32_t id)
{
    control.setProperty(kControlIdProperty, id);
}

std::uint32_t CModControlDlg::GetControlId(const QWidget &control)
{
    // A widget without the property yields 0, so 0 means "no id" and cannot be used as a real one.
    return control.property(kControlIdProperty).toUInt();
}

MsgParam CModControlDlg::SendViewMessage(std::uint32_t code, MsgParam param) const
{
    return SendPrivateMessage(m_hWndView, ViewMsg::ViewMsg, code, param);
}

bool CModControlDlg::PostViewMessage(std::uint32_t code, MsgParam param) const
{
    return PostPrivateMessage(m_hWndView, ViewMsg::ViewMsg, code, param);
}

void CModControlDlg::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A collapsed pane has no area to arrange; the layout is done when it gets a size again.
    if (event->size().width() > 0 && event->size().height() > 0)
        RecalcLayout();
}

bool CModControlDlg::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    // Controls without a tip of their own pass the request up to the pane; the child frame knows the texts.
    auto *help = static_cast<QHelpEvent *>(event);
    // The search starts at the innermost child under the mouse and climbs towards the pane until
    // an id turns up. A label inside a control therefore gets the tip of that control.
    std::uint32_t id = 0;
    for (QWidget *w = childAt(help->pos()); w && w != this && !id; w = w->parentWidget())
        id = GetControlId(*w);
    CChildFrame *frame = nullptr;
    for (QWidget *w = parentWidget(); w && !frame; w = w->parentWidget())
        frame = dynamic_cast<CChildFrame *>(w);
    const zik::ustring text = (id && frame) ? frame->GetToolTipText(id) : zik::ustring();
    if (text.empty())
    {
        QToolTip::hideText();
        // An ignored help event is offered to the parent widget, so an outer widget may still show
        // a tip.
        event->ignore();
    } else
    {
        QToolTip::showText(help->globalPos(), QString::fromStdU16String(text), this);
    }
    return true;
}

// ---- CModTabCtrl

CModTabCtrl::CModTabCtrl(QWidget *parent) : QTabBar(parent)
{
    setObjectName(QStringLiteral("ModTabCtrl"));
    setFocusPolicy(Qt::TabFocus);
    setExpanding(false);
    setDrawBase(true);
}

void CModTabCtrl::InsertItem(int index, const QString &text, int paneId, int image)
{
    // insertTab returns the index actually used, which differs from the requested one when that is
    // out of range. The pane id travels with the tab because indices shift when tabs are rebuilt.
    const int at = insertTab(index, text);
    setTabData(at, paneId);
    if (IViewsMainFrame *frame = ViewsHost::MainFrame())
        setTabIcon(at, frame->GetTabIcon(image));
}

int CModTabCtrl::GetItemData(int index) const
{
    if (index < 0 || index >= count())
        return 0;
    return tabData(index).toInt();
}

// ---- CModControlView

CModControlView::CModControlView(IViewDocument &document, QWidget *parent) : QWidget(parent), m_Document(document)
{
    m_Document.AddView(this);
    m_TabCtrl = new CModTabCtrl(this);
    // setCurrentIndex and changes to the tabs emit currentChanged at once. The flag tells such
    // changes made by the program from a choice of the user, which alone should switch the page
    // from here.
    QObject::connect(m_TabCtrl, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_SelectingTab && index >= 0)
            SetActivePage(index, -1);
    });
    // A click on the tab that is already selected changes nothing for the tab bar, but re-activates the pane.
    QObject::connect(m_TabCtrl, &QTabBar::tabBarClicked, this, [this](int index) {
        if (!m_SelectingTab && index >= 0 && index == m_TabCtrl->currentIndex())
            SetActivePage(index, -1);
    });
}

CModControlView::~CModControlView()
{
    // Leaving the document first keeps its updates away from a half-destroyed view. The pages are
    // deleted here instead of by QWidget because they refer to this object, whose members would be
    // gone by then. With no active slot, a message arriving meanwhile finds no page.
    m_Document.RemoveView(this);
    m_nActiveDlg = -1;
    for (auto &pane : m_Pages)
    {
        delete pane;
        pane = nullptr;
    }
}

CChildFrame *CModControlView::ChildFrame() const
{
    return dynamic_cast<CChildFrame *>(m_hWndMDI.data());
}

void CModControlView::OnInitialUpdate()
{
    // The editor view has to be known before the first page is created, since SetActivePage hands
    // it over ahead of the page's initialisation.
    if (CChildFrame *frame = ChildFrame(); frame && !m_hWndView)
        m_hWndView = frame->GetEditorView();
    RecalcLayout();
    // The ModType hint makes UpdateTabs create the tabs, which the search for the start page below
    // goes through.
    UpdateView(UpdateHint(UpdateHint::ModType));
    // A document window opens on its General page. Where that page is a placeholder (a program built without
    // it, as in tests of single editors), it opens on the first page that has its editor.
    int start = 0;
    for (int i = 0; i < m_TabCtrl->count(); i++)
    {
        if (ViewFactory::HasRealPane(m_TabCtrl->GetItemData(i)))
        {
            start = i;
            break;
        }
    }
    for (int i = 0; i < m_TabCtrl->count(); i++)
    {
        if (m_TabCtrl->GetItemData(i) == IDD_CONTROL_GLOBALS && ViewFactory::HasRealPane(IDD_CONTROL_GLOBALS))
            start = i;
    }
    // The tab is selected silently and the page activated by an explicit call, because the wanted
    // tab may be current already and would then give no signal.
    SelectTab(start);
    SetActivePage(start, -1);
}

int CModControlView::SlotForId(int paneId) const
{
    const PaneInfo *info = FindPane(paneId);
    return info ? info->slot : -1;
}

CModControlDlg *CModControlView::GetCurrentControlDlg() const
{
    return GetPane(m_nActiveDlg);
}

CModControlDlg *CModControlView::GetPane(int slot) const
{
    if (slot < 0 || slot >= kCtrlMax)
        return nullptr;
    return m_Pages[slot];
}

void CModControlView::SelectTab(int index)
{
    m_SelectingTab = true;
    m_TabCtrl->setCurrentIndex(index);
    m_SelectingTab = false;
}

// Takes a tab index, or -1 for the current tab. The parameter reaches the page as ActivatePage if
// it is already active, and otherwise goes to the frame with the change of view. Returns false for
// an unknown tab or when the page cannot be created or initialised.
bool CModControlView::SetActivePage(int page, MsgParam param)
{
    if (page == -1)
        page = m_TabCtrl->currentIndex();
    if (page < 0 || page >= m_TabCtrl->count())
        return false;
    const int paneId = m_TabCtrl->GetItemData(page);
    const int slot = SlotForId(paneId);
    if (slot < 0)
        return false;

    CChildFrame *frame = ChildFrame();
    const int dpi = ViewsHost::DpiX(frame ? static_cast<QWidget *>(frame) : this);
    // Stored before anything changes, while the frame still has the height of the page being left.
    // Values are kept for 96 DPI, so 300 pixels at 144 DPI are stored as 200. Without a frame or a
    // height, 15 is stored.
    if (CModControlDlg *active = GetCurrentControlDlg())
    {
        if (Setting<std::int32_t> *height = active->GetSplitPosRef())
        {
            const int pixels = frame ? frame->GetUpperHeight() : 0;
            *height = pixels > 0 ? ViewsHost::ScaleTo96(pixels, dpi) : 15;
        }
    }

    // Whoever asks for the page, the highlighted tab is the page shown.
    if (m_TabCtrl->currentIndex() != page)
        SelectTab(page);

    if (slot == m_nActiveDlg)
    {
        // Comes back through OnPrivateMessage, which gives it to the page that is active at that
        // time.
        PostPrivateMessage(this, ViewMsg::CtrlMsg, CtrlMsg::ActivatePage, param);
        return true;
    }

    if (CModControlDlg *active = GetCurrentControlDlg())
    {
        active->OnModCtrlMsg(CtrlMsg::DeactivatePage, 0);
        active->hide();
    }
    // While the next page is being made there is no active one, so a resize or message cannot
    // reach the hidden page. If creation fails, the view stays without an active page.
    m_nActiveDlg = -1;

    CModControlDlg *pane = m_Pages[slot];
    if (!pane)
    {
        // A page is made when first shown and then kept, hidden when not in use, until the view is
        // destroyed. If initialisation fails, the unique_ptr deletes it and the slot stays empty,
        // so the next request tries again.
        std::unique_ptr<CModControlDlg> created = ViewFactory::CreatePane(paneId, *this, m_Document);
        if (!created)
            return false;
        created->SetViewWnd(m_hWndView);
        if (!created->OnInitDialog())
            return false;
        // From here m_Pages is responsible for the page, and the destructor deletes it.
        pane = m_Pages[slot] = created.release();
    }

    m_nActiveDlg = slot;
    // RecalcLayout sizes only the active page, so the slot is set first, and the page has its
    // place before it is shown.
    RecalcLayout();
    if (IViewsMainFrame *main = ViewsHost::MainFrame())
        main->ClearInfoTexts();
    pane->show();

    if (frame)
    {
        const Setting<std::int32_t> *height = pane->GetSplitPosRef();
        const int stored = height ? height->Get() : 0;
        // A stored height below 2 counts as not set and gives 188, which is 282 pixels at 144 DPI;
        // a stored 200 gives 300 there. If the tabs and the page need 320, that wins over both.
        const int pixels = stored < 2 ? ViewsHost::ScaleFrom96(188, dpi) : ViewsHost::ScaleFrom96(stored, dpi);
        // The page gets at least what its layout needs, so that none of its groups is squeezed.
        const int needed = m_TabCtrl->sizeHint().height() + pane->minimumSizeHint().height();
        frame->SetUpperHeight(std::max({pixels, 15, needed}));
    }
    if (m_hWndMDI)
        PostPrivateMessageWithWindow(m_hWndMDI, ViewMsg::ChangeViewClass, param, pane);
    return true;
}

void CModControlView::UpdateTabs()
{
    const CSoundFile &sndFile = m_Document.GetSoundFile();
    // The format decides, but a song that already contains instruments keeps the tab even if its
    // format allows none, so that they stay reachable.
    const bool instruments = sndFile.GetModSpecifications().maxInstruments > 0 || sndFile.GetNumInstruments() > 0;
    // Instruments is the only optional page, so comparing counts is enough to see whether the tabs
    // must change. These numbers have to follow kPanes: with a sixth row they would never match,
    // and each ModType hint would rebuild the tabs.
    const int count = instruments ? 5 : 4;
    if (m_TabCtrl->count() == count)
        return;
    CModControlDlg *active = GetCurrentControlDlg();
    if (active)
        active->hide();
    // Removing and inserting tabs moves the current index; without the flag each step could
    // activate a page.
    m_SelectingTab = true;
    while (m_TabCtrl->count() > 0)
        m_TabCtrl->removeTab(0);
    int index = 0;
    for (const auto &info : kPanes)
    {
        if (info.id == IDD_CONTROL_INSTRUMENTS && !instruments)
            continue;
        m_TabCtrl->InsertItem(index++, QString::fromStdU16String(info.text), info.id, info.image);
    }
    // The selected tab follows the pane that stays active.
    for (int i = 0; active && i < m_TabCtrl->count(); i++)
    {
        // Compared by slot because the index may have moved: an active Comments page goes from tab
        // 4 to tab 3 when Instruments disappears.
        if (SlotForId(m_TabCtrl->GetItemData(i)) == m_nActiveDlg)
            m_TabCtrl->setCurrentIndex(i);
    }
    m_SelectingTab = false;
    if (active)
        active->show();
    RecalcLayout();
}

void CModControlView::UpdateView(UpdateHint hint, const void *hintSource)
{
    if (ViewHints::HasModType(hint))
        UpdateTabs();
    for (CModControlDlg *pane : m_Pages)
    {
        // Slots of pages not shown yet are null. The page that caused the change is left out, as
        // it is the source of the hint.
        if (pane && pane != hintSource)
            pane->UpdateView(hint, hintSource);
    }
}

void CModControlView::OnUpdate(QWidget *sender, UpdateHint hint, const void *hintSource)
{
    if (sender != this)
        UpdateView(hint, hintSource);
}

void CModControlView::OnDocumentUpdate(UpdateHint hint, const void *hintObject)
{
    // The document leaves out the view that sent the change.
    UpdateView(hint, hintObject);
}

MsgParam CModControlView::OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam)
{
    switch (msg)
    {
    case ViewMsg::ActivateView:
    {
        // While another window is active, the request is dropped, not postponed. Without a main
        // frame there is nothing to ask and the request goes ahead.
        if (IViewsMainFrame *main = ViewsHost::MainFrame(); main && !main->IsActiveWindow())
            return 0;
        int index = static_cast<int>(wParam);
        // Values below 100 are tab indices, higher ones are pane ids that are looked up among the
        // present tabs. An id without a tab, such as Instruments when that tab is left out, ends
        // as -1 and is ignored.
        if (wParam >= 100)
        {
            index = -1;
            for (int i = 0; i < m_TabCtrl->count(); i++)
            {
                if (m_TabCtrl->GetItemData(i) == wParam)
                    index = i;
            }
        }
        if (index < 0 || index >= m_TabCtrl->count())
            return 0;
        // Selected silently first, so that the page is activated once and with the caller's
        // parameter; the tab signal would pass -1.
        SelectTab(index);
        SetActivePage(index, lParam);
        return 0;
    }
    case ViewMsg::CtrlMsg:
    {
        CModControlDlg *active = GetCurrentControlDlg();
        if (!active)
            return 0;
        if (wParam == CtrlMsg::SetViewWnd)
        {
            // Kept for pages created later and passed to those that exist, not just to the active
            // one.
            m_hWndView = ParamWindow(lParam);
            for (CModControlDlg *pane : m_Pages)
            {
                if (pane)
                    pane->SetViewWnd(m_hWndView);
            }
        }
        return active->OnModCtrlMsg(static_cast<std::uint32_t>(wParam), lParam);
    }
    case ViewMsg::GetToolTipText:
    {
        CModControlDlg *active = GetCurrentControlDlg();
        // The message carries a pointer to the caller's string, which the page fills in; the
        // string must live until the call returns.
        auto *text = reinterpret_cast<zik::ustring *>(lParam);
        if (!active || !text)
            return 0;
        return active->GetToolTipText(static_cast<std::uint32_t>(wParam), *text) ? 1 : 0;
    }
    default:
        return 0;
    }
}

bool CModControlView::IsEditCommand(std::uint32_t command)
{
    switch (command)
    {
    case 57635: // Cut
    case 57634: // Copy
    case 57637: // Paste
    case 57639: // Mix Paste
    case 44455: // Mix Paste, IT style
    case 57636: // Find
    case 32798: // Find Next
        return true;
    default:
        return false;
    }
}

bool CModControlView::RouteEditCommand(std::uint32_t command)
{
    if (!IsEditCommand(command))
        return false;
    auto *view = dynamic_cast<CModScrollView *>(m_hWndView.data());
    // The view window may be gone or of another kind; the cast then gives null and the command is
    // reported as not handled.
    return view && view->OnCommand(command);
}

void CModControlView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() > 0 && event->size().height() > 0)
        RecalcLayout();
}

void CModControlView::RecalcLayout()
{
    // The tab bar never takes more than the view has: with a height of 20 and tabs wanting 28, the
    // tabs get 20 and the page 0. Inactive pages are not resized here but when they are activated.
    const int tabHeight = std::min(m_TabCtrl->sizeHint().height(), height());
    m_TabCtrl->setGeometry(0, 0, width(), tabHeight);
    if (CModControlDlg *active = GetCurrentControlDlg())
        active->setGeometry(0, tabHeight, width(), std::max(height() - tabHeight, 0));
}

// ---- CModScrollView

CModScrollView::CModScrollView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // The positions follow the scroll bars' signal, so they are right whether the user or the
    // program moved the bar.
    QObject::connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { m_nScrollPosX = v; });
    QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { m_nScrollPosY = v; });
}

CModScrollView::~CModScrollView()
{
    // By now the derived part of the view is destroyed, so virtual calls made from here end in
    // this class. A view that needs its own handling on leaving a document has to detach in its
    // own destructor.
    SetDocument(nullptr);
    ViewsHost::ForgetMidiRecordWnd(this);
}

void CModScrollView::SetDocument(IViewDocument *document)
{
    // Setting the same document again does nothing, which keeps the view from being registered
    // twice.
    if (document == m_Document)
        return;
    if (m_Document)
    {
        // Called while m_Document still points to the old document, so the view can still use it.
        // OnViewDestroyed follows on every change of document, not only on destruction, and ends
        // playback following for this view.
        OnDocumentLeaving();
        m_Document->RemoveView(this);
        m_Document->OnViewDestroyed(this);
    }
    m_Document = document;
    if (m_Document)
        m_Document->AddView(this);
}

void CModScrollView::OnDocumentUpdate(UpdateHint hint, const void *hintObject)
{
    // The document leaves out the view that sent the change.
    UpdateView(hint, hintObject);
}

void CModScrollView::OnInitialUpdate()
{
    m_nDPIx = ViewsHost::DpiX(this);
    m_nDPIy = m_nDPIx;
}

void CModScrollView::OnUpdate(QWidget *sender, UpdateHint hint, const void *hintSource)
{
    if (sender != this)
        UpdateView(hint, hintSource);
}

MsgParam CModScrollView::OnModViewMsg(std::uint32_t code, MsgParam param)
{
    switch (code)
    {
    case ViewMsgCode::SetCtrlWnd:
        m_hWndCtrl = ParamWindow(param);
        break;
    case ViewMsgCode::SetActiveView:
    case ViewMsgCode::SetFocus:
        TakeRequestedFocus();
        break;
    default:
        break;
    }
    return 0;
}

void CModScrollView::TakeRequestedFocus()
{
    // A request for focus is a wish only: MayComeForward can refuse it, and the focus then stays
    // where it is.
    if (CChildFrame::MayComeForward(*this))
        setFocus(Qt::OtherFocusReason);
}

MsgParam CModScrollView::OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam)
{
    switch (msg)
    {
    case ViewMsg::UpdatePosition:
        // The parameter is the address of a notification; a null one is answered with 0 and not
        // passed on.
        return lParam ? OnPlaybackNotify(reinterpret_cast<const PlaybackNotification *>(lParam)) : 0;
    case ViewMsg::ViewMsg:
        return OnModViewMsg(static_cast<std::uint32_t>(wParam), lParam);
    case ViewMsg::DragOnCtrlWnd:
        return OnDropItem(wParam, lParam);
    case ViewMsg::KeyCommand:
        return OnKeyCommand(static_cast<std::uint32_t>(wParam), static_cast<std::uint32_t>(lParam));
    default:
        return 0;
    }
}

MsgParam CModScrollView::SendCtrlMessage(std::uint32_t code, MsgParam param) const
{
    return SendPrivateMessage(m_hWndCtrl, ViewMsg::CtrlMsg, code, param);
}

bool CModScrollView::PostCtrlMessage(std::uint32_t code, MsgParam param) const
{
    return PostPrivateMessage(m_hWndCtrl, ViewMsg::CtrlMsg, code, param);
}

void CModScrollView::wheelEvent(QWheelEvent *event)
{
    // Shift and Ctrl wheels mean something to each editor (zoom, change values): the base does not scroll.
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
    {
        event->accept();
        return;
    }
    const QPoint delta = event->angleDelta();
    if (delta.x() != 0 && delta.y() == 0)
    {
        QScrollBar *bar = horizontalScrollBar();
        // Qt reports 120 for one notch of a usual wheel. Multiplying before dividing keeps small
        // steps of fine devices: a delta of 30 with a line width of 16 moves 4 pixels, while 30 /
        // 120 alone would be 0.
        bar->setValue(bar->value() - delta.x() * HorizontalLineWidth() / 120);
        viewport()->update();
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

// ---- CModControlBar

CModControlBar::CModControlBar(QWidget *parent) : QToolBar(parent)
{
    setMovable(false);
    setFloatable(false);
    const int dpi = ViewsHost::DpiX(parent);
    const int image = ViewsHost::ScaleFrom96(ImageSize, dpi);
    setIconSize(QSize(image, image));
    UpdateStyle();
}

// Has to run before AddButton, which cuts its icons from these strips at once; buttons added
// earlier are not updated.
void CModControlBar::Init(const QImage &normal, const QImage &disabled)
{
    m_Normal = normal;
    m_Disabled = disabled;
}

QAction *CModControlBar::AddButton(std::uint32_t command, int image, const QString &text, bool checkable)
{
    QIcon icon;
    // A strip is a row of square cells as wide as the strip is high. A strip of 160 by 16 holds
    // images 0 to 9; image 10 would need 176 pixels and gives a null image, so the button gets no
    // picture from that strip.
    const auto cell = [image](const QImage &strip) {
        const int size = strip.height();
        return (size > 0 && (image + 1) * size <= strip.width()) ? strip.copy(image * size, 0, size, size) : QImage();
    };
    if (QImage normal = cell(m_Normal); !normal.isNull())
        icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
    if (QImage disabled = cell(m_Disabled); !disabled.isNull())
        icon.addPixmap(QPixmap::fromImage(disabled), QIcon::Disabled);
    QAction *action = addAction(icon, text);
    action->setCheckable(checkable);
    // HitTestCommand reads the command back from here.
    action->setData(command);
    action->setToolTip(text);
    const int dpi = ViewsHost::DpiX(this);
    if (auto *button = qobject_cast<QToolButton *>(widgetForAction(action)))
    {
        button->setMinimumSize(ViewsHost::ScaleFrom96(ButtonWidth, dpi), ViewsHost::ScaleFrom96(ButtonHeight, dpi));
        // With this id, CModControlDlg::event can find a text for the button when a tip request is
        // passed up to the pane.
        CModControlDlg::SetControlId(*button, command);
    }
    // The style is applied only to buttons that exist, so it is repeated for each new one.
    UpdateStyle();
    return action;
}

void CModControlBar::UpdateStyle()
{
    const AppSettings *settings = ViewsHost::Settings();
    const bool flat = settings && (settings->m_PatternSetup.Get() & 0x100) != 0;
    for (QAction *action : actions())
    {
        if (auto *button = qobject_cast<QToolButton *>(widgetForAction(action)))
            button->setAutoRaise(flat);
    }
}

std::uint32_t CModControlBar::HitTestCommand(const QPoint &point) const
{
    const QAction *action = actionAt(point);
    if (!action || action->isSeparator())
        return 0;
    // The offset tells a hit from a miss even for command 0: command 5 gives 65541, while empty
    // space and separators give 0.
    return action->data().toUInt() + 0x10000;
}

// ---- factories

namespace ViewFactory
{

void RegisterPane(int paneId, PaneCreator creator)
{
    // A second registration for the same id replaces the first; pages already created are not
    // affected.
    GetRegistry().panes[paneId] = std::move(creator);
}

void RegisterView(const std::string &className, ViewCreator creator)
{
    GetRegistry().views[className] = std::move(creator);
}

void UnregisterPane(int paneId)
{
    GetRegistry().panes.erase(paneId);
}

void UnregisterView(const std::string &className)
{
    GetRegistry().views.erase(className);
}

bool HasRealPane(int paneId)
{
    return GetRegistry().panes.count(paneId) != 0;
}

std::unique_ptr<CModControlDlg> CreatePane(int paneId, CModControlView &host, IViewDocument &document)
{
    // The id must be in kPanes even if a creator is registered for it, because only then does the
    // page have a tab and a slot.
    const PaneInfo *info = FindPane(paneId);
    if (!info)
        return nullptr;
    if (auto it = GetRegistry().panes.find(paneId); it != GetRegistry().panes.end())
        return it->second(host, document);
    return std::make_unique<PlaceholderPane>(host, document, *info);
}

std::unique_ptr<CModScrollView> CreateView(const std::string &className)
{
    if (auto it = GetRegistry().views.find(className); it != GetRegistry().views.end())
        return it->second();
    // Only the view classes named in kPanes get a placeholder; any other unregistered name gives
    // null, which the caller has to expect.
    for (const auto &info : kPanes)
    {
        if (className == info.viewClass)
            return std::make_unique<PlaceholderView>();
    }
    return nullptr;
}

} // namespace ViewFactory

namespace CommandStrings
{

void Register(std::uint32_t id, const zik::ustring &text)
{
    GetRegistry().strings[id] = text;
}

zik::ustring Get(std::uint32_t id)
{
    // Looked up with find because operator[] would add an empty entry for each unknown id.
    auto it = GetRegistry().strings.find(id);
    return it != GetRegistry().strings.end() ? it->second : zik::ustring();
}

// Returns the second line of the registered text: "ab\ncd\nef" has its breaks at 2 and 5, so two
// characters from position 3 give "cd". Without a second break the rest is taken, and a text of
// one line has no tip.
zik::ustring ToolTip(std::uint32_t id)
{
    const zik::ustring text = Get(id);
    const auto newline = text.find(u'\n');
    if (newline == zik::ustring::npos)
        return {};
    const auto end = text.find(u'\n', newline + 1);
    return text.substr(newline + 1, end == zik::ustring::npos ? zik::ustring::npos : end - newline - 1);
}

} // namespace CommandStrings
