// Arbitrary bytes through the Ogg page reader: walking the pages past junk must neither crash nor hang, and a page
// written back with a changed serial and its CRC updated reads back as the same page.
#include "soundlib/codec/OggPages.h"

#include "common/FileCursor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    zik::FileCursor file(data, data + size);
    Ogg::PageInfo page;
    std::vector<uint8_t> body, written;
    while (Ogg::ReadNextPage(file, page, body))
    {
        if (body.size() != page.GetPayloadSize())
            std::abort();
        // A page written back with a new serial and its CRC updated reads as the same page.
        const std::size_t start = written.size();
        page.header.serialNumber ^= 0x5A5A;
        if (!Ogg::UpdatePageCRC(page, body))
            std::abort();
        Ogg::WritePage(written, page, body);
        zik::FileCursor again(written.data() + start, written.data() + written.size());
        Ogg::PageInfo reread;
        std::vector<uint8_t> rereadBody;
        if (!Ogg::ReadPage(again, reread, &rereadBody) || rereadBody != body ||
            reread.header.serialNumber != page.header.serialNumber || again.Remaining() != 0)
            std::abort();
    }
    return 0;
}
