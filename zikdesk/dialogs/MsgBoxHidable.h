#pragma once

// Notices the user may switch off: each has a bit in [Display] "MsgBoxVisibilityFlags" (set: shown), and its box
// carries the tick box "Don't show this again.". The notices only inform; the caller goes on whatever the answer.
//
//   ShowHidableMessageBox(HidableMessage::SignUnsign);

#include "common/Types.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class SettingsContainer;

namespace HidableMessage
{
inline constexpr int ModOneShotSilence = 0;
inline constexpr int ITCompatibilityExport = 1;
inline constexpr int SignUnsign = 2;
inline constexpr int XMCompatibilityExport = 3;
inline constexpr int CompatibilityExportWarning = 4;
inline constexpr int Count = 5;

struct Entry
{
    std::uint32_t bit;
    bool tickedAtStart;
    const char16_t *text;
};
// The entry of an index 0..Count-1; null for any other.
const Entry *Get(int index);
} // namespace HidableMessage

// The box of a hidable notice: the text, the tick box, OK (Escape closes it as well).
class CMsgBoxHidable final : public QDialog
{
public:
    CMsgBoxHidable(const QString &text, bool ticked, QWidget *parent = nullptr);
    bool IsTicked() const;
    QCheckBox *TickBox() const { return m_Tick; }
    QLabel *Text() const { return m_Text; }

private:
    QLabel *m_Text;
    QCheckBox *m_Tick;
};

// Shows the notice unless its bit is clear; afterwards the tick decides the bit (ticked: cleared, else set).
void ShowHidableMessageBox(SettingsContainer &conf, int index);
// The same over the running program's settings; nothing without a main window.
void ShowHidableMessageBox(int index);
