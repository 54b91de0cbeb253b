#pragma once

// The body every sample and instrument file fuzz target shares: the bytes through one reader into a fresh song,
// then through both import chains, each followed by a few rendered ticks of a pattern that plays the result.
// The songs live in the fixed slots and render at the low rate of the module-reader targets (ReaderFuzzing.h):
// three songs of a megabyte made on the heap and mixed at full rate were most of the cost of an input.

#include "ReaderFuzzing.h"

#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/PatternCell.h"

#include <cstddef>
#include <cstdint>

namespace SampleFileFuzzing
{

inline FuzzSong MakeSong(MODTYPE type)
{
    FuzzSong song = NewSongInSlot(0);
    song->InitializeForType(type);
    song->m_NumChannels = 4;
    song->m_Patterns.CreateAt(0, 16);
    song->m_Sequences().Initialize();
    for (uint8_t row = 0; row < 4; row++)
    {
        PatternCell &cell = song->m_Patterns[0].GetCell(row * 4, row);
        cell.note = static_cast<uint8_t>(37 + row * 12);
        cell.instr = 1;
    }
    return song;
}

// `read` takes (song, cursor) and returns whether it took the file into sample or instrument 1.
template <typename Reader>
int Run(const uint8_t *data, size_t size, MODTYPE type, Reader read)
{
    {
        FuzzSong song = MakeSong(type);
        zik::FileCursor file(data, data + size);
        if (read(*song, file))
            RenderAFewTicks(*song);
    }
    {
        FuzzSong song = MakeSong(type);
        zik::FileCursor file(data, data + size);
        if (song->ImportSampleFile(1, file, true, true))
            RenderAFewTicks(*song);
    }
    {
        FuzzSong song = MakeSong(type);
        zik::FileCursor file(data, data + size);
        if (song->ImportInstrumentFile(1, file, false))
            RenderAFewTicks(*song);
    }
    return 0;
}

} // namespace SampleFileFuzzing
