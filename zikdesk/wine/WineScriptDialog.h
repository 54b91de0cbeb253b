#pragma once

// Host scripts that take long (the wrapper build) run behind a small modal dialog: a status line, a moving bar
// and Cancel, which is offered while the runner waits for the script. Cancel stops the script's whole process
// group. Without ExecFlagProgressWindow the run is direct and cannot be cancelled.

#include "wine/WineContext.h"

#include <QDialog>

#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Util::Wine
{

class CExecutePosixShellScriptProgressDialog : public QDialog
{
public:
    CExecutePosixShellScriptProgressDialog(const zik::Wine::Context &context, std::string script,
                                           zik::Wine::ExecFlags flags, zik::Wine::FileTree tree, std::string title,
                                           std::string status, QWidget *parent);

    const zik::Wine::ExecResult &Result() const { return m_Result; }
    const std::string &ExceptionText() const { return m_ExceptionText; }
    QPushButton *CancelButton() const { return m_Cancel; }
    QLabel *StatusLabel() const { return m_Status; }

    void reject() override; // Cancel and Escape only ask; the run ends the dialog

private:
    void Run();
    static void OnProgress(void *self);
    static int OnPoll(void *self);

    const zik::Wine::Context &m_Context;
    std::string m_Title;
    std::string m_StatusText;
    bool m_CancelRequested = false;
    std::string m_Script;
    zik::Wine::ExecFlags m_Flags;
    zik::Wine::FileTree m_Tree;
    zik::Wine::ExecResult m_Result;
    std::string m_ExceptionText;
    QLabel *m_Status = nullptr;
    QProgressBar *m_Bar = nullptr;
    QPushButton *m_Cancel = nullptr;
};

// Runs the script, behind the dialog when the flags ask for it; throws zik::Wine::Exception ("Canceled." when
// the user cancelled).
zik::Wine::ExecResult ExecutePosixShellScript(const zik::Wine::Context &context, const std::string &script,
                                              zik::Wine::ExecFlags flags, const zik::Wine::FileTree &tree,
                                              const std::string &title, const std::string &status,
                                              QWidget *parent = nullptr);

// The command lines of the support files' "dialog.sh", relative to the script's working folder. Title and text
// are quoted, so they reach the dialog as they are.
class Dialog
{
public:
    Dialog(bool textMode, std::string title) : m_TextMode(textMode), m_Title(std::move(title)) {}
    std::string Status(const std::string &text) const { return Line("--infobox", text); }
    std::string Message(const std::string &text) const { return Line("--msgbox", text); }
    std::string TextBox(const std::string &text) const { return Line("--textbox", text); }
    std::string Progress(const std::string &text) const { return Line("--gauge", text); }

private:
    std::string Line(const char *op, const std::string &text) const;
    bool m_TextMode;
    std::string m_Title;
};

} // namespace Util::Wine
