/*
 * Fills one check box and three combo boxes from the stored settings and writes them back in OnOK.
 * Until then a user's change only calls SetModified, and the settings keep their old values.
 * MakeCombo ties each text to its stored number through the item data, so loading and saving both
 * go by that number.
 */
#include "zikdesk/setup/OptionsWine.h"

#include "common/OSInfo.h"
#include "zikdesk/appsettings/AppSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

// The page keeps a reference to the settings, so they must outlive it.
COptionsWine::COptionsWine(AppSettings &settings, QWidget *parent)
    : CSetupPageBase(SetupPage::Wine, parent), m_Settings(settings)
{
    const Filling filling(*this);
    auto *layout = new QVBoxLayout(this);
    m_Enabled = Named(new QCheckBox(QStringLiteral("Enable Wine native host support (requires restarting Quaviro)"),
                                    this),
                      2495);
    // Outside Wine the box is greyed but still shows the stored value, so OnOK writes the same
    // value back.
    m_Enabled->setEnabled(zik::Windows::IsWine());
    m_Enabled->setChecked(m_Settings.m_WineSupportEnabled);
    layout->addWidget(m_Enabled);
    auto *grid = new QGridLayout;
    const auto row = [&](int labelId, const char *text, QComboBox *combo, int r)
    {
        auto *label = Named(new QLabel(QString::fromUtf8(text), this), labelId);
        // The buddy lets the label's "&" shortcut move the focus to the combo box, which must
        // therefore exist before its row is added.
        label->setBuddy(combo);
        grid->addWidget(label, r, 0);
        grid->addWidget(combo, r, 1);
    };
    m_PulseAudio = MakeCombo(2499, m_Settings.m_WineSupportEnablePulseAudio);
    m_PortAudio = MakeCombo(2498, m_Settings.m_WineSupportEnablePortAudio);
    m_RtAudio = MakeCombo(2503, m_Settings.m_WineSupportEnableRtAudio);
    row(2497, "&PulseAudio:", m_PulseAudio, 0);
    row(2496, "P&ortAudio:", m_PortAudio, 1);
    row(2502, "&RtAudio:", m_RtAudio, 2);
    layout->addLayout(grid);
    auto *note = new QLabel(QStringLiteral("Support for native host system audio output is EXPERIMENTAL. Consult "
                                           "the Quaviro manual for more information."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch(1);
    // Connected after setChecked, so that loading the stored state does not call SetModified.
    connect(m_Enabled, &QCheckBox::toggled, this, [this] { SetModified(); });
}

// "Auto" first, so that a stored value the box does not know shows as "Auto" and OK stores 1.
QComboBox *COptionsWine::MakeCombo(int id, int value)
{
    auto *combo = Named(new QComboBox(this), id);
    combo->addItem(QStringLiteral("Auto"), 1);
    combo->addItem(QStringLiteral("Enabled"), 2);
    combo->addItem(QStringLiteral("Disabled"), 0);
    combo->setCurrentIndex(0);
    // Searches the item data, not the rows: a stored 0 gives row 2, "Disabled".
    const int index = combo->findData(value);
    if (index >= 0)
        combo->setCurrentIndex(index);
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { SetModified(); });
    return combo;
}

void COptionsWine::OnOK()
{
    m_Settings.m_WineSupportEnabled = m_Enabled->isChecked();
    m_Settings.m_WineSupportEnablePulseAudio = m_PulseAudio->currentData().toInt();
    m_Settings.m_WineSupportEnablePortAudio = m_PortAudio->currentData().toInt();
    m_Settings.m_WineSupportEnableRtAudio = m_RtAudio->currentData().toInt();
}
