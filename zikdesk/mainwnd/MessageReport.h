#pragma once

// The program's message boxes. Everything that tells the user something modal goes through here, so that a test
// (or a crash report) can take the place of the real boxes with a presenter of its own.

#include "common/Types.h"

#include <cstdint>

class QWidget;

namespace MessageBoxFlags
{
// The icon and button choices of a box, as the callers name them.
inline constexpr std::uint32_t OK = 0x00000000;
inline constexpr std::uint32_t OKCancel = 0x00000001;
inline constexpr std::uint32_t YesNoCancel = 0x00000003;
inline constexpr std::uint32_t YesNo = 0x00000004;
inline constexpr std::uint32_t IconError = 0x00000010;
inline constexpr std::uint32_t IconQuestion = 0x00000020;
inline constexpr std::uint32_t IconWarning = 0x00000030;
inline constexpr std::uint32_t IconInformation = 0x00000040;
inline constexpr std::uint32_t DefaultButton2 = 0x00000100;
} // namespace MessageBoxFlags

// What a box answers.
enum class MessageBoxResult
{
    OK = 1,
    Cancel = 2,
    Yes = 6,
    No = 7,
};

class IMessageBoxPresenter
{
public:
    virtual MessageBoxResult Show(const zik::ustring &text, const zik::ustring &caption, std::uint32_t flags,
                                  QWidget *owner) = 0;
    virtual ~IMessageBoxPresenter() = default;
};

namespace MessageReport
{
MessageBoxResult CustomMessageBox(const zik::ustring &text, const zik::ustring &caption, std::uint32_t flags,
                                  QWidget *owner);

// Replaces the Qt boxes (null restores them); the presenter must outlive its use. For tests and the crash handler.
void SetPresenter(IMessageBoxPresenter *presenter);
} // namespace MessageReport
