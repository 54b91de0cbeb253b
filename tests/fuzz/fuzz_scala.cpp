// Drives the Scala scale reader with arbitrary bytes and a name taken from them. Scale files come from anywhere:
// whatever they hold, reading must neither crash nor build more than 256 notes, and a tuning read must be usable.

#include "soundlib/model/ScalaImport.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The first byte says how many of the following bytes form the base name.
    const std::size_t nameLength = size > 0 ? std::min<std::size_t>(data[0] % 16, size - 1) : 0;
    zik::ustring name;
    for (std::size_t i = 0; i < nameLength; ++i)
        name.push_back(static_cast<char16_t>(data[1 + i]));
    const std::size_t offset = size > 0 ? 1 + nameLength : 0;
    std::istringstream stream(std::string(reinterpret_cast<const char *>(data) + offset, size - offset),
                              std::ios::binary);
    static const std::array<zik::ustring, 12> names{u"C-", u"C#", u"D-", u"D#", u"E-", u"F-",
                                                    u"F#", u"G-", u"G#", u"A-", u"A#", u"B-"};
    std::unique_ptr<Tuning> tuning;
    if (ImportScalaScale(stream, name, tuning, names) == ScalaImportResult::Success)
    {
        if (!tuning || tuning->GetGroupSize() > 256)
            __builtin_trap();
        const NoteRange range = tuning->GetNoteRange();
        for (int note : {int(range.first), 0, int(range.last)})
        {
            volatile float ratio = tuning->GetRatio(static_cast<NOTEINDEXTYPE>(note), 7);
            (void)ratio;
            (void)tuning->GetNoteName(static_cast<NOTEINDEXTYPE>(note));
        }
        std::ostringstream out;
        tuning->Serialize(out);
    }
    else if (tuning)
    {
        __builtin_trap();
    }
    return 0;
}
