// The MIDI mapping records come from a song file: any bytes as the body of the mapping chunk must be read without
// reading past them, and what was kept must be written and read back unchanged.
#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static auto song = std::make_unique<CSoundFile>();
    zik::FileCursor cursor(data, data + size);
    MidiMapping first(*song);
    first.Deserialize(cursor);

    std::ostringstream out;
    const std::size_t written = first.Serialize(&out);
    const std::string bytes = out.str();
    if (written != bytes.size() || written != first.Serialize(nullptr))
        std::abort();
    zik::FileCursor again(bytes.data(), bytes.data() + bytes.size());
    MidiMapping second(*song);
    if (!second.Deserialize(again) || second.m_Directives != first.m_Directives)
        std::abort();
    return 0;
}
