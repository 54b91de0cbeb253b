#pragma once

// The body of the sound-bank fuzz targets: the bytes as a file on disk (a bank fetches its waves from its file),
// walked, then instruments of the bank copied into a song and a few ticks played, so that the wave reads and the
// envelope building meet the walk's output too.

#include "ReaderFuzzing.h"

#include "common/TempFile.h"
#include "soundlib/banks/SoundBank.h"
#include "soundlib/model/PatternCell.h"

#include <algorithm>

namespace BankFuzzing
{

// Each copy opens the file again for every region; a handful of instruments covers the paths.
constexpr std::size_t kCopiedInstruments = 8;

inline int Run(const uint8_t *data, size_t size, MODTYPE type, const char16_t *extension)
{
    zik::FileCursor bytes(data, data + size);
    const zik::TempFile file(bytes, extension);
    if (!file.IsValid())
        return 0;
    SoundBank::IsSoundBankFile(file.GetPath().ToWide());
    SoundBank bank;
    if (!bank.OpenFile(file.GetPath().ToWide()))
        return 0;

    FuzzSong song = NewSongInSlot(0);
    song->InitializeForType(type);
    song->m_NumChannels = 2;
    song->m_Patterns.CreateAt(0, 8);
    song->m_Sequences().Initialize();
    for (uint8_t row = 0; row < 4; row++)
    {
        PatternCell &cell = song->m_Patterns[0].GetCell(row, row & 1);
        cell.note = static_cast<uint8_t>(25 + row * 12);
        cell.instr = 1;
    }
    const std::size_t count = std::min(bank.instruments.size(), kCopiedInstruments);
    for (std::size_t i = 0; i < count; i++)
    {
        const BankInstrument &instrument = bank.instruments[i];
        const uint32_t region = instrument.regionCount != 0 ? static_cast<uint32_t>(i % instrument.regionCount) : 0;
        bank.CopyInstrumentToSong(*song, static_cast<uint16_t>(1 + (i & 1)), static_cast<uint32_t>(i), region);
        bank.GetRegionPanning(static_cast<uint32_t>(i), region);
    }
    if (!bank.instruments.empty())
        bank.ExtractSample(*song, 3, 0, 0, -7);
    bank.LoadMidiInstrument(*song, 1, true);
    PrepareSamplesForMixing(*song);
    RenderAFewTicks(*song);
    return 0;
}

} // namespace BankFuzzing
