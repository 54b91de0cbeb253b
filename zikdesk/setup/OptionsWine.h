#pragma once

// The "Wine" page: whether the native host support is used when the program runs under Wine, and which host sound
// systems its build may include (each "Auto", "Enabled" or "Disabled"). The set-up reads them at the next start.
// The sheet shows the page only under Wine (or its emulation); the check box is live only there too.

#include "zikdesk/setup/SetupPageBase.h"

class AppSettings;
class QCheckBox;
class QComboBox;

class COptionsWine final : public CSetupPageBase
{
public:
    explicit COptionsWine(AppSettings &settings, QWidget *parent = nullptr);

    void OnOK() override;

private:
    QComboBox *MakeCombo(int id, int value);

    AppSettings &m_Settings;
    QCheckBox *m_Enabled;
    QComboBox *m_PulseAudio, *m_PortAudio, *m_RtAudio;
};
