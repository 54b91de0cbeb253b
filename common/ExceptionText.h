#pragma once
// A readable text for any caught exception, for error boxes and logs.

#include <exception>
#include <string>

namespace zik
{

// The exception's message when it has one, else its (demangled) type name, else "unknown exception".
std::string DescribeException(const std::exception &e);

// The same for whatever is in flight, std::exception or not; "unknown exception" for an empty
// pointer or a thrown value that is no std::exception.
std::string DescribeException(const std::exception_ptr &e);

} // namespace zik
