#pragma once

// The body every sample and instrument file fuzz target shares: the bytes through one reader into a fresh song,
// then through both import chains, each followed by a few rendered blocks of a pattern that plays the result.

#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/model/PatternCell.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace SampleFileFuzzing
{

inline std::unique_ptr<CSoundFile> MakeSong(MODTYPE type)
{
    auto song = std::make_unique<CSoundFile>();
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

inline void Render(CSoundFile &song)
{
    struct DiscardTarget final : IAudioReadTarget
    {
        void DataCallback(float *, uint32_t, uint32_t) override {}
        void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
    };
    song.ResetPlayState();
    DiscardTarget target;
    AudioSourceNone source;
    for (int block = 0; block < 6; block++)
    {
        if (song.Read(1024, target, source) == 0)
            break;
    }
}

// `read` takes (song, cursor) and returns whether it took the file into sample or instrument 1.
template <typename Reader>
int Run(const uint8_t *data, size_t size, MODTYPE type, Reader read)
{
    {
        auto song = MakeSong(type);
        zik::FileCursor file(data, data + size);
        if (read(*song, file))
            Render(*song);
    }
    {
        auto song = MakeSong(type);
        zik::FileCursor file(data, data + size);
        if (song->ImportSampleFile(1, file, true, true))
            Render(*song);
    }
    {
        auto song = MakeSong(type);
        zik::FileCursor file(data, data + size);
        if (song->ImportInstrumentFile(1, file, false))
            Render(*song);
    }
    return 0;
}

} // namespace SampleFileFuzzing
