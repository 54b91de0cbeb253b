// Drives the tuning dialog's import with arbitrary bytes, as a file of any of its three extensions, into a song
// collection close to its limit: whatever the file holds, the import must neither crash nor let the song's
// collection grow beyond 512 tunings, and a collection read must be usable.

#include "zikdesk/tuning/TuningFiles.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const char16_t *const names[] = {u"in.tun", u"in.tc", u"in.scl", u"in.TUN"};
    const zik::FilePath path(names[data[0] % 4]);
    const bool full = (data[0] & 0x10) != 0;
    std::istringstream stream(std::string(reinterpret_cast<const char *>(data) + 1, size - 1), std::ios::binary);

    TuningCollection song;
    const std::size_t start = full ? TuningCollection::kMaxTunings : TuningCollection::kMaxTunings - 1;
    for (std::size_t i = 0; i < start; ++i)
        song.AddTuning(std::make_unique<Tuning>());
    static const std::array<zik::ustring, 12> noteNames{u"C-", u"C#", u"D-", u"D#", u"E-", u"F-",
                                                        u"F#", u"G-", u"G#", u"A-", u"A#", u"B-"};
    const TuningFiles::ImportOutcome outcome = TuningFiles::ImportStream(stream, path, song, noteNames);
    if (song.GetNumTunings() > TuningCollection::kMaxTunings)
        __builtin_trap();
    if (outcome.addedTuning && outcome.reportLine.size() > 0)
        __builtin_trap();
    if (outcome.collection)
    {
        for (const auto &tuning : *outcome.collection)
            (void)tuning->GetNoteName(0);
    }
    return 0;
}
