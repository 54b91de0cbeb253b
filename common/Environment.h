#pragma once

#include <string>

namespace zik
{

// The value of an environment variable, or `defaultValue` when it is not set. A variable set to
// the empty text is set: its empty value is returned.
std::string EnvironmentValue(const std::string &name, const std::string &defaultValue = {});

} // namespace zik
