#include "zikdesk/views/ChildFrm.h"

#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/views/PaneFramework.h"
#include "zikdesk/views/ViewsHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QWindowStateChangeEvent>
#include <QCoreApplication>
#include <QMdiArea>
#include <QPointer>
#include <QSplitter>
#include <QStyle>

#include <algorithm>

namespace
{
// Every frame in creation order; the current frame is the one activated last.
std::vector<CChildFrame *> &AllFrames()
{
    static std::vector<CChildFrame *> frames;
    return frames;
}
CChildFrame *g_ActiveFrame = nullptr;
// The frame just opened or asked forward, until any frame is activated: the requests its panes queued on the way
// (the pattern view's focus) may still bring it forward; once the user has gone to another window they may not.
CChildFrame *g_ComingForward = nullptr;
// A maximised frame went while others stayed; the one the area brings forward is maximised once it can be.
bool g_MaximizePending = false;

// The area brings another frame forward once a frame is gone, but shows it in its normal size; a maximised
// frame's close leaves the area maximised, as it was.
void KeepAreaMaximized(QMdiArea *area)
{
    g_MaximizePending = true;
    // Not the area's own queue: the flag must clear even when the area goes first.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard = QPointer<QMdiArea>(area)] {
            g_MaximizePending = false;
            if (!guard || CChildFrame::IsAreaMaximized(guard))
                return;
            QMdiSubWindow *next = guard->activeSubWindow();
            if (next == nullptr)
            {
                const QList<QMdiSubWindow *> order = guard->subWindowList(QMdiArea::ActivationHistoryOrder);
                for (auto it = order.rbegin(); it != order.rend() && next == nullptr; ++it)
                {
                    if ((*it)->isVisible())
                        next = *it;
                }
            }
            if (next == nullptr)
                return;
            next->showMaximized();
            guard->setActiveSubWindow(next);
        },
        Qt::QueuedConnection);
}
} // namespace

CChildFrame::CChildFrame(IViewDocument &document, QWidget *parent) : QMdiSubWindow(parent), m_Document(document)
{
    setAttribute(Qt::WA_DeleteOnClose);
    AllFrames().push_back(this);
    QObject::connect(this, &QMdiSubWindow::windowStateChanged, this,
                     [this](Qt::WindowStates oldState, Qt::WindowStates newState) {
                         const bool wasActive = oldState.testFlag(Qt::WindowActive);
                         const bool isActive = newState.testFlag(Qt::WindowActive);
                         if (wasActive != isActive)
                             OnActivated(isActive);
                         // A change of the window in front comes through the area's activation.
                         if (oldState.testFlag(Qt::WindowMaximized) != newState.testFlag(Qt::WindowMaximized) &&
                             mdiArea() != nullptr)
                             UpdateCoveredContents(*mdiArea());
                     });
}

CChildFrame::~CChildFrame()
{
    // The window's own tear-down changes its state; this part of it is gone by then.
    QObject::disconnect(this, &QMdiSubWindow::windowStateChanged, this, nullptr);
    OnDestroy();
    // Also when the window was activated again after its close event had run its tear-down.
    if (g_ActiveFrame == this)
        g_ActiveFrame = nullptr;
    if (g_ComingForward == this)
        g_ComingForward = nullptr;
    auto &frames = AllFrames();
    frames.erase(std::remove(frames.begin(), frames.end(), this), frames.end());
    if (m_bMaxWhenClosed && !frames.empty())
    {
        if (QMdiArea *area = mdiArea())
            KeepAreaMaximized(area);
    }
    if (frames.empty())
    {
        if (AppSettings *settings = ViewsHost::Settings())
            settings->m_MDIMaximize = m_bMaxWhenClosed;
    }
    // The views go with the splitter; they must not report to a frame that is half gone.
    delete m_Splitter;
    m_Splitter = nullptr;
    UpdateFrameTitles(m_Document);
    m_Document.OnFrameDestroyed(*this);
}

CChildFrame *CChildFrame::Create(QMdiArea &area, IViewDocument &document)
{
    auto *frame = new CChildFrame(document);
    g_ComingForward = frame;
    // A window that comes forward over maximised ones by a click or the keyboard changes no state of its own.
    if (!area.property("zikCoveredContents").toBool())
    {
        area.setProperty("zikCoveredContents", true);
        QObject::connect(&area, &QMdiArea::subWindowActivated, &area,
                         [area = &area](QMdiSubWindow *) { UpdateCoveredContents(*area); });
    }
    area.addSubWindow(frame);
    int height = area.viewport()->height();
    if (height <= 0)
        height = area.height();
    if (!frame->OnCreateClient(height))
    {
        delete frame;
        return nullptr;
    }
    UpdateFrameTitles(document);
    return frame;
}

bool CChildFrame::OnCreateClient(int creationHeight)
{
    m_Splitter = new QSplitter(Qt::Vertical);
    m_Splitter->setChildrenCollapsible(false);
    setWidget(m_Splitter);

    const int dpi = ViewsHost::DpiX(this);
    int upper = 0;
    if (Setting<std::int32_t> *general = HeightSettingFor(ViewClass::Globals))
        upper = ViewsHost::ScaleFrom96(general->Get(), dpi);
    if (upper <= 1)
        upper = creationHeight * 2 / 3;

    auto *host = new CModControlView(m_Document);
    m_Splitter->addWidget(host);
    m_hWndCtrl = host;
    host->SetMDIWnd(this);
    SetUpperHeight(upper);

    if (!ChangeViewClass(ViewClass::Globals))
        return false;
    host->OnInitialUpdate();
    return true;
}

CModControlView *CChildFrame::GetPaneHost() const
{
    return dynamic_cast<CModControlView *>(m_hWndCtrl.data());
}

CModScrollView *CChildFrame::GetEditorView() const
{
    return dynamic_cast<CModScrollView *>(m_hWndView.data());
}

bool CChildFrame::ChangeViewClass(const std::string &className)
{
    if (!m_Splitter)
        return false;
    if (className == m_ViewClassName)
        return true;
    // The new view takes the old one's place; the pane above keeps its height.
    const int upper = GetUpperHeight();
    if (QWidget *old = m_hWndView)
    {
        m_ViewClassName.clear();
        ViewsHost::ForgetMidiRecordWnd(old);
        // It forgets the document now: the document may be gone by the time the view is deleted.
        if (auto *oldView = dynamic_cast<CModScrollView *>(old))
            oldView->SetDocument(nullptr);
        old->hide();
        old->setParent(nullptr);
        // Requests may still be on their way to the old view; it goes once they have been handled.
        old->deleteLater();
        m_hWndView = nullptr;
    }

    std::unique_ptr<CModScrollView> view = ViewFactory::CreateView(className);
    if (!view)
        return false;
    CModScrollView *created = view.release();
    created->SetDocument(&m_Document);
    m_Splitter->addWidget(created);
    m_Splitter->setStretchFactor(1, 1);
    m_hWndView = created;
    m_ViewClassName = className.substr(0, 255);
    created->OnInitialUpdate();
    created->show();
    if (upper > 0)
        SetUpperHeight(upper);

    if (m_hWndCtrl)
    {
        PostPrivateMessageWithWindow(created, ViewMsg::ViewMsg, ViewMsgCode::SetCtrlWnd, m_hWndCtrl.data());
        PostPrivateMessageWithWindow(m_hWndCtrl, ViewMsg::CtrlMsg, CtrlMsg::SetViewWnd, created);
        ViewsHost::SetMidiRecordWnd(created);
    }
    return true;
}

int CChildFrame::GetUpperHeight() const
{
    if (!m_Splitter || m_Splitter->count() == 0)
        return 0;
    const QList<int> sizes = m_Splitter->sizes();
    return sizes.isEmpty() ? 0 : sizes.front();
}

void CChildFrame::SetUpperHeight(int height)
{
    if (!m_Splitter || m_Splitter->count() == 0)
        return;
    QList<int> sizes = m_Splitter->sizes();
    int total = 0;
    for (int size : sizes)
        total += size;
    // Before the first layout the splitter has no height of its own; the rows get what they ask for.
    if (total < height)
        total = height + (sizes.size() > 1 ? std::max(sizes.back(), 1) : 0);
    sizes[0] = height;
    if (sizes.size() > 1)
        sizes[1] = std::max(total - height, 0);
    m_Splitter->setSizes(sizes);
}

Setting<std::int32_t> *CChildFrame::HeightSettingFor(const std::string &className)
{
    AppSettings *settings = ViewsHost::Settings();
    if (!settings)
        return nullptr;
    if (className == ViewClass::Globals)
        return &settings->m_MDIGeneralHeight;
    if (className == ViewClass::Pattern)
        return &settings->m_MDIPatternHeight;
    if (className == ViewClass::Sample)
        return &settings->m_MDISampleHeight;
    if (className == ViewClass::Instrument)
        return &settings->m_MDIInstrumentHeight;
    if (className == ViewClass::Comments)
        return &settings->m_MDICommentsHeight;
    return nullptr;
}

QSize CChildFrame::NeededSize() const
{
    const int dpi = ViewsHost::DpiX(this);
    QSize content(0, UpperNeed());
    if (CModControlView *host = GetPaneHost())
    {
        const QWidget *page = host->GetCurrentControlDlg();
        const QSize pageNeed = page ? page->minimumSizeHint() : host->minimumSizeHint();
        content.setWidth(std::max(pageNeed.width(), host->minimumSizeHint().width()));
        content.setHeight(std::max({GetUpperHeight(), content.height(), host->minimumSizeHint().height()}));
    }
    int lower = ViewsHost::ScaleFrom96(100, dpi);
    if (const QWidget *view = m_hWndView)
        lower = std::max(lower, view->minimumSizeHint().height());
    if (m_Splitter)
        lower += m_Splitter->handleWidth();
    content.setHeight(content.height() + lower);
    const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
    const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    return content.expandedTo(QSize(0, 0)) + QSize(2 * border, title + border);
}

void CChildFrame::EnsureNeededSize()
{
    if (isMaximized() || isMinimized())
        return;
    QSize size = geometry().size().expandedTo(NeededSize());
    if (QMdiArea *area = mdiArea())
    {
        const QSize client = area->viewport() ? area->viewport()->size() : area->size();
        if (!client.isEmpty())
            size = size.boundedTo(client);
    }
    QRect placed(geometry().topLeft(), size);
    if (QMdiArea *area = mdiArea())
    {
        // Grown, it stays inside the area.
        const QSize client = area->viewport() ? area->viewport()->size() : area->size();
        if (!client.isEmpty())
        {
            placed.moveLeft(std::clamp(placed.left(), 0, std::max(client.width() - size.width(), 0)));
            placed.moveTop(std::clamp(placed.top(), 0, std::max(client.height() - size.height(), 0)));
        }
    }
    if (placed != geometry())
        setGeometry(placed);
    // The room the frame gained goes to the view below; the page above gets back what its layout needs.
    if (const int upper = UpperNeed(); upper > GetUpperHeight())
        SetUpperHeight(upper);
}

void CChildFrame::FitToPanes()
{
    EnsureNeededSize();
    // The page the frame opens on is built once its request is handled; what it needs is known then. A layout
    // that placed the frame meanwhile keeps its place.
    QMetaObject::invokeMethod(
        this,
        [this, placed = geometry()] {
            if (geometry() == placed)
                EnsureNeededSize();
        },
        Qt::QueuedConnection);
}

QRect CChildFrame::NormalRect() const
{
    if (!isMaximized() && !isMinimized() && (isVisible() || testAttribute(Qt::WA_Resized)))
        return geometry();
    return m_NormalRect;
}

void CChildFrame::SetNormalRect(const QRect &rect)
{
    m_NormalRect = rect;
    if (!isMaximized() && !isMinimized())
        setGeometry(rect);
}

QRect CChildFrame::FittedInArea(const QRect &rect) const
{
    // A frame lower than its panes need shows them not at all (a title bar, as a layout saved from a frame the
    // area never showed in its normal size holds): it gets what they need. One the user made narrower or lower
    // than the widest page but that still shows the panes keeps its size.
    const QSize need = NeededSize();
    QSize size = rect.height() < need.height() ? rect.size().expandedTo(need) : rect.size();
    QPoint topLeft = rect.topLeft();
    if (const QMdiArea *area = mdiArea())
    {
        const QSize client = area->viewport() ? area->viewport()->size() : area->size();
        if (!client.isEmpty())
        {
            size = size.boundedTo(client);
            topLeft.setX(std::clamp(topLeft.x(), 0, client.width() - size.width()));
            topLeft.setY(std::clamp(topLeft.y(), 0, client.height() - size.height()));
        }
    }
    return QRect(topLeft, size);
}

void CChildFrame::NoteNormalRect()
{
    if (!m_ChangingState && !isMaximized() && !isMinimized())
        m_NormalRect = geometry();
}

void CChildFrame::moveEvent(QMoveEvent *event)
{
    QMdiSubWindow::moveEvent(event);
    NoteNormalRect();
}

void CChildFrame::resizeEvent(QResizeEvent *event)
{
    QMdiSubWindow::resizeEvent(event);
    NoteNormalRect();
}

void CChildFrame::mousePressEvent(QMouseEvent *event)
{
    // The window tells which button of its title bar is under the mouse from the moves it sees, except the first
    // move after it was dragged (or clicked) by its title: a press on a button right after would do nothing. A
    // move at the press's own place tells it first.
    if (event->button() == Qt::LeftButton)
    {
        QMouseEvent move(QEvent::MouseMove, event->position(), event->scenePosition(), event->globalPosition(),
                         Qt::NoButton, Qt::NoButton, event->modifiers());
        QMdiSubWindow::mouseMoveEvent(&move);
    }
    QMdiSubWindow::mousePressEvent(event);
}

void CChildFrame::changeEvent(QEvent *event)
{
    // The area's own state changes while it maximises or restores the frame come in nested, with a state that
    // says nothing of the user's placement.
    if (event->type() != QEvent::WindowStateChange || m_ChangingState)
    {
        QMdiSubWindow::changeEvent(event);
        return;
    }
    const Qt::WindowStates sized = Qt::WindowMaximized | Qt::WindowMinimized;
    const Qt::WindowStates oldState = static_cast<QWindowStateChangeEvent *>(event)->oldState();
    // Leaving the normal state: until the area resizes the frame, its rectangle is still the normal one.
    if (!(oldState & sized) && (windowState() & sized) && (isVisible() || testAttribute(Qt::WA_Resized)))
        m_NormalRect = geometry();
    // The area hides the frame for a moment while it changes its size, and a hidden widget with the focus hands
    // it on to the next one in the chain, which is inside another song's window: that window would become the
    // active one behind this one, and the keys would go to a song the user cannot see. The focus waits outside
    // until the change is done.
    QPointer<QWidget> focus = QApplication::focusWidget();
    if (focus && focus != this && !isAncestorOf(focus))
        focus = nullptr;
    const bool guardFocus = focus && !(windowState() & Qt::WindowMinimized);
    if (guardFocus)
        focus->clearFocus();
    m_ChangingState = true;
    QMdiSubWindow::changeEvent(event);
    m_ChangingState = false;
    if (guardFocus)
        GiveBackFocus(focus);
    if ((oldState & sized) && !(windowState() & sized))
    {
        // Back to normal: the area would restore a rectangle of its own, which is the size the frame had
        // before it was first shown when it was never shown normal, far too small for its panes.
        if (m_NormalRect.isValid())
            setGeometry(FittedInArea(m_NormalRect));
        else
            EnsureNeededSize();
        m_NormalRect = geometry();
    }
}

void CChildFrame::GiveBackFocus(QWidget *focus)
{
    // Once the area is done: a frame sent back to normal because another one comes forward leaves the keys to
    // that one, which takes them as it becomes active.
    QMetaObject::invokeMethod(
        this,
        [this, focus = QPointer<QWidget>(focus)] {
            const QMdiArea *area = mdiArea();
            if (area == nullptr || area->activeSubWindow() != this || QApplication::focusWidget() != nullptr)
                return;
            if (focus && focus->isVisible() && focus->isEnabled())
                focus->setFocus(Qt::OtherFocusReason);
            else if (QWidget *view = m_hWndView; view != nullptr && view->isVisible())
                view->setFocus(Qt::OtherFocusReason);
            else
                setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

int CChildFrame::UpperNeed() const
{
    CModControlView *host = GetPaneHost();
    const QWidget *page = host ? host->GetCurrentControlDlg() : nullptr;
    if (page == nullptr)
        return 0;
    return host->GetTabCtrl().sizeHint().height() + page->minimumSizeHint().height();
}

bool CChildFrame::IsAreaMaximized(const QMdiArea *area)
{
    if (area == nullptr)
        return false;
    const QList<QMdiSubWindow *> windows = area->subWindowList();
    return std::any_of(windows.begin(), windows.end(), [](const QMdiSubWindow *w) { return w->isMaximized(); });
}

void CChildFrame::UpdateCoveredContents(QMdiArea &area)
{
    const bool maximized = IsAreaMaximized(&area);
    // Between windows (a dialog in front, the last one closing) the area names none; what shows stays.
    const QMdiSubWindow *front = area.currentSubWindow();
    if (maximized && front == nullptr)
        return;
    for (QMdiSubWindow *window : area.subWindowList())
    {
        auto *frame = dynamic_cast<CChildFrame *>(window);
        // A minimised window's contents are the area's to hide and show with its state.
        if (frame == nullptr || frame->m_Splitter == nullptr || window->isMinimized())
            continue;
        const bool covered = maximized && window != front;
        if (frame->m_Splitter->isHidden() == covered)
            continue;
        // A window whose contents show again takes that for a request to become active: it would come forward
        // over the one in front, or take the keys from behind it. It says nothing while it cannot be activated.
        const bool blockActivation = !covered && window != front && window->isEnabled();
        if (blockActivation)
            window->setEnabled(false);
        frame->m_Splitter->setVisible(!covered);
        if (blockActivation)
            window->setEnabled(true);
    }
}

bool CChildFrame::IsShownMaximized() const
{
    if (isMaximized())
        return true;
    if (isMinimized())
        return false;
    return g_MaximizePending || IsAreaMaximized(mdiArea());
}

void CChildFrame::SavePosition(bool storeMaximized)
{
    m_bMaxWhenClosed = IsShownMaximized();
    if (storeMaximized)
    {
        if (AppSettings *settings = ViewsHost::Settings())
            settings->m_MDIMaximize = m_bMaxWhenClosed;
    }
    if (isMinimized() || !m_hWndCtrl || m_hWndCtrl->width() <= 0)
        return;
    if (Setting<std::int32_t> *height = HeightSettingFor(m_ViewClassName))
        *height = ViewsHost::ScaleTo96(GetUpperHeight(), ViewsHost::DpiX(this));
}

void CChildFrame::ActivateFrame(int showCmd)
{
    if (showCmd == -1)
    {
        const AppSettings *settings = ViewsHost::Settings();
        if (GetFrameCount() == 1 && settings && settings->m_MDIMaximize.Get())
            showCmd = Qt::WindowMaximized;
    }
    if (showCmd == Qt::WindowMaximized)
        showMaximized();
    else if (showCmd == Qt::WindowMinimized)
        showMinimized();
    else
        show();
    g_ComingForward = this;
    if (QMdiArea *area = mdiArea())
        area->setActiveSubWindow(this);

    if (m_InitialActivation && m_hWndCtrl)
    {
        const Sequence &order = m_Document.GetSoundFile().m_Sequences();
        if (m_ViewState.patterns.pattern == 0 && !order.empty())
            m_ViewState.patterns.pattern = order[0];
    }
    m_InitialActivation = false;
}

void CChildFrame::OnActivated(bool active)
{
    IViewsMainFrame *main = ViewsHost::MainFrame();
    if (active)
    {
        if (main)
            main->SetEffectLettersForFormat(m_Document.GetSoundFile().GetType());
        const bool otherFrame = g_ActiveFrame != this;
        g_ActiveFrame = this;
        g_ComingForward = nullptr;
        ViewsHost::SetMidiRecordWnd(m_hWndView);
        if (main)
        {
            main->SetChannelManagerDocument(&m_Document);
            main->OnDocumentActivated(m_Document);
            // What the status bar says of the song left behind goes; the view of this one says its own.
            if (otherFrame)
                main->ClearInfoTexts();
        }
        if (CModScrollView *view = GetEditorView())
            view->OnFrameActivated();
        return;
    }
    if (!main)
        return;
    // Deactivation alone leaves the channel manager without a document; another frame's activation gives it one.
    QPointer<QMdiArea> area(mdiArea());
    QMetaObject::invokeMethod(
        this,
        [area] {
            if (IViewsMainFrame *frame = ViewsHost::MainFrame(); frame && (!area || !area->activeSubWindow()))
                frame->SetChannelManagerDocument(nullptr);
        },
        Qt::QueuedConnection);
}

int CChildFrame::GetWindowNumber() const
{
    const auto frames = FramesOf(m_Document);
    if (frames.size() < 2)
        return 0;
    const auto it = std::find(frames.begin(), frames.end(), this);
    return static_cast<int>(it - frames.begin()) + 1;
}

void CChildFrame::OnUpdateFrameTitle()
{
    zik::ustring title = m_Document.GetTitle();
    if (m_Document.IsModified())
        title += u"*";
    if (const int number = GetWindowNumber(); number > 0)
        title += u":" + zik::ustring(QString::number(number).toStdU16String());
    setWindowTitle(QString::fromStdU16String(title));
}

MsgParam CChildFrame::OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam)
{
    switch (msg)
    {
    case ViewMsg::ChangeViewClass:
    {
        auto *pane = dynamic_cast<CModControlDlg *>(ParamWindow(lParam));
        if (!pane)
            return 0;
        if (const char *viewClass = pane->GetAssociatedViewClass())
            ChangeViewClass(viewClass);
        PostPrivateMessage(m_hWndCtrl, ViewMsg::CtrlMsg, CtrlMsg::ActivatePage, wParam);
        return 0;
    }
    case ViewMsg::InstrSelected:
    {
        if (!m_hWndCtrl)
            return 0;
        MsgParam item = lParam;
        const CSoundFile &sndFile = m_Document.GetSoundFile();
        if (wParam == 0 && sndFile.GetNumInstruments() > 0)
            item = m_Document.FindInstrumentUsingSample(static_cast<SAMPLEINDEX>(lParam));
        return SendPrivateMessage(m_hWndCtrl, ViewMsg::CtrlMsg, CtrlMsg::SetCurrentInstrument, item);
    }
    case ViewMsg::ActivateView:
        // Page requests of the document are the host's.
        return SendPrivateMessage(m_hWndCtrl, msg, wParam, lParam);
    default:
        return 0;
    }
}

zik::ustring CChildFrame::GetToolTipText(std::uint32_t id)
{
    zik::ustring text;
    if (id >= 1000 && id <= 65535 && m_hWndCtrl)
    {
        zik::ustring paneText;
        if (SendPrivateMessage(m_hWndCtrl, ViewMsg::GetToolTipText, id, reinterpret_cast<MsgParam>(&paneText)))
            text = paneText;
    }
    if (text.empty() && id != 0)
    {
        const IViewsMainFrame *main = ViewsHost::MainFrame();
        if (!main || !main->IsRoutingCommand())
            text = CommandStrings::ToolTip(id);
    }
    if (text.size() > 80)
        text.resize(80);
    return text;
}

void CChildFrame::closeEvent(QCloseEvent *event)
{
    if (!m_Document.CanCloseFrame(*this))
    {
        event->ignore();
        return;
    }
    OnDestroy();
    QMdiSubWindow::closeEvent(event);
}

void CChildFrame::OnDestroy()
{
    if (m_Destroyed)
        return;
    m_Destroyed = true;
    SavePosition(false);
    if (g_ActiveFrame == this)
        g_ActiveFrame = nullptr;
}

int CChildFrame::GetFrameCount()
{
    return static_cast<int>(AllFrames().size());
}

bool CChildFrame::MayComeForward(const QWidget &inside)
{
    for (const QWidget *widget = &inside; widget != nullptr; widget = widget->parentWidget())
    {
        if (const auto *frame = dynamic_cast<const CChildFrame *>(widget))
            return frame == g_ActiveFrame || frame == g_ComingForward;
    }
    // A view outside any song window (an editor tested alone) has nothing to bring forward.
    return true;
}

CChildFrame *CChildFrame::GetActiveFrame()
{
    return g_ActiveFrame;
}

std::vector<CChildFrame *> CChildFrame::FramesOf(const IViewDocument &document)
{
    std::vector<CChildFrame *> result;
    for (CChildFrame *frame : AllFrames())
    {
        if (&frame->m_Document == &document)
            result.push_back(frame);
    }
    return result;
}

void CChildFrame::UpdateFrameTitles(const IViewDocument &document)
{
    for (CChildFrame *frame : FramesOf(document))
        frame->OnUpdateFrameTitle();
}

void CChildFrame::UpdateAllViews(const IViewDocument &document, QWidget *sender, UpdateHint hint,
                                 const void *hintSource)
{
    for (CChildFrame *frame : FramesOf(document))
    {
        if (CModControlView *host = frame->GetPaneHost())
            host->OnUpdate(sender, hint, hintSource);
        if (CModScrollView *view = frame->GetEditorView())
            view->OnUpdate(sender, hint, hintSource);
    }
}
