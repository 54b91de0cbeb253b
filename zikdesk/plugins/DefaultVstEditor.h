#pragma once

// The editor of plug-ins without an interface of their own: eight rows of parameters (name, value text, a slider
// and a field of 0..1000 per mille) and a scroll bar over the rest. Values the editor writes itself are not taken
// back as edits.

#include "zikdesk/plugins/VstEditorWindow.h"

#include <array>
#include <memory>

class QLabel;
class QLineEdit;
class QScrollBar;
class QSlider;

class CDefaultVstEditor final : public VstEditorWindow
{
public:
    static constexpr int kRows = 8;

    explicit CDefaultVstEditor(IMixPlugin &plugin);
    ~CDefaultVstEditor() override;

    void OpenEditor() override;
    void UpdateParamDisplays() override;
    bool IsResizable() const override { return false; }
    bool SetSize(int, int) override { return false; }

    struct Row
    {
        QLabel *name = nullptr;
        QLabel *value = nullptr;
        QSlider *slider = nullptr;
        QLineEdit *field = nullptr;
        QLabel *unit = nullptr;
    };
    const Row &GetRow(int row) const { return m_Rows[row]; }
    QScrollBar *ScrollBar() const { return m_ScrollBar; }
    int FirstParameter() const { return m_FirstParameter; }
    // Scrolls so that the parameter is the first row (kept within the range).
    void ScrollTo(int parameter);

    // The slider position of a parameter value: per mille, rounded.
    static int SliderPosition(float value);
    // The per mille a typed text stands for: its number, 0 when it is none, kept within 0..1000.
    static int TypedPerMille(const QString &text);

private:
    class WheelScroller;

    void BuildRows(QWidget &area);
    void UpdateRows(bool relabel);
    void UpdateValue(int parameter);
    void OnUserValue(int row, int perMille);

    std::array<Row, kRows> m_Rows{};
    QScrollBar *m_ScrollBar = nullptr;
    int m_FirstParameter = 0;
    int m_UpdateDepth = 0;
    std::unique_ptr<WheelScroller> m_Wheel;
};
