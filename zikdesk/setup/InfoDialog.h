#pragma once

// A modal window that shows a read-only text the user can select and copy (reports, previews). It grows with
// the user's dragging but never below the size it first showed at.

#include "common/Types.h"
#include "zikdesk/dialogs/ProgressDialog.h"

class QPlainTextEdit;

class InfoDialog : public ResizableDialog
{
public:
    explicit InfoDialog(QWidget *parent = nullptr);

    void SetCaption(const zik::ustring &caption);
    void SetContent(const zik::ustring &text);
    zik::ustring Content() const;

    // Shows the text modally; tests replace this with a recorder.
    static void Show(const zik::ustring &caption, const zik::ustring &text, QWidget *parent);
    using Presenter = void (*)(const zik::ustring &caption, const zik::ustring &text);
    static void SetPresenter(Presenter presenter);

private:
    QPlainTextEdit *m_Text;
};
