#include "zikdesk/pattern/KeyboardControl.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace
{
// Per semitone: whether it is a black key, and its white key (or the white key left of it).
constexpr bool IsBlack[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
constexpr int WhiteIndex[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
const QColor StateColours[4] = {Qt::white, QColor(0x50, 0x90, 0xFF), QColor(0xFF, 0x60, 0x40),
                                QColor(0xB0, 0x40, 0xD0)};
} // namespace

CKeyboardControl::CKeyboardControl(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setMinimumSize(200, 40);
    Init(1);
}

void CKeyboardControl::Init(int octaves)
{
    m_States.assign(static_cast<std::size_t>(std::max(1, octaves)) * 12, 0);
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

QRect CKeyboardControl::KeyRect(int key) const
{
    const int whites = NumKeys() / 12 * 7;
    const double whiteWidth = static_cast<double>(width()) / whites;
    const int octave = key / 12, semitone = key % 12;
    const double left = (octave * 7 + WhiteIndex[semitone]) * whiteWidth;
    if (!IsBlack[semitone])
        return QRect(static_cast<int>(left), 0, static_cast<int>(left + whiteWidth) - static_cast<int>(left), height());
    const double blackWidth = whiteWidth * 0.6;
    const double x = left + whiteWidth - blackWidth / 2;
    return QRect(static_cast<int>(x), 0, static_cast<int>(blackWidth), height() * 6 / 10);
}

int CKeyboardControl::KeyAt(QPoint point) const
{
    if (!rect().contains(point))
        return -1;
    // Black keys lie over the white ones.
    for (int key = 0; key < NumKeys(); ++key)
        if (IsBlack[key % 12] && KeyRect(key).contains(point))
            return key;
    for (int key = 0; key < NumKeys(); ++key)
        if (!IsBlack[key % 12] && KeyRect(key).contains(point))
            return key;
    return -1;
}

QPoint CKeyboardControl::KeyCentre(int key) const
{
    const QRect r = KeyRect(key);
    return IsBlack[key % 12] ? r.center() : QPoint(r.center().x(), height() * 8 / 10);
}

void CKeyboardControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (const bool black : {false, true})
        for (int key = 0; key < NumKeys(); ++key)
        {
            if (IsBlack[key % 12] != black)
                continue;
            const std::uint8_t state = m_States[static_cast<std::size_t>(key)] & 3;
            const QColor face = state ? StateColours[state] : black ? QColor(Qt::black) : QColor(Qt::white);
            painter.fillRect(KeyRect(key), face);
            painter.setPen(Qt::black);
            painter.drawRect(KeyRect(key).adjusted(0, 0, -1, -1));
        }
}

void CKeyboardControl::Send(int kind, int key)
{
    if (m_Notify)
        m_Notify(kind, key);
}

void CKeyboardControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_ButtonDown = true;
    m_KeyUnderMouse = KeyAt(event->position().toPoint());
    Send(1, m_KeyUnderMouse);
}

void CKeyboardControl::mouseMoveEvent(QMouseEvent *event)
{
    const int key = KeyAt(event->position().toPoint());
    if (key == m_KeyUnderMouse)
        return;
    m_KeyUnderMouse = key;
    // The hover change arrives after the events of this move, as a posted message would.
    QMetaObject::invokeMethod(
        this, [this, key] { Send(0, key); }, Qt::QueuedConnection);
    if (m_ButtonDown && (event->buttons() & Qt::LeftButton))
        Send(1, key);
}

void CKeyboardControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_ButtonDown = false;
    Send(2, KeyAt(event->position().toPoint()));
}
