#pragma once

// The "Plugin Manager" dialog: every plug-in library the program knows, in a tree of categories that a filter
// narrows; libraries are added from files or a folder scan, removed, tagged and given their bridge options. Opened
// for a slot of a song, OK puts the chosen plug-in into that slot (the old one goes under the audio mutex, the new
// instance is made after) and the dialog ends accepted only when the slot changed.

#include "common/Types.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <vector>

class CModDoc;
struct MixPluginSlot;
struct PluginLibraryInfo;
class PluginManager;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CSelectPluginDlg : public QDialog
{
public:
    // A slot index of 250 or more (or no document) opens the dialog without a target slot.
    CSelectPluginDlg(PluginManager &manager, CModDoc *document, int slot, QWidget *parent);
    ~CSelectPluginDlg() override;

    // Makes this dialog the program's way of choosing a plug-in for a song's slot (the General page's and the
    // instrument pane's choices), over the program's plug-in manager.
    static void InstallAsPluginChoice();

    // Accepted when the target slot was changed; without a target slot as pressed.
    int DoModal();
    void accept() override;
    void reject() override;

    // The selected library; null for a folder or the empty-slot item.
    PluginLibraryInfo *SelectedLibrary() const;
    // Selects the item of the library (false when it is not shown).
    bool SelectLibrary(const PluginLibraryInfo *library);
    // Runs the known-problem check and the bridge defaults for a newly added library; false to remove it.
    bool CheckKnownProblems(PluginLibraryInfo &library);

    QTreeWidget *Tree() const { return m_Tree; }
    QLineEdit *FilterEdit() const { return m_Filter; }
    QLineEdit *TagsEdit() const { return m_Tags; }
    QLineEdit *PathField() const { return m_Path; }
    QLineEdit *VendorField() const { return m_Vendor; }
    QCheckBox *BridgeBox() const { return m_Bridge; }
    QCheckBox *ShareBox() const { return m_Share; }
    QPushButton *OkButton() const { return m_Ok; }
    PluginManager &Manager() const { return m_Manager; }
    QPushButton *RemoveButton() const { return m_Remove; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildLayout();
    void UpdatePluginTree(const PluginLibraryInfo *requested);
    void OnSelectionChanged();
    void OnBridgeBoxes();
    void OnTagsEdited();
    void OnAddPlugins();
    void OnScanFolder();
    void OnRemove();
    // The open songs' views, after their slots lost instances.
    void UpdateSongsViews();
    void FillWaitingSlots(const std::vector<PluginLibraryInfo *> &libraries);
    void MoveSelection(bool down);
    bool PutIntoSlot();
    void SavePlacement();
    void RestorePlacement();

    PluginManager &m_Manager;
    CModDoc *m_Document;
    MixPluginSlot *m_Slot = nullptr;
    uint8_t m_SlotIndex = 0;
    bool m_Changed = false;
    QTreeWidget *m_Tree = nullptr;
    QLineEdit *m_Filter = nullptr, *m_Tags = nullptr, *m_Path = nullptr, *m_Vendor = nullptr;
    QCheckBox *m_Bridge = nullptr, *m_Share = nullptr;
    QPushButton *m_Ok = nullptr, *m_Remove = nullptr;
    QTreeWidgetItem *m_EmptyItem = nullptr;
    bool m_Updating = false;
};
