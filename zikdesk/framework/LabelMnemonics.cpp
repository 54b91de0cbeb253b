/*
 * An event filter on the whole application catches the Show event of labels and rewrites their
 * text in place, so text set on a visible label waits for its next show.
 */
#include "zikdesk/framework/LabelMnemonics.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QTextDocument>

LabelMnemonics::LabelMnemonics(QObject *parent) : QObject(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

LabelMnemonics::~LabelMnemonics()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool LabelMnemonics::DropUnusedMnemonic(QLabel &label)
{
    if (label.buddy() || label.textFormat() == Qt::RichText || label.textFormat() == Qt::MarkdownText)
        return false;
    const QString text = label.text();
    // In markup "&" starts an entity such as "&amp;", so auto-detected rich text is left alone
    // too.
    if (!text.contains(QLatin1Char('&')) || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
        return false;
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); i++)
    {
        // The character after a marker is copied unexamined: "&A && B" gives "A & B", while a
        // trailing "&" stays.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            i++;
        plain += text[i];
    }
    if (plain == text)
        return false;
    label.setText(plain);
    return true;
}

bool LabelMnemonics::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show)
    {
        if (auto *label = qobject_cast<QLabel *>(watched))
            DropUnusedMnemonic(*label);
    }
    // False lets the label still receive its event.
    return false;
}
