#pragma once

// Every failure of the ASIO wrapper is an exception; driver result codes become one here and only here.
//
//   ASIO::Modern::v2_3_3::Error            "ASIO Error " + the code's name; CheckResult, CheckResultAsError, a
//                                           full callback table
//   std::bad_alloc                         CheckResult for NoMemory; lack of memory in the driver list, driver
//                                           creation and the dispatcher
//   ...Unicode::DriverLoadFailed           "ASIO Driver load failed."   (ASIODriver.h)
//   ...Unicode::DriverInitFailed           "ASIO Driver init failed."   (ASIODriver.h)
//   ...Unicode::SEH::DriverCrash           a fault inside a guarded driver call (ASIODriver.h)

#include "asio/ASIOTypes.h"

#include <stdexcept>
#include <string_view>

namespace ASIO::Modern::v2_3_3
{

using Core::v2_3_3::ASIOError;

// "OK", "SUCCESS", "NotPresent" ... "NoMemory"; empty for a code the interface does not define.
std::string_view ErrorName(ASIOError code) noexcept;

class Error : public std::runtime_error
{
public:
    explicit Error(ASIOError code);
    ASIOError code;
};

// Returns for OK (0); NoMemory throws std::bad_alloc; every other code, SUCCESS included, throws Error.
void CheckResult(ASIOError code);
// Returns for OK; every other code throws Error, NoMemory included.
void CheckResultAsError(ASIOError code);

} // namespace ASIO::Modern::v2_3_3
