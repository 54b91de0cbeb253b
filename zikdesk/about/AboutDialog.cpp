/*
 * Builds the window around the text functions: FillTab asks GetTabText for a page's text when that
 * page becomes current, so a page shows the state at its last selection. Open keeps the live
 * dialog in g_Instance, and done lets go of it before the dialog deletes itself.
 */
#include "zikdesk/about/AboutDialog.h"

#include "zikdesk/about/AboutText.h"
#include "zikdesk/about/Logo.h"
#include "zikdesk/about/RippleBitmap.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace
{

CAboutDlg *g_Instance = nullptr;

QString ToQString(const zik::ustring &text)
{
    return QString::fromStdU16String(text);
}

QPlainTextEdit *ReadOnlyEdit(QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

} // namespace

CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Quaviro"));
    setModal(false);
    auto *layout = new QGridLayout(this);
    m_Ripple = new CRippleBitmap(QuaviroLogo(308, 132), this);
    m_Ripple->setFixedSize(308, 132);
    layout->addWidget(m_Ripple, 0, 0, 2, 1);
    m_Header = ReadOnlyEdit(this);
    m_Header->setPlainText(ToQString(AboutHeaderText()));
    layout->addWidget(m_Header, 0, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons, 1, 1);
    m_Tabs = new QTabWidget(this);
    // A sixth tab describes Wine, which this program never runs under.
    for (const char *name : {"Quaviro", "Components", "Credits", "License", "Resources"})
        m_Tabs->addTab(ReadOnlyEdit(m_Tabs), QString::fromLatin1(name));
    layout->addWidget(m_Tabs, 2, 0, 1, 2);
    // Connected after the pages are added, so adding them fills nothing. Page 0 is current by then
    // and selecting it again emits no signal, hence the direct FillTab call below.
    connect(m_Tabs, &QTabWidget::currentChanged, this, &CAboutDlg::FillTab);
    m_Tabs->setCurrentIndex(0);
    FillTab(0);
    m_Timer = new QTimer(this);
    connect(m_Timer, &QTimer::timeout, m_Ripple, &CRippleBitmap::Animate);
    m_Timer->start(15);
    resize(680, 540);
}

CAboutDlg::~CAboutDlg()
{
    // After done, a newer dialog may already be registered while this one awaits deletion; its
    // pointer must survive.
    if (g_Instance == this)
        g_Instance = nullptr;
}

CAboutDlg *CAboutDlg::Open(QWidget *parent)
{
    if (g_Instance)
        return g_Instance;
    g_Instance = new CAboutDlg(parent);
    g_Instance->show();
    return g_Instance;
}

CAboutDlg *CAboutDlg::Instance()
{
    return g_Instance;
}

QPlainTextEdit *CAboutDlg::TabEdit(int tab) const
{
    // The cast holds because the constructor adds only edits made by ReadOnlyEdit as pages; an
    // index out of range gives null.
    return static_cast<QPlainTextEdit *>(m_Tabs->widget(tab));
}

void CAboutDlg::FillTab(int tab)
{
    if (QPlainTextEdit *edit = TabEdit(tab))
        edit->setPlainText(ToQString(GetTabText(tab)));
}

void CAboutDlg::done(int result)
{
    // OK and Escape alike close the box for good; the next About command makes a new one.
    if (g_Instance == this)
        g_Instance = nullptr;
    m_Timer->stop();
    QDialog::done(result);
    // Deletion waits for the event loop, because done can run inside a signal from the dialog's
    // own button.
    deleteLater();
}
