#pragma once

// The compressed sample data of MO3 files: MP3 samples, and Ogg Vorbis samples whose header packets may be
// stored once for many of them. The MO3 reader hands each sample's stored bytes here.

#include "common/FileCursor.h"

#include <cstdint>
#include <vector>

class CSoundFile;
using SAMPLEINDEX = uint16_t;

namespace MO3
{

// What the Ogg Vorbis pass needs of one sample; empty data for samples that are not Ogg Vorbis.
struct OggSampleChunk
{
    zik::FileCursor data;
    uint16_t sharedHeaderSize = 0;
    int16_t sharedHeaderSource = 0; // added to the sample number: the sample that holds the shared header
    bool held = false;
};

// Decodes an MP3 sample into the slot, whose header the reader has set, after dropping the encoder's
// information frame and the encoder delay (bytes of decoded data). False when no decoder could read the data.
bool ReadMP3Sample(CSoundFile &song, SAMPLEINDEX slot, zik::FileCursor data, uint16_t encoderDelay);

// Decodes the Ogg Vorbis samples; chunks[i] belongs to sample i + 1. Returns how many could not be decoded.
unsigned DecodeOggSamples(CSoundFile &song, const std::vector<OggSampleChunk> &chunks);

} // namespace MO3
