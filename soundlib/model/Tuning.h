#pragma once

// A Tuning maps note numbers to frequency ratios, so that instruments can play in tunings other than twelve-tone
// equal temperament. Three kinds exist: general (every note has its own ratio), group-geometric (a group of
// notes repeats, each repetition multiplied by the group ratio) and geometric (the group ratio divided into equal
// steps). Between two adjacent notes a number of fine steps can be addressed; the engine asks for the ratio of a
// note moved by fine steps when it computes a channel's frequency.
//
// Tunings are stored as keyed streams (id "CTB244RTI"); an older binary form is still read. Both come from users
// and module files, so the readers check every count and never build more than the limits below.

#include "common/Charset.h"
#include "common/FilePath.h"
#include "common/Types.h"

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

using NOTEINDEXTYPE = std::int16_t;
using RATIOTYPE = float;

enum class TuningType : std::int16_t
{
    General = 0,
    GroupGeometric = 1,
    Geometric = 3,
};

// A note range, both ends included.
struct NoteRange
{
    NOTEINDEXTYPE first = 0;
    NOTEINDEXTYPE last = 0;
};

class Tuning
{
public:
    static constexpr NOTEINDEXTYPE kDefaultNoteMin = -64;
    static constexpr std::size_t kDefaultNoteCount = 128;
    static constexpr std::size_t kMaxNotes = 32767;
    static constexpr std::uint32_t kMaxFineSteps = 65535;
    // Fine ratios are kept in a table only up to this many entries; beyond it lookups interpolate.
    static constexpr std::uint32_t kMaxFineTable = 1000;
    // The most ratios a general tuning writes; the reader takes back as many.
    static constexpr std::size_t kMaxStoredRatios = 16383;
    static constexpr std::uint64_t kKeyedVersion = 0x04000004;

    // General, 128 ratios of 1.0 for notes -64..63, no groups, no fine steps, no name, no note names.
    Tuning();

    // Geometric, 12 steps over the ratio 2.0 across the default range, 15 fine steps.
    static std::unique_ptr<Tuning> CreateDefaultGeometric(const zik::ustring &name);
    // The same, with the notes of the group named "C-", "C#", .. "B-".
    static std::unique_ptr<Tuning> Create12TET(const zik::ustring &name);
    // Group-geometric with the group at notes 0 .. size-1 over the range -(b+1) .. b, b = max(size - 1, 63), 15
    // fine steps; null for an empty or negative group, a group ratio not above 0 or a group that does not fit.
    static std::unique_ptr<Tuning> CreateGroupGeometric(const std::vector<RATIOTYPE> &ratios, RATIOTYPE groupRatio,
                                                        const zik::ustring &name);
    // General, with one ratio per note from noteMin on; null when the table is empty or does not fit the notes.
    static std::unique_ptr<Tuning> CreateGeneral(const zik::ustring &name, std::vector<RATIOTYPE> ratios,
                                                 NOTEINDEXTYPE noteMin = kDefaultNoteMin);
    // Read a tuning; null when the read does not succeed. The charset decodes the names of records that are not
    // marked as UTF-8.
    static std::unique_ptr<Tuning> CreateFromKeyed(std::istream &stream, zik::Charset charset);
    static std::unique_ptr<Tuning> CreateFromOldBinary(std::istream &stream, zik::Charset charset);

    // The note's ratio, 1.0 outside the note range.
    RATIOTYPE GetRatio(NOTEINDEXTYPE note) const;
    // The ratio of the note moved by a signed number of fine steps.
    RATIOTYPE GetRatio(NOTEINDEXTYPE note, std::int32_t fineSteps) const;

    // False, with nothing changed, when last < first, the group size is 0, the group ratio is not above 0 or the
    // range holds more than kMaxNotes notes. A negative group size counts as 32767.
    bool MakeGeometric(std::int32_t groupSize, RATIOTYPE groupRatio, NoteRange range);
    // The group's ratios are placed at startNote and repeated below and above it, each repetition scaled by the
    // group ratio. False, with nothing changed, when the range is reversed, the group is empty or does not fit
    // between startNote and the last note, startNote lies outside the range, a ratio is negative or the group
    // ratio is not above 0.
    bool MakeGroupGeometric(const std::vector<RATIOTYPE> &groupRatios, RATIOTYPE groupRatio, NoteRange range,
                            NOTEINDEXTYPE startNote);
    // The same, taking the group from the current ratios of notes startNote .. startNote + groupSize - 1 and
    // keeping the current range.
    bool MakeGroupGeometric(std::int32_t groupSize, RATIOTYPE groupRatio, NOTEINDEXTYPE startNote);

    // Recomputes the fine-ratio table; every change of kind, ratios or fine step count does this.
    void RebuildFineRatios();

    // The note's display name: its own name, else its number (no groups) or its position in the group ("A:" ..
    // for groups up to 26 notes, two hex digits beyond), with the group number (group of note 0 is 5) when asked.
    // Empty outside the note range.
    zik::ustring GetNoteName(NOTEINDEXTYPE note, bool addGroup = true) const;
    // The key is the position in the group for tunings with groups, else the note. An empty name removes it.
    void SetNoteName(NOTEINDEXTYPE key, const zik::ustring &name);

    // Keyed form. Serialize: 1, or -1 when writing failed. Deserialize: 1 on success, -1 on failure (the tuning
    // is then partly filled).
    int Serialize(std::ostream &stream) const;
    int Deserialize(std::istream &stream, zik::Charset charset);
    // The old binary form, read only. On a missing magic the stream is put back where it was.
    int DeserializeOldBinary(std::istream &stream, zik::Charset charset);

    // Scala scale text (CR LF lines, ISO-8859-1); the path gives the file name of the first comment line. True when
    // the tuning's kind could be written and the stream is still good.
    bool ExportScala(std::ostream &stream, const zik::FilePath &path) const;

    TuningType GetType() const { return m_Type; }
    const zik::ustring &GetName() const { return m_Name; }
    void SetName(const zik::ustring &name) { m_Name = name; }
    NOTEINDEXTYPE GetNoteMin() const { return m_NoteMin; }
    NoteRange GetNoteRange() const;
    std::size_t GetNoteCount() const { return m_Ratios.size(); }
    bool IsValidNote(NOTEINDEXTYPE note) const;
    NOTEINDEXTYPE GetGroupSize() const { return m_GroupSize; }
    RATIOTYPE GetGroupRatio() const { return m_GroupRatio; }
    std::uint32_t GetFineStepCount() const { return m_FineStepCount; }
    // Limited to kMaxFineSteps; rebuilds the fine ratios.
    void SetFineStepCount(std::uint32_t count);
    const std::vector<RATIOTYPE> &GetRatioTable() const { return m_Ratios; }
    const std::vector<RATIOTYPE> &GetFineRatioTable() const { return m_FineRatios; }
    const std::map<NOTEINDEXTYPE, zik::ustring> &GetNoteNames() const { return m_NoteNames; }
    // General tunings only: sets one note's ratio; false outside the range or for the other kinds.
    bool SetRatio(NOTEINDEXTYPE note, RATIOTYPE ratio);
    // A tuning read without ratios gets the default table (1.0 for notes -64..63); false when it had ratios.
    bool FillEmptyRatios();

    bool operator==(const Tuning &other) const = default;

private:
    void ResetRatios();
    // The note's position in its group (floor modulo); the tuning has groups.
    std::int32_t GroupPosition(std::int32_t note) const;
    RATIOTYPE RatioAt(std::int32_t note) const;

    TuningType m_Type = TuningType::General;
    std::vector<RATIOTYPE> m_Ratios;
    std::vector<RATIOTYPE> m_FineRatios;
    NOTEINDEXTYPE m_NoteMin = kDefaultNoteMin;
    NOTEINDEXTYPE m_GroupSize = 0;
    RATIOTYPE m_GroupRatio = 0;
    std::uint32_t m_FineStepCount = 0;
    zik::ustring m_Name;
    std::map<NOTEINDEXTYPE, zik::ustring> m_NoteNames;
};
