#pragma once

// The small controls of the pattern pane: a pair of arrows that steps a number (our up-down control, buddy of an
// edit field or standing alone as a -1..1 stepper), and the pane's edit field that hands Tab back to the pattern
// view instead of moving the focus along the pane.

#include <QLineEdit>
#include <QWidget>

#include <functional>

class QToolButton;

class CPaneSpinButton final : public QWidget
{
public:
    explicit CPaneSpinButton(QWidget *parent);

    void SetRange(int low, int high);
    int Low() const { return m_Low; }
    int High() const { return m_High; }
    // The position, kept inside the range.
    void SetPos(int pos);
    int Pos() const { return m_Pos; }
    // One arrow press: the position moves by `delta` within the range, then the listener hears the new position.
    void Step(int delta);

    std::function<void(int pos)> m_OnChanged;

private:
    QToolButton *m_Up = nullptr;
    QToolButton *m_Down = nullptr;
    int m_Low = 0, m_High = 100, m_Pos = 0;
};

class CPatEdit final : public QLineEdit
{
public:
    explicit CPatEdit(QWidget *parent) : QLineEdit(parent) {}
    // Tab released in the field: the pattern view gets the focus back.
    std::function<void()> m_OnTab;

protected:
    bool event(QEvent *event) override;
};
