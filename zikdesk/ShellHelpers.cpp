/*
 * Passes checked targets to the desktop and wraps small widget and message tasks. ShellOpenPath
 * sorts its text by prefix into web address or local folder, and only what passes that branch's
 * checks reaches openUrl.
 */
#include "zikdesk/ShellHelpers.h"

#include "common/FilePath.h"
#include "zikdesk/MessageReport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>

#include <filesystem>

namespace
{

bool StartsWithIgnoringCase(const zik::ustring &text, zik::ustring_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
    {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

bool ShellOpenPath(const zik::ustring &path)
{
    if (path.empty() || !QCoreApplication::instance())
        return false;
    QUrl url;
    if (StartsWithIgnoringCase(path, u"http://") || StartsWithIgnoringCase(path, u"https://"))
    {
        url = QUrl(QString::fromStdU16String(path), QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return false;
    }
    else
    {
        std::error_code ec;
        const std::filesystem::path local = zik::FilePath(path).ToStdPath();
        // A relative path would depend on the current directory. With the error code, a missing or
        // unreadable path gives false instead of an exception.
        if (!local.is_absolute() || !std::filesystem::is_directory(local, ec))
            return false;
        url = QUrl::fromLocalFile(QString::fromStdString(local.string()));
    }
    return QDesktopServices::openUrl(url);
}

void ErrorBox(const zik::ustring &text, QWidget *parent)
{
    MessageReport::CustomMessageBox(text, u"Error!", MessageBoxFlags::IconError, parent);
}

zik::ustring GetWindowTextString(const QWidget &window)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(&window))
        return edit->text().toStdU16String();
    if (const auto *button = qobject_cast<const QAbstractButton *>(&window))
        return button->text().toStdU16String();
    if (const auto *label = qobject_cast<const QLabel *>(&window))
        return label->text().toStdU16String();
    return window.windowTitle().toStdU16String();
}
