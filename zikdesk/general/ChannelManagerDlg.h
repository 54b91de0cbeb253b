#pragma once

// The channel manager: one tool window for the program that shows the pattern channels of one document as a grid
// of buttons, eight to a row, and mutes, solos, groups, bypasses, reorders and removes them in four modes.

#include "zikdesk/doc/ChannelManagerWindow.h"
#include "zikdesk/general/ChannelManagerModel.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class CModDoc;
class QPushButton;
class QTabBar;

class CChannelManagerDlg final : public QWidget, public IChannelManagerWindow
{
public:
    // The one window, made on first use.
    static CChannelManagerDlg &GetInstance();
    // The window when it was made, else null.
    static CChannelManagerDlg *Existing();
    // Ends the window (the program's exit).
    static void DestroyInstance();
    // The main window that owns it may end it first.
    ~CChannelManagerDlg() override;

    // Switches to the document (or none); a shown window is laid out again, or hidden without a document.
    void SetDocument(CModDoc *doc) override;
    // The document is going: the window shows none until another song's frame is activated.
    void ForgetDocument(const CModDoc &doc) override;
    // The document command: shows the window for the document, or hides it when shown.
    void Toggle(CModDoc &doc);
    void Show(CModDoc &doc);
    void Hide();

    // IChannelManagerView
    const CModDoc *ShownDocument() const override { return m_Document; }
    bool IsVisibleWindow() const override { return m_Shown; }
    void RebuildChannelData() override;

    ChannelManagerModel &Model() { return m_Model; }
    ChannelManagerModel::Mode Mode() const { return m_Mode; }
    void SetMode(int mode);
    QTabBar &Tabs() const { return *m_Tabs; }
    QPushButton &Button(int id) const;

    // The button area's geometry: rows, and the rectangle of the button at a position.
    int Rows() const;
    QRect ButtonArea() const;
    QRect ButtonRect(int position) const;
    // The colour of a selected button's frame.
    static QColor SelectedFrame(const QPalette &pal);
    // The position of the channel button under a point, or -1.
    int ButtonFromPoint(const QPoint &point) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Escape closes the window, as "Close" does.
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    CChannelManagerDlg();
    // The hint object the document compares with the manager it knows.
    const void *Self() const { return static_cast<const IChannelManagerView *>(this); }
    CHANNELINDEX ChannelCount() const;
    void ResizeWindow();
    // The first time it shows: wide enough for eight "Channel 128" buttons, beside the main window.
    void PlaceBesideMainWindow(const CModDoc &doc);
    // Draws the buttons that meet the clip into the off-screen picture.
    void DrawButtons(QPainter &painter, const QRect &clip);
    void LayOutButtons();
    void HandlePoint(const QPoint &point, int action, bool ctrl);
    void Changed(bool whole = true);
    void Rename(int position);
    void OnModeButton(bool second);

    ChannelManagerModel m_Model;
    CModDoc *m_Document = nullptr;
    ChannelManagerModel::Mode m_Mode = ChannelManagerModel::kSoloMute;
    QTabBar *m_Tabs = nullptr;
    std::array<QPushButton *, 8> m_Buttons{};
    QPoint m_PressPoint, m_MousePoint;
    // The client area as last drawn; kept from one paint to the next, dropped on a resize and when hidden.
    QPixmap m_Picture;
    int m_ButtonHeight = 22;
    bool m_LeftHeld = false, m_RightHeld = false, m_Dragging = false, m_Shown = false, m_Placed = false;
    // Whether the mouse went further than a click's tremble since the reorder drag began.
    bool m_DragMoved = false;
};
