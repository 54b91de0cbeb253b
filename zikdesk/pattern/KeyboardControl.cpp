/*
 * Draws the keyboard and turns mouse input into notifications for the owner. Painting, hit testing
 * and KeyCentre share the geometry of KeyRect, so what is drawn and what is hit agree. Marks and
 * numbers sit in two vectors that Init sizes together, and a changed value asks for a repaint. The
 * mouse handlers keep the hovered key and the button state, which pick the face colour in DrawKey,
 * and report through Send.
 */
#include "zikdesk/pattern/KeyboardControl.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace
{
constexpr bool IsBlack[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
// Per semitone: the white key it is, or for a black key the white key boundary it sits on.
constexpr int WhiteIndex[12] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};

const QColor WhiteFace(255, 255, 255), BlackFace(20, 20, 20);
const QColor WhiteHover(228, 228, 228), BlackHover(130, 130, 130);
const QColor WhitePressed(212, 212, 212), BlackPressed(104, 104, 104);
const QColor Outline(50, 50, 50), Mark(255, 0, 0), OtherMark(255, 192, 192);
} // namespace

CKeyboardControl::CKeyboardControl(QWidget *parent) : QWidget(parent)
{
    // Without tracking, Qt delivers move events just while a button is held, and plain hovering
    // would go unnoticed.
    setMouseTracking(true);
    setMinimumSize(200, 40);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(6);
    setFont(font);
    Init(1);
}

void CKeyboardControl::Init(int octaves)
{
    // At least 12 keys exist whatever is passed in, so KeyRect has seven or more white keys to
    // divide by.
    const auto keys = static_cast<std::size_t>(std::max(1, octaves)) * 12;
    m_States.assign(keys, 0);
    m_Numbers.assign(keys, 0);
    // The old index may lie past the new range; it is dropped without telling the owner.
    m_KeyUnderMouse = -1;
    update();
}

void CKeyboardControl::SetKeyState(int key, std::uint8_t state)
{
    if (key >= 0 && key < NumKeys() && m_States[static_cast<std::size_t>(key)] != state)
    {
        m_States[static_cast<std::size_t>(key)] = state;
        update();
    }
}

std::uint8_t CKeyboardControl::GetKeyState(int key) const
{
    return key >= 0 && key < NumKeys() ? m_States[static_cast<std::size_t>(key)] : 0;
}

void CKeyboardControl::SetKeyNumber(int key, std::uint16_t number)
{
    if (key >= 0 && key < NumKeys() && m_Numbers[static_cast<std::size_t>(key)] != number)
    {
        m_Numbers[static_cast<std::size_t>(key)] = number;
        update();
    }
}

std::uint16_t CKeyboardControl::GetKeyNumber(int key) const
{
    return key >= 0 && key < NumKeys() ? m_Numbers[static_cast<std::size_t>(key)] : 0;
}

// Expects a key in 0 .. NumKeys() - 1. Multiplying before dividing spreads the rounding over the
// width. With one octave in 210 pixels, key 4 is white key 2 and spans x 59..90, while black key 1
// is centred on boundary 30 with half width 10, so it spans 20..40 and reaches two thirds of the
// way down.
QRect CKeyboardControl::KeyRect(int key) const
{
    // White keys share their edges: each starts one pixel left of where the previous one ends.
    const int whites = NumKeys() / 12 * 7, w = width();
    const int octave = key / 12, semitone = key % 12;
    if (!IsBlack[semitone])
    {
        const int b = octave * 7 + WhiteIndex[semitone];
        const int left = b == 0 ? 0 : b * w / whites - 1;
        return QRect(QPoint(left, 0), QPoint((b + 1) * w / whites, height() - 1));
    }
    const int i = octave * 7 + WhiteIndex[semitone];
    const int centre = i * w / whites, half = w / (3 * whites);
    return QRect(QPoint(centre - half, 0), QPoint(centre + half, height() * 2 / 3));
}

int CKeyboardControl::KeyAt(QPoint point) const
{
    if (!rect().contains(point))
        return -1;
    // Black keys lie over the white ones, so a black hit wins.
    int found = -1;
    // Later hits overwrite earlier ones. On the pixels two white keys share, the higher key
    // therefore wins.
    for (const bool black : {false, true})
    {
        for (int key = 0; key < NumKeys(); ++key)
        {
            if (IsBlack[key % 12] == black && KeyRect(key).contains(point))
                found = key;
        }
    }
    return found;
}

QPoint CKeyboardControl::KeyCentre(int key) const
{
    // Black keys end at 2/3 of the height, so 5/6 is the middle of the strip where a white key is
    // uncovered.
    const QRect r = KeyRect(key);
    return IsBlack[key % 12] ? r.center() : QPoint(r.center().x(), height() * 5 / 6);
}

void CKeyboardControl::DrawKey(QPainter &painter, int key) const
{
    const bool black = IsBlack[key % 12];
    const QRect r = KeyRect(key);
    QColor face = black ? BlackFace : WhiteFace;
    if (key == m_KeyUnderMouse)
        face = m_ButtonDown ? (black ? BlackPressed : WhitePressed) : (black ? BlackHover : WhiteHover);
    painter.setPen(Outline);
    painter.setBrush(face);
    painter.drawRect(r);

    // The low two bits are the mark; higher bits of the state are not drawn.
    const std::uint8_t mark = m_States[static_cast<std::size_t>(key)] & 3;
    if (mark == 0 || key >= MarkableKeys)
        return;
    const int inset = black ? 0 : 2;
    const int diameter = r.width() - 2 * inset;
    if (diameter <= 0)
        return;
    QRect circle(r.left() + inset, r.bottom() - inset - diameter, diameter, diameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mark == 1 ? Mark : OtherMark);
    painter.drawEllipse(circle);
    if (const std::uint16_t number = m_Numbers[static_cast<std::size_t>(key)])
    {
        painter.setPen(mark == 1 ? Qt::white : Qt::black);
        painter.drawText(circle, Qt::AlignCenter, QString::number(number));
    }
    // State 3 has already drawn the pale circle with the number; the red one goes above it, two
    // pixels apart.
    if (mark == 3)
    {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Mark);
        painter.drawEllipse(circle.translated(0, -diameter - 2));
    }
}

void CKeyboardControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // White faces first, since black keys are painted over their edges.
    for (const bool black : {false, true})
    {
        for (int key = 0; key < NumKeys(); ++key)
        {
            if (IsBlack[key % 12] == black)
                DrawKey(painter, key);
        }
    }
}

void CKeyboardControl::Send(int kind, int key)
{
    if (m_Notify)
        m_Notify(kind, key);
}

// With the button held, kind 1 reaches the owner before the queued kind 0 of the same move. The
// key is captured by value, so several quick moves each report their own key, and Qt drops the
// queued call if the widget is destroyed first.
void CKeyboardControl::HoverKey(int key, bool buttonHeld)
{
    if (key == m_KeyUnderMouse)
        return;
    m_KeyUnderMouse = key;
    update();
    // The hover change arrives after the events of this move, as a posted message would.
    QMetaObject::invokeMethod(
        this, [this, key] { Send(0, key); }, Qt::QueuedConnection);
    if (buttonHeld)
        Send(1, key);
}

void CKeyboardControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_ButtonDown = true;
    // Set directly, not through HoverKey: a press sends no kind 0, and moving on within this key
    // sends nothing.
    m_KeyUnderMouse = KeyAt(event->position().toPoint());
    update();
    Send(1, m_KeyUnderMouse);
}

void CKeyboardControl::mouseMoveEvent(QMouseEvent *event)
{
    // A drag needs both a press that began on this widget and a button that is still down in this
    // event.
    HoverKey(KeyAt(event->position().toPoint()), m_ButtonDown && (event->buttons() & Qt::LeftButton));
}

void CKeyboardControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_ButtonDown = false;
    update();
    // The key is looked up at the release point, so it may differ from the pressed one, or be -1
    // when the mouse was dragged outside.
    Send(2, KeyAt(event->position().toPoint()));
}

void CKeyboardControl::leaveEvent(QEvent *)
{
    HoverKey(-1, false);
}
