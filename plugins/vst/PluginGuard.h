#pragma once

// Calls into plug-in code under the fault guard: a hardware fault or a C++ exception that escapes the plug-in
// becomes a code the messages show (C0000005 an access violation, C000001D an illegal instruction, C0000094 or
// C0000090 an arithmetic fault, E06D7363 a C++ exception) instead of the end of the program.

#include "platform/FaultGuard.h"

#include <cstdint>
#include <utility>

namespace PluginGuard
{

inline constexpr uint32_t kCppException = 0xE06D7363;

// 0 when f returned normally, else the fault's code.
template <typename F>
uint32_t Call(F &&f)
{
    zik::FaultInfo fault;
    try
    {
        auto body = [&f] { f(); };
        auto handle = [](const zik::FaultInfo &) { return zik::FaultFilterResult::Handle; };
        if (zik::RunFaultGuarded(std::move(body), std::move(handle), fault))
            return fault.code != 0 ? fault.code : 0xC0000005u;
    }
    catch (...)
    {
        return kCppException;
    }
    return 0;
}

} // namespace PluginGuard
