#pragma once

// A pattern: rows x channels cells, row-major, with its own time signature, tempo swing
// and name. The channel count is the song's, so a pattern always asks its list's song.

#include "soundlib/model/PatternCell.h"
#include "soundlib/model/TempoSwing.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class CSoundFile;
class PatternList;

inline constexpr uint32_t kMaxPatternRows = 1024;

// A request to put a command somewhere sensible in a pattern (the format readers' helper).
struct EffectPlacement
{
    enum Retry : uint32_t
    {
        NoRetry = 0,
        RetryNextRow = 1,
        RetryPreviousRow = 2,
    };
    enum Flags : uint8_t
    {
        AllowConversion = 0x1,
        AllowMultiple = 0x2, // a second instance of the command in the same row is fine
        VolumeColumn = 0x4,  // the command is a volume command for the volume column
    };

    uint32_t retry = NoRetry;
    uint32_t row = 0;
    uint16_t channel = 0xFFFF; // 0xFFFF: any channel of the row
    uint8_t command = 0;
    uint8_t param = 0;
    uint8_t flags = 0;
};

// The placement request the format readers build: any channel of row 0, conversion allowed.
struct LoaderEffectPlacer : EffectPlacement
{
    LoaderEffectPlacer(EffectCommand effect, uint8_t parameter)
    {
        command = static_cast<uint8_t>(effect);
        param = parameter;
        flags = AllowConversion;
    }
    LoaderEffectPlacer &AtRow(uint32_t r)
    {
        row = r;
        return *this;
    }
    LoaderEffectPlacer &RetryNext()
    {
        retry = RetryNextRow;
        return *this;
    }
};

class Pattern
{
public:
    explicit Pattern(PatternList &owner) : m_Owner(&owner) {}
    Pattern(const Pattern &other) = default;
    // Lets the pattern list grow by moving its patterns rather than copying every cell of them.
    Pattern(Pattern &&other) noexcept = default;
    // Copies everything but the owner.
    Pattern &operator=(const Pattern &other);
    // Moves everything but the owner.
    Pattern &operator=(Pattern &&other) noexcept;

    bool IsValid() const { return !m_Cells.empty(); }
    uint32_t GetNumRows() const { return m_Rows; }
    uint16_t GetNumChannels() const;
    CSoundFile &GetSoundFile() const;

    PatternCell &GetCell(uint32_t row, uint16_t channel) { return m_Cells[row * GetNumChannels() + channel]; }
    const PatternCell &GetCell(uint32_t row, uint16_t channel) const
    {
        return m_Cells[row * GetNumChannels() + channel];
    }
    PatternCell *GetRow(uint32_t row) { return &m_Cells[row * GetNumChannels()]; }
    std::vector<PatternCell> &Cells() { return m_Cells; }
    const std::vector<PatternCell> &Cells() const { return m_Cells; }

    // Fails for the current count, for counts outside 1..1024 and, when asked, outside the
    // format's row limits. New rows come at the end, or at the start (above the old rows).
    bool SetRowCount(uint32_t newRows, bool withinFormatLimits = true, bool atEnd = true);
    bool Expand();

    uint32_t GetRowsPerBeat() const { return m_RowsPerBeat; }
    uint32_t GetRowsPerMeasure() const { return m_RowsPerMeasure; }
    bool HasOwnSignature() const { return m_RowsPerBeat + m_RowsPerMeasure > 0; }
    void SetSignature(uint32_t rowsPerBeat, uint32_t rowsPerMeasure);
    void RemoveSignature();

    const TempoSwing &GetTempoSwing() const { return m_TempoSwing; }
    void SetTempoSwing(const TempoSwing &swing);
    void RemoveTempoSwing() { m_TempoSwing.clear(); }
    // Exchanges the swing table for `swing`, made beside the song; `swing` holds the old one after. Allocates
    // nothing, so it may run under the audio lock.
    void ExchangeTempoSwing(TempoSwing &swing) noexcept { m_TempoSwing.swap(swing); }

    const std::string &GetName() const { return m_Name; }
    bool SetName(const char *name, size_t maxLength);
    bool SetName(const std::string &name);

    bool PlaceEffect(EffectPlacement &request);

    // Empties the slot: no cells, no rows, no signature, no swing, no name.
    void Deallocate();
    // Replaces the cells by rows x channels empty cells; false when that is none or memory runs out.
    bool AllocatePattern(uint32_t rows);
    // Exchanges the cells for `cells`, made beside the song for `rows` rows of the channel count the song has when
    // the pattern is next read; `cells` holds the old ones after. Allocates nothing, so it may run under the audio
    // lock.
    void ExchangeCells(std::vector<PatternCell> &cells, uint32_t rows)
    {
        m_Cells.swap(cells);
        m_Rows = m_Cells.empty() ? 0 : rows;
    }

    // The "zikP" stream of this pattern inside native files.
    void WriteExtension(std::ostream &out) const;
    void ReadExtension(std::istream &in);

private:
    bool MakeRoomForEffect(EffectPlacement &request);
    bool ConvertRequest(EffectPlacement &request) const;

    std::vector<PatternCell> m_Cells;
    uint32_t m_Rows = 0;
    uint32_t m_RowsPerBeat = 0;
    uint32_t m_RowsPerMeasure = 0;
    TempoSwing m_TempoSwing;
    std::string m_Name;
    PatternList *m_Owner;
};
