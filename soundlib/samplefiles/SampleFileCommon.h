#pragma once

// What every reader of a single-sample file does around its own format: empty the slot once the probe has
// passed, and hand the sample over converted to the song's type with its loops clamped and its padding filled.

#include "common/Types.h"
#include "soundlib/model/MetadataTags.h"
#include "soundlib/model/ModType.h"

#include <cstdint>
#include <vector>

class CSoundFile;
struct Instrument;

namespace SampleFiles
{

// Frees the slot's data under the audio lock, resets the sample to the defaults of `type` and clears its name.
void BeginSampleImport(CSoundFile &song, uint16_t slot, MODTYPE type = MOD_TYPE_NONE);

// Converts the sample from the type the file describes (IT for most sample files) to the song's type; with data,
// clamps its loops and fills the interpolation padding.
void FinishSampleImport(CSoundFile &song, uint16_t slot, MODTYPE fileType = MOD_TYPE_IT);

// The instrument that an instrument file brings into the slot: the old one goes, with the samples only it used,
// and the instrument count grows to the slot. Null (and nothing changed) when there is no memory for it.
Instrument *ReplaceInstrument(CSoundFile &song, uint16_t slot);

// The sample width a codec reads for a stored bit depth: 8, 16, 24, 32 or 64 (depths of 33..56 read as 8).
uint8_t SampleWidthFromBits(uint32_t bits);

// The most frames a decoder of compressed audio gathers before it gives up on the file.
inline constexpr uint32_t MaxDecodedFrames = 0x10000000;
// Errors in a row after which a compressed stream's decode loop gives up: a damaged packet or a hole is skipped,
// but a decoder that reports nothing else would be asked forever.
inline constexpr int MaxConsecutiveDecodeErrors = 32;

// Puts audio that a decoder gathered (interleaved 16-bit values of 1 or 2 channels) into the slot, which is freed
// and reset first, then named and converted to the song's type. False when the allocation fails, the slot then
// reset and empty.
bool StoreDecodedSample(CSoundFile &song, uint16_t slot, const std::vector<int16_t> &values, unsigned channels,
                        uint32_t rate, const zik::ustring &name);

// The sample name in the song's 32-byte field, from text in the locale's charset.
void SetSampleNameFromWide(CSoundFile &song, uint16_t slot, const zik::ustring &name);

} // namespace SampleFiles

// "title (by artist)" when there is an artist, else the title.
zik::ustring GetSampleNameFromTags(const MetadataTags &tags);
