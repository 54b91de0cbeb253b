#pragma once

// The body every module-reader fuzz target shares: the bytes through one reader, then a few blocks of whatever
// loaded, so that the engine meets the reader's output too.

#include "common/FileCursor.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/Sndfile.h"

#include <cstddef>
#include <cstdint>
#include <memory>

template <bool (CSoundFile::*Read)(zik::FileCursor &, LoadFlags)>
int FuzzReaderAndRender(const uint8_t *data, size_t size)
{
    struct DiscardTarget final : IAudioReadTarget
    {
        void DataCallback(float *, uint32_t, uint32_t) override {}
        void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
    };
    zik::FileCursor file(data, data + size);
    auto song = std::make_unique<CSoundFile>();
    if (!((*song).*Read)(file, LoadFlags::Complete))
        return 0;
    song->ResetPlayState();
    DiscardTarget target;
    AudioSourceNone source;
    for (int block = 0; block < 8; block++)
    {
        if (song->Read(1024, target, source) == 0)
            break;
    }
    return 0;
}
