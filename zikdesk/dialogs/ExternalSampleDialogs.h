#pragma once

// The two dialogs about samples kept in files of their own (external samples):
// - MissingExternalSamplesDlg lists those whose file could not be loaded, lets the user point one at a new file
//   (double click) or scan a folder tree for files of the same names, and closes itself once nothing is missing.
// - ModifiedExternalSamplesDlg lists those changed in the editor or gone from the disk, and writes the checked
//   ones back to their files or embeds them in the module. It ends with Cancel when a write failed, so that the
//   close that asked for it stops.
// Both are modal and run with Run(), which does not show a dialog that has nothing to list.

#include "common/Types.h"
#include "zikdesk/dialogs/ProgressDialog.h"

#include <cstdint>
#include <functional>

class CModDoc;
class CSoundFile;
class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class MissingExternalSamplesDlg : public ResizableDialog
{
public:
    MissingExternalSamplesDlg(CModDoc &document, QWidget *parent = nullptr);

    // Accepted at once when nothing is missing; otherwise the dialog's own result.
    int Run();

    void FillList();
    // Asks for a new file for the row's sample.
    void OnListDoubleClick(QTreeWidgetItem *item);
    // Starts a scan, or cancels the one running.
    void OnScanFolder();
    // Loads the slot from the path, with an undo step that is dropped again when the load fails.
    bool ReloadSample(std::uint16_t slot, const zik::ustring &path);

    QTreeWidget *List() const { return m_List; }
    QLabel *Status() const { return m_Status; }
    QPushButton *ScanButton() const { return m_Scan; }
    bool IsScanning() const { return m_Scanning; }

    // The clock the scan pumps the event queue by (milliseconds); tests replace it.
    static void SetTickSource(std::function<std::uint32_t()> ticks);

private:
    bool IsMissing(std::uint16_t slot) const;

    CModDoc &m_Document;
    CSoundFile &m_SndFile;
    QTreeWidget *m_List = nullptr;
    QLabel *m_Status = nullptr;
    QPushButton *m_Scan = nullptr;
    QPushButton *m_OK = nullptr;
    bool m_Scanning = false;
};

class ModifiedExternalSamplesDlg : public ResizableDialog
{
public:
    ModifiedExternalSamplesDlg(CModDoc &document, QWidget *parent = nullptr);

    // Accepted at once when nothing is listed; otherwise the dialog's own result.
    int Run();

    void FillList();
    void OnSelectAll(bool checked);
    // Relabels the two action buttons after the number of checked rows.
    void OnItemChanged();
    enum class Action
    {
        Embed,
        Save,
    };
    void ApplyAction(Action action);

    QTreeWidget *List() const { return m_List; }
    QPushButton *EmbedButton() const { return m_Embed; }
    QPushButton *SaveButton() const { return m_Save; }
    QCheckBox *SelectAllBox() const { return m_SelectAll; }

private:
    CModDoc &m_Document;
    CSoundFile &m_SndFile;
    QTreeWidget *m_List = nullptr;
    QPushButton *m_Embed = nullptr;
    QPushButton *m_Save = nullptr;
    QCheckBox *m_SelectAll = nullptr;
};
