// Arbitrary bytes through the IT and native reader, then a few ticks of playback of whatever it accepted.

#include "common/FileCursor.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/Sndfile.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{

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
    const bool recognised = song->ReadIT(file, LoadFlags::ProbeOnly);
    file = zik::FileCursor(data, data + size);
    const bool loaded = song->ReadIT(file, LoadFlags::Complete);
    if (loaded && !recognised)
        __builtin_trap();
    if (!loaded)
        return 0;
    // The load entry's own clean-up makes the song playable; run it over the same bytes the same way.
    song = std::make_unique<CSoundFile>();
    if (!song->LoadFromFile(zik::FileCursor(data, data + size), LoadFlags::Complete))
        return 0;
    song->ResetPlayState();
    DiscardTarget target;
    AudioSourceNone source;
    for (int block = 0; block < 4; block++)
        if (song->Read(2048, target, source) == 0)
            break;
    return 0;
}
