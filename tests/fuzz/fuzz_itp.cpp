// Arbitrary bytes through the Impulse Tracker project reader, then a few ticks of whatever loaded.

#include "common/FileCursor.h"
#include "soundlib/AudioReadTarget.h"
#include "soundlib/Sndfile.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
// Loads a project into a new song, resets its play state and renders up to eight blocks into a
// target that discards them. A file the reader rejects ends the run before playback.
struct DiscardTarget final : IAudioReadTarget
{
    void DataCallback(float *, uint32_t, uint32_t) override {}
    void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zik::FileCursor file(data, data + size);
    auto song = std::make_unique<CSoundFile>();
    if (!song->ReadITP(file, LoadFlags::Complete))
        return 0;
    song->ResetPlayState();
    DiscardTarget target;
    AudioSourceNone source;
    // Requests at most 8 x 1024 = 8192, ending early when Read returns 0.
    for (int block = 0; block < 8; block++)
    {
        if (song->Read(1024, target, source) == 0)
            break;
    }
    return 0;
}
