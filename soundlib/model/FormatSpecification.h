#pragma once

// The limits, features and command letters of each module format we can write.
// A song points at the record of its current type; pattern creation, order lists,
// the editors, type conversion and the save checks all read it.

#include "soundlib/model/EffectCommand.h"

#include <cstdint>

struct FormatSpecification
{
    uint32_t type;         // MODTYPE bit of the format
    const char *extension; // default file extension
    uint8_t noteMin, noteMax;
    uint16_t maxPatterns;
    uint16_t maxOrders; // per sequence
    uint16_t maxSequences;
    uint16_t channelsMin, channelsMax;
    uint32_t tempoMinBPM, tempoMaxBPM; // song tempo values are BPM x 10000
    uint32_t speedMin, speedMax;       // ticks per row
    uint32_t rowsMin, rowsMax;         // rows per pattern
    // Maximum text lengths in characters; 0 means the format does not store the text.
    uint16_t songNameLength, sampleNameLength, sampleFilenameLength;
    uint16_t instrumentNameLength, instrumentFilenameLength, songMessageLineLength;
    uint16_t maxSamples, maxInstruments;
    uint32_t defaultMixLevels; // mix-level mode given to a new song of this format
    uint32_t songFlags;        // format-dependent song flags this format can store
    uint8_t maxMidiMappingDirectives;
    uint8_t maxEnvelopePoints; // 0: no envelopes
    bool hasNoteCut, hasNoteOff, hasNoteFade;
    bool hasReleaseNode;
    bool hasComments;                // song message; the comments editor is read-only without it
    bool hasSkipItems, hasStopItems; // order items "+++" and "---"
    bool hasRestartPos;
    bool supportsPlugins;
    bool hasPatternSignatures; // per-pattern rows per beat/measure and tempo swing
    bool hasPatternNames;
    bool hasArtistName;
    bool hasDefaultResampling; // the song's resampling mode is stored
    bool hasFractionalTempo;
    const char *effectLetters; // one character per EffectCommand; '?' = not available
    const char *volumeLetters; // one character per VolumeCommand; '?' = not available

    bool SupportsEffect(EffectCommand command) const;
    bool SupportsVolumeEffect(VolumeCommand command) const;
    char GetEffectLetter(EffectCommand command) const;
    char GetVolumeEffectLetter(VolumeCommand command) const;
};

// Song flags whose meaning depends on the format; bits outside this mask are run-time state.
inline constexpr uint32_t kFormatDependentSongFlags = 0x00A3801E;

namespace ModSpecs
{
extern const FormatSpecification mod;
extern const FormatSpecification xm;
extern const FormatSpecification xmEx;
extern const FormatSpecification s3m;
extern const FormatSpecification s3mEx;
extern const FormatSpecification it;
extern const FormatSpecification itEx;
extern const FormatSpecification native;

// The record a song of this MODTYPE works with: the extended records for IT, XM and S3M,
// the native record for the native type and the MOD record for everything else.
const FormatSpecification &ForType(uint32_t modType);
} // namespace ModSpecs
