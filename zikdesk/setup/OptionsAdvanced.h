#pragma once

// The "Advanced" page: every setting the container holds, one row per (section, key) with its kind, value and
// default, grouped by section (or flat, "section.key", without groups). Rows whose value is not the default are
// tinted; a search text filters on "section.key=value" in any case. Double click or Enter edits the selected
// row: a bool flips, any other kind is typed in. Edits go into the container at once (every cached setting and
// listener sees them), and into the settings object's member for the keys it keeps in members (colours, effects,
// chords, macros, recent files, folders), so that no later save writes an older value over them; they survive
// Cancel. "&Save now" writes the settings file.

#include "zikdesk/setup/SetupPageBase.h"

#include "zikdesk/settings/SettingValue.h"

#include <utility>
#include <vector>

class AppSettings;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

class COptionsAdvanced final : public CSetupPageBase
{
public:
    // `groups`: one group per section; without, the first column names section and key.
    COptionsAdvanced(AppSettings &settings, bool groups = true, QWidget *parent = nullptr);

    void OnOK() override;
    void OnSetActive() override;

    QTreeWidget *List() const { return m_List; }
    // Rebuilds the rows from the container and the filter.
    void ReFill();
    // Edits the selected row; nothing without one.
    void OnEditItem();
    // The row of a setting; null when it is not shown.
    QTreeWidgetItem *Row(const SettingPath &path) const;
    // Whether a row is tinted as changed from its default.
    static bool IsTinted(const QTreeWidgetItem &row);

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void ShowRow(QTreeWidgetItem &row, const SettingPath &path);
    // Once every page's OK has run. The other pages wrote what their fields showed when the sheet opened; an edit
    // made here to a key that one of them also stores is the user's later word, so it is written again.
    void OnSheetAccepted();

    AppSettings &m_Settings;
    bool m_Groups;
    QLineEdit *m_Filter;
    QTreeWidget *m_List;
    std::vector<SettingPath> m_Paths;
    // What this page wrote since the sheet opened, last edit of each key.
    std::vector<std::pair<SettingPath, SettingValue>> m_Edits;
    bool m_FollowsSheet = false;
};
