// Envelope text comes from the clipboard and from ".envelope" files: whatever it holds, the parsed envelope
// stays within the format's point limit, its indices within its points, and written out it reads back the same.
#include "soundlib/model/FormatSpecification.h"
#include "zikdesk/doc/EnvelopeText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    for (const FormatSpecification *format : {&ModSpecs::it, &ModSpecs::native})
    {
        Envelope envelope;
        if (!EnvelopeText::Read(text, envelope, *format))
            continue;
        if (envelope.size() > format->maxEnvelopePoints || envelope.m_LoopStart > envelope.m_LoopEnd ||
            envelope.m_SustainStart > envelope.m_SustainEnd)
            std::abort();
        if (!envelope.empty() && (envelope.m_LoopEnd >= envelope.size() || envelope.m_SustainEnd >= envelope.size()))
            std::abort();
        for (std::size_t i = 0; i < envelope.size(); i++)
            if (envelope[i].m_Value > Envelope::MaxValue || (i > 0 && envelope[i].m_Tick < envelope[i - 1].m_Tick))
                std::abort();
        std::string written;
        if (!EnvelopeText::Write(written, envelope))
            continue;
        Envelope again;
        if (!EnvelopeText::Read(written, again, *format) || again != envelope ||
            again.m_Flags != envelope.m_Flags || again.m_ReleaseNode != envelope.m_ReleaseNode)
            std::abort();
    }
    return 0;
}
