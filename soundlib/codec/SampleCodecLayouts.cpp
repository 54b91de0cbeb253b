// Which descriptors the codec knows, and how many bytes a frame count takes in each.

#include "soundlib/codec/SampleCodecDetail.h"
#include "soundlib/codec/SampleCodecUnpackers.h"

#include <algorithm>
#include <limits>

namespace SampleCodecDetail
{

// Answers which descriptors can be read or written and how many bytes they take. IsViewed splits
// the encodings in two: viewed ones are judged by one table of depth, layout and byte order, which
// decoder and encoder share, and the others by whether their unpacker is available. ReadSample
// sizes its view with EncodedSize, so the sizes here must agree byte for byte with what
// EncodeViewed puts out.
bool IsViewed(const SampleCodec &codec)
{
    switch (codec.m_Encoding)
    {
    case SampleCodec::SignedPCM:
    case SampleCodec::UnsignedPCM:
    case SampleCodec::DeltaPCM:
    case SampleCodec::FloatPCM:
    case SampleCodec::MT2Delta:
    case SampleCodec::FloatPCM15:
    case SampleCodec::FloatPCM23:
    case SampleCodec::FloatPCMNormalize:
    case SampleCodec::IntPCMNormalize:
        // With a depth of 0 there is no value size to view by; ReadSample then takes the packed
        // path, where CanDecode turns the descriptor down.
        return codec.m_BitDepth != 0;
    case SampleCodec::PTMDelta16:
    case SampleCodec::PCM7Bit:
    case SampleCodec::ADPCM4:
    case SampleCodec::MuLaw:
    case SampleCodec::ALaw:
        return true;
    default:
        return false;
    }
}

uint64_t EncodedSize(const SampleCodec &codec, uint64_t frames)
{
    const uint64_t channels = codec.ChannelCount();
    uint64_t bytesPerValue = 0;
    switch (codec.m_Encoding)
    {
    case SampleCodec::SignedPCM:
    case SampleCodec::UnsignedPCM:
    case SampleCodec::DeltaPCM:
    case SampleCodec::FloatPCM:
    case SampleCodec::MT2Delta:
    case SampleCodec::FloatPCM15:
    case SampleCodec::FloatPCM23:
    case SampleCodec::FloatPCMNormalize:
    case SampleCodec::IntPCMNormalize:
        // 16-bit stereo takes 2 * 2 = 4 bytes a frame, so 1000 frames need 4000.
        if (codec.m_BitDepth % 8 != 0)
            break; // sized like 4-bit data below
        bytesPerValue = codec.m_BitDepth / 8;
        return channels * bytesPerValue * frames;
    // These encodings have a fixed value size, so the depth in the descriptor is not consulted.
    case SampleCodec::PTMDelta16:
        return channels * 2 * frames;
    case SampleCodec::PCM7Bit:
    case SampleCodec::MuLaw:
    case SampleCodec::ALaw:
        return channels * frames;
    case SampleCodec::ADPCM4:
        break;
    default:
        return 0;
    }
    // Two 4-bit values a byte after a 16-byte table.
    return 16 + (codec.IsMono() ? (frames + 1) / 2 : (frames + 1) & ~uint64_t(1));
}

bool CanDecodeViewed(const SampleCodec &codec)
{
    const uint8_t e = codec.m_Encoding;
    const uint8_t layout = codec.m_Channels;
    // The fields are plain numbers that may hold anything, so out-of-range ones are refused before
    // the flags below are derived from them.
    if (codec.m_Endianness > SampleCodec::BigEndian || layout < SampleCodec::Mono || layout > SampleCodec::StereoSplit)
        return false;
    const bool mono = layout == SampleCodec::Mono;
    const bool split = layout == SampleCodec::StereoSplit;
    const bool little = codec.m_Endianness == SampleCodec::LittleEndian;
    const bool plainInt = e == SampleCodec::SignedPCM || e == SampleCodec::UnsignedPCM || e == SampleCodec::DeltaPCM;
    switch (codec.m_BitDepth)
    {
    case 8:
        if (plainInt)
            return true;
        // The right channel is stored as a difference to a finished left block, so there is no
        // interleaved form.
        if (e == SampleCodec::MT2Delta)
            return mono || split;
        if (e == SampleCodec::PCM7Bit)
            return mono;
        return e == SampleCodec::ADPCM4 && mono && little;
    case 16:
        if (plainInt)
            return true;
        if (e == SampleCodec::MT2Delta)
            return (mono || split) && little;
        if (e == SampleCodec::PTMDelta16)
            return mono;
        // The depth is that of the decoded value: these take one byte per value in the file but
        // count as 16-bit, which makes DecodesTo16Bit true for them.
        return (e == SampleCodec::MuLaw || e == SampleCodec::ALaw) && !split;
    case 24:
        return !split && (e == SampleCodec::SignedPCM || e == SampleCodec::IntPCMNormalize);
    case 32:
        return !split && (e == SampleCodec::SignedPCM || e == SampleCodec::FloatPCM || e == SampleCodec::FloatPCM15 ||
                          e == SampleCodec::FloatPCM23 || e == SampleCodec::FloatPCMNormalize ||
                          e == SampleCodec::IntPCMNormalize);
    case 64:
        return !split &&
               (e == SampleCodec::SignedPCM || e == SampleCodec::FloatPCM || e == SampleCodec::FloatPCMNormalize);
    default:
        return false;
    }
}

// Every layout the decoder reads is also written, so that a saved sample loads back unchanged.
bool CanEncodeViewed(const SampleCodec &codec)
{
    // An encoding added to the decoder's table needs its own case in EncodeViewed too, because the
    // switch there puts no bytes for one it doesn't list.
    return CanDecodeViewed(codec);
}

} // namespace SampleCodecDetail

using namespace SampleCodecDetail;

uint32_t SampleCodec::CalculateEncodedSize(uint32_t frames) const
{
    // Saturates instead of wrapping: 0xFFFFFFFF frames of 64-bit stereo need 16 times that many
    // bytes and report 0xFFFFFFFF. EncodedSize gives the full figure.
    return static_cast<uint32_t>(std::min<uint64_t>(EncodedSize(*this, frames), std::numeric_limits<uint32_t>::max()));
}

bool SampleCodec::CanDecode() const
{
    if (IsViewed(*this))
        return CanDecodeViewed(*this);
    // The packed forms unpack to 8 or 16 bits only. DecodePacked asks here before it calls an
    // unpacker, so a combination let through must be one its unpacker handles.
    const bool narrow = m_BitDepth == 8 || m_BitDepth == 16;
    const bool knownLayout = m_Channels >= Mono && m_Channels <= StereoSplit;
    switch (m_Encoding)
    {
    case IT214:
    case IT215:
        return narrow && knownLayout && SampleCodecUnpackers::HasITDecompression();
    case AMSPacked:
        return narrow && IsMono() && SampleCodecUnpackers::HasAMSUnpack();
    case DMFHuffman:
        return narrow && IsMono() && SampleCodecUnpackers::HasDMFUnpack();
    case MDLPacked:
        return narrow && IsMono() && SampleCodecUnpackers::HasBitReader();
    default:
        return false;
    }
}

bool SampleCodec::CanEncode() const
{
    if (IsViewed(*this))
        return CanEncodeViewed(*this);
    const bool narrow = m_BitDepth == 8 || m_BitDepth == 16;
    // Of the packed forms only the two IT ones can be written, in mono or either stereo layout;
    // WriteSample checks this before it calls EncodeIT.
    return (m_Encoding == IT214 || m_Encoding == IT215) && narrow && m_Channels >= Mono && m_Channels <= StereoSplit &&
           SampleCodecUnpackers::HasITCompression();
}
