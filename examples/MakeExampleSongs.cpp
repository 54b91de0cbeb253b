// Writes the example songs that Help > Example Modules lists: one short tune of our own, saved as IT, XM and MOD,
// with its samples synthesised here (a square bass, a saw lead, a kick, a snare and a hi-hat), so that nothing but
// this program's own writers made them. Run by the build: quaviro-make-examples <folder>.

#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kMiddleC = 261.6256;

// A looped cycle of `frames` frames that plays middle C at C-5.
void Cycle(CSoundFile &song, SAMPLEINDEX slot, const char *name, uint32_t frames,
           const std::function<double(double)> &wave)
{
    Sample &sample = song.m_Samples[slot];
    sample.ResetToDefaults(song.GetType());
    sample.m_Length = frames;
    sample.AllocateData();
    for (uint32_t i = 0; i < frames; i++)
        sample.GetSample8()[i] = static_cast<int8_t>(std::lround(wave(double(i) / frames) * 100.0));
    sample.m_C5Rate = static_cast<uint32_t>(std::lround(kMiddleC * frames));
    sample.SetLoopPoints(0, frames, true, false, song.m_CompatFlags);
    song.SetSampleName(slot, name);
}

// A one-shot of `frames` frames at 16726 Hz, the C-5 rate of a sample recorded at middle C one octave up.
void Hit(CSoundFile &song, SAMPLEINDEX slot, const char *name, uint32_t frames,
         const std::function<double(uint32_t)> &wave)
{
    Sample &sample = song.m_Samples[slot];
    sample.ResetToDefaults(song.GetType());
    sample.m_Length = frames;
    sample.AllocateData();
    for (uint32_t i = 0; i < frames; i++)
        sample.GetSample8()[i] = static_cast<int8_t>(std::lround(std::clamp(wave(i), -1.0, 1.0) * 120.0));
    sample.m_C5Rate = 16726;
    song.SetSampleName(slot, name);
}

void MakeSamples(CSoundFile &song)
{
    uint32_t seed = 12345;
    const auto noise = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 16) & 0x7FFF) / 16384.0 - 1.0;
    };
    Cycle(song, 1, "Square bass", 32, [](double t) { return t < 0.5 ? 0.6 : -0.6; });
    Cycle(song, 2, "Saw lead", 64, [](double t) { return 0.7 * (1.0 - 2.0 * t); });
    Hit(song, 3, "Kick", 4000, [](uint32_t i) {
        const double t = i / 16726.0;
        return std::sin(2 * kPi * (50 * t + 60 * (1 - std::exp(-t * 30)) / 30)) * std::exp(-t * 9);
    });
    Hit(song, 4, "Snare", 3000, [&](uint32_t i) {
        const double t = i / 16726.0;
        return (0.7 * noise() + 0.4 * std::sin(2 * kPi * 190 * t)) * std::exp(-t * 18);
    });
    Hit(song, 5, "Hi-hat", 800, [&](uint32_t i) { return 0.5 * noise() * std::exp(-(i / 16726.0) * 60); });
    song.m_NumSamples = 5;
}

// Notes are counted from C-0 = 1: C-5 is 61.
constexpr uint8_t kC4 = 49, kC5 = 61;

void Put(CSoundFile &song, PATTERNINDEX pattern, uint32_t row, CHANNELINDEX channel, uint8_t note, uint8_t instr,
         EffectCommand command = EffectCommand::None, uint8_t param = 0)
{
    PatternCell &cell = song.m_Patterns[pattern].GetCell(row, channel);
    cell.note = note;
    cell.instr = instr;
    cell.command = command;
    cell.param = param;
}

// Two patterns of a four-chord loop: bass in channel 1, a lead with vibrato and slides in channel 2, drums in 3
// and 4. The second pattern answers the first a fourth up and ends on a volume fade.
void MakePatterns(CSoundFile &song)
{
    const bool mod = song.GetType() == MOD_TYPE_MOD;
    const EffectCommand vibrato = EffectCommand::Vibrato;
    const EffectCommand slide = EffectCommand::VolumeSlide;
    static const int roots[4] = {0, -3, 5, 7}; // C, A, F, G
    static const int lead[2][16] = {{12, -1, 16, -1, 19, -1, 16, 14, 12, -1, 9, -1, 7, -1, -1, -1},
                                    {17, -1, 21, -1, 24, -1, 21, 19, 17, -1, 16, -1, 14, -1, 12, -1}};
    for (PATTERNINDEX p = 0; p < 2; p++)
    {
        song.m_Patterns.CreateAt(p, 64);
        for (uint32_t row = 0; row < 64; row++)
        {
            const int root = roots[row / 16];
            if (row % 4 == 0)
                Put(song, p, row, 0, static_cast<uint8_t>(kC4 + root + (row % 8 == 4 ? 12 : 0)), 1);
            if (row % 4 == 0 && lead[p][(row / 4) % 16] >= 0)
                Put(song, p, row, 1, static_cast<uint8_t>(kC4 + lead[p][(row / 4) % 16]), 2, vibrato, 0x34);
            else if (row % 4 == 2)
                Put(song, p, row, 1, 0, 0, vibrato, 0x34);
            if (row % 8 == 0)
                Put(song, p, row, 2, kC5, 3);
            else if (row % 8 == 4)
                Put(song, p, row, 2, kC5, 4);
            if (row % 2 == 0)
                Put(song, p, row, 3, kC5, 5);
        }
        if (p == 1)
        {
            for (uint32_t row = 56; row < 64; row++)
                Put(song, p, row, 0, song.m_Patterns[p].GetCell(row, 0).note,
                    song.m_Patterns[p].GetCell(row, 0).instr, slide, mod ? 0x02 : 0x02);
        }
    }
    song.m_Sequences().assign({0, 1, 0, 1});
}

std::unique_ptr<CSoundFile> MakeSong(MODTYPE type)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(type);
    song->m_NumChannels = 4;
    song->m_SongName = "First Steps";
    song->m_DefaultSpeed = 6;
    song->m_DefaultTempo = 1250000;
    MakeSamples(*song);
    if (type != MOD_TYPE_MOD)
    {
        // Instruments that play their sample over the whole keyboard.
        for (INSTRUMENTINDEX slot = 1; slot <= 5; slot++)
        {
            Instrument &instrument = *song->CreateInstrumentSlot(slot, slot);
            for (size_t n = 0; n < Instrument::NoteCount; n++)
            {
                instrument.m_NoteMap[n] = static_cast<uint8_t>(n + 1);
                instrument.m_SampleMap[n] = slot;
            }
            std::snprintf(instrument.m_Name, sizeof(instrument.m_Name), "%s", song->GetSampleName(slot).c_str());
        }
        song->m_NumInstruments = 5;
    }
    for (CHANNELINDEX c = 0; c < 4; c++)
        song->m_ChannelSettings[c].panning = static_cast<uint16_t>(c % 2 ? 160 : 96);
    MakePatterns(*song);
    return song;
}

// Written aside, then renamed over the old copy: a build that stops half way leaves the last good file.
bool Write(const std::filesystem::path &file, const std::function<bool(std::ostream &)> &save)
{
    const std::filesystem::path temporary = file.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out || !save(out) || !out.flush())
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    return !ec;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: quaviro-make-examples <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string name = "Quaviro - First Steps";
    bool ok = true;
    {
        auto song = MakeSong(MOD_TYPE_IT);
        const std::filesystem::path file = folder / (name + ".it");
        ok &= Write(file, [&](std::ostream &out) { return song->SaveIT(out, zik::FilePath(file.u16string())); });
    }
    {
        auto song = MakeSong(MOD_TYPE_XM);
        ok &= Write(folder / (name + ".xm"), [&](std::ostream &out) { return song->SaveXM(out); });
    }
    {
        auto song = MakeSong(MOD_TYPE_MOD);
        ok &= Write(folder / (name + ".mod"), [&](std::ostream &out) { return song->SaveMOD(out); });
    }
    if (!ok)
    {
        std::fprintf(stderr, "quaviro-make-examples: could not write the examples into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
