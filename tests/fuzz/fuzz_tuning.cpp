// Drives the tuning and tuning collection readers with arbitrary bytes. Tuning files and the tunings inside
// modules come from anywhere: whatever they claim, reading must neither crash nor build more than the limits
// allow, and whatever was read must be usable and writable.

#include "soundlib/model/Tuning.h"
#include "soundlib/model/TuningCollection.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace
{
void Exercise(const Tuning &tuning)
{
    const NoteRange range = tuning.GetNoteRange();
    for (int note : {int(range.first), 0, int(range.last), -32768, 32767})
    {
        const auto n = static_cast<NOTEINDEXTYPE>(note);
        volatile float ratio = tuning.GetRatio(n) + tuning.GetRatio(n, 1) + tuning.GetRatio(n, -70000);
        (void)ratio;
        (void)tuning.GetNoteName(n, true);
    }
    std::stringstream out;
    if (tuning.Serialize(out) == 1)
    {
        out.seekg(0);
        Tuning::CreateFromKeyed(out, zik::Charset::UTF8);
    }
    std::ostringstream scala;
    tuning.ExportScala(scala, zik::FilePath(u"fuzz.scl"));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    {
        std::istringstream stream(bytes);
        if (auto tuning = Tuning::CreateFromOldBinary(stream, zik::Charset::CP437))
            Exercise(*tuning);
        else if (auto keyed = Tuning::CreateFromKeyed(stream, zik::Charset::CP437))
            Exercise(*keyed);
    }
    {
        std::istringstream stream(bytes);
        TuningCollection collection;
        zik::ustring name;
        collection.Deserialize(stream, name, zik::Charset::Windows1252);
        for (const auto &tuning : collection)
            Exercise(*tuning);
    }
    return 0;
}
