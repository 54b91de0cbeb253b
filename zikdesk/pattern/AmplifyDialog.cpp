#include "zikdesk/pattern/AmplifyDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
QSpinBox *PercentBox(QWidget *parent, int value)
{
    auto *box = new QSpinBox(parent);
    box->setRange(0, CAmpDlg::kMaxPercent);
    box->setSuffix(QStringLiteral("%"));
    box->setValue(std::clamp(value, 0, CAmpDlg::kMaxPercent));
    return box;
}
} // namespace

CAmpDlg::CAmpDlg(PatternEdits::AmplifySettings &settings, QWidget *parent) : QDialog(parent), m_Settings(settings)
{
    setWindowTitle(QStringLiteral("Amplify"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_Factor = PercentBox(this, settings.factor);
    form->addRow(QStringLiteral("&Amplify by:"), m_Factor);
    m_FadeIn = new QCheckBox(QStringLiteral("Fade &in from:"), this);
    m_FadeIn->setChecked(settings.fadeIn);
    m_FadeInStart = PercentBox(this, settings.fadeInStart);
    form->addRow(m_FadeIn, m_FadeInStart);
    m_FadeOut = new QCheckBox(QStringLiteral("Fade &out to:"), this);
    m_FadeOut->setChecked(settings.fadeOut);
    m_FadeOutEnd = PercentBox(this, settings.fadeOutEnd);
    form->addRow(m_FadeOut, m_FadeOutEnd);
    m_Curve = new QComboBox(this);
    for (const char *name : {"Linear", "Exponential", "Square Root", "Logarithmic", "Quarter Sine", "Half Sine"})
        m_Curve->addItem(QString::fromLatin1(name));
    m_Curve->setCurrentIndex(std::clamp(settings.curve, 0, 5));
    form->addRow(QStringLiteral("Fade &curve:"), m_Curve);
    layout->addLayout(form);

    // A level only means something while its fade is on.
    auto follow = [this]
    {
        m_FadeInStart->setEnabled(m_FadeIn->isChecked());
        m_FadeOutEnd->setEnabled(m_FadeOut->isChecked());
    };
    follow();
    connect(m_FadeIn, &QCheckBox::toggled, this, follow);
    connect(m_FadeOut, &QCheckBox::toggled, this, follow);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CAmpDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CAmpDlg::reject);
}

void CAmpDlg::accept()
{
    m_Settings.factor = std::clamp(m_Factor->value(), 0, kMaxPercent);
    m_Settings.fadeIn = m_FadeIn->isChecked();
    m_Settings.fadeInStart = std::clamp(m_FadeInStart->value(), 0, kMaxPercent);
    m_Settings.fadeOut = m_FadeOut->isChecked();
    m_Settings.fadeOutEnd = std::clamp(m_FadeOutEnd->value(), 0, kMaxPercent);
    m_Settings.curve = std::clamp(m_Curve->currentIndex(), 0, 5);
    QDialog::accept();
}
