#pragma once

// The "MIDI" page: which MIDI input port the program listens to (with names of the user's own for the ports),
// what incoming MIDI records, and how MIDI files are imported. OK stores the options; a port changed while MIDI
// input runs is reopened at once.
//
// The ports are the list the settings know (MidiInputPorts()); a port's own name keys its user name in
// [MIDI Input Ports].

#include "zikdesk/setup/SetupPageBase.h"

#include <bitset>
#include <functional>
#include <optional>

class AppSettings;
class CNumberEdit;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CMidiSetupDlg final : public CSetupPageBase
{
public:
    // The program's MIDI input, so that a changed port takes effect while it is open; empty hooks do nothing.
    struct InputControl
    {
        std::function<bool()> isOpen;
        std::function<void()> close;
        std::function<void()> open;
    };

    // `flags`: the "MidiSetup" word the check boxes show; `device`: the port to select (-1: none).
    CMidiSetupDlg(AppSettings &settings, std::uint32_t flags, std::int32_t device, InputControl input,
                  QWidget *parent = nullptr);

    void OnOK() override;
    // Button "Re&name": asks for the selected port's name of the user's own.
    void OnRenameDevice();

    // The controllers a text names: every token (split at "," and " ") by its leading number, 0 when it has
    // none; numbers above 127 are dropped.
    static std::bitset<128> ParseIgnoredCCs(const QString &text);
    // "1,123,127": the controllers in ascending order.
    static QString IgnoredCCsText(const std::bitset<128> &controllers);

    // A port's name as the system gives it: at most 32 characters, up to the first NUL; none when the port's
    // capabilities cannot be read.
    static std::optional<zik::ustring> PortName(std::uint32_t device);

private:
    void FillDeviceList(std::int32_t select);

    AppSettings &m_Settings;
    InputControl m_Input;
    std::uint32_t m_Flags;
    std::vector<std::pair<std::uint32_t, QCheckBox *>> m_FlagBoxes;
    QComboBox *m_Devices, *m_Aftertouch, *m_Quantize;
    CNumberEdit *m_VelocityAmp, *m_Ticks, *m_PatternSize;
    QLineEdit *m_IgnoredCCs;
};
