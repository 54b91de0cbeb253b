#pragma once

// Small songs built in memory for the playback tests: a module type, a channel count, an order list, patterns
// with a few cells, samples with data and instruments.

#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"
#include "tests/soundlib/PlayedSeconds.h"

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

class SongBuilder
{
public:
    explicit SongBuilder(MODTYPE type, CHANNELINDEX channels = 4) : m_Song(std::make_unique<CSoundFile>())
    {
        m_Song->InitializeForType(type);
        m_Song->m_NumChannels = channels;
    }

    CSoundFile &Song() { return *m_Song; }
    CSoundFile *operator->() { return m_Song.get(); }

    SongBuilder &Orders(std::initializer_list<PATTERNINDEX> orders, ORDERINDEX restart = 0)
    {
        Sequence &sequence = m_Song->m_Sequences();
        sequence.assign(orders.begin(), orders.end());
        sequence.SetRestartPos(restart);
        return *this;
    }

    SongBuilder &Pattern(PATTERNINDEX index, uint32_t rows)
    {
        m_Song->m_Patterns.CreateAt(index, rows);
        return *this;
    }

    PatternCell &Cell(PATTERNINDEX pattern, uint32_t row, CHANNELINDEX channel)
    {
        return m_Song->m_Patterns[pattern].GetCell(row, channel);
    }

    SongBuilder &Note(PATTERNINDEX pattern, uint32_t row, CHANNELINDEX channel, uint8_t note, uint8_t instr = 0,
                      EffectCommand command = EffectCommand::None, uint8_t param = 0)
    {
        PatternCell &cell = Cell(pattern, row, channel);
        cell.note = note;
        cell.instr = instr;
        cell.command = command;
        cell.param = param;
        return *this;
    }

    // An 8-bit sample of `frames` frames, optionally looped over its whole length.
    Sample &AddSample(SAMPLEINDEX slot, uint32_t frames = 1000, bool loop = false)
    {
        Sample &sample = m_Song->m_Samples[slot];
        sample.ResetToDefaults(m_Song->GetType());
        sample.m_Length = frames;
        sample.AllocateData();
        if (loop)
        {
            sample.SetLoopPoints(0, frames, true, false, m_Song->m_CompatFlags);
        }
        m_Song->m_NumSamples = std::max(m_Song->m_NumSamples, slot);
        return sample;
    }

    // An instrument that maps every note to `sample`, notes unchanged.
    Instrument &AddInstrument(INSTRUMENTINDEX slot, SAMPLEINDEX sample)
    {
        Instrument &instrument = *m_Song->CreateInstrumentSlot(slot, sample);
        for (size_t n = 0; n < Instrument::NoteCount; n++)
        {
            instrument.m_NoteMap[n] = static_cast<uint8_t>(n + 1);
            instrument.m_SampleMap[n] = sample;
        }
        m_Song->m_NumInstruments = std::max(m_Song->m_NumInstruments, slot);
        return instrument;
    }

    // Playback from the start of `order`: the first tick reads its first row.
    CSoundFile &Start(ORDERINDEX order = 0)
    {
        StartPlayback(*m_Song, order);
        return *m_Song;
    }

    // (order, row) of every row played, until the song ends or `maxTicks` ticks have passed.
    std::vector<std::pair<ORDERINDEX, uint32_t>> PlayedRows(uint32_t maxTicks)
    {
        std::vector<std::pair<ORDERINDEX, uint32_t>> rows;
        for (uint32_t tick = 0; tick < maxTicks && m_Song->PrepareTick(); tick++)
        {
            if (m_Song->m_PlayState.tickCount == 0)
            {
                rows.emplace_back(m_Song->m_PlayState.order, m_Song->m_PlayState.row);
            }
        }
        return rows;
    }

private:
    std::unique_ptr<CSoundFile> m_Song;
};
