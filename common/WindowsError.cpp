/*
 * Turns errno values into text and into the what() string of Error. MessageText asks strerror_r,
 * ErrorText decodes its answer to UTF-16, and ErrorWhat adds the code and encodes the whole for
 * the exception.
 */
#include "common/WindowsError.h"

#include "common/Charset.h"
#include "common/Format.h"
#include "common/NumberText.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace zik::Windows
{

namespace
{

// Both strerror_r flavours: the GNU one returns its text, the POSIX one fills the buffer.
[[maybe_unused]] const char *StrErrorResult(const char *result, const char *)
{
    return result;
}
[[maybe_unused]] const char *StrErrorResult(int result, const char *buffer)
{
    return result == 0 ? buffer : nullptr;
}

std::string MessageText(std::uint32_t code)
{
    char buffer[256] = {};
    // The return type of strerror_r picks the matching helper overload; the GNU form may return a
    // string of its own and leave the buffer untouched.
    const char *text = StrErrorResult(::strerror_r(static_cast<int>(code), buffer, sizeof(buffer)), buffer);
    return text ? std::string(text) : std::string();
}

std::string ErrorWhat(std::uint32_t code)
{
    const ustring message = FormatPlaceholders(u"Windows Error: 0x%1: %2",
                                               FormatInteger<ustring>(code, NumberFormat::Hex0(8)), ErrorText(code));
    return EncodeLocale(message);
}

} // namespace

ustring ErrorText(std::uint32_t code)
{
    const std::string text = MessageText(code);
    if (text.empty())
    {
        if (code == ENOMEM)
            throw std::bad_alloc();
        return {};
    }
    return DecodeLocale(text);
}

std::uint32_t LastError() noexcept
{
    // Must be read before another library call, which may change errno.
    return static_cast<std::uint32_t>(errno);
}

Error::Error(std::uint32_t code) : std::runtime_error(ErrorWhat(code)), m_Code(code) {}

} // namespace zik::Windows
