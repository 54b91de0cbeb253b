// Readers that are reshaped into stages must load what they loaded before: every seed of their fuzz targets is
// loaded, its sample data and the first ticks of its render hashed, and the hash compared with the one recorded
// before the change (tests/data/render-digests.txt). A digest that moves is a change of behaviour, not of shape.
//
// With ZIK_PRINT_DIGESTS set, the test prints the table's lines for the current code instead of comparing: how
// the table was made, and how it is made again when a reader's output is meant to change.

#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct Fnv1a
{
    uint64_t value = 0xCBF29CE484222325ull;
    void Add(const void *data, std::size_t size)
    {
        const auto *bytes = static_cast<const uint8_t *>(data);
        for (std::size_t i = 0; i < size; i++)
        {
            value ^= bytes[i];
            value *= 0x100000001B3ull;
        }
    }
    template <typename T> void AddValue(const T &v) { Add(&v, sizeof(v)); }
};

void HashSamples(const CSoundFile &song, Fnv1a &hash)
{
    hash.AddValue(song.m_NumSamples);
    for (SAMPLEINDEX smp = 1; smp <= song.m_NumSamples && smp < kMaxSamples; smp++)
    {
        const Sample &sample = song.m_Samples[smp];
        hash.AddValue(sample.m_Length);
        hash.AddValue(sample.m_LoopStart);
        hash.AddValue(sample.m_LoopEnd);
        hash.AddValue(sample.m_C5Rate);
        if (sample.HasData())
            hash.Add(sample.GetData(), sample.GetSizeInBytes());
    }
}

void HashInstruments(const CSoundFile &song, Fnv1a &hash)
{
    hash.AddValue(song.m_NumInstruments);
    for (INSTRUMENTINDEX ins = 1; ins <= song.m_NumInstruments && ins < kMaxInstruments; ins++)
    {
        if (const Instrument *instrument = song.m_Instruments[ins])
        {
            hash.Add(instrument->m_NoteMap.data(), instrument->m_NoteMap.size());
            hash.Add(instrument->m_SampleMap.data(), sizeof(instrument->m_SampleMap));
        }
    }
}

// The cells field by field: the padding between them is not part of the song.
void HashPatterns(const CSoundFile &song, Fnv1a &hash)
{
    hash.AddValue(song.m_Patterns.Size());
    for (uint16_t pat = 0; pat < song.m_Patterns.Size(); pat++)
    {
        if (!song.m_Patterns.IsValidPat(pat))
            continue;
        const Pattern &pattern = song.m_Patterns[pat];
        hash.AddValue(pat);
        hash.AddValue(pattern.GetNumRows());
        for (const PatternCell &cell : pattern.Cells())
        {
            hash.AddValue(cell.note);
            hash.AddValue(cell.instr);
            hash.AddValue(cell.volcmd);
            hash.AddValue(cell.command);
            hash.AddValue(cell.vol);
            hash.AddValue(cell.param);
        }
    }
}

void HashRender(CSoundFile &song, Fnv1a &hash)
{
    struct HashTarget final : IAudioReadTarget
    {
        Fnv1a *hash = nullptr;
        void DataCallback(float *buffer, uint32_t channels, uint32_t frames) override
        {
            hash->Add(buffer, sizeof(float) * channels * frames);
        }
        void DataCallbackFixed(int32_t *buffer, uint32_t channels, uint32_t frames) override
        {
            hash->Add(buffer, sizeof(int32_t) * channels * frames);
        }
    } target;
    target.hash = &hash;
    for (SAMPLEINDEX slot = 1; slot <= song.m_NumSamples && slot < kMaxSamples; slot++)
        song.m_Samples[slot].PrepareLoops(song.m_CompatFlags);
    MixerSettings settings = song.m_MixerSettings;
    settings.mixRate = 8000;
    song.ApplyMixerSettings(settings);
    song.ResetPlayState();
    AudioSourceNone source;
    for (int block = 0; block < 16; block++)
        if (song.Read(256, target, source) == 0)
            break;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The readers reshaped later are checked on their patterns as well: a few seeds render too briefly to show a cell
// that moved.
bool HashesPatterns(const std::string &target)
{
    return target != "mod" && target != "med" && target != "itp" && target != "sfz";
}

// The digest of one seed: what the reader made of it, or "refused".
std::string Digest(const std::string &target, const std::vector<uint8_t> &bytes)
{
    auto song = std::make_unique<CSoundFile>();
    // Noise samples and random variations draw on the song's seed, which a new song takes from the clock.
    song->m_RandomSeed = 1;
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    bool loaded = false;
    if (target == "mod")
        loaded = song->ReadMOD(file, LoadFlags::Complete);
    else if (target == "med")
        loaded = song->ReadMED(file, LoadFlags::Complete);
    else if (target == "itp")
        loaded = song->ReadITP(file, LoadFlags::Complete);
    else if (target == "sfz")
        loaded = song->ReadSFZInstrument(1, file);
    else if (target == "stp")
        loaded = song->ReadSTP(file, LoadFlags::Complete);
    else if (target == "mo3")
        loaded = song->ReadMO3(file, LoadFlags::Complete);
    else if (target == "mid")
        loaded = song->ReadMID(file, LoadFlags::Complete);
    else if (target == "dmf")
        loaded = song->ReadDMF(file, LoadFlags::Complete);
    else if (target == "ams")
        loaded = song->ReadAMS(file, LoadFlags::Complete);
    else if (target == "ams2")
        loaded = song->ReadAMS2(file, LoadFlags::Complete);
    else if (target == "gdm")
        loaded = song->ReadGDM(file, LoadFlags::Complete);
    else if (target == "sfx")
        loaded = song->ReadSFX(file, LoadFlags::Complete);
    else if (target == "stk")
        loaded = song->ReadSTK(file, LoadFlags::Complete);
    else if (target == "mt2")
        loaded = song->ReadMT2(file, LoadFlags::Complete);
    else if (target == "am")
        loaded = song->ReadAM(file, LoadFlags::Complete);
    else if (target == "j2b")
        loaded = song->ReadJ2B(file, LoadFlags::Complete);
    else if (target == "amf")
        loaded = song->ReadAMF_DSMI(file, LoadFlags::Complete);
    if (!loaded)
        return "refused";
    Fnv1a hash;
    HashSamples(*song, hash);
    HashInstruments(*song, hash);
    if (HashesPatterns(target))
        HashPatterns(*song, hash);
    if (target != "sfz")
        HashRender(*song, hash);
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash.value));
    return text;
}

const std::filesystem::path kCorpus = std::filesystem::path(ZIK_TEST_DATA_DIR).parent_path() / "fuzz" / "corpus";
const char *const kTargets[] = {"mod", "med", "itp", "sfz", "stp", "mo3", "mid", "dmf", "ams",
                                "ams2", "gdm", "sfx", "stk", "mt2", "am", "j2b", "amf"};
} // namespace

TEST(RenderDigest, ReshapedReadersLoadWhatTheyLoadedBefore)
{
    if (std::getenv("ZIK_PRINT_DIGESTS") != nullptr)
    {
        for (const char *target : kTargets)
            for (const auto &entry : std::filesystem::directory_iterator(kCorpus / target))
                std::printf("%s %s %s\n", target, entry.path().filename().c_str(),
                            Digest(target, ReadFile(entry.path())).c_str());
        return;
    }
    std::ifstream table(std::filesystem::path(ZIK_TEST_DATA_DIR) / "render-digests.txt");
    ASSERT_TRUE(table.good());
    std::string line;
    int checked = 0;
    while (std::getline(table, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string target, name, expected;
        fields >> target >> name >> expected;
        const std::filesystem::path path = kCorpus / target / name;
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(Digest(target, ReadFile(path)), expected) << target << "/" << name;
        checked++;
    }
    EXPECT_GT(checked, 0);
}
