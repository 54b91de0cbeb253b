/*
 * Turns an exception into text by trying its message, then its type name, then a fixed phrase. An
 * exception pointer is rethrown and caught here to reach the object behind it. The wide versions
 * build the 8-bit text first and decode it, so the choice is made in one place.
 */
#include "common/ExceptionText.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "common/Charset.h"

namespace zik
{

namespace
{

// The ABI's names are mangled ("St13runtime_error"); users should see "std::runtime_error".
std::string TypeName(const std::type_info &type)
{
    const char *mangled = type.name();
    if (!mangled || !*mangled)
        return {};
    int status = 0;
    // __cxa_demangle returns memory from malloc, so it must be released with std::free. If
    // demangling fails, the mangled name is returned.
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                      std::free);
    if (status == 0 && demangled)
        return demangled.get();
    return mangled;
}

} // namespace

template <>
std::string DescribeException<std::string>(const std::exception &e)
{
    if (const char *message = e.what(); message && *message)
        return message;
    // typeid on a reference to a polymorphic class gives the thrown object's own type, not
    // std::exception.
    if (std::string name = TypeName(typeid(e)); !name.empty())
        return name;
    return "unknown exception";
}

template <>
std::string DescribeException<std::string>(const std::exception_ptr &e)
{
    // Rethrowing a null pointer is undefined behaviour.
    if (!e)
        return "unknown exception";
    try
    {
        std::rethrow_exception(e);
    }
    catch (const std::exception &caught)
    {
        return DescribeException<std::string>(caught);
    }
    catch (...)
    {
        return "unknown exception";
    }
}

template <>
ustring DescribeException<ustring>(const std::exception &e)
{
    return ToWide(Charset::Locale, DescribeException<std::string>(e));
}

template <>
ustring DescribeException<ustring>(const std::exception_ptr &e)
{
    return ToWide(Charset::Locale, DescribeException<std::string>(e));
}

} // namespace zik
