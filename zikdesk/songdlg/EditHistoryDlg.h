#pragma once

// "Module edit history": every recorded editing session of the song, when it was loaded and how long it stayed
// open, the total editing time, and a way to forget them.

#include <QDialog>

class CModDoc;
class QLabel;
class QPlainTextEdit;
class QPushButton;
struct FileHistory;

class CEditHistoryDlg : public QDialog
{
public:
    explicit CEditHistoryDlg(CModDoc &document, QWidget *parent = nullptr);

    // One line of the list, without its line break.
    static QString EntryText(const FileHistory &entry);

    QPlainTextEdit *HistoryText() const { return m_Text; }
    QLabel *TotalText() const { return m_Total; }
    QPushButton *ClearButton() const { return m_Clear; }

    void OnClear();

private:
    void Fill();

    CModDoc &m_Document;
    QPlainTextEdit *m_Text = nullptr;
    QLabel *m_Total = nullptr;
    QPushButton *m_Clear = nullptr;
};
