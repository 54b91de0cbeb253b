#pragma once

// X-Tracker pattern conversion: every order entry of a DMF song becomes a pattern of its own, converted with the
// tempo and the per-channel memories (notes kept for later, waveforms, offsets, play direction) that the entries
// before it left behind.

#include "common/FileCursor.h"

#include <cstdint>
#include <vector>

class CSoundFile;

struct DMFChannelState
{
    uint8_t bufferedNote = 0; // stored, not yet played
    uint8_t lastNote = 0;
    uint8_t vibratoWaveform = 8; // the note effect (8..10) that set it
    uint8_t tremoloWaveform = 4; // the volume effect (4..6) that set it
    uint8_t offsetEffect = 6;    // the instrument effect (6..9) whose high offset part is set
    bool backwards = false;
};

struct DMFPatternSettings
{
    std::vector<DMFChannelState> channels;
    bool bpmMode = false;
    uint8_t beat = 0;
    uint8_t tickSpeed = 32;
    uint8_t bpm = 120;
    uint8_t speed = 6;

    explicit DMFPatternSettings(std::size_t numChannels) : channels(numChannels) {}
};

// Converts the pattern at the cursor (its 8-byte header, then the track data) into a new pattern of the song;
// the new pattern's index, or 0xFFFF when none could be made.
uint16_t DMFPatternConverter(zik::FileCursor file, DMFPatternSettings &settings, CSoundFile &song);
