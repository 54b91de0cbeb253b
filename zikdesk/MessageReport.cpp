/*
 * Funnels the message helpers into ShowMessageBox, which settles the owner window, the caption and
 * the presenter before it shows the box. The helpers differ only in the title and flags they pass
 * and, for confirmations, in turning the result into a number. The one shared state is the
 * replacement presenter, an atomic pointer that is not owned here.
 */
#include "zikdesk/MessageReport.h"

#include <QApplication>
#include <QWidget>

#include <atomic>

namespace
{
// Null means that UserInteraction shows the boxes.
std::atomic<IMessageBoxPresenter *> g_Presenter{nullptr};
}

namespace MessageReport
{

zik::ustring ProductTitle()
{
    return u"Quaviro";
}

zik::ustring CaptionOrProductTitle(const zik::ustring &caption)
{
    return caption.empty() ? ProductTitle() : caption;
}

zik::ustring KindTitle(const zik::ustring &caption, int kind)
{
    if (!caption.empty())
        return caption;
    static constexpr const char16_t *words[] = {u"Error", u"Warning", u"Notification", u"Information", u"Debug"};
    zik::ustring title = ProductTitle() + u" - ";
    // Kinds count from 1 and the words from 0, so kind 2 gives "Quaviro - Warning"; a kind outside
    // 1 to 5 adds no word.
    if (kind >= 1 && kind <= 5)
        title += words[kind - 1];
    return title;
}

// Notification (3) and Debug (5) fall to the default and get a plain OK box without an icon.
std::uint32_t KindFlags(int kind)
{
    switch (kind)
    {
    case 1:
        return MessageBoxFlags::IconError;
    case 2:
        return MessageBoxFlags::IconWarning;
    case 4:
        return MessageBoxFlags::IconInformation;
    default:
        return MessageBoxFlags::OK;
    }
}

MessageBoxResult ShowMessageBox(const zik::ustring &text, const zik::ustring &caption, std::uint32_t flags,
                                QWidget *owner)
{
    // Without an application object there is no active window to ask for, so the owner stays null.
    if (!owner && qApp)
        owner = QApplication::activeWindow();
    // Must stay a named local: it has to live until Show returns, so that the bypass covers the
    // whole time the box is open.
    const auto bypass = UserInteraction::EnterInputBypass();
    // Loaded once, so the null test and the call use the same pointer even if SetPresenter runs in
    // between.
    IMessageBoxPresenter *presenter = g_Presenter.load();
    if (!presenter)
        presenter = &UserInteraction::Get();
    return presenter->Show(text, CaptionOrProductTitle(caption), flags, owner);
}

MessageBoxResult CustomMessageBox(const zik::ustring &text, const zik::ustring &caption, std::uint32_t flags,
                                  QWidget *owner)
{
    return ShowMessageBox(text, CaptionOrProductTitle(caption), flags, owner);
}

void Notification(const zik::ustring &text)
{
    ShowMessageBox(text, KindTitle({}, 3), MessageBoxFlags::OK, nullptr);
}

void NotificationWithCaption(const zik::ustring &text, const zik::ustring &caption)
{
    // An empty caption becomes "Quaviro - Notification" here, whereas the information, warning and
    // error forms with a caption pass it on unchanged and end up with plain "Quaviro".
    ShowMessageBox(text, KindTitle(caption, 3), MessageBoxFlags::OK, nullptr);
}

void Information(const zik::ustring &text, QWidget *owner)
{
    ShowMessageBox(text, KindTitle({}, 4), MessageBoxFlags::IconInformation, owner);
}

void InformationWithCaption(const zik::ustring &text, const zik::ustring &caption)
{
    ShowMessageBox(text, caption, MessageBoxFlags::IconInformation, nullptr);
}

void Warning(const zik::ustring &text)
{
    ShowMessageBox(text, KindTitle({}, 2), MessageBoxFlags::IconWarning, nullptr);
}

void WarningWithCaption(const zik::ustring &text, const zik::ustring &caption, QWidget *owner)
{
    ShowMessageBox(text, caption, MessageBoxFlags::IconWarning, owner);
}

void Error(const zik::ustring &text, QWidget *owner)
{
    ShowMessageBox(text, KindTitle({}, 1), MessageBoxFlags::IconError, owner);
}

void ErrorWithCaption(const zik::ustring &text, const zik::ustring &caption, QWidget *owner)
{
    ShowMessageBox(text, caption, MessageBoxFlags::IconError, owner);
}

void Message(MessageKind kind, const zik::ustring &text, QWidget *owner)
{
    MessageWithCaption(kind, text, {}, owner);
}

void MessageWithCaption(MessageKind kind, const zik::ustring &text, const zik::ustring &caption, QWidget *owner)
{
    // The enum's values are the kind numbers that KindTitle and KindFlags expect, so renumbering
    // it would change titles and icons.
    const int k = static_cast<int>(kind);
    ShowMessageBox(text, KindTitle(caption, k), KindFlags(k), owner);
}

int Confirm(const zik::ustring &text, bool withCancel, bool defaultNo, QWidget *owner)
{
    return ConfirmWithCaption(text, ProductTitle() + u" - Confirmation", withCancel, defaultNo, owner);
}

int ConfirmWithCaption(const zik::ustring &text, const zik::ustring &caption, bool withCancel, bool defaultNo,
                       QWidget *owner)
{
    std::uint32_t flags = (withCancel ? MessageBoxFlags::YesNoCancel : MessageBoxFlags::YesNo) |
                          MessageBoxFlags::IconQuestion;
    // The second button is No with or without Cancel.
    if (defaultNo)
        flags |= MessageBoxFlags::DefaultButton2;
    // Yes is 0, so a caller must compare with 0 rather than test for true. A box without a Cancel
    // button can still give 2 when it is closed another way.
    switch (ShowMessageBox(text, CaptionOrProductTitle(caption), flags, owner))
    {
    case MessageBoxResult::Yes:
        return 0;
    case MessageBoxResult::No:
        return 1;
    default:
        return 2;
    }
}

void SetPresenter(IMessageBoxPresenter *presenter)
{
    g_Presenter.store(presenter);
}

} // namespace MessageReport
