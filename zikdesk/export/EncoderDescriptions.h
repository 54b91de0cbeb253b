#pragma once

// What each of the export's eight encoders offers. The uncompressed and lossless ones list every configured
// sample rate (the sound settings' list, read when the factory is built) with 1, 2 and 4 channels and their
// sample formats; the compressed ones take float samples and offer modes and bit rates.

#include "zikdesk/export/StreamEncoder.h"

#include <cstdint>
#include <vector>

namespace EncoderDescriptions
{
EncoderDescription Wave(const std::vector<std::uint32_t> &sampleRates);
EncoderDescription FLAC(const std::vector<std::uint32_t> &sampleRates);
EncoderDescription AU(const std::vector<std::uint32_t> &sampleRates);
EncoderDescription RAW(const std::vector<std::uint32_t> &sampleRates);
EncoderDescription Opus();
EncoderDescription Vorbis();
// The genres are the MP3 library's list.
EncoderDescription MP3(const std::vector<zik::ustring> &genres);
EncoderDescription CompatibleMP3(const std::vector<zik::ustring> &genres);
} // namespace EncoderDescriptions
