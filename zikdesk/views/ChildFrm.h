#pragma once

// The window of one document inside the main window: the pane host with its tabs above, the editor view of the
// active pane below, split by a bar whose height each editor remembers. It builds its title, routes page and item
// requests to its panes and tells the main window which document and which view are active.

#include "common/Types.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/settings/Setting.h"
#include "zikdesk/views/ViewDocument.h"
#include "zikdesk/views/ViewHint.h"
#include "zikdesk/views/ViewMessages.h"

#include <QMdiSubWindow>
#include <QPointer>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CModControlView;
class CModScrollView;
class QMdiArea;
class QSplitter;

// What the pattern editor keeps of its place while another page is shown (and what a saved window layout restores).
struct PatternViewState
{
    bool initialized = false;
    PATTERNINDEX pattern = 0;
    std::uint32_t cursor = 0;
    std::uint32_t selectionStart = 0, selectionEnd = 0;
    std::uint32_t detailLevel = 0;
    ORDERINDEX order = 0;
};

// What the general view keeps of its place while another page is shown.
struct GeneralViewState
{
    bool valid = false;
    std::uint16_t page = 0;
    std::uint8_t slot = 0;
    std::int32_t parameter = 0;
};

// What the envelope view keeps while another page is shown, in the layout of its save and restore requests.
struct InstrumentViewState
{
    std::uint8_t envelopeType = 0;
    std::uint8_t showGrid = 1;
    std::uint8_t valid = 0;
};

// What the sample view keeps while another page is shown, in the layout of its save and restore requests: scroll
// position, selection start and end, sample.
struct SampleViewState
{
    std::array<std::uint32_t, 4> fields{};
};

// Which list the comments view showed last (its samples or instruments button), once it showed one.
struct CommentsViewState
{
    bool stored = false;
    std::uint32_t mode = 0;
};

struct ChildFrameViewState
{
    PatternViewState patterns;
    GeneralViewState general;
    InstrumentViewState instruments;
    SampleViewState samples;
    CommentsViewState comments;
    // What a restored layout asks the panes to show when they are next activated (0xFFFF or 0 = nothing).
    ORDERINDEX pendingOrder = 0xFFFF;
    SAMPLEINDEX pendingSample = 0;
    INSTRUMENTINDEX pendingInstrument = 0;
};

class CChildFrame : public QMdiSubWindow, public IPrivateMessageReceiver
{
public:
    explicit CChildFrame(IViewDocument &document, QWidget *parent = nullptr);
    ~CChildFrame() override;

    // A new frame for the document in the MDI area, with its host and the general view, not shown yet
    // (ActivateFrame shows it). Null when the client cannot be built.
    static CChildFrame *Create(QMdiArea &area, IViewDocument &document);

    // Builds the splitter, the pane host (upper row) and the general view (lower row). The upper row's height is
    // the stored general height, or two thirds of `creationHeight` when none is stored.
    bool OnCreateClient(int creationHeight);
    // Replaces the lower view by one of the named class; true when it is there.
    bool ChangeViewClass(const std::string &className);
    // Stores the upper row's height for the current view's class, and optionally whether the frame is maximised.
    void SavePosition(bool storeMaximized = false);
    // Shows and activates the frame; -1 is the default state, which is maximised for the only frame when the
    // "MDIMaximize" option is on. Otherwise a Qt::WindowState value.
    void ActivateFrame(int showCmd = -1);
    // The title: the document's, "*" when modified, ":n" when the document has more than one frame.
    void OnUpdateFrameTitle();

    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override;

    // The tool tip for a control id of the active pane: the pane's own text, else the command's string.
    zik::ustring GetToolTipText(std::uint32_t id);

    IViewDocument &GetDocument() const { return m_Document; }
    CModControlView *GetPaneHost() const;
    CModScrollView *GetEditorView() const;
    QSplitter *GetSplitter() const { return m_Splitter; }
    const std::string &GetViewClassName() const { return m_ViewClassName; }
    ChildFrameViewState &GetViewState() { return m_ViewState; }
    bool IsFirstActivationPending() const { return m_InitialActivation; }

    // The upper row's height in pixels.
    int GetUpperHeight() const;
    void SetUpperHeight(int height);

    // 1-based number among the document's frames in creation order, 0 when it is the only one.
    int GetWindowNumber() const;

    // Whether the frame shows maximised in its document area. The area keeps one frame maximised at a time and
    // restores the one it brings forward from; while any frame of the area is maximised, every frame counts as
    // maximised, as each one shows maximised once it is brought forward.
    bool IsShownMaximized() const;
    // The smallest frame size that shows the current page of the panes whole above a usable editor view.
    QSize NeededSize() const;
    // Grows a frame in its normal state that is smaller than its panes need, within the document area.
    void EnsureNeededSize();
    // The same for a frame that opens without a usable place of its own, now and once its first page is built.
    void FitToPanes();
    // The frame's rectangle in its normal state, also while it shows maximised or minimised. The document area
    // keeps none for its windows (their normalGeometry() is empty), so the frame keeps it from every move and
    // resize while normal; invalid while the frame has never been placed in its normal state.
    QRect NormalRect() const;
    // Gives the frame its normal rectangle: at once when it shows normal, else when it next comes back to normal.
    void SetNormalRect(const QRect &rect);
    // The rectangle moved to lie inside the document area as far as it fits, grown to what the panes need when it
    // is too low to show them.
    QRect FittedInArea(const QRect &rect) const;
    // The height the current page of the panes needs with its tab row; 0 before a page shows.
    int UpperNeed() const;
    // Whether the document area shows its frames maximised.
    static bool IsAreaMaximized(const QMdiArea *area);
    // While the area shows its windows maximised only the one in front can be seen: the contents of the others
    // are hidden, so that nothing reading the widgets (the accessibility tree, a screen reader) takes them for
    // showing. Shown again once they come forward or the area shows its windows in their normal size.
    static void UpdateCoveredContents(QMdiArea &area);

    static int GetFrameCount();
    static CChildFrame *GetActiveFrame();
    // Whether a widget inside a song window may take the keyboard focus on its own (which brings its window
    // forward): in the active window, or in one just opened or asked forward before any other was activated.
    static bool MayComeForward(const QWidget &inside);
    static std::vector<CChildFrame *> FramesOf(const IViewDocument &document);
    // Renames every frame of the document (after a save or when its modified state flips).
    static void UpdateFrameTitles(const IViewDocument &document);
    // The document's broadcast to its windows: each pane host and view but the sender takes the hint.
    static void UpdateAllViews(const IViewDocument &document, QWidget *sender, UpdateHint hint, const void *hintSource);

    // The splitter height setting of a view class; null for other classes or without settings.
    static Setting<std::int32_t> *HeightSettingFor(const std::string &className);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void OnActivated(bool active);
    void OnDestroy();
    void NoteNormalRect();
    // After a change of state: the keys go back to the widget that had them when the frame is still the one in
    // front.
    void GiveBackFocus(QWidget *focus);

    IViewDocument &m_Document;
    QSplitter *m_Splitter = nullptr;
    QPointer<QWidget> m_hWndCtrl;
    QPointer<QWidget> m_hWndView;
    ChildFrameViewState m_ViewState;
    std::string m_ViewClassName;
    bool m_bMaxWhenClosed = false;
    bool m_InitialActivation = true;
    bool m_Destroyed = false;
    QRect m_NormalRect;
    // While the area changes the frame's state it moves the frame about: none of that is the user's placement.
    bool m_ChangingState = false;
};
