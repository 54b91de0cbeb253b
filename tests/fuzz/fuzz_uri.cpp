// Update addresses come from a settings file that may be edited by hand: any text must parse or be refused with
// bad_uri, and what parses must hold only pieces of the text and turn into a request or be refused the same way.
#include "common/Charset.h"
#include "zikdesk/update/HTTP.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const zik::ustring text = zik::DecodeUTF8(std::string_view(reinterpret_cast<const char *>(data), size));
    try
    {
        const URI uri = ParseURI(text);
        const std::size_t parts = uri.scheme.size() + uri.username.size() + uri.password.size() + uri.host.size()
                                  + uri.port.size() + uri.path.size() + uri.query.size() + uri.fragment.size();
        if (parts > text.size() || uri.scheme.empty() || uri.path.empty())
            std::abort();
        HTTP::Request request;
        request.SetURI(uri);
        if (request.path.empty() || request.ObjectName().size() > text.size() + 1)
            std::abort();
    } catch (const bad_uri &)
    {
    }
    return 0;
}
