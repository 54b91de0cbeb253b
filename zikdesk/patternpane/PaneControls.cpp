/*
 * Two arrow buttons step a number held inside a range, and a line edit turns Tab into a callback.
 * A click goes through Step, which tells the listener; SetRange and SetPos move the position
 * silently, so an owner can set it without hearing its own change.
 */
#include "zikdesk/patternpane/PaneControls.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

CPaneSpinButton::CPaneSpinButton(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_Up = new QToolButton(this);
    m_Down = new QToolButton(this);
    m_Up->setArrowType(Qt::UpArrow);
    m_Down->setArrowType(Qt::DownArrow);
    for (QToolButton *button : {m_Up, m_Down})
    {
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(16, 11);
        layout->addWidget(button);
    }
    connect(m_Up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_Down, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CPaneSpinButton::SetRange(int low, int high)
{
    // The limits may come in either order: (5, 0) gives 0..5, so std::clamp gets a low that is not
    // above its high.
    m_Low = std::min(low, high);
    m_High = std::max(low, high);
    m_Pos = std::clamp(m_Pos, m_Low, m_High);
}

void CPaneSpinButton::SetPos(int pos)
{
    m_Pos = std::clamp(pos, m_Low, m_High);
}

void CPaneSpinButton::Step(int delta)
{
    const int before = m_Pos;
    // In 64 bits: a range up to the largest int must not wrap round at its top.
    m_Pos = int(std::clamp<long long>(static_cast<long long>(m_Pos) + delta, m_Low, m_High));
    // A press at the end of the range moves nothing and stays silent.
    if (m_Pos != before && m_OnChanged)
        m_OnChanged(m_Pos);
}

bool CPatEdit::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
    {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
        {
            // The press is swallowed as well as the release, or QWidget would move the focus
            // before m_OnTab runs.
            if (event->type() == QEvent::KeyRelease && m_OnTab)
                m_OnTab();
            return true;
        }
    }
    return QLineEdit::event(event);
}
