/*
 * Computes the two lookup tables on first use and afterwards returns references to the same
 * arrays; a function-local static is initialised once even when threads race for it.
 */
#include "soundlib/opl/OpalTables.h"

#include <cmath>
#include <numbers>

namespace OpalTables
{

const std::array<uint16_t, 256> &Exponent()
{
    static const std::array<uint16_t, 256> table = []
    {
        std::array<uint16_t, 256> t{};
        for (int i = 0; i < 256; i++)
        {
            t[i] = static_cast<uint16_t>(std::lround((std::pow(2.0, (255 - i) / 256.0) - 1.0) * 1024.0));
        }
        return t;
    }();
    return table;
}

const std::array<uint16_t, 256> &LogSine()
{
    static const std::array<uint16_t, 256> table = []
    {
        std::array<uint16_t, 256> t{};
        for (int i = 0; i < 256; i++)
        {
            // The half step keeps the sine above zero, so the logarithm stays finite at i = 0.
            const double s = std::sin((i + 0.5) * std::numbers::pi / 512.0);
            t[i] = static_cast<uint16_t>(std::lround(-std::log2(s) * 256.0));
        }
        return t;
    }();
    return table;
}

} // namespace OpalTables
