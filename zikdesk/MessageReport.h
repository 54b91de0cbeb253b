#pragma once

// The program's message boxes: errors, warnings, notifications, information and confirmations, always with the
// same caption scheme and while typed keys start no commands. They go through UserInteraction, so a test or the
// crash handler can stand in for the real boxes.

#include "common/Types.h"
#include "zikdesk/UserInteraction.h"

#include <cstdint>

class QWidget;

enum class MessageKind
{
    Error = 1,
    Warning = 2,
    Notification = 3,
    Information = 4,
    Debug = 5,
};

namespace MessageReport
{
zik::ustring ProductTitle();
// The caption, or the product title when it is empty.
zik::ustring CaptionOrProductTitle(const zik::ustring &caption);
// The caption, or when it is empty the product title, " - " and the kind's word.
zik::ustring KindTitle(const zik::ustring &caption, int kind);
std::uint32_t KindFlags(int kind);

// Shows a box over the given window, else over the active window.
MessageBoxResult ShowMessageBox(const zik::ustring &text, const zik::ustring &caption, std::uint32_t flags,
                                QWidget *owner);
MessageBoxResult CustomMessageBox(const zik::ustring &text, const zik::ustring &caption, std::uint32_t flags,
                                  QWidget *owner);

void Notification(const zik::ustring &text);
void NotificationWithCaption(const zik::ustring &text, const zik::ustring &caption);
void Information(const zik::ustring &text, QWidget *owner = nullptr);
void InformationWithCaption(const zik::ustring &text, const zik::ustring &caption);
void Warning(const zik::ustring &text);
void WarningWithCaption(const zik::ustring &text, const zik::ustring &caption, QWidget *owner = nullptr);
void Error(const zik::ustring &text, QWidget *owner = nullptr);
void ErrorWithCaption(const zik::ustring &text, const zik::ustring &caption, QWidget *owner = nullptr);
void Message(MessageKind kind, const zik::ustring &text, QWidget *owner = nullptr);
void MessageWithCaption(MessageKind kind, const zik::ustring &text, const zik::ustring &caption,
                        QWidget *owner = nullptr);

// 0 yes, 1 no, 2 cancel (also for a box closed any other way).
int Confirm(const zik::ustring &text, bool withCancel = false, bool defaultNo = false, QWidget *owner = nullptr);
int ConfirmWithCaption(const zik::ustring &text, const zik::ustring &caption, bool withCancel = false,
                       bool defaultNo = false, QWidget *owner = nullptr);

// Replaces the boxes only (null restores them); the presenter must outlive its use. For tests and the crash
// handler; file dialogs stay with UserInteraction.
void SetPresenter(IMessageBoxPresenter *presenter);
} // namespace MessageReport
