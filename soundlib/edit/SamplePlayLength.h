#pragma once

// How much of each sample a song ever plays, for the automatic sample trimmer: every sequence and every sub-song
// is rendered silently through the engine while the mixer records, per sample, the highest frame a voice reaches
// (voices are only advanced, never mixed, and the output is thrown away). The analysis runs on the caller's
// thread on a song that does not play; afterwards the song's current sequence, repeat count, plug-in bypasses, OPL
// emulator and pattern-loop switch are as they were and its play state is reset. The sample data never change
// here: PlanTrim only says what trimming would cut.
//
//   std::vector<uint32_t> lengths;
//   SamplePlayLength::Analyze(song, lengths, progress);
//   const SamplePlayLength::TrimPlan plan = SamplePlayLength::PlanTrim(song, lengths);

#include "soundlib/model/Sequence.h"

#include <cstdint>
#include <vector>

class CSoundFile;
using SAMPLEINDEX = uint16_t;

namespace SamplePlayLength
{

// What the analysis tells the window it runs in, and how that window stops it.
class IProgress
{
public:
    virtual ~IProgress() = default;
    // Sequence `sequence` (from 0) of `count` begins; its sub-songs together last about `frames` frames.
    virtual void BeginSequence(SEQUENCEINDEX sequence, SEQUENCEINDEX count, uint64_t frames) = 0;
    // After every rendered block: `frames` frames of the current sequence are done. False stops the analysis
    // before the next block.
    virtual bool Rendered(uint64_t frames) = 0;
};

// Frames rendered per block.
inline constexpr uint32_t kBlockFrames = 512;

// Fills `lengths` with GetNumSamples() + 1 entries (entry 0 unused): the highest frame playback reaches in each
// sample, 0 for a sample never heard. False when the progress stopped it: the entries are what was found so far.
bool Analyze(CSoundFile &song, std::vector<uint32_t> &lengths, IProgress &progress);

struct Trim
{
    SAMPLEINDEX sample = 0;
    uint32_t newLength = 0;
};

struct TrimPlan
{
    std::vector<Trim> samples; // ascending
    uint64_t bytes = 0;        // what the cut frames take; 64 bits, as long samples add up past 4 GiB
};

// The samples that playback reaches but never to their end, each cut to where it stops: a sample never reached
// and a sample played to its end stay whole.
TrimPlan PlanTrim(const CSoundFile &song, const std::vector<uint32_t> &lengths);

} // namespace SamplePlayLength
