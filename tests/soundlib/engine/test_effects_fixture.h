#pragma once

// A song of one pattern for the effect engine's tests, and a row player that sets the tick counter and the
// first-tick flag the way row processing does, so that the engine can be exercised on its own.

#include "soundlib/Sndfile.h"

#include <functional>
#include <initializer_list>
#include <memory>

class EffectsSong
{
public:
    explicit EffectsSong(MODTYPE type, CHANNELINDEX channels = 4, uint32_t rows = 64)
        : m_Song(std::make_unique<CSoundFile>())
    {
        m_Song->InitializeForType(type);
        m_Song->m_NumChannels = channels;
        m_Song->m_CompatFlags.Reset();
        m_Song->m_SongFlags = 0; // linear slides and the like are switched on by the tests that want them
        m_Song->m_Patterns.CreateAt(0, rows);
        m_Song->m_Patterns.CreateAt(1, rows);
        m_Song->m_Sequences().assign({0, 1});
        m_Song->ResetPlayState();
        PlaybackState &state = m_Song->m_PlayState;
        state.speed = 6;
        state.tempo = 1250000;
        state.pattern = 0;
        state.order = state.nextOrder = 0;
    }

    CSoundFile &Song() { return *m_Song; }
    PlaybackState &State() { return m_Song->m_PlayState; }
    PlaybackChannel &Channel(CHANNELINDEX c) { return m_Song->m_PlayState.channels[c]; }
    PatternCell &Cell(uint32_t row, CHANNELINDEX channel) { return m_Song->m_Patterns[0].GetCell(row, channel); }

    EffectsSong &Effect(uint32_t row, CHANNELINDEX channel, EffectCommand command, uint8_t param)
    {
        Cell(row, channel).command = command;
        Cell(row, channel).param = param;
        return *this;
    }
    EffectsSong &Volume(uint32_t row, CHANNELINDEX channel, VolumeCommand command, uint8_t value)
    {
        Cell(row, channel).volcmd = command;
        Cell(row, channel).vol = value;
        return *this;
    }
    EffectsSong &Note(uint32_t row, CHANNELINDEX channel, uint8_t note, uint8_t instr = 0)
    {
        Cell(row, channel).note = note;
        Cell(row, channel).instr = instr;
        return *this;
    }
    void Flags(std::initializer_list<std::size_t> flags, bool on = true)
    {
        for (std::size_t flag : flags)
        {
            m_Song->m_CompatFlags.Set(flag, on);
        }
    }

    // Plays one row of pattern 0 tick by tick, as long as the row lasts (pattern delays included); `each` sees
    // the song after every tick. Returns the number of ticks played.
    uint32_t PlayRow(uint32_t row, const std::function<void(uint32_t)> &each = {})
    {
        PlaybackState &state = m_Song->m_PlayState;
        state.row = row;
        state.nextRow = row + 1;
        state.patternDelayRows = state.fineDelayTicks = 0;
        for (CHANNELINDEX c = 0; c < m_Song->GetNumChannels(); c++)
        {
            state.channels[c].rowCell = Cell(row, c);
        }
        uint32_t tick = 0;
        for (; tick < std::max<uint32_t>(state.TicksPerRow(), 1) && tick < 1000; tick++)
        {
            state.tickCount = tick;
            SetFirstTickFlag(tick);
            m_Song->RunEffectPass();
            if (each)
            {
                each(tick);
            }
        }
        return tick;
    }

private:
    void SetFirstTickFlag(uint32_t tick)
    {
        PlaybackState &state = m_Song->m_PlayState;
        uint32_t &flags = m_Song->m_SongFlags;
        const uint32_t rowTicks = std::max<uint32_t>(state.speed + state.fineDelayTicks, 1);
        const MODTYPE type = m_Song->GetType();
        const bool repeatsFirstTick =
            !(type & (MOD_TYPE_XM | MOD_TYPE_MT2)) && (type != MOD_TYPE_MOD || (flags & SongFlag::ProTrackerMode));
        const bool first = tick == 0 || (repeatsFirstTick && tick % rowTicks == 0);
        flags = first ? (flags | SongFlag::FirstTick) : (flags & ~SongFlag::FirstTick);
    }

    std::unique_ptr<CSoundFile> m_Song;
};
