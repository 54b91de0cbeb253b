/*
 * Gives the format encoders what they share: a byte buffer flushed to the stream, and default
 * quality and bitrate texts built by one number formatter.
 */
#include "zikdesk/export/StreamEncoder.h"

#include "common/Format.h"

#include <cmath>

StreamWriterBase::StreamWriterBase(std::ostream &out) : m_Out(out), m_StartPosition(out.tellp()) {}

void StreamWriterBase::FlushBuffer()
{
    if (m_Out.good() && !m_Buffer.empty())
        m_Out.write(reinterpret_cast<const char *>(m_Buffer.data()), static_cast<std::streamsize>(m_Buffer.size()));
    // Cleared even when nothing was written, so a failed stream does not make the buffer grow.
    m_Buffer.clear();
}

namespace
{
zik::ustring WithNumber(const char16_t *format, long long value)
{
    return zik::FormatPlaceholders(zik::ustring_view(format), value);
}
} // namespace

zik::ustring EncoderFactoryBase::DescribeQuality(float quality) const
{
    // The floor drops the fraction: 0.457 shows as 45.
    return WithNumber(u"VBR %1%%", static_cast<long long>(std::floor(quality * 100.0f)));
}

zik::ustring EncoderFactoryBase::DescribeBitrateVBR(int bitrate) const
{
    return WithNumber(u"VBR %1 kbit", bitrate);
}

zik::ustring EncoderFactoryBase::DescribeBitrateABR(int bitrate) const
{
    return WithNumber(u"ABR %1 kbit", bitrate);
}

zik::ustring EncoderFactoryBase::DescribeBitrateCBR(int bitrate) const
{
    return WithNumber(u"CBR %1 kbit", bitrate);
}
