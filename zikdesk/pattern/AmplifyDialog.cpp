/*
 * Builds the form from the caller's settings and writes them back only when the dialog is
 * accepted, so cancelling leaves the record as it was. The record is held by reference and must
 * outlive the dialog. The curve list draws its icons from the same fade functions that its entries
 * select.
 */
#include "zikdesk/pattern/AmplifyDialog.h"

#include "soundlib/edit/SampleEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPixmap>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{
// Indexed by fade law. The same number goes to GetFadeCurve, places the icon in the strip and is
// stored as the entry's data, so the order here must match the laws.
constexpr const char *kCurveNames[] = {"Linear", "Exponential", "Square Root", "Logarithmic", "Quarter Sine",
                                       "Half Sine"};

QSpinBox *PercentBox(QWidget *parent, int lowest, int value)
{
    auto *box = new QSpinBox(parent);
    box->setRange(lowest, CAmpDlg::kMaxPercent);
    box->setSuffix(QStringLiteral("%"));
    box->setValue(std::clamp(value, lowest, CAmpDlg::kMaxPercent));
    return box;
}
} // namespace

// Plots each law into its own square, column by column, with row 0 at the top. A size below 1 is
// treated as 1.
QImage CAmpDlg::CurveIcons(int size, QRgb colour)
{
    const int w = std::max(size, 1), h = w;
    QImage image(6 * w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int law = 0; law < 6; law++)
    {
        const SampleEdit::FadeCurveFunction curve = SampleEdit::GetFadeCurve(law);
        const int x0 = law * w;
        int previous = h - 1;
        for (int j = 0; j < w; j++)
        {
            // With 16 pixels, a curve value of 0 lands on row 15 and 0.5 on row 7; a value of 1
            // would give row -1, which the clamp brings back to 0.
            const int y = std::clamp(h - 1 - int(std::lround(h * curve(double(j) / w))), 0, h - 1);
            int from = previous;
            // A steep rise is drawn as a line: half of it in the column before, half in this one.
            if (j > 0 && y < previous)
            {
                // Going from row 10 up to row 4, the column before gets rows 10 to 8 and this one
                // rows 9 to 4.
                for (int row = previous; row > previous - (previous - y) / 2; row--)
                    image.setPixel(x0 + j - 1, row, colour);
                from = previous - 1;
            }
            for (int row = from; row >= y; row--)
                image.setPixel(x0 + j, row, colour);
            previous = y;
        }
    }
    return image;
}

// A positive lowest factor becomes 0, so 0% can be entered in every box.
CAmpDlg::CAmpDlg(PatternEdits::AmplifySettings &settings, QWidget *parent, int lowest)
    : QDialog(parent), m_Settings(settings), m_Lowest(std::clamp(lowest, -32768, 0))
{
    setWindowTitle(QStringLiteral("Amplify"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_Factor = PercentBox(this, m_Lowest, settings.factor);
    form->addRow(QStringLiteral("&Amplify by"), m_Factor);
    m_FadeIn = new QCheckBox(QStringLiteral("Fade &In from"), this);
    m_FadeInStart = PercentBox(this, m_Lowest, settings.fadeInStart);
    form->addRow(m_FadeIn, m_FadeInStart);
    m_FadeOut = new QCheckBox(QStringLiteral("Fade O&ut to"), this);
    m_FadeOutEnd = PercentBox(this, m_Lowest, settings.fadeOutEnd);
    form->addRow(m_FadeOut, m_FadeOutEnd);
    m_Curve = new QComboBox(this);
    const int iconSize = IconSize(logicalDpiX());
    const QImage icons = CurveIcons(iconSize, palette().color(QPalette::WindowText).rgb());
    m_Curve->setIconSize(QSize(iconSize, iconSize));
    for (int law = 0; law < 6; law++)
    {
        const QIcon icon(QPixmap::fromImage(icons.copy(law * iconSize, 0, iconSize, iconSize)));
        m_Curve->addItem(icon, QString::fromLatin1(kCurveNames[law]), law);
        // Entries are added in law order, so the law is also the index. A stored curve outside
        // 0..5 matches none and leaves the first entry selected.
        if (law == settings.curve)
            m_Curve->setCurrentIndex(law);
    }
    form->addRow(QStringLiteral("&Fade Curve:"), m_Curve);
    layout->addLayout(form);

    // Typing or spinning a level turns its fade on; the initial filling does not.
    connect(m_FadeInStart, &QSpinBox::valueChanged, this,
            [this] { m_FadeIn->setChecked(m_FadeIn->isChecked() || !m_Initialising); });
    connect(m_FadeOutEnd, &QSpinBox::valueChanged, this,
            [this] { m_FadeOut->setChecked(m_FadeOut->isChecked() || !m_Initialising); });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CAmpDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CAmpDlg::reject);
    // Cleared last: from here on a changed level ticks its fade box. A box that is already ticked
    // stays ticked whatever the level.
    m_Initialising = false;
}

void CAmpDlg::accept()
{
    m_Settings.factor = std::clamp(m_Factor->value(), m_Lowest, kMaxPercent);
    m_Settings.fadeIn = m_FadeIn->isChecked();
    m_Settings.fadeInStart = std::clamp(m_FadeInStart->value(), m_Lowest, kMaxPercent);
    m_Settings.fadeOut = m_FadeOut->isChecked();
    m_Settings.fadeOutEnd = std::clamp(m_FadeOutEnd->value(), m_Lowest, kMaxPercent);
    // Reads back the law number stored with the entry, not its text.
    m_Settings.curve = m_Curve->currentData().toInt();
    QDialog::accept();
}
