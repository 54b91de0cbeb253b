#pragma once

// The exception for a failed system call, with the system's message for its error code.
//
// The program was designed around Win32 error codes; here the codes are errno values and the message is
// strerror's text, in the same form: "Windows Error: 0x0000000d: Permission denied". Code that raises it
// right after a failed call passes errno (or LastError()):
//
//     if(::rename(from, to) != 0)
//         throw zik::Windows::Error(zik::Windows::LastError());

#include "common/Types.h"

#include <cstdint>
#include <stdexcept>

namespace zik::Windows
{

// The system's message for an errno value (decoded from the locale charset), empty when it has none.
// Throws std::bad_alloc when the message is missing for lack of memory.
ustring ErrorText(std::uint32_t code);

// errno of the calling thread as an error code.
std::uint32_t LastError() noexcept;

class Error : public std::runtime_error
{
public:
    // what() is "Windows Error: 0x%1: %2" with the code as 8 lower-case hexadecimal digits and ErrorText,
    // in the locale charset.
    explicit Error(std::uint32_t code);
    std::uint32_t Code() const noexcept { return m_Code; }

private:
    std::uint32_t m_Code;
};

} // namespace zik::Windows
