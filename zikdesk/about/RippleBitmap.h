#pragma once

// The About box's logo as a water surface the mouse disturbs: two height fields stepped by the wave equation, and
// the logo drawn through them, each pixel displaced and shaded by the slope under it.
//
// Steps come from the dialog's timer (Animate) and cost nothing while the surface is flat. Time is read from a
// clock the tests can replace.

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class CRippleBitmap : public QWidget
{
public:
    using Clock = std::function<std::uint32_t()>;

    // Shows `logo` (any picture; converted to 32 bits). A null picture gives a 1 x 1 black surface.
    explicit CRippleBitmap(const QImage &logo, QWidget *parent = nullptr);
    ~CRippleBitmap() override;

    void SetClock(Clock clock) { m_Clock = std::move(clock); }

    // One step; false when there is nothing to do until the mouse moves.
    bool Animate();
    // A mouse move at a point of this window with the buttons held.
    void OnMouseMove(Qt::MouseButtons buttons, QPoint point);

    int ImageWidth() const { return m_Width; }
    int ImageHeight() const { return m_Height; }
    // The field the next mouse move disturbs.
    const std::vector<std::int32_t> &ReadField() const { return *m_Read; }
    bool Damping() const { return m_Damping; }
    bool Active() const { return m_Active; }
    const QImage &Output() const { return m_OutputImage; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void ShowCursor();

    int m_Width = 1;
    int m_Height = 1;
    std::vector<std::uint32_t> m_Source;
    std::vector<std::uint32_t> m_Output;
    QImage m_OutputImage; // over m_Output
    std::vector<std::int32_t> m_Heights0;
    std::vector<std::int32_t> m_Heights1;
    std::vector<std::int32_t> *m_Written = &m_Heights1;
    std::vector<std::int32_t> *m_Read = &m_Heights0;
    std::uint32_t m_LastStep = 0;
    std::uint32_t m_LastMouse = 0;
    bool m_Toggle = false;
    bool m_Damping = true;
    bool m_Active = true;
    bool m_CursorShown = true;
    Clock m_Clock;
};
