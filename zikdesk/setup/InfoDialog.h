#pragma once

// A modal window that shows a read-only text the user can select and copy (reports, previews).

#include "common/Types.h"

#include <QDialog>

class QPlainTextEdit;

class InfoDialog : public QDialog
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
