#pragma once

// Everything a change of the channel layout touches and its undo must give back: the channel count, every cell
// of every pattern, and each channel's settings (name, volume, panning, flags, plug-in). Tests take one before
// an edit and compare it after each Undo and Redo; the first difference is named so that a failure says where.

#include "soundlib/Sndfile.h"

#include <cstring>
#include <string>
#include <vector>

namespace zik::test
{

struct ChannelLayoutSnapshot
{
    CHANNELINDEX channels = 0;
    std::vector<std::vector<PatternCell>> patterns; // empty for a pattern that does not exist
    std::vector<ChannelSettings> settings;

    static ChannelLayoutSnapshot Of(const CSoundFile &song)
    {
        ChannelLayoutSnapshot shot;
        shot.channels = song.GetNumChannels();
        for (PATTERNINDEX p = 0; p < song.m_Patterns.Size(); p++)
            shot.patterns.push_back(song.m_Patterns.IsValidPat(p) ? song.m_Patterns[p].Cells()
                                                                   : std::vector<PatternCell>{});
        shot.settings.assign(song.m_ChannelSettings.begin(), song.m_ChannelSettings.begin() + shot.channels);
        return shot;
    }

    // Empty when both hold the same.
    static std::string Difference(const ChannelLayoutSnapshot &want, const ChannelLayoutSnapshot &have)
    {
        if (want.channels != have.channels)
            return "channel count " + std::to_string(have.channels) + ", wanted " + std::to_string(want.channels);
        if (want.patterns.size() != have.patterns.size())
            return "pattern count " + std::to_string(have.patterns.size());
        for (std::size_t p = 0; p < want.patterns.size(); p++)
        {
            if (want.patterns[p].size() != have.patterns[p].size())
                return "pattern " + std::to_string(p) + " has " + std::to_string(have.patterns[p].size()) + " cells";
            for (std::size_t i = 0; i < want.patterns[p].size(); i++)
            {
                if (!(want.patterns[p][i] == have.patterns[p][i]))
                    return "pattern " + std::to_string(p) + " row " + std::to_string(i / want.channels) +
                           " channel " + std::to_string(i % want.channels + 1);
            }
        }
        for (std::size_t c = 0; c < want.settings.size(); c++)
        {
            const ChannelSettings &a = want.settings[c], &b = have.settings[c];
            if (a.flags != b.flags || a.panning != b.panning || a.volume != b.volume || a.mixPlugin != b.mixPlugin ||
                std::memcmp(a.name, b.name, sizeof(a.name)) != 0)
                return "settings of channel " + std::to_string(c + 1);
        }
        return {};
    }
};

// Gives each channel a note on a row of its own in every pattern, and settings that tell the channels apart.
inline void MarkEveryChannel(CSoundFile &song)
{
    for (PATTERNINDEX p = 0; p < song.m_Patterns.Size(); p++)
    {
        if (!song.m_Patterns.IsValidPat(p))
            continue;
        for (CHANNELINDEX c = 0; c < song.GetNumChannels(); c++)
        {
            PatternCell &cell = song.m_Patterns[p].GetCell((c + p) % song.m_Patterns[p].GetNumRows(), c);
            cell.note = static_cast<std::uint8_t>(40 + 10 * p + c);
            cell.instr = static_cast<std::uint8_t>(c + 1);
        }
    }
    for (CHANNELINDEX c = 0; c < song.GetNumChannels(); c++)
    {
        ChannelSettings &settings = song.m_ChannelSettings[c];
        const std::string name = "Chan " + std::to_string(c + 1);
        std::memset(settings.name, 0, sizeof(settings.name));
        std::memcpy(settings.name, name.data(), name.size());
        settings.volume = static_cast<std::uint16_t>(20 + c);
        settings.panning = static_cast<std::uint16_t>(30 * c);
        settings.mixPlugin = static_cast<std::uint8_t>(c + 1);
    }
}

} // namespace zik::test
