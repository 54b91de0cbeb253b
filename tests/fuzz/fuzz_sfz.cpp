// Arbitrary bytes as an SFZ file in a folder that also holds an include file and a sample file, through the SFZ
// reader and the instrument import, then a few blocks of what they made.

#include "SampleFileFuzzing.h"

#include "common/FileStreams.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

std::filesystem::path MakeFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quaviro-fuzz-sfz-XXXXXX").string();
    const std::filesystem::path folder = mkdtemp(pattern.data());
    std::ofstream(folder / "inc.sfz", std::ios::binary) << "<group> lokey=c3 hikey=c5\n<region> sample=s.wav\n";
    // A 16-bit mono WAV of 64 frames.
    std::string wav = "RIFF";
    const auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) wav += char((v >> (8 * i)) & 0xFF); };
    const auto u16 = [&](uint32_t v) { wav += char(v & 0xFF); wav += char((v >> 8) & 0xFF); };
    u32(4 + 24 + 8 + 128);
    wav += "WAVEfmt ";
    u32(16);
    u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
    wav += "data";
    u32(128);
    for (int i = 0; i < 64; i++)
        u16(uint32_t(i * 500));
    std::ofstream(folder / "s.wav", std::ios::binary) << wav;
    return folder;
}

const std::filesystem::path &Folder()
{
    static const std::filesystem::path folder = MakeFolder();
    static const struct Cleanup
    {
        ~Cleanup()
        {
            std::error_code error;
            std::filesystem::remove_all(folder, error);
        }
    } cleanup;
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::filesystem::path root = Folder() / "root.sfz";
    std::ofstream(root, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data), std::streamsize(size));
    for (const bool viaImport : {false, true})
    {
        auto song = SampleFileFuzzing::MakeSong(MOD_TYPE_IT);
        zik::FileSource source(zik::FilePath::FromStdPath(root));
        zik::FileCursor file = zik::MakeFileCursor(source);
        const bool taken = viaImport ? song->ImportInstrumentFile(1, file, false) : song->ReadSFZInstrument(1, file);
        if (taken)
            RenderAFewTicks(*song);
    }
    return 0;
}
