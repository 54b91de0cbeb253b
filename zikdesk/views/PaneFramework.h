#pragma once

// The pane and view framework of a document window: the pane host with its row of tabs above, the panes it shows,
// and the base of the editor views below. Panes and views talk in numbered requests (ViewMessages.h); the concrete
// panes and views register themselves here by pane id and by class name, so the host and the child frame create
// them without knowing their classes.

#include "common/Types.h"
#include "zikdesk/framework/CommandRouter.h"
#include "zikdesk/settings/Setting.h"
#include "zikdesk/views/ViewDocument.h"
#include "zikdesk/views/ViewHint.h"
#include "zikdesk/views/ViewMessages.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QToolBar>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CModControlView;
class CModScrollView;
class CChildFrame;
class QIcon;
class QImage;
struct PlaybackNotification;

// Pane ids: the tab's parameter and the pane's number.
inline constexpr int IDD_CONTROL_GLOBALS = 114;
inline constexpr int IDD_CONTROL_COMMENTS = 115;
inline constexpr int IDD_CONTROL_PATTERNS = 116;
inline constexpr int IDD_CONTROL_SAMPLES = 117;
inline constexpr int IDD_CONTROL_INSTRUMENTS = 118;

// The fixed pane slots of a host.
enum ModControlSlot : int
{
    kCtrlGeneral = 0,
    kCtrlPatterns,
    kCtrlSamples,
    kCtrlInstruments,
    kCtrlComments,
    kCtrlMax = 6, // the sixth slot is never filled
};

// The class names of the editor views, as the view factory and the splitter settings know them.
namespace ViewClass
{
inline constexpr const char *Globals = "CViewGlobals";
inline constexpr const char *Pattern = "CViewPattern";
inline constexpr const char *Sample = "CViewSample";
inline constexpr const char *Instrument = "CViewInstrument";
inline constexpr const char *Comments = "CViewComments";
} // namespace ViewClass

// The base of the panes shown in the upper half of a document window.
class CModControlDlg : public QWidget, public IPrivateMessageReceiver
{
public:
    CModControlDlg(CModControlView &parent, IViewDocument &document);
    ~CModControlDlg() override;

    // Builds the pane's controls after construction; false when it cannot (the pane is then deleted).
    virtual bool OnInitDialog();

    // The setting that keeps this pane's splitter height (stored at 96 dpi); null without settings.
    virtual Setting<std::int32_t> *GetSplitPosRef() = 0;
    virtual void RecalcLayout() = 0;
    virtual void UpdateView(UpdateHint hint, const void *hintSource) = 0;
    // The class name of the editor view shown below this pane; null for none.
    virtual const char *GetAssociatedViewClass() { return nullptr; }
    // Requests from the view or the child frame (3002). 1 stores the view's window, 2 activates and 3 deactivates
    // the page; the panes define the rest.
    virtual MsgParam OnModCtrlMsg(std::uint32_t code, MsgParam param);
    virtual void OnActivatePage(MsgParam /*param*/) {}
    virtual void OnDeactivatePage() {}
    // The tool tip of one of the pane's controls, when the pane has one.
    virtual bool GetToolTipText(std::uint32_t /*id*/, zik::ustring & /*text*/) { return false; }

    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override;

    // Panes raise the lock while they fill their controls, so that their own change handlers stay quiet; a posted
    // 3001 lowers it again once the queued change notifications have been delivered.
    void LockControls() { m_nLockCount++; }
    void UnlockControls() { PostPrivateMessage(this, ViewMsg::UnlockControls, 0, 0); }
    bool IsLocked() const { return m_nLockCount > 0; }
    int LockCount() const { return m_nLockCount; }

    QWidget *GetViewWnd() const { return m_hWndView; }
    void SetViewWnd(QWidget *wnd) { m_hWndView = wnd; }
    IViewDocument &GetDocument() const { return m_ModDoc; }
    CModControlView &GetParentHost() const { return m_Parent; }

    // The numeric id a control shows tool tips for (its command or control id).
    static void SetControlId(QWidget &control, std::uint32_t id);
    static std::uint32_t GetControlId(const QWidget &control);

    // Sends a view request to the editor view below (3003).
    MsgParam SendViewMessage(std::uint32_t code, MsgParam param = 0) const;
    bool PostViewMessage(std::uint32_t code, MsgParam param = 0) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

    IViewDocument &m_ModDoc;
    CSoundFile &m_SndFile;
    CModControlView &m_Parent;
    QPointer<QWidget> m_hWndView;
    int m_nLockCount = 0;
    int m_nDPIx = 96, m_nDPIy = 96;
};

// The row of page tabs of a pane host.
class CModTabCtrl : public QTabBar
{
public:
    explicit CModTabCtrl(QWidget *parent);
    // Adds a tab carrying its pane id.
    void InsertItem(int index, const QString &text, int paneId, int image);
    int GetItemData(int index) const;
    static constexpr int ControlId = 1951;
};

// The pane host: the tabs, the panes created on first use, and the active one.
class CModControlView : public QWidget, public IPrivateMessageReceiver, public IDocumentView
{
public:
    CModControlView(IViewDocument &document, QWidget *parent = nullptr);
    ~CModControlView() override;

    // Builds the tabs and shows the first page; the child frame calls it once the lower view exists.
    void OnInitialUpdate();

    // Activates a page (a tab index; -1 the selected tab). False when the page is unknown or its pane cannot be
    // created.
    bool SetActivePage(int page = -1, MsgParam param = -1);
    int GetActivePage() const { return m_nActiveDlg; }
    CModControlDlg *GetCurrentControlDlg() const;
    CModControlDlg *GetPane(int slot) const;

    // The broadcast of a document change; module type changes rebuild the tabs.
    void UpdateView(UpdateHint hint, const void *hintSource = nullptr);
    // The document's broadcast: every view but the sender takes the hint.
    void OnUpdate(QWidget *sender, UpdateHint hint, const void *hintSource);
    void OnDocumentUpdate(UpdateHint hint, const void *hintObject) override;

    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override;

    IViewDocument &GetDocument() const { return m_Document; }
    CModTabCtrl &GetTabCtrl() { return *m_TabCtrl; }
    // The instrument the sample and instrument pages remember across page switches (-1 none). In songs without
    // instruments it holds the sample to show next.
    int &RememberedInstrument() { return m_RememberedInstrument; }
    QWidget *GetViewWnd() const { return m_hWndView; }
    void SetViewWnd(QWidget *wnd) { m_hWndView = wnd; }
    QWidget *GetMDIWnd() const { return m_hWndMDI; }
    void SetMDIWnd(QWidget *wnd) { m_hWndMDI = wnd; }

    // The clipboard and search commands that reach the host while a pane has the focus go to the view below.
    static bool IsEditCommand(std::uint32_t command);
    bool RouteEditCommand(std::uint32_t command);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void RecalcLayout();
    void UpdateTabs();
    void SelectTab(int index);
    int SlotForId(int paneId) const;
    CChildFrame *ChildFrame() const;

    IViewDocument &m_Document;
    CModTabCtrl *m_TabCtrl = nullptr;
    std::array<CModControlDlg *, kCtrlMax> m_Pages{};
    int m_nActiveDlg = -1;
    QPointer<QWidget> m_hWndView;
    QPointer<QWidget> m_hWndMDI;
    bool m_SelectingTab = false;
    int m_RememberedInstrument = -1;
};

// The base of the editor views in the lower half of a document window.
class CModScrollView : public QAbstractScrollArea, public IPrivateMessageReceiver, public IDocumentView
{
public:
    explicit CModScrollView(QWidget *parent = nullptr);
    ~CModScrollView() override;

    // Attaches the view to its document (null detaches it); the child frame calls it before the first update.
    void SetDocument(IViewDocument *document);
    IViewDocument *GetDocument() const { return m_Document; }
    virtual void OnInitialUpdate();
    // Its window became the active document window: the status bar is the new song's now.
    virtual void OnFrameActivated() {}
    // The document's broadcast: every view but the sender takes the hint.
    void OnUpdate(QWidget *sender, UpdateHint hint, const void *hintSource);
    void OnDocumentUpdate(UpdateHint hint, const void *hintObject) override;

    virtual void UpdateView(UpdateHint /*hint*/, const void * /*hintSource*/) {}
    // Requests from the pane (3003). 1 stores the pane's window, 2 and 3 make this the active view and focus it.
    virtual MsgParam OnModViewMsg(std::uint32_t code, MsgParam param);
    // An item dragged from the module tree (message 3007): `drop` TreeDragQuery asks whether the view takes the
    // TreeDragRecord at `record`, TreeDragDrop hands it over. Refused by default.
    virtual MsgParam OnDropItem(MsgParam /*drop*/, MsgParam /*record*/) { return 0; }
    virtual MsgParam OnPlaybackNotify(const PlaybackNotification * /*notification*/) { return 0; }
    // A key command (3010) the main frame routed to the focused view: the command and its key event word. Returns
    // the command when handled, -1 when not, so that every editor view takes its keys in one place.
    virtual MsgParam OnKeyCommand(std::uint32_t /*command*/, std::uint32_t /*keyEvent*/) { return -1; }
    // A menu or clipboard command routed to this view (Cut, Copy, Paste, Find, ...); false when not handled.
    virtual bool OnCommand(std::uint32_t /*command*/) { return false; }
    // Whether the view takes a menu command, and its state (enabled, checked); false leaves it to the windows
    // around the view.
    virtual bool OnUpdateCommandUI(std::uint32_t /*command*/, CommandUI & /*ui*/) { return false; }

    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override;

    QWidget *GetCtrlWnd() const { return m_hWndCtrl; }
    // Sends a pane request to the pane host above (3002).
    MsgParam SendCtrlMessage(std::uint32_t code, MsgParam param = 0) const;
    bool PostCtrlMessage(std::uint32_t code, MsgParam param = 0) const;

    QPoint GetScrollPos() const { return {m_nScrollPosX, m_nScrollPosY}; }
    // The width of one column step for horizontal wheels.
    virtual int HorizontalLineWidth() const { return horizontalScrollBar()->singleStep(); }

protected:
    // The focus a page change asks for. Such requests are queued: by the time one arrives the user may have gone
    // to another song's window, and this one must not come forward over it.
    void TakeRequestedFocus();
    void wheelEvent(QWheelEvent *event) override;
    // Tab and Shift+Tab are key commands of the editors (next and previous channel, ...), never a move of the
    // keyboard focus to the next control.
    bool focusNextPrevChild(bool) override { return false; }
    // The view is about to forget its document (a page change detaches the old view, which is deleted later,
    // possibly after the song was closed): what it leaves in the document goes now, while the document lives.
    virtual void OnDocumentLeaving() {}

    QPointer<QWidget> m_hWndCtrl;
    IViewDocument *m_Document = nullptr;
    int m_nScrollPosX = 0, m_nScrollPosY = 0;
    int m_nDPIx = 96, m_nDPIy = 96;
};

// The small toolbar inside a pane: 16 x 16 images on 26 x 24 buttons, scaled to the screen.
class CModControlBar : public QToolBar
{
public:
    explicit CModControlBar(QWidget *parent);
    // The images of the buttons, enabled and disabled (each a strip of 16 x 16 cells at 96 dpi).
    void Init(const QImage &normal, const QImage &disabled);
    // Adds a button showing image `image` that triggers `command`.
    QAction *AddButton(std::uint32_t command, int image, const QString &text, bool checkable = false);
    // Flat buttons follow the pattern editor's setup flag 0x100.
    void UpdateStyle();
    // For context help: the command of the button at the point + 0x10000, 0 when there is none.
    std::uint32_t HitTestCommand(const QPoint &point) const;

    static constexpr int ImageSize = 16, ButtonWidth = 26, ButtonHeight = 24;

private:
    QImage m_Normal, m_Disabled;
};

// Who builds which pane and which view. Register from start-up code that is surely linked: a static initialiser
// alone may be left out of the program, since the library is static.
namespace ViewFactory
{
using PaneCreator = std::function<std::unique_ptr<CModControlDlg>(CModControlView &host, IViewDocument &document)>;
using ViewCreator = std::function<std::unique_ptr<CModScrollView>()>;

// A real pane for the id (the placeholder goes away).
void RegisterPane(int paneId, PaneCreator creator);
void RegisterView(const std::string &className, ViewCreator creator);
// Restores the placeholders (tests).
void UnregisterPane(int paneId);
void UnregisterView(const std::string &className);
bool HasRealPane(int paneId);

// A pane for the id: the registered one, else a placeholder page; null for an unknown id.
std::unique_ptr<CModControlDlg> CreatePane(int paneId, CModControlView &host, IViewDocument &document);
// A view of the class: the registered one, else a placeholder for the known editor classes; null otherwise.
std::unique_ptr<CModScrollView> CreateView(const std::string &className);
} // namespace ViewFactory

// The texts of the commands and controls: "status line\ntool tip". Panes add theirs at start-up.
namespace CommandStrings
{
void Register(std::uint32_t id, const zik::ustring &text);
zik::ustring Get(std::uint32_t id);
// The tool tip part, the second of the "\n"-separated parts; empty when there is none.
zik::ustring ToolTip(std::uint32_t id);
} // namespace CommandStrings
