/*
 * Creates, resizes and edits a pattern's cells, keeping the row count in step with the cell
 * vector. No channel count is stored here: it is fetched from the song through the owning list,
 * and so are the format's limits. PlaceEffect looks for a free column on a row, then falls back on
 * MakeRoomForEffect and ConvertRequest, and may move on to a neighbouring row. The request passed
 * to it is also its working state, so it can come back changed.
 */
#include "soundlib/model/Pattern.h"

#include "soundlib/model/FormatSpecification.h"
#include "soundlib/model/LoadBudget.h"
#include "soundlib/model/ModType.h"
#include "soundlib/model/PatternList.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <new>
#include <utility>

// The target keeps its owner, so it goes on taking its channel count and limits from its own
// list's song.
Pattern &Pattern::operator=(const Pattern &other)
{
    if (this != &other)
    {
        m_Cells = other.m_Cells;
        m_Rows = other.m_Rows;
        m_RowsPerBeat = other.m_RowsPerBeat;
        m_RowsPerMeasure = other.m_RowsPerMeasure;
        m_TempoSwing = other.m_TempoSwing;
        m_Name = other.m_Name;
    }
    return *this;
}

Pattern &Pattern::operator=(Pattern &&other) noexcept
{
    if (this != &other)
    {
        m_Cells = std::move(other.m_Cells);
        // A moved-from vector is only promised to be valid, not empty. Clearing it makes IsValid()
        // false for the source, in step with the zero row count set next.
        other.m_Cells.clear();
        m_Rows = std::exchange(other.m_Rows, 0);
        m_RowsPerBeat = std::exchange(other.m_RowsPerBeat, 0);
        m_RowsPerMeasure = std::exchange(other.m_RowsPerMeasure, 0);
        m_TempoSwing = std::move(other.m_TempoSwing);
        m_Name = std::move(other.m_Name);
    }
    return *this;
}

CSoundFile &Pattern::GetSoundFile() const
{
    return m_Owner->GetSoundFile();
}

// Asked anew on each call. GetCell and GetRow use it as the row stride, so the cells must be laid
// out for the song's present channel count.
uint16_t Pattern::GetNumChannels() const
{
    return GetSoundFile().GetNumChannels();
}

// Adds or removes whole rows in the cell vector. With 4 channels, going from 64 to 48 rows erases
// 16 * 4 = 64 cells, from the end or from the top.
bool Pattern::SetRowCount(uint32_t newRows, bool withinFormatLimits, bool atEnd)
{
    if (newRows == m_Rows || newRows < 1 || newRows > kMaxPatternRows)
        return false;
    const auto &specs = GetSoundFile().GetModSpecifications();
    if (withinFormatLimits && (newRows < specs.rowsMin || newRows > specs.rowsMax))
        return false;
    const size_t channels = GetNumChannels();
    // Subtracts the smaller count from the larger, as the unsigned difference would wrap when
    // shrinking.
    const size_t count = size_t(newRows > m_Rows ? newRows - m_Rows : m_Rows - newRows) * channels;
    try
    {
        if (newRows > m_Rows)
            m_Cells.insert(atEnd ? m_Cells.end() : m_Cells.begin(), count, PatternCell{});
        else if (atEnd)
            m_Cells.erase(m_Cells.end() - static_cast<ptrdiff_t>(count), m_Cells.end());
        else
            m_Cells.erase(m_Cells.begin(), m_Cells.begin() + static_cast<ptrdiff_t>(count));
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    // Set last, so a failed allocation returns with the old row count still in place.
    m_Rows = newRows;
    return true;
}

// Doubles the rows by putting an empty row after each old one: old row 5 becomes row 10. Fails for
// an empty pattern and when the doubled count exceeds the format's maximum.
bool Pattern::Expand()
{
    if (m_Cells.empty() || 2 * m_Rows > GetSoundFile().GetModSpecifications().rowsMax)
        return false;
    const size_t channels = GetNumChannels();
    try
    {
        // Built beside the old cells, so running out of memory leaves the pattern as it was.
        std::vector<PatternCell> expanded(m_Cells.size() * 2);
        for (size_t row = 0; row < m_Rows; row++)
            std::copy_n(m_Cells.begin() + row * channels, channels, expanded.begin() + 2 * row * channels);
        m_Cells = std::move(expanded);
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    m_Rows *= 2;
    return true;
}

// Stores the values unchecked; ReadExtension tests them against the format's row limit before
// calling.
void Pattern::SetSignature(uint32_t rowsPerBeat, uint32_t rowsPerMeasure)
{
    m_RowsPerBeat = rowsPerBeat;
    m_RowsPerMeasure = rowsPerMeasure;
}

void Pattern::RemoveSignature()
{
    // HasOwnSignature() takes a sum of zero to mean that the pattern has no signature.
    m_RowsPerBeat = m_RowsPerMeasure = 0;
}

void Pattern::SetTempoSwing(const TempoSwing &swing)
{
    m_TempoSwing = swing;
    // Rescales the stored copy; the caller's table stays as it was.
    m_TempoSwing.RescaleToUnity();
}

bool Pattern::SetName(const char *name, size_t maxLength)
{
    if (name == nullptr)
        return false;
    // Ends at the first null or after maxLength characters, so a fixed-width field without a
    // terminator can be passed.
    m_Name.assign(name, std::find(name, name + maxLength, '\0'));
    return true;
}

bool Pattern::SetName(const std::string &name)
{
    m_Name = name;
    return true;
}

void Pattern::Deallocate()
{
    m_Cells.clear();
    // clear() keeps the capacity, so the memory has to be given up separately.
    m_Cells.shrink_to_fit();
    m_Rows = 0;
    RemoveSignature();
    m_TempoSwing.clear();
    m_Name.clear();
}

// A pattern already of the right size is only blanked, without asking the load budget. Name,
// signature and swing are left alone.
bool Pattern::AllocatePattern(uint32_t rows)
{
    const size_t count = size_t(rows) * GetNumChannels();
    if (count == 0)
        return false;
    // Both are compared because different shapes can share a cell count: 64 x 4 and 32 x 8 are
    // both 256.
    if (m_Cells.size() == count && m_Rows == rows)
    {
        std::fill(m_Cells.begin(), m_Cells.end(), PatternCell{});
        return true;
    }
    const uint64_t bytes = uint64_t(count) * sizeof(PatternCell);
    if (!LoadBudget::GrantPatternBytes(bytes))
        return false;
    try
    {
        m_Cells.assign(count, PatternCell{});
    }
    catch (const std::bad_alloc &)
    {
        // The bytes were granted before the allocation, so a failed one has to hand them back.
        LoadBudget::RefundPatternBytes(bytes);
        return false;
    }
    m_Rows = rows;
    return true;
}

// Frees an effect column in the request's range by moving a panning or volume effect
// into the volume column of its cell, then puts the requested effect there.
// A cell whose volume column is in use is left alone, so nothing is overwritten.
bool Pattern::MakeRoomForEffect(EffectPlacement &request)
{
    const uint16_t channels = GetNumChannels();
    const uint16_t first = request.channel == 0xFFFF ? 0 : request.channel;
    const uint16_t last = request.channel == 0xFFFF ? channels - 1 : request.channel;
    const bool isS3M = GetSoundFile().GetType() == MOD_TYPE_S3M;
    const bool hasVolume = GetSoundFile().GetModSpecifications().SupportsVolumeEffect(VolumeCommand::Volume);
    for (uint16_t ch = first; ch <= last; ch++)
    {
        PatternCell &cell = GetCell(request.row, ch);
        if (cell.volcmd != VolumeCommand::None)
            continue;
        // The volume column pans over 0..64. S3M's 0x80 gives 129 / 2 = 64; elsewhere 255 gives
        // 257 / 4 = 64. S3M values above 0x80 lie outside that scale, so such an effect stays
        // where it is.
        if (cell.command == EffectCommand::SetPanning && !(isS3M && cell.param > 0x80))
        {
            cell.volcmd = VolumeCommand::Panning;
            cell.vol = static_cast<uint8_t>(isS3M ? (cell.param + 1) / 2 : (cell.param + 2) / 4);
        }
        else if (cell.command == EffectCommand::SetVolume && hasVolume)
        {
            cell.volcmd = VolumeCommand::Volume;
            cell.vol = cell.param;
        }
        else
        {
            continue;
        }
        // The old effect now lives in the volume column, so its place can be overwritten.
        cell.command = static_cast<EffectCommand>(request.command);
        cell.param = request.param;
        return true;
    }
    return false;
}

// Rewrites the request for the other column; false when it has no form there.
bool Pattern::ConvertRequest(EffectPlacement &request) const
{
    const bool isS3M = GetSoundFile().GetType() == MOD_TYPE_S3M;
    if (request.flags & EffectPlacement::VolumeColumn)
    {
        const auto volcmd = static_cast<VolumeCommand>(request.command);
        if (volcmd == VolumeCommand::Volume)
        {
            request.command = uint8_t(EffectCommand::SetVolume);
            return true;
        }
        if (volcmd == VolumeCommand::Panning)
        {
            request.command = uint8_t(EffectCommand::SetPanning);
            // Scales 0..64 back up. 64 * 4 = 256 would become 0 in a byte, hence the cap; for S3M,
            // 64 * 2 is exactly 0x80.
            request.param = static_cast<uint8_t>(std::min(request.param * (isS3M ? 2 : 4), 255));
            return true;
        }
        return false;
    }
    const auto command = static_cast<EffectCommand>(request.command);
    if (command == EffectCommand::SetPanning && isS3M)
    {
        if (request.param > 0x80)
            return false;
        request.command = uint8_t(VolumeCommand::Panning);
        request.param = request.param / 2;
        return true;
    }
    // Forced, so a near match will do. A result of None would drop the effect, so it counts as
    // having no form.
    const auto converted = PatternCell::ConvertToVolumeCommand(command, request.param, true);
    if (!converted || converted->volcmd == VolumeCommand::None)
        return false;
    request.command = uint8_t(converted->volcmd);
    request.param = converted->vol;
    return true;
}

// Works through one row at a time: an instance already there, a free cell, room made by moving an
// effect, the other column, and last the neighbouring row if a retry is asked for.
bool Pattern::PlaceEffect(EffectPlacement &request)
{
    if (m_Cells.empty())
        return false;
    const uint16_t channels = GetNumChannels();
    while (true)
    {
        if (request.row >= m_Rows || (request.channel >= channels && request.channel != 0xFFFF))
            return false;
        const uint16_t first = request.channel == 0xFFFF ? 0 : request.channel;
        const uint16_t last = request.channel == 0xFFFF ? channels - 1 : request.channel;
        const bool volumeColumn = (request.flags & EffectPlacement::VolumeColumn) != 0;
        const auto occupied = [&](const PatternCell &cell)
        { return volumeColumn ? cell.volcmd != VolumeCommand::None : cell.command != EffectCommand::None; };
        const auto holdsRequest = [&](const PatternCell &cell)
        { return volumeColumn ? uint8_t(cell.volcmd) == request.command : uint8_t(cell.command) == request.command; };

        // Only the command is compared. If the row already has it with another parameter, the call
        // succeeds and that parameter stays.
        if (!(request.flags & EffectPlacement::AllowMultiple))
        {
            for (uint16_t ch = first; ch <= last; ch++)
            {
                if (holdsRequest(GetCell(request.row, ch)))
                    return true;
            }
        }
        for (uint16_t ch = first; ch <= last; ch++)
        {
            PatternCell &cell = GetCell(request.row, ch);
            if (occupied(cell))
                continue;
            if (volumeColumn)
            {
                cell.volcmd = static_cast<VolumeCommand>(request.command);
                cell.vol = request.param;
            }
            else
            {
                cell.command = static_cast<EffectCommand>(request.command);
                cell.param = request.param;
            }
            return true;
        }

        if (request.flags & EffectPlacement::AllowConversion)
        {
            if (!volumeColumn && MakeRoomForEffect(request))
                return true;
            if (ConvertRequest(request))
            {
                // With conversion off, the nested call cannot turn the request straight back and
                // recurse endlessly on the same row. The flipped column flag has to match the
                // rewritten command.
                request.flags &= ~EffectPlacement::AllowConversion;
                request.flags ^= EffectPlacement::VolumeColumn;
                if (PlaceEffect(request))
                    return true;
            }
        }

        if (request.retry == EffectPlacement::RetryNextRow && request.row + 1 < m_Rows)
            request.row++;
        else if (request.retry == EffectPlacement::RetryPreviousRow && request.row > 0)
            request.row--;
        else
            return false;
        // A nested call starts with conversion off; once the row has changed, converting is open
        // to it again.
        request.flags |= EffectPlacement::AllowConversion;
    }
}
