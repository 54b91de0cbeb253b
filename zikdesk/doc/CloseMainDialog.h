#pragma once

// "Save modified files": one question about every modified document when the program (or Close All) closes
// them. The selected documents are saved, the others are closed without saving; Cancel stops the closing.
// The others lose their modified state only once every selected save has worked, so a failed save cancels the
// close with nothing lost.

#include <QDialog>

#include <vector>

class CModDoc;
class IDocumentHost;
class QCheckBox;
class QListWidget;
class QListWidgetItem;

class CloseMainDialog : public QDialog
{
public:
    CloseMainDialog(const std::vector<CModDoc *> &documents, IDocumentHost &host, QWidget *parent = nullptr);
    ~CloseMainDialog() override;

    // Accepted when the documents were dealt with (at once when none is modified), Rejected when closing must stop.
    int DoModal();

    // The buttons.
    void OnSaveSelected();
    void OnSaveAll();
    void OnSaveNone();
    void OnShowFullPaths(bool full);

    QListWidget *List() const { return m_List; }
    QCheckBox *FullPaths() const { return m_FullPaths; }

private:
    static CModDoc *DocumentOf(const QListWidgetItem *item);
    QString ItemText(const CModDoc &document, bool fullPath) const;

    IDocumentHost &m_Host;
    QListWidget *m_List;
    QCheckBox *m_FullPaths;
};
