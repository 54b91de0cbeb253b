#pragma once

// A master output meter of the general pane: a tall narrow bar painted from its level alone, every second pixel
// row lit or dimmed in the main window's meter colours.

#include <QWidget>

#include <array>
#include <cstdint>

class CVuMeter final : public QWidget
{
public:
    explicit CVuMeter(QWidget *parent = nullptr);

    // A master level (0..65535, the clip bit already removed). A level that looks the same does nothing; another
    // is drawn when `intervalMs` have passed since the last drawing, or at once for a stop.
    void SetLevel(std::uint32_t masterLevel, std::uint64_t nowMs, std::uint32_t intervalMs, bool stop = false);
    int Level() const { return m_Level; }
    int DrawnLevel() const { return m_Drawn; }
    void SetLastDrawTime(std::uint64_t ms) { m_LastDraw = ms; }

    // The colour of the pixel row at distance `d` from the bottom for a height and level: the entry of the 64-entry
    // table (lit rows 0..31, dimmed rows 32..63), or -1 for a black row.
    static int RowColourIndex(int d, int height, int level);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::array<std::uint32_t, 64> Colours() const;

    int m_Level = 0;
    int m_Drawn = 0;
    std::uint64_t m_LastDraw = 0;
};
