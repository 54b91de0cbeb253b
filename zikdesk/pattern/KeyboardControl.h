#pragma once

// A drawn piano keyboard of whole octaves. The owner marks keys (1 marked, 2 marked as other, 3 both: drawn as
// circles at the bottom of the key) and may label them with numbers, and hears the mouse as (kind, key) events:
// 0 when the key under the mouse changes (delivered later, from the event loop), 1 when the left button goes down
// on a key or the mouse enters another key with the button down, 2 when the button is released. The key is the
// index from 0 at the lowest C, or -1 over no key.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class CKeyboardControl : public QWidget
{
public:
    explicit CKeyboardControl(QWidget *parent = nullptr);

    // Keys 0 .. 12 x octaves - 1, all marks and numbers cleared; at least one octave.
    void Init(int octaves);
    int NumKeys() const { return static_cast<int>(m_States.size()); }
    void SetKeyState(int key, std::uint8_t state);
    std::uint8_t GetKeyState(int key) const;
    // 0 shows no number.
    void SetKeyNumber(int key, std::uint16_t number);
    std::uint16_t GetKeyNumber(int key) const;
    // The key under a point of the widget, or -1.
    int KeyAt(QPoint point) const;
    // The middle of a key, for pointing at it.
    QPoint KeyCentre(int key) const;
    int HoveredKey() const { return m_KeyUnderMouse; }

    std::function<void(int kind, int key)> m_Notify;

    // Only the first ten octaves hold notes that can carry a mark.
    static constexpr int MarkableKeys = 120;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRect KeyRect(int key) const;
    void DrawKey(class QPainter &painter, int key) const;
    void HoverKey(int key, bool buttonHeld);
    void Send(int kind, int key);

    std::vector<std::uint8_t> m_States;
    std::vector<std::uint16_t> m_Numbers;
    int m_KeyUnderMouse = -1;
    bool m_ButtonDown = false;
};
