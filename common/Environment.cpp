#include "common/Environment.h"

#include <cstdlib>

namespace zik
{

std::string EnvironmentValue(const std::string &name, const std::string &defaultValue)
{
    // getenv is safe against concurrent readers; the program changes its environment only at start-up.
    const char *value = std::getenv(name.c_str());
    return value ? std::string(value) : defaultValue;
}

} // namespace zik
