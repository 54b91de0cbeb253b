#pragma once

// The About box: the rippling logo, the version header and the tabs of program, component, credit, licence and
// web texts. Modeless and single: the About command does nothing while one is open.

#include <QDialog>

class CRippleBitmap;
class QPlainTextEdit;
class QTabWidget;
class QTimer;

class CAboutDlg : public QDialog
{
public:
    explicit CAboutDlg(QWidget *parent = nullptr);
    ~CAboutDlg() override;

    // Opens the dialog unless one is open already; returns the open one.
    static CAboutDlg *Open(QWidget *parent);
    // The open dialog, or null.
    static CAboutDlg *Instance();

    CRippleBitmap &Ripple() const { return *m_Ripple; }
    QTabWidget &Tabs() const { return *m_Tabs; }
    QPlainTextEdit &Header() const { return *m_Header; }
    // The edit of a tab.
    QPlainTextEdit *TabEdit(int tab) const;

    void done(int result) override;

private:
    void FillTab(int tab);

    CRippleBitmap *m_Ripple = nullptr;
    QPlainTextEdit *m_Header = nullptr;
    QTabWidget *m_Tabs = nullptr;
    QTimer *m_Timer = nullptr;
};
