/*
 * Builds a read-only, fixed-pitch text window with a single Close button, and offers Show as the
 * one-call way to fill it and run it modally. Show first looks at a presenter shared by the whole
 * program: when one is set, it receives the caption and text and no window is created.
 */
#include "zikdesk/setup/InfoDialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// Null means real dialogs. As a plain function pointer it can carry no state of its own.
InfoDialog::Presenter g_Presenter = nullptr;
}

InfoDialog::InfoDialog(QWidget *parent) : ResizableDialog(parent), m_Text(new QPlainTextEdit(this))
{
    setSizeGripEnabled(true);
    m_Text->setObjectName(QStringLiteral("1101"));
    m_Text->setReadOnly(true);
    m_Text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_Text->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("1"));
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_Text);
    layout->addWidget(buttons);
    resize(640, 480);
}

void InfoDialog::SetCaption(const zik::ustring &caption)
{
    setWindowTitle(QString::fromStdU16String(caption));
}

void InfoDialog::SetContent(const zik::ustring &text)
{
    m_Text->setPlainText(QString::fromStdU16String(text));
}

zik::ustring InfoDialog::Content() const
{
    return m_Text->toPlainText().toStdU16String();
}

void InfoDialog::Show(const zik::ustring &caption, const zik::ustring &text, QWidget *parent)
{
    // The parent is not used on this path, and Show returns as soon as the presenter does instead
    // of waiting for the user.
    if (g_Presenter)
    {
        g_Presenter(caption, text);
        return;
    }
    InfoDialog dialog(parent);
    dialog.SetCaption(caption);
    dialog.SetContent(text);
    dialog.exec();
}

void InfoDialog::SetPresenter(Presenter presenter)
{
    g_Presenter = presenter;
}
