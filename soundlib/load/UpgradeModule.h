#pragma once

// Songs saved by older versions of this program were played with behaviour that later versions changed. After
// loading such a file, the upgrade rewrites the settings and pattern cells whose meaning changed and sets the
// playback compatibility flags that keep the song sounding as it did.

#include "soundlib/model/PatternCell.h"

#include <cstdint>
#include <span>

class CSoundFile;

// Runs on a freshly loaded song, using the version that last saved it; songs of other trackers (version 0) are
// left alone.
void UpgradeSong(CSoundFile &song);

// The rewrite of pattern cells that older versions read differently. Cells are visited row by row: some rules
// look back at the earlier cells of the same row.
class PatternCellUpgrade
{
public:
    // The compatible-play setting is the one the song had after its first upgrade step.
    PatternCellUpgrade(CSoundFile &song, bool compatiblePlay) : m_Song(song), m_CompatiblePlay(compatiblePlay) {}

    // Every cell of every pattern.
    void ApplyToPatterns();
    // One row of cells in channel order.
    void ApplyToRow(std::span<PatternCell> row);
    // The cell at row[channel]; the cells before it are the earlier channels of its row.
    void Apply(std::span<PatternCell> row, std::size_t channel);

private:
    void ApplyS3M(PatternCell &cell) const;
    void ApplyIT(PatternCell &cell) const;
    void ApplyXM(PatternCell &cell) const;
    void ApplyOldRowRules(std::span<PatternCell> row, std::size_t channel) const;
    void ApplyCommonRules(PatternCell &cell) const;

    CSoundFile &m_Song;
    bool m_CompatiblePlay;
};
