#pragma once

// The body every module-reader fuzz target shares: the bytes through one reader, then a few blocks of whatever
// loaded, so that the engine meets the reader's output too. The read runs under a load budget well inside the fuzz
// run's memory limit, as a load through the load entry would: a reader that allocates what its data cannot
// justify then shows up as a truncation rather than as an out-of-memory report.

#include "common/FileCursor.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/model/LoadBudget.h"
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
    {
        LoadBudget budget(uint64_t(384) << 20, uint64_t(128) << 20);
        LoadBudget::Scope scope(budget);
        if (!((*song).*Read)(file, LoadFlags::Complete))
            return 0;
    }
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
