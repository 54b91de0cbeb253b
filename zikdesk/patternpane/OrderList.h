#pragma once

// The order list: the strip of the pattern pane that shows the current order sequence, one column per order.
//
// Choosing an order shows its pattern in the pattern view and, with "Follow Song" on (or while a pattern loops),
// moves the play position there; while the song plays the list follows the playing order. The list also queues
// the next order to play, locks playback to a range, edits the sequence from its keys and context menu, takes
// patterns and orders dropped from the module tree and switches between sequences. The editing rules live in
// OrderListEdit, which a test reaches without a window. GUI thread only.

#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/mainwnd/FrameDocuments.h"
#include "zikdesk/patternpane/OrderListEdit.h"
#include "zikdesk/patternpane/PatternPaneHost.h"
#include "zikdesk/views/TreeDragRecord.h"
#include "zikdesk/views/ViewMessages.h"

#include <QAbstractScrollArea>

#include <cstdint>
#include <functional>

class QMenu;

// What the list needs of the pane it sits in.
class IOrderListOwner
{
public:
    virtual ~IOrderListOwner() = default;
    virtual PaneDocument &Document() = 0;
    // The pane's "Follow Song" box.
    virtual bool IsFollowSong() const = 0;
    // A request to the pattern view below (3003).
    virtual MsgParam SendViewMessage(std::uint32_t code, MsgParam param = 0) = 0;
    // A request to the pane itself (3002 codes), and a command posted to it (menu and toolbar ids).
    virtual MsgParam PaneRequest(std::uint32_t code, MsgParam param) = 0;
    virtual void PostPaneCommand(std::uint32_t command) = 0;
    // The sequence changed through the list (number and name fields follow).
    virtual void OnSequenceChanged() {}
    // Copies the patterns (or only the order items) of the range to the pattern clipboard.
    virtual void CopyOrders(OrderEdit::Range /*range*/, bool /*ordersOnly*/) {}
    // A key command the pane runs for the list (unmute all channels).
    virtual void ForwardKeyCommand(std::uint32_t /*command*/) {}
    // Every edit of the order data comes here first, so that it can be undone.
    virtual void PrepareOrderUndo(const char * /*description*/) {}
    // After the edit: its step goes again when it changed nothing (an insert at the limit, a drop onto itself).
    virtual void SettleOrderUndo() {}
};

class COrderList final : public QAbstractScrollArea,
                         public IPrivateMessageReceiver,
                         public IKeyCommandTarget,
                         public IKeyCommandReceiver
{
public:
    static constexpr std::uint32_t ControlId = 2024;
    static constexpr ORDERINDEX kNone = OrderEdit::kNone;

    // Menu commands of the list.
    enum Command : std::uint32_t
    {
        cmdInsertOrders = 32845,
        cmdRemoveOrders = 32846,
        cmdPatternProperties = 32848,
        cmdNewPattern = 32856,
        cmdDuplicatePatterns = 32857,
        cmdCopyPattern = 32874,
        cmdPastePattern = 32875,
        cmdRestartPosition = 32878,
        cmdMergePatterns = 32910,
        cmdRenderToWave = 43224,
        cmdCopyPatterns = 43226,
        cmdCutPatterns = 43227,
        cmdCopyOrders = 43237,
        cmdInsertSeparator = 44470,
        cmdLockPlayback = 44603,
        cmdUnlockPlayback = 44604,
        cmdSequenceFirst = 38003,
        cmdSequenceLast = 38056,
    };
    // Sequence commands beyond the switch to sequence 0..49.
    enum SequenceCommand : std::uint8_t
    {
        seqCreateEmpty = 50,
        seqDuplicate = 51,
        seqDelete = 52,
        seqSplit = 53,
    };

    COrderList(IOrderListOwner &owner, QWidget *parent);
    ~COrderList() override;

    // The central go-to-order: `end` 0 moves the current order, 1 the selection end. With navigate the pattern
    // view shows the order's pattern and, depending on "Follow Song", the play position moves there. False for an
    // order the sequence cannot reach.
    bool SelectOrder(ORDERINDEX order, bool navigate = true, int end = 0, bool force = false);
    OrderEdit::Range SelectionRange(bool ignoreSelection = false) const;
    void ResetSelectionTo(ORDERINDEX order);
    bool GrowToOrder(ORDERINDEX order);
    void ScrollToOrder(ORDERINDEX order);
    void UpdateScrollRange();
    void InvalidateSelection();
    void ShowPositionText();
    void QueueOrderAt(QPoint point);

    // Editing (pattern index entry 0..13, the order commands, a drop from the tree).
    void EnterPatternIndex(int code);
    void OnInsertOrders();
    void OnInsertSeparator();
    void OnRemoveOrders();
    void OnToggleRestartPosition();
    void OnLockPlayback();
    void OnUnlockPlayback();
    // A pattern or an order of this song dragged from the module tree (message 3007).
    MsgParam OnDropItem(bool acceptOnly, const TreeDragRecord *item);
    void OnSequenceCommand(std::uint8_t command);
    // A menu command of the list; false when it is not one.
    bool OnCommand(std::uint32_t command);
    // Fills the context menu for the current selection.
    void BuildContextMenu(QMenu &menu);

    // Key commands: from the main frame's routing, and from the input handler when the list looks up a key itself.
    bool HasKeyboardFocus() const override { return hasFocus(); }
    std::intptr_t OnKeyCommand(std::uint32_t command, std::uintptr_t event) override;
    int OnKeyCommand(CommandID cmd, KeyCombo kc) override;
    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override;

    // Texts.
    zik::ustring PositionText() const;
    zik::ustring ToolTipText(ORDERINDEX order) const;
    QString AccessibleName() const;
    // What the column of an order shows: "---", "+++" or the pattern number.
    QString ColumnText(ORDERINDEX order) const;

    // State, as the pane, the drawing and the tests read it.
    ORDERINDEX GetCurrentOrder() const { return m_nScrollPos; }
    ORDERINDEX GetSelectionEnd() const { return m_nScrollPos2nd; }
    void SetSelectionEnd(ORDERINDEX order) { m_nScrollPos2nd = order; }
    ORDERINDEX GetFirstVisible() const { return m_nXScroll; }
    bool IsDragging() const { return m_bDragging; }
    int ColumnWidth() const { return m_cxFont; }
    int VisibleColumns() const;
    int EffectiveMargin() const;
    void SetMargins(int margins) { m_nOrderlistMargins = static_cast<std::uint16_t>(std::max(margins, 0)); }
    // The order under a point of the list's client area.
    ORDERINDEX OrderAt(QPoint point) const;
    // Measures the column from the font now (the first paint does it otherwise).
    void MeasureColumns();

    // The menu runs through this when set (tests look at it instead of showing it).
    std::function<void(QMenu &menu, QPoint global)> m_MenuRunner;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    CSoundFile &Song() const;
    bool InScrollMargin(ORDERINDEX order, ORDERINDEX firstVisible) const;
    void InvalidateColumn(ORDERINDEX order);
    void SetFirstVisible(ORDERINDEX first);
    void OnLeftButtonUp(QPoint point, bool copy);
    void OnEditPattern();
    void OnSelectAll();
    void NavigateSelect(ORDERINDEX target);
    void CopyPatterns(bool ordersOnly);
    void Changed(UpdateHint hint);
    void RunMenu(QPoint global);
    bool SelectionKeyHeld() const;
    bool ThisSongPlays() const;

    IOrderListOwner &m_Owner;
    int m_cxFont = 0, m_cyFont = 0;
    ORDERINDEX m_nXScroll = 0;
    ORDERINDEX m_nScrollPos = 0;
    ORDERINDEX m_nScrollPos2nd = kNone;
    ORDERINDEX m_nDropPos = kNone;
    ORDERINDEX m_nMouseDownPos = kNone;
    ORDERINDEX m_playPos = kNone;
    ORDERINDEX m_nDragOrder = 0;
    // The selection end InvalidateSelection repainted last time.
    ORDERINDEX m_nLastInvalidatedEnd = kNone;
    std::uint16_t m_nOrderlistMargins = 0;
    bool m_bDragging = false;
    bool m_SettingScrollBar = false;
};
