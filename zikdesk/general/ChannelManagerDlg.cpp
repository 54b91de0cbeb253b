/*
 * Shows one document's channels as a grid of buttons and turns mouse, tab and push-button input
 * into calls on ChannelManagerModel, which keeps the order, the selection and the removal marks. A
 * place in the grid is not a channel number: ButtonFromPoint and the paint loop work with
 * positions, and m_Model.ChannelAt turns each into a channel. Presses and drags go through
 * HandlePoint to the model's Press, which changes the document at once or, in the reorder mode,
 * only the model until Apply. Other views are told through UpdateAllViews with Self() as the
 * sender, and the window repaints itself with its own update calls.
 */
#include "zikdesk/general/ChannelManagerDlg.h"

#include "common/Charset.h"
#include "common/LocaleCut.h"
#include "zikdesk/dialogs/InputDlg.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/WaitCursor.h"
#include "zikdesk/views/ViewsHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>

#include <algorithm>
#include <cstring>

namespace
{

// Set by GetInstance and cleared by the destructor, so it is null again after a parent window has
// deleted the dialog.
CChannelManagerDlg *g_Instance = nullptr;

constexpr int kColumns = 8;
const QColor kRed(0xC0, 0x60, 0x60), kGreen(0x60, 0xC0, 0x60);

// The row is the mode and the column the first or second mode button. The rows stand in the order
// of the tabs, because SetMode uses a tab's index as the mode.
const char *const kModeLabels[4][2] = {
    {"Solo", "Mute"}, {"Instrument 1", "Instrument 2"}, {"Enable FX", "Disable FX"}, {"Remove", "Cancel All"}};

} // namespace

CChannelManagerDlg &CChannelManagerDlg::GetInstance()
{
    if (g_Instance == nullptr)
    {
        g_Instance = new CChannelManagerDlg;
        IChannelManagerWindow::SetExisting(g_Instance);
    }
    return *g_Instance;
}

CChannelManagerDlg *CChannelManagerDlg::Existing()
{
    return g_Instance;
}

void CChannelManagerDlg::DestroyInstance()
{
    // Deleting null does nothing, so this may be called when the window was never made or has
    // already gone with its parent. The destructor clears g_Instance.
    delete g_Instance;
}

CChannelManagerDlg::CChannelManagerDlg() : QWidget(nullptr, Qt::Tool)
{
    setWindowTitle(QStringLiteral("Channel Manager"));
    // Without tracking, move events arrive only while a mouse button is held down.
    setMouseTracking(false);
    m_Tabs = new QTabBar(this);
    for (const char *name : {"Solo/Mute", "Record select", "Plugins", "Reorder/Remove"})
        m_Tabs->addTab(QString::fromLatin1(name));
    // Connected after the tabs are added: the first added tab becomes current and emits
    // currentChanged, and SetMode would then use buttons that are not made yet.
    connect(m_Tabs, &QTabBar::currentChanged, this, [this](int index) { SetMode(index); });
    // The order fixes the ids: Button(1001) is "Apply" and Button(1008) is "Restore".
    const char *const labels[8] = {"Apply", "Close", "Select all", "Invert selection",
                                   "Solo",  "Mute",  "Store",      "Restore"};
    for (int i = 0; i < 8; i++)
    {
        m_Buttons[i] = new QPushButton(QString::fromLatin1(labels[i]), this);
        // Clicking a button leaves the keyboard focus where it was.
        m_Buttons[i]->setFocusPolicy(Qt::NoFocus);
    }
    // The window starts in the solo and mute mode, where there is nothing to apply; SetMode shows
    // the button in the reorder mode.
    Button(1001).hide();
    connect(&Button(1001), &QPushButton::clicked, this,
            [this]
            {
                if (m_Document == nullptr || m_Mode != ChannelManagerModel::kReorderRemove)
                    return;
                {
                    // The inner block ends the wait cursor before the views are updated. When the
                    // model refuses, the pending order and marks stay as they were.
                    WaitCursor wait;
                    if (!m_Model.Apply(*m_Document))
                        return;
                }
                m_Document->UpdateAllViews(nullptr, UpdateHint::ForGeneral(UpdateHint::ModType | UpdateHint::Channels),
                                           Self());
                ResizeWindow();
                update();
            });
    connect(&Button(1002), &QPushButton::clicked, this, [this] { Hide(); });
    connect(&Button(1003), &QPushButton::clicked, this,
            [this]
            {
                m_Model.SelectAll();
                update();
            });
    connect(&Button(1004), &QPushButton::clicked, this,
            [this]
            {
                m_Model.InvertSelection();
                update();
            });
    connect(&Button(1005), &QPushButton::clicked, this, [this] { OnModeButton(false); });
    connect(&Button(1006), &QPushButton::clicked, this, [this] { OnModeButton(true); });
    connect(&Button(1007), &QPushButton::clicked, this,
            [this]
            {
                if (m_Shown && m_Document)
                    m_Model.Store(*m_Document, m_Mode);
            });
    connect(&Button(1008), &QPushButton::clicked, this,
            [this]
            {
                if (!m_Shown || !m_Document)
                    return;
                m_Model.Restore(*m_Document, m_Mode);
                // Restoring can change the order under a running drag, so the drag is dropped and
                // the later release moves nothing.
                m_Dragging = false;
                Changed();
            });
    m_ButtonHeight = ViewsHost::ScaleFrom96(22, ViewsHost::DpiX(this));
    // The height is only a start; ResizeWindow fits it to the number of rows once there is a
    // document.
    resize(ViewsHost::ScaleFrom96(560, ViewsHost::DpiX(this)), 120);
}

CChannelManagerDlg::~CChannelManagerDlg()
{
    // Runs both for DestroyInstance and when the owning main window deletes its children. Clearing
    // both pointers keeps anyone from reaching the dead window, and GetInstance can make a new
    // one.
    if (g_Instance == this)
    {
        g_Instance = nullptr;
        IChannelManagerWindow::SetExisting(nullptr);
    }
}

QPushButton &CChannelManagerDlg::Button(int id) const
{
    // Ids run from 1001 to 1008; with any other, at() throws instead of reading past the array.
    return *m_Buttons.at(static_cast<size_t>(id - 1001));
}

CHANNELINDEX CChannelManagerDlg::ChannelCount() const
{
    // Capped at the size of the model's tables, so positions below this count are valid indexes
    // there. Without a document the count is 0.
    return m_Document
               ? std::min<CHANNELINDEX>(m_Document->GetSoundFile().GetNumChannels(), ChannelManagerModel::kChannels)
               : 0;
}

void CChannelManagerDlg::SetMode(int mode)
{
    // The clamp also covers the index -1 that a tab bar reports when it has no current tab; it
    // becomes mode 0.
    m_Mode = static_cast<ChannelManagerModel::Mode>(std::clamp(mode, 0, 3));
    Button(1005).setText(QString::fromLatin1(kModeLabels[m_Mode][0]));
    Button(1006).setText(QString::fromLatin1(kModeLabels[m_Mode][1]));
    Button(1001).setVisible(m_Mode == ChannelManagerModel::kReorderRemove);
    update();
}

void CChannelManagerDlg::SetDocument(CModDoc *doc)
{
    if (doc != m_Document)
    {
        // Must come before m_Document is replaced, because ChannelCount still has to give the
        // count of the document being left.
        m_Model.ClearState(ChannelManagerModel::kClearSelection | ChannelManagerModel::kClearFlags, ChannelCount());
        m_Document = doc;
        m_LeftHeld = m_RightHeld = m_Dragging = false;
    }
    // m_Shown says whether the window is wanted, not whether it is visible at the moment.
    if (!m_Shown)
        return;
    if (m_Document)
    {
        ResizeWindow();
        // The window comes up because another document was activated, so it must not take the
        // activation away from it.
        setAttribute(Qt::WA_ShowWithoutActivating);
        show();
    }
    else
    {
        // Plain hide(), not Hide(): m_Shown stays true, so the next document passed in brings the
        // window back.
        hide();
    }
}

void CChannelManagerDlg::ForgetDocument(const CModDoc &doc)
{
    if (m_Document == &doc)
        SetDocument(nullptr);
}

void CChannelManagerDlg::Show(CModDoc &doc)
{
    // Owned by the main window, a tool window stays above it and goes with it.
    if (QWidget *main = doc.Host().MainWindow(); main && parentWidget() != main)
        setParent(main, Qt::Tool);
    // On a first opening m_Shown is still false here, so SetDocument only takes over the document
    // and the window is not seen before it has been placed.
    SetDocument(&doc);
    m_Shown = true;
    PlaceBesideMainWindow(doc);
    ResizeWindow();
    // Needed even for a window that was visible before, since setParent hides a widget.
    show();
}

void CChannelManagerDlg::PlaceBesideMainWindow(const CModDoc &doc)
{
    // Places the window only once; after that it stays where the user has put it.
    if (m_Placed)
        return;
    m_Placed = true;
    const int dpi = ViewsHost::DpiX(this);
    auto s = [dpi](int v) { return ViewsHost::ScaleFrom96(v, dpi); };
    // A column holds the colour square (a seventh of it), the text's margins and the longest default name.
    const int text = fontMetrics().horizontalAdvance(QStringLiteral("Channel 128"));
    // The square takes one seventh of the column, so the rest must fit into six sevenths. The 19
    // is the text's margins of 11 and 5 plus the button's inset of 3. With a text 70 wide at 96
    // dpi the column is (70 + 19) * 7 / 6 = 103.
    const int column = (text + s(19)) * 7 / 6;
    // The 18 is the left and right margin of ButtonArea, 10 and 8. With columns of 103 the width
    // is 8 * 103 + 18 = 842.
    resize(std::max(s(600), kColumns * column + s(18)), height());

    QWidget *main = doc.Host().MainWindow();
    const QScreen *screen = main ? main->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect desktop = screen->availableGeometry();
    QPoint at = desktop.topLeft();
    if (main)
    {
        const QRect frame = main->frameGeometry();
        // To the right of the main window where there is room, else over its right edge.
        at = QPoint(frame.right() + 1, frame.top());
        // QRect::right() is the last column inside the rectangle, hence the + 1 wherever an outer
        // edge is meant.
        if (at.x() + width() > desktop.right() + 1)
            at.setX(frame.right() + 1 - width());
    }
    // The inner max keeps the upper bound from falling below the lower one when the window is
    // larger than the desktop; std::clamp requires that. The window then starts at the left or top
    // edge.
    at.setX(std::clamp(at.x(), desktop.left(), std::max(desktop.left(), desktop.right() + 1 - width())));
    at.setY(std::clamp(at.y(), desktop.top(), std::max(desktop.top(), desktop.bottom() + 1 - height())));
    move(at);
}

void CChannelManagerDlg::Hide()
{
    // Closing gives up a pending order and removal marks that were not applied. The count is
    // needed, as the model clears the selection position by position.
    m_Model.ClearState(ChannelManagerModel::kClearAll, ChannelCount());
    m_LeftHeld = m_RightHeld = m_Dragging = false;
    m_Shown = false;
    hide();
}

void CChannelManagerDlg::Toggle(CModDoc &doc)
{
    if (m_Shown)
        Hide();
    else
        Show(doc);
}

void CChannelManagerDlg::RebuildChannelData()
{
    ResizeWindow();
    update();
}

int CChannelManagerDlg::Rows() const
{
    // Rounded up, so 10 channels give (10 + 7) / 8 = 2 rows. At least 1, because the result is
    // used as a divisor.
    return std::max(1, (ChannelCount() + kColumns - 1) / kColumns);
}

QRect CChannelManagerDlg::ButtonArea() const
{
    const int dpi = ViewsHost::DpiX(this);
    auto s = [dpi](int v) { return ViewsHost::ScaleFrom96(v, dpi); };
    // The space above holds the tabs with Store and Restore, the space below the row of push
    // buttons; LayOutButtons must stay within both.
    return rect().adjusted(s(10), s(38), -s(8), -s(30));
}

QRect CChannelManagerDlg::ButtonRect(int position) const
{
    const QRect area = ButtonArea();
    // The division drops a remainder, so a narrow strip at the right belongs to no column;
    // ButtonFromPoint has to divide in the same way.
    const int columnWidth = area.width() / kColumns;
    const int rowHeight = std::max(1, area.height() / Rows());
    const int inset = ViewsHost::ScaleFrom96(3, ViewsHost::DpiX(this));
    const QRect cell(area.left() + (position % kColumns) * columnWidth, area.top() + (position / kColumns) * rowHeight,
                     columnWidth, rowHeight);
    // Inset only at the left and top, so neighbouring buttons are one inset apart.
    return cell.adjusted(inset, inset, 0, 0);
}

int CChannelManagerDlg::ButtonFromPoint(const QPoint &point) const
{
    const QRect area = ButtonArea();
    // An area narrower than eight pixels would give a column width of 0 and a division by zero
    // below.
    if (m_Document == nullptr || !area.contains(point) || area.width() < kColumns)
        return -1;
    const int column = (point.x() - area.left()) / (area.width() / kColumns);
    const int row = (point.y() - area.top()) / std::max(1, area.height() / Rows());
    const int position = column + kColumns * row;
    // A point in the strip at the right gives column 8. With an area 543 wide the columns are 67,
    // and x = 540 gives 540 / 67 = 8, which would otherwise count as the first button of the next
    // row.
    return column < kColumns && position < ChannelCount() ? position : -1;
}

void CChannelManagerDlg::ResizeWindow()
{
    if (m_Document == nullptr)
        return;
    m_ButtonHeight = ViewsHost::ScaleFrom96(22, ViewsHost::DpiX(this));
    const int rows = Rows();
    const int current = ButtonArea().height() / rows;
    // Changes the height by the error of each row times the rows. At 96 dpi a height of 120 with 4
    // rows leaves 52, or 13 a row; 4 * (22 - 13) = 36 is added, and the new 156 leaves 88, or 22 a
    // row. A second call then changes nothing.
    if (current != m_ButtonHeight)
        resize(width(), height() + rows * (m_ButtonHeight - current));
    // Called here as well as in resizeEvent, since a hidden window gets its resize event only when
    // shown and an unchanged size sends none.
    LayOutButtons();
    update();
}

void CChannelManagerDlg::LayOutButtons()
{
    const int dpi = ViewsHost::DpiX(this);
    auto s = [dpi](int v) { return ViewsHost::ScaleFrom96(v, dpi); };
    m_Tabs->setGeometry(s(4), s(4), width() - s(150), s(28));
    // The push buttons hang on the right and bottom edges and the centre, so their places have to
    // be worked out again after each change of size.
    const int h = s(22), w = s(80), bottom = height() - s(3) - h;
    Button(1007).setGeometry(width() - s(140), s(6), s(64), h);
    Button(1008).setGeometry(width() - s(72), s(6), s(64), h);
    Button(1003).setGeometry(s(10), bottom, w, h);
    Button(1004).setGeometry(s(10) + w + s(4), bottom, w + s(20), h);
    Button(1005).setGeometry(width() / 2 - w, bottom, w, h);
    Button(1006).setGeometry(width() / 2 + s(4), bottom, w, h);
    Button(1001).setGeometry(width() - 2 * w - s(12), bottom, w, h);
    Button(1002).setGeometry(width() - w - s(8), bottom, w, h);
}

void CChannelManagerDlg::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The picture has the old size; dropping it makes the next paint draw everything anew.
    m_Picture = QPixmap();
    LayOutButtons();
}

void CChannelManagerDlg::closeEvent(QCloseEvent *event)
{
    // Closing by the window's own close box clears the same state as the "Close" button does.
    Hide();
    event->accept();
}

void CChannelManagerDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
    {
        Hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CChannelManagerDlg::hideEvent(QHideEvent *event)
{
    // Frees the picture while nothing is seen; paintEvent makes it again.
    m_Picture = QPixmap();
    QWidget::hideEvent(event);
}

void CChannelManagerDlg::Changed(bool whole)
{
    // Self() names this window as the source of the change, so it has to repaint itself below.
    if (m_Document)
        m_Document->UpdateAllViews(nullptr, UpdateHint::ForChannel(0), Self());
    if (whole)
        update();
}

void CChannelManagerDlg::OnModeButton(bool second)
{
    if (m_Document == nullptr)
        return;
    m_Model.ModeButton(*m_Document, m_Mode, second);
    // The buttons may have cleared the selection or reset the order, so a running drag has nothing
    // left to drop.
    m_Dragging = false;
    Changed();
}

void CChannelManagerDlg::HandlePoint(const QPoint &point, int action, bool ctrl)
{
    // Stored before any return, because paintEvent places the dragged buttons by it.
    m_MousePoint = point;
    const int position = ButtonFromPoint(point);
    if (m_Document == nullptr)
        return;
    // Action 0 is a move during a reorder drag: nothing is pressed, but the whole window is
    // repainted so that the floating buttons leave their old place.
    if (position < 0 || action == 0)
    {
        update();
        return;
    }
    const CHANNELINDEX c = m_Model.ChannelAt(position);
    // A solo changes every button; anything else only the one under the mouse.
    bool whole = false;
    if (ctrl)
    {
        // With Ctrl held the mode does not matter: the left button (action 1) selects and the
        // right one deselects, and the document stays untouched.
        m_Model.Select(c, action == 1);
    }
    else
    {
        whole = m_Mode == ChannelManagerModel::kSoloMute && action == 1;
        // Press returns true only for a left press in the reorder mode. From then on
        // mouseMoveEvent sends action 0, so passing over other buttons does not select them.
        if (m_Model.Press(*m_Document, m_Mode, c, action))
            m_Dragging = true;
        // In the reorder mode only the model has changed, and other views have nothing new to show
        // before Apply.
        if (m_Mode != ChannelManagerModel::kReorderRemove)
            m_Document->UpdateAllViews(nullptr, UpdateHint::ForChannel(c), Self());
    }
    if (whole)
        update();
    else
        update(ButtonRect(position));
}

void CChannelManagerDlg::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (event->button() == Qt::LeftButton)
    {
        // A left press beside the buttons clears the selection, also with Ctrl held.
        if (ButtonFromPoint(point) < 0)
        {
            m_Model.ClearState(ChannelManagerModel::kClearSelection, ChannelCount());
            update();
        }
        // Comes before HandlePoint, as the press itself is the first step of the drag and settles
        // what the following buttons get.
        m_Model.BeginDrag();
        m_LeftHeld = true;
        m_DragMoved = false;
        HandlePoint(point, 1, ctrl);
        m_PressPoint = point;
    }
    else if (event->button() == Qt::RightButton)
    {
        m_RightHeld = true;
        m_Model.BeginDrag();
        // A right press during a reorder drag cancels it. It returns before HandlePoint, or the
        // button under the mouse would be marked as removed as well.
        if (m_Dragging)
        {
            m_Model.ClearState(ChannelManagerModel::kClearSelection, ChannelCount());
            m_Dragging = false;
            update();
            return;
        }
        HandlePoint(point, 2, ctrl);
        m_PressPoint = point;
    }
    else if (event->button() == Qt::MiddleButton)
    {
        const int position = ButtonFromPoint(point);
        if (position >= 0)
            Rename(position);
    }
}

void CChannelManagerDlg::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends a double click in place of the second press, so without this every second one of a
    // row of quick clicks would be lost.
    mousePressEvent(event);
}

void CChannelManagerDlg::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (m_Dragging)
    {
        // Once set, this stays set until the next left press: a drag that comes back to its start
        // is still a drag and not a click.
        if ((point - m_PressPoint).manhattanLength() >= QApplication::startDragDistance())
            m_DragMoved = true;
        HandlePoint(point, 0, ctrl);
    }
    else if (m_LeftHeld)
        HandlePoint(point, 1, ctrl);
    else if (m_RightHeld)
        HandlePoint(point, 2, ctrl);
    else
        m_MousePoint = point;
}

void CChannelManagerDlg::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
    {
        const QPoint point = event->position().toPoint();
        if (m_Dragging && m_Document && !m_DragMoved &&
            (point - m_PressPoint).manhattanLength() < QApplication::startDragDistance())
        {
            // A click, not a drag: the clicked button stays selected, as a click leaves its mark in the other
            // modes, and nothing moves.
            m_Dragging = false;
            update();
        }
        else if (m_Dragging && m_Document)
        {
            // Dropped on a button, the selected channels move there; dropped anywhere else, the
            // move is given up together with the selection.
            const int position = ButtonFromPoint(point);
            if (position >= 0)
                m_Model.MoveSelectedTo(position, ChannelCount());
            else
                m_Model.ClearState(ChannelManagerModel::kClearSelection, ChannelCount());
            m_Dragging = false;
            Changed();
        }
        m_LeftHeld = false;
    }
    else if (event->button() == Qt::RightButton)
    {
        m_RightHeld = false;
    }
}

void CChannelManagerDlg::Rename(int position)
{
    if (m_Document == nullptr)
        return;
    CSoundFile &song = m_Document->GetSoundFile();
    // Only songs of these types can have their channels renamed here; for others the middle click
    // does nothing.
    if (!(song.GetType() & (MOD_TYPE_XM | MOD_TYPE_IT | MOD_TYPE_NATIVE)))
        return;
    const CHANNELINDEX c = m_Model.ChannelAt(position);
    ChannelSettings &settings = song.m_ChannelSettings[c];
    // The search is bounded by the field, so a name that fills it without a closing zero is still
    // read correctly.
    const std::string current(settings.name, std::find(settings.name, settings.name + sizeof(settings.name), '\0'));
    CInputDlg dialog(this, QStringLiteral("New name for channel %1:").arg(c + 1),
                     QString::fromStdU16String(zik::DecodeLocale(current)), 19);
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    // One byte less than the field holds, and the whole field is zeroed first, so a closing zero
    // is left. The length is in encoded bytes, not in characters. An empty name is allowed, and
    // the button then shows "Channel" and its number.
    const std::string name = zik::EncodeLocaleCut(dialog.resultAsString.toStdU16String(), sizeof(settings.name) - 1);
    std::memset(settings.name, 0, sizeof(settings.name));
    std::memcpy(settings.name, name.data(), name.size());
    m_Document->SetModified();
    m_Document->UpdateAllViews(nullptr, UpdateHint::ForChannel(c), Self());
    update();
}

void CChannelManagerDlg::paintEvent(QPaintEvent *event)
{
    const qreal ratio = devicePixelRatioF();
    QRect clip = event->rect();
    // The picture is kept in device pixels: a window of 600 by 200 at a ratio of 1.5 needs 900 by
    // 300. A new pixmap has undefined content, so the clip is widened to the whole window.
    if (m_Picture.isNull() || m_Picture.deviceIndependentSize().toSize() != size())
    {
        m_Picture = QPixmap(size() * ratio);
        m_Picture.setDevicePixelRatio(ratio);
        clip = rect();
    }
    {
        // The inner block ends this painter before the picture is used as a source.
        QPainter picture(&m_Picture);
        picture.setClipRect(clip);
        DrawButtons(picture, clip);
    }
    QPainter painter(this);
    // The target is in logical units but the source rectangle in the pixmap's own pixels, hence
    // the ratio.
    painter.drawPixmap(event->rect(), m_Picture, QRectF(QPointF(event->rect().topLeft()) * ratio,
                                                        QSizeF(event->rect().size()) * ratio));
    if (!m_Dragging || m_Mode != ChannelManagerModel::kReorderRemove || m_Document == nullptr)
        return;
    // The selected buttons follow the mouse, see-through so that the place they would drop on shows.
    const QPoint offset = m_MousePoint - m_PressPoint;
    // Drawn on the window and not into m_Picture, so the next paint finds the picture without the
    // floating buttons.
    painter.setOpacity(192.0 / 255.0);
    for (int p = 0; p < ChannelCount(); p++)
    {
        if (!m_Model.IsSelected(m_Model.ChannelAt(p)))
            continue;
        const QRect from = ButtonRect(p);
        painter.drawPixmap(from.translated(offset), m_Picture,
                           QRectF(QPointF(from.topLeft()) * ratio, QSizeF(from.size()) * ratio));
    }
}

// A selected button is filled with the window colour, the palette's base, which most styles keep apart from the
// button face; where a style gives both one colour, the selection takes the nearest colour that still shows.
namespace
{
QBrush SelectedFace(const QPalette &pal)
{
    const QColor face = pal.button().color();
    for (const QBrush &brush : {pal.base(), pal.light(), pal.midlight(), pal.highlight()})
    {
        if (brush.color() != face)
            return brush;
    }
    return pal.dark();
}
} // namespace

QColor CChannelManagerDlg::SelectedFrame(const QPalette &pal)
{
    // darker(170) divides the brightness by 1.7, so a value of 204 becomes 120.
    return pal.highlight().color().darker(170).toRgb();
}

void CChannelManagerDlg::DrawButtons(QPainter &painter, const QRect &clip)
{
    const QPalette &pal = palette();
    painter.fillRect(clip, pal.button());
    const int dpi = ViewsHost::DpiX(this);
    auto s = [dpi](int v) { return ViewsHost::ScaleFrom96(v, dpi); };
    const QRect panel = rect().adjusted(s(2), s(32), -s(2), -s(24));
    painter.fillRect(panel.intersected(clip), pal.highlight());
    painter.setPen(Qt::black);
    // With a pen one pixel wide drawRect covers one pixel more than the rectangle's width and
    // height, hence the -1 here and at the frames below.
    painter.drawRect(panel.adjusted(0, 0, -1, -1));
    if (m_Document == nullptr)
        return;
    const CModDoc &doc = *m_Document;
    const CSoundFile &song = doc.GetSoundFile();
    for (int p = 0; p < ChannelCount(); p++)
    {
        const QRect r = ButtonRect(p);
        const CHANNELINDEX c = m_Model.ChannelAt(p);
        const bool removed = m_Model.IsRemoved(c), selected = m_Model.IsSelected(c);
        if (!r.intersects(clip))
            continue;
        painter.fillRect(r, selected ? SelectedFace(pal) : pal.button());
        // Light at the top and left makes a button look raised; a removed channel has the colours
        // swapped and looks pressed in.
        painter.setPen(removed ? pal.dark().color() : pal.light().color());
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(removed ? pal.light().color() : pal.dark().color());
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
        if (selected)
        {
            // Many styles give the window and the button face nearly one colour: a selected button is framed in
            // a dark shade of the selection colour too, so that a button that is not selected never looks as if
            // it were.
            painter.setPen(SelectedFrame(pal));
            painter.drawRect(r.adjusted(0, 0, -1, -1));
            painter.drawRect(r.adjusted(1, 1, -2, -2));
        }

        const ChannelSettings &settings = song.m_ChannelSettings[c];
        const std::string name(settings.name, std::find(settings.name, settings.name + sizeof(settings.name), '\0'));
        const QString text =
            name.empty() ? QStringLiteral("Channel %1").arg(c + 1)
                         : QStringLiteral("%1: %2").arg(c + 1).arg(QString::fromStdU16String(zik::DecodeLocale(name)));
        painter.setPen(removed && !selected ? Qt::gray : pal.buttonText().color());
        painter.drawText(r.adjusted(s(11), 0, -s(5), 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);

        QColor square;
        switch (m_Mode)
        {
        case ChannelManagerModel::kSoloMute:
            square = doc.IsChannelMuted(c) ? kRed : kGreen;
            break;
        case ChannelManagerModel::kRecordSelect:
        {
            const int group = doc.GetChannelRecordGroup(c);
            // A channel in neither group gets the highlight colour, the same as the panel behind
            // the buttons.
            square = group == 1 ? kGreen : group == 2 ? kRed : pal.highlight().color();
            break;
        }
        case ChannelManagerModel::kPlugins:
            square = doc.IsChannelNoFx(c) ? kRed : kGreen;
            break;
        case ChannelManagerModel::kReorderRemove:
            square = removed ? kRed : kGreen;
            break;
        }
        // The same seventh of a column that PlaceBesideMainWindow allows for: a column of 103
        // gives a square 14 wide.
        const int side = std::max(1, ButtonArea().width() / kColumns / 7);
        const QRect box(r.left() + s(3), r.top() + s(3), side, std::max(1, r.height() - 2 * s(3)));
        painter.fillRect(box, square);
        painter.setPen(Qt::black);
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    }
}
