#pragma once

// Lists the plug-in libraries whose files were not found when the plug-in list was read at start-up. The user
// unchecks what to keep; "Remove" takes the checked ones out of the plug-in list, "OK" keeps them all.

#include <QDialog>

#include <functional>
#include <vector>

class QTreeWidget;
struct PluginLibraryInfo;

class PlugNotFoundDialog : public QDialog
{
public:
    // `remove` takes a library out of the plug-in list (the plug-in manager's RemoveLibrary).
    PlugNotFoundDialog(const std::vector<PluginLibraryInfo *> &libraries,
                       std::function<bool(PluginLibraryInfo *)> remove, QWidget *parent = nullptr);

    int DoModal() { return exec(); }
    // Removes the checked libraries, then ends as OK.
    void OnRemove();

    QTreeWidget *List() const { return m_List; }

private:
    std::vector<PluginLibraryInfo *> m_Libraries;
    std::function<bool(PluginLibraryInfo *)> m_Remove;
    QTreeWidget *m_List;
};
