#pragma once

// Ogg Vorbis streams made in memory with libvorbisenc, for tests of the readers that decode them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VorbisTestData
{

// One vector of float frames (full scale 1.0) per channel, all of the same length; channels 1 or 2.
using Channels = std::vector<std::vector<float>>;

// Encodes the frames as one logical Ogg Vorbis stream with the given serial number. With onePacketPerPage every
// audio packet gets a page of its own (many small pages, for tests that damage or rewrite single pages). The
// comments ("NAME=value") go into the comment header.
std::vector<uint8_t> Encode(const Channels &channels, long rate = 22050, int serial = 1, float quality = 0.5f,
                            bool onePacketPerPage = false, const std::vector<std::string> &comments = {});

// A sine of the given frequency and amplitude; a whole number of cycles keeps the encoder's error small.
std::vector<float> Sine(std::size_t frames, double cyclesPerFrame, float amplitude);

// Root-mean-square difference between decoded 16-bit values of one channel (interleaved with the given
// count) and the float frames they came from, at full scale 1.0.
double RmsError16(const int16_t *decoded, unsigned channelCount, unsigned channel, const std::vector<float> &expected);

} // namespace VorbisTestData
