/*
 * Looks up the names of ASIO result codes and turns every code other than OK into an exception
 * whose text is built from that name.
 */
#include "asio/ASIOErrors.h"

#include <new>
#include <string>

namespace ASIO::Modern::v2_3_3
{

std::string_view ErrorName(ASIOError code) noexcept
{
    namespace R = Core::v2_3_3::Result;
    switch (code)
    {
    case R::OK:
        return "OK";
    case R::Success:
        return "SUCCESS";
    case R::NotPresent:
        return "NotPresent";
    case R::HWMalfunction:
        return "HWMalfunction";
    case R::InvalidParameter:
        return "InvalidParameter";
    case R::InvalidMode:
        return "InvalidMode";
    case R::SPNotAdvancing:
        return "SPNotAdvancing";
    case R::NoClock:
        return "NoClock";
    case R::NoMemory:
        return "NoMemory";
    default:
        // With an empty name the text of Error is just "ASIO Error " and only its code field tells
        // which value came.
        return {};
    }
}

Error::Error(ASIOError code_) : std::runtime_error("ASIO Error " + std::string(ErrorName(code_))), code(code_) {}

void CheckResult(ASIOError code)
{
    if (code == Core::v2_3_3::Result::OK)
        return;
    // Tested ahead of the general throw, so that lack of memory reaches callers as the standard
    // exception.
    if (code == Core::v2_3_3::Result::NoMemory)
        throw std::bad_alloc();
    throw Error(code);
}

void CheckResultAsError(ASIOError code)
{
    if (code != Core::v2_3_3::Result::OK)
        throw Error(code);
}

} // namespace ASIO::Modern::v2_3_3
