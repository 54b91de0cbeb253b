#pragma once
// A readable text for any caught exception, for error boxes and logs.

#include <exception>
#include <string>

#include "common/Types.h"

namespace zik
{

// The exception's message when it has one, else its (demangled) type name, else "unknown
// exception". 8-bit by default; DescribeException<ustring>(e) decodes that text from the locale
// charset, which is what what() texts are in.
template <typename S = std::string>
S DescribeException(const std::exception &e);
template <>
std::string DescribeException<std::string>(const std::exception &e);
template <>
ustring DescribeException<ustring>(const std::exception &e);

// The same for whatever is in flight, std::exception or not: "unknown exception" for an empty
// pointer or a thrown value that is no std::exception.
template <typename S = std::string>
S DescribeException(const std::exception_ptr &e);
template <>
std::string DescribeException<std::string>(const std::exception_ptr &e);
template <>
ustring DescribeException<ustring>(const std::exception_ptr &e);

} // namespace zik
