// Arbitrary bytes through the load entry, then the walks that the GUI thread makes besides the length
// search: Play from the cursor (a seek that hands playback the play state, and one that follows every sample
// position as well), the export's walk back to where playback stood, and the walk over every sub-song that gives
// live playback its end. A walk must finish within the fuzz run's time limit whatever the file's rows hold, and
// playback must go on from what a seek arrived at. Like the length search's target, each input that loops for ever
// runs its walk to the work cap, so scripts/test gives this target fewer inputs than the readers.

#include "ReaderFuzzing.h"

#include "soundlib/engine/LengthSearch.h"

namespace
{
// A few ticks of playback from where the seek left it, at a low mix rate.
void PlayOn(CSoundFile &song)
{
    struct DiscardTarget final : IAudioReadTarget
    {
        void DataCallback(float *, uint32_t, uint32_t) override {}
        void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
    };
    DiscardTarget target;
    AudioSourceNone source;
    for (int block = 0; block < 4; block++)
    {
        if (song.Read(192, target, source) == 0)
            break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSong song = NewSongInSlot(0);
    {
        LoadBudget budget(uint64_t(384) << 20, uint64_t(128) << 20);
        LoadBudget::Scope scope(budget);
        if (!song->LoadFromFile(zik::FileCursor(data, data + size), LoadFlags::Complete))
            return 0;
    }
    PrepareSamplesForMixing(*song);
    MixerSettings settings = song->m_MixerSettings;
    settings.mixRate = 8000;
    song->ApplyMixerSettings(settings);
    song->ResetPlayState();

    // The file's last byte picks one walk, so that an input that loops for ever runs one walk to its cap, not three,
    // and names the seek's row; the seek goes to the middle of the order list.
    const uint32_t choice = size != 0 ? data[size - 1] : 0;
    if (choice % 3 == 0)
    {
        song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::SubSongs());
        return 0;
    }
    const ORDERINDEX order = static_cast<ORDERINDEX>(song->m_Sequences().size() / 2);
    SongSeek seek = song->PrepareSeek(order, (choice / 3) % 64u, choice % 3 == 2, true);
    seek.Apply();
    PlayOn(*song);
    return 0;
}
