// Ogg Vorbis sample data from a module file: walking its pages, writing them back and decoding it into a sample
// must neither crash nor hang, and a page read back from what was written is the same page.
#include "soundlib/codec/OggPages.h"
#include "soundlib/codec/OggVorbisDecode.h"
#include "soundlib/model/Sample.h"

#include "common/FileCursor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    zik::FileCursor file(data, data + size);
    const bool whole = IsWholeOggPages(file);
    OggPageInfo page;
    std::vector<uint8_t> body, written;
    std::size_t pages = 0;
    while (ReadOggPage(file, page, body))
    {
        pages++;
        if (body.size() != page.BodySize())
            std::abort();
        const std::size_t start = written.size();
        UpdateOggPageChecksum(page, body);
        WriteOggPage(written, page, body);
        zik::FileCursor again(written.data() + start, written.data() + written.size());
        OggPageInfo reread;
        std::vector<uint8_t> rereadBody;
        if (!ReadOggPage(again, reread, rereadBody) || rereadBody != body || reread.m_Checksum != page.m_Checksum ||
            reread.m_SerialNumber != page.m_SerialNumber)
            std::abort();
    }
    if (whole && pages == 0)
        std::abort();

    // A short sample keeps each run fast; the format comes from the first byte.
    Sample sample;
    sample.m_Length = 2000;
    if (size > 0)
        sample.m_Flags = static_cast<uint16_t>(((data[0] & 1) ? SampleFlag::SixteenBit : 0) |
                                               ((data[0] & 2) ? SampleFlag::Stereo : 0));
    DecodeOggVorbisInto(zik::FileCursor(data, data + size), sample);
    return 0;
}
