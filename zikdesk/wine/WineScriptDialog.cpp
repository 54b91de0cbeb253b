#include "zikdesk/wine/WineScriptDialog.h"

#include "common/Charset.h"
#include "zikdesk/dialogs/ProgressDialog.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

namespace Util::Wine
{

namespace
{

void Sleep10ms()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void DirectProgress(void *)
{
    DispatchPendingMessages();
    Sleep10ms();
}

int DirectPoll(void *)
{
    DispatchPendingMessages();
    Sleep10ms();
    return 0;
}

QString FromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

CExecutePosixShellScriptProgressDialog::CExecutePosixShellScriptProgressDialog(
    const zik::Wine::Context &context, std::string script, zik::Wine::ExecFlags flags, zik::Wine::FileTree tree,
    std::string title, std::string status, QWidget *parent)
    : QDialog(parent), m_Context(context), m_Title(std::move(title)), m_StatusText(std::move(status)),
      m_Script(std::move(script)), m_Flags(flags), m_Tree(std::move(tree))
{
    setWindowTitle(FromUtf8(m_Title));
    auto *layout = new QVBoxLayout(this);
    m_Status = new QLabel(QStringLiteral("Writing file..."), this);
    m_Status->setAlignment(Qt::AlignCenter);
    m_Bar = new QProgressBar(this);
    m_Bar->setRange(0, 0); // moving without a known end
    m_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    layout->addWidget(m_Status);
    layout->addWidget(m_Bar);
    layout->addWidget(m_Cancel, 0, Qt::AlignCenter);
    connect(m_Cancel, &QPushButton::clicked, this, &CExecutePosixShellScriptProgressDialog::reject);
    // The run starts once the dialog shows.
    QTimer::singleShot(0, this, [this] { Run(); });
}

void CExecutePosixShellScriptProgressDialog::reject()
{
    m_CancelRequested = true;
}

void CExecutePosixShellScriptProgressDialog::Run()
{
    if (m_Script.empty())
    {
        done(QDialog::Rejected);
        return;
    }
    m_Status->setText(FromUtf8(m_StatusText));
    DispatchPendingMessages();
    if (m_CancelRequested)
    {
        done(QDialog::Rejected);
        return;
    }
    Sleep10ms();
    try
    {
        m_Result = m_Context.ExecutePosixShellScript(m_Script, m_Flags, m_Tree, m_Title, &OnProgress, &OnPoll, this);
    }
    catch (const zik::Wine::Exception &e)
    {
        m_ExceptionText = *e.what() ? e.what() : "unknown exception";
        done(QDialog::Rejected);
        return;
    }
    DispatchPendingMessages();
    if (m_CancelRequested)
    {
        done(QDialog::Rejected);
        return;
    }
    m_Status->setText(QStringLiteral("Done."));
    m_Cancel->hide();
    for (int i = 0; i < 10; ++i)
    {
        DispatchPendingMessages();
        Sleep10ms();
    }
    DispatchPendingMessages();
    done(QDialog::Accepted);
}

void CExecutePosixShellScriptProgressDialog::OnProgress(void *self)
{
    auto &dialog = *static_cast<CExecutePosixShellScriptProgressDialog *>(self);
    if (dialog.m_CancelRequested)
        return;
    dialog.m_Cancel->hide();
    DispatchPendingMessages();
    if (!dialog.m_CancelRequested)
        Sleep10ms();
}

int CExecutePosixShellScriptProgressDialog::OnPoll(void *self)
{
    auto &dialog = *static_cast<CExecutePosixShellScriptProgressDialog *>(self);
    if (dialog.m_CancelRequested)
        return -1;
    dialog.m_Cancel->show();
    DispatchPendingMessages();
    if (dialog.m_CancelRequested)
        return -1;
    Sleep10ms();
    return 0;
}

zik::Wine::ExecResult ExecutePosixShellScript(const zik::Wine::Context &context, const std::string &script,
                                              zik::Wine::ExecFlags flags, const zik::Wine::FileTree &tree,
                                              const std::string &title, const std::string &status, QWidget *parent)
{
    if (!(flags & zik::Wine::ExecFlagProgressWindow))
        return context.ExecutePosixShellScript(script, flags, tree, title, &DirectProgress, &DirectPoll, nullptr);
    CExecutePosixShellScriptProgressDialog dialog(context, script, flags, tree, title, status, parent);
    if (dialog.exec() == QDialog::Accepted)
        return dialog.Result();
    if (!dialog.ExceptionText().empty())
        throw zik::Wine::Exception(dialog.ExceptionText());
    throw zik::Wine::Exception("Canceled.");
}

std::string Dialog::Line(const char *op, const std::string &text) const
{
    return std::string(m_TextMode ? "./build/wine/dialog.sh tui " : "./build/wine/dialog.sh gui ") + op + " " +
           zik::Wine::EscapePosixShell(m_Title) + " " + zik::Wine::EscapePosixShell(text);
}

} // namespace Util::Wine
