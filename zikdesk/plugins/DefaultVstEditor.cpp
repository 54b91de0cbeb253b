/*
 * Shows a plug-in's parameters in a window of eight rows and passes edits back to it. OpenEditor
 * builds the controls, UpdateRows assigns parameter m_FirstParameter + r to row r, and UpdateValue
 * fills a row from the plug-in. Edits of a slider or field meet in OnUserValue, while wheel and
 * scroll bar meet in the bar's valueChanged handler. Controls also signal when code writes to
 * them, so such writes raise m_UpdateDepth and both handlers ignore signals while it is above
 * zero.
 */
#include "zikdesk/plugins/DefaultVstEditor.h"

#include "zikdesk/plugins/PluginEditorDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

QString Wide(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}

} // namespace

// The mouse wheel over any part of the window scrolls the rows, one parameter per notch.
class CDefaultVstEditor::WheelScroller final : public QObject
{
public:
    explicit WheelScroller(CDefaultVstEditor &editor) : m_Editor(editor) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Without anything to scroll the event goes on to the widget; otherwise it is swallowed,
        // so a wheel over a slider moves the rows and not the value.
        if (event->type() != QEvent::Wheel || m_Editor.ScrollBar()->maximum() <= 0)
            return false;
        // Only the sign counts: with parameter 3 on top, a delta of -120 brings up 4 and +120
        // brings up 2.
        const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        if (delta != 0)
            m_Editor.ScrollTo(m_Editor.FirstParameter() + (delta < 0 ? 1 : -1));
        return true;
    }

private:
    CDefaultVstEditor &m_Editor;
};

CDefaultVstEditor::CDefaultVstEditor(IMixPlugin &plugin) : VstEditorWindow(plugin) {}

CDefaultVstEditor::~CDefaultVstEditor() = default;

int CDefaultVstEditor::SliderPosition(float value)
{
    // A plug-in may answer anything, NaN included: a value no int can hold must not reach the cast.
    const double scaled = std::floor(double(value) * 1000.0 + 0.5);
    if (std::isnan(scaled))
        return 0;
    return static_cast<int>(
        std::clamp(scaled, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

int CDefaultVstEditor::TypedPerMille(const QString &text)
{
    // Fifteen digits always fit a qlonglong. Twenty nines would fail to parse and count as 0; cut
    // short they are clamped to 1000.
    const QString digits = text.left(15).trimmed();
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok);
    if (!ok)
        return 0;
    return static_cast<int>(std::clamp<qlonglong>(value, 0, 1000));
}

void CDefaultVstEditor::OpenEditor()
{
    if (m_Dialog)
        return;
    QVBoxLayout *layout = CreateWindow();
    auto *area = new QWidget;
    layout->addWidget(area);
    BuildRows(*area);
    // The filter reads the scroll bar and findChildren sees only widgets that exist, so this has
    // to follow BuildRows.
    m_Wheel = std::make_unique<WheelScroller>(*this);
    m_Dialog->installEventFilter(m_Wheel.get());
    for (QWidget *child : m_Dialog->findChildren<QWidget *>())
        child->installEventFilter(m_Wheel.get());
    UpdateRows(true);
    ShowWindow();
    // The size hint depends on the texts, so the window is fixed only after UpdateRows has filled
    // them.
    m_Dialog->setFixedSize(m_Dialog->sizeHint());
}

void CDefaultVstEditor::BuildRows(QWidget &area)
{
    auto *outer = new QHBoxLayout(&area);
    auto *grid = new QGridLayout;
    outer->addLayout(grid, 1);
    m_ScrollBar = new QScrollBar(Qt::Vertical);
    m_ScrollBar->setPageStep(kRows);
    // The range stays empty until UpdateRows has asked the plug-in for its parameter count.
    m_ScrollBar->setRange(0, 0);
    m_ScrollBar->setEnabled(false);
    outer->addWidget(m_ScrollBar);
    const auto *digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), &area);
    for (int r = 0; r < kRows; r++)
    {
        Row &row = m_Rows[r];
        row.name = new QLabel;
        row.value = new QLabel;
        row.value->setMinimumWidth(80);
        row.slider = new QSlider(Qt::Horizontal);
        row.slider->setRange(0, 1000);
        row.slider->setTickPosition(QSlider::TicksBelow);
        row.slider->setTickInterval(100);
        row.slider->setMinimumWidth(240);
        row.field = new QLineEdit;
        row.field->setValidator(digits);
        row.field->setFixedWidth(45);
        row.unit = new QLabel(QString::fromUtf8("\u2030"));
        grid->addWidget(row.name, 2 * r, 0);
        grid->addWidget(row.value, 2 * r, 1, 1, 2);
        grid->addWidget(row.slider, 2 * r + 1, 0);
        grid->addWidget(row.field, 2 * r + 1, 1);
        grid->addWidget(row.unit, 2 * r + 1, 2);
        // The handlers capture the row, not the parameter, so they stay valid when scrolling puts
        // another parameter there.
        QObject::connect(row.slider, &QSlider::valueChanged, Context(),
                         [this, r](int position) { OnUserValue(r, position); });
        QObject::connect(row.field, &QLineEdit::textChanged, Context(),
                         [this, r](const QString &text) { OnUserValue(r, TypedPerMille(text)); });
    }
    QObject::connect(m_ScrollBar, &QScrollBar::valueChanged, Context(),
                     [this](int position)
                     {
                         if (m_UpdateDepth > 0)
                             return;
                         m_FirstParameter = position;
                         UpdateRows(true);
                     });
}

void CDefaultVstEditor::ScrollTo(int parameter)
{
    // Goes through the bar so that its handler moves the rows; an unchanged position emits
    // nothing.
    m_ScrollBar->setValue(std::clamp(parameter, 0, m_ScrollBar->maximum()));
}

void CDefaultVstEditor::UpdateParamDisplays()
{
    VstEditorWindow::UpdateParamDisplays();
    if (m_Dialog)
        UpdateRows(false);
}

void CDefaultVstEditor::UpdateRows(bool relabel)
{
    // The cap keeps the count within int, including the sums with kRows below.
    const int count = static_cast<int>(std::min<uint32_t>(m_Plugin.GetNumParameters(), 1u << 30));
    // The highest first parameter: 20 parameters give 12, and 5 give 0, which disables the bar.
    const int maximum = count - std::min(count, kRows);
    m_FirstParameter = std::min(m_FirstParameter, maximum);
    if (m_ScrollBar->maximum() != maximum)
    {
        m_UpdateDepth++;
        m_ScrollBar->setRange(0, maximum);
        m_ScrollBar->setValue(m_FirstParameter);
        m_UpdateDepth--;
        // A changed range may have moved the first parameter, so the names have to be read again
        // even on a plain value update.
        relabel = true;
    }
    m_ScrollBar->setEnabled(maximum > 0);
    m_Plugin.CacheParameterNames(m_FirstParameter, std::min(count, m_FirstParameter + kRows));
    for (int r = 0; r < kRows; r++)
    {
        Row &row = m_Rows[r];
        const int p = m_FirstParameter + r;
        const bool used = p < count;
        for (QWidget *widget : {static_cast<QWidget *>(row.name), static_cast<QWidget *>(row.value),
                                static_cast<QWidget *>(row.slider), static_cast<QWidget *>(row.field),
                                static_cast<QWidget *>(row.unit)})
            widget->setEnabled(used);
        if (used)
        {
            if (relabel)
                row.name->setText(Wide(m_Plugin.GetParameterLabel(static_cast<uint32_t>(p))));
            UpdateValue(p);
            continue;
        }
        m_UpdateDepth++;
        row.name->clear();
        row.value->clear();
        row.field->clear();
        row.slider->setValue(0);
        m_UpdateDepth--;
    }
}

void CDefaultVstEditor::UpdateValue(int parameter)
{
    const int r = parameter - m_FirstParameter;
    if (r < 0 || r >= kRows || m_UpdateDepth > 0)
        return;
    Row &row = m_Rows[r];
    const float value = m_Plugin.GetParameter(static_cast<uint32_t>(parameter));
    m_UpdateDepth++;
    const int position = SliderPosition(value);
    row.slider->setValue(position);
    // A field being typed in is left alone, or an emptied field would turn into "0" under the
    // cursor.
    if (!row.field->hasFocus())
        row.field->setText(QString::number(position));
    row.value->setText(Wide(m_Plugin.GetParameterValueText(static_cast<uint32_t>(parameter))));
    m_UpdateDepth--;
}

// Takes an edit from row `row`: 250 per mille reaches the plug-in as 0.25. The value is then read
// back, so slider and text show what the plug-in made of it, before the change is reported.
void CDefaultVstEditor::OnUserValue(int row, int perMille)
{
    if (m_UpdateDepth > 0)
        return;
    const int parameter = m_FirstParameter + row;
    // Rows past the last parameter have nothing to set.
    if (parameter >= static_cast<int>(std::min<uint32_t>(m_Plugin.GetNumParameters(), 1u << 30)))
        return;
    // The plug-in takes 0..1 only; the field already keeps to 0..1000.
    const float value = std::clamp(static_cast<float>(perMille) * 0.001f, 0.0f, 1.0f);
    m_Plugin.SetParameter(static_cast<uint32_t>(parameter), value);
    UpdateValue(parameter);
    PluginEditing::ReportParameterChange(m_Plugin, static_cast<uint32_t>(parameter));
}
