#pragma once

// The AMS packed sample form: run-length coding (the pack character, a count and a value repeat the value; a
// count of 0 stands for the pack character itself), bit planes and a running sum of sign-magnitude bytes.
// Implemented with the AMS reader; the sample codec calls it for SampleCodec::AMSPacked.

#include <cstddef>

// Fills dest from the packed bytes, stopping at the end of either buffer. 16-bit samples are unpacked as the
// bytes of their little-endian values.
void AMSUnpack(const std::byte *source, std::size_t sourceSize, void *dest, std::size_t destSize, char packCharacter);
