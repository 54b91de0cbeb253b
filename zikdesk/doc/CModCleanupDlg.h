#pragma once

// The "Cleanup" dialog: sixteen options in groups, two presets, OK and Cancel. The options keep their states
// for the life of the process; OK runs them on the document (ModCleanup.h).

#include "zikdesk/doc/ModCleanup.h"

#include <QDialog>

#include <array>

class CModDoc;
class QCheckBox;

class CModCleanupDlg : public QDialog
{
public:
    CModCleanupDlg(CModDoc &document, QWidget *parent = nullptr);

    QCheckBox *OptionBox(ModCleanup::Option option) const { return m_Boxes[option]; }
    // The states kept between openings.
    static ModCleanup::Options &RememberedOptions();
    // The tool tip of an option.
    static const char16_t *ToolTip(ModCleanup::Option option);

    void accept() override;
    void OnOptionClicked(ModCleanup::Option option);
    void ApplyPreset(const ModCleanup::Options &options);

private:
    ModCleanup::Options CurrentOptions() const;
    void ShowOptions(const ModCleanup::Options &options);

    CModDoc &m_Document;
    std::array<QCheckBox *, ModCleanup::OptionCount> m_Boxes{};
};
