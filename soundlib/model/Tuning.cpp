/*
 * Computes frequency ratios for notes and for the fine steps between them, and builds the tables
 * these lookups read. The factories start from a default tuning, fill its ratios and, for the
 * geometric kinds, then set the fine step count. m_FineRatios is derived from the kind, the
 * ratios, the group size and the step count, so a change to one of these has to be followed by
 * RebuildFineRatios. GetRatio uses that table where it has entries and otherwise interpolates
 * between neighbouring notes.
 */
#include "soundlib/model/Tuning.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
// Rounds towards minus infinity, where plain division rounds towards zero: -1 / 12 gives -1 here,
// not 0. FloorMod(-1, 12) is then 11, so negative notes fall into the group below at the right
// position. b must not be 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t FloorMod(std::int64_t a, std::int64_t b)
{
    return a - FloorDiv(a, b) * b;
}

const std::array<zik::ustring, 12> &TwelveToneNames()
{
    static const std::array<zik::ustring, 12> names{u"C-", u"C#", u"D-", u"D#", u"E-", u"F-",
                                                    u"F#", u"G-", u"G#", u"A-", u"A#", u"B-"};
    return names;
}
} // namespace

Tuning::Tuning()
{
    ResetRatios();
}

// Leaves the kind, the groups and the fine ratios alone; the caller has to bring the fine table
// into line.
void Tuning::ResetRatios()
{
    m_Ratios.assign(kDefaultNoteCount, 1.0f);
    m_NoteMin = kDefaultNoteMin;
}

bool Tuning::FillEmptyRatios()
{
    if (!m_Ratios.empty())
        return false;
    ResetRatios();
    RebuildFineRatios();
    return true;
}

std::unique_ptr<Tuning> Tuning::CreateDefaultGeometric(const zik::ustring &name)
{
    auto tuning = std::make_unique<Tuning>();
    tuning->SetName(name);
    const NoteRange range = tuning->GetNoteRange();
    if (!tuning->MakeGeometric(12, 2.0f, range))
        return nullptr;
    // Set after the ratios exist, because this call builds the fine table from them.
    tuning->SetFineStepCount(15);
    return tuning;
}

std::unique_ptr<Tuning> Tuning::Create12TET(const zik::ustring &name)
{
    auto tuning = CreateDefaultGeometric(name);
    if (tuning)
    {
        // The keys 0..11 are positions in the group, so every octave shares the twelve names.
        const auto &names = TwelveToneNames();
        for (std::size_t i = 0; i < names.size(); ++i)
            tuning->SetNoteName(static_cast<NOTEINDEXTYPE>(i), names[i]);
    }
    return tuning;
}

std::unique_ptr<Tuning> Tuning::CreateGroupGeometric(const std::vector<RATIOTYPE> &ratios, RATIOTYPE groupRatio,
                                                     const zik::ustring &name)
{
    auto tuning = std::make_unique<Tuning>();
    tuning->SetName(name);
    // 12 ratios give b = 63 and the range -64..63; 100 ratios give -100..99. The upper cap keeps
    // both ends within 16 bits. A group of more than 16383 notes leads to a range above kMaxNotes,
    // which MakeGroupGeometric refuses.
    const std::int64_t b = std::min<std::int64_t>(std::max<std::int64_t>(std::int64_t(ratios.size()) - 1, 63), 32767);
    const NoteRange range{static_cast<NOTEINDEXTYPE>(-(b + 1)), static_cast<NOTEINDEXTYPE>(b)};
    if (!tuning->MakeGroupGeometric(ratios, groupRatio, range, 0))
        return nullptr;
    tuning->SetFineStepCount(15);
    return tuning;
}

std::unique_ptr<Tuning> Tuning::CreateGeneral(const zik::ustring &name, std::vector<RATIOTYPE> ratios,
                                              NOTEINDEXTYPE noteMin)
{
    // The last test keeps the highest note within 16 bits: 32767 ratios fit from note 1 on, but
    // not from note 2.
    if (ratios.empty() || ratios.size() > kMaxNotes || std::int32_t(noteMin) + std::int64_t(ratios.size()) - 1 > 32767)
        return nullptr;
    auto tuning = std::make_unique<Tuning>();
    tuning->SetName(name);
    tuning->m_Ratios = std::move(ratios);
    tuning->m_NoteMin = noteMin;
    return tuning;
}

NoteRange Tuning::GetNoteRange() const
{
    // An empty table gives a reversed range, last being first - 1.
    return {m_NoteMin, static_cast<NOTEINDEXTYPE>(std::int32_t(m_NoteMin) + std::int32_t(m_Ratios.size()) - 1)};
}

bool Tuning::IsValidNote(NOTEINDEXTYPE note) const
{
    const std::int64_t offset = std::int64_t(note) - m_NoteMin;
    return offset >= 0 && offset < std::int64_t(m_Ratios.size());
}

// Takes 32-bit notes so that callers can ask for a neighbour such as note + 1 without wrapping at
// the end of the 16-bit range.
RATIOTYPE Tuning::RatioAt(std::int32_t note) const
{
    const std::int64_t offset = std::int64_t(note) - m_NoteMin;
    if (offset < 0 || offset >= std::int64_t(m_Ratios.size()))
        return 1.0f;
    return m_Ratios[static_cast<std::size_t>(offset)];
}

// Counts from note 0, not from the note where the group was placed. The group size must not be 0.
std::int32_t Tuning::GroupPosition(std::int32_t note) const
{
    return static_cast<std::int32_t>(FloorMod(note, m_GroupSize));
}

RATIOTYPE Tuning::GetRatio(NOTEINDEXTYPE note) const
{
    return RatioAt(note);
}

RATIOTYPE Tuning::GetRatio(NOTEINDEXTYPE baseNote, std::int32_t fineSteps) const
{
    const std::int64_t c = m_FineStepCount;
    // Without fine steps, each step moves by a whole note.
    if (c == 0 || fineSteps == 0)
    {
        const std::int64_t note = std::int64_t(baseNote) + fineSteps;
        return (note < INT32_MIN || note > INT32_MAX) ? 1.0f : RatioAt(static_cast<std::int32_t>(note));
    }
    const std::int64_t d = c + 1;
    // Splits the move into whole notes and a step of 0..c above the lower note. With c = 15, one
    // step down from note 60 is note 59 plus step 15.
    const std::int64_t note64 = std::int64_t(baseNote) + FloorDiv(fineSteps, d);
    const std::int64_t step = FloorMod(fineSteps, d);
    const std::int64_t offset = note64 - m_NoteMin;
    if (offset < 0 || offset >= std::int64_t(m_Ratios.size()))
        return 1.0f;
    const auto note = static_cast<std::int32_t>(note64);
    const RATIOTYPE ratio = RatioAt(note);
    if (step == 0)
        return ratio;

    if (m_Type == TuningType::Geometric && !m_FineRatios.empty())
    {
        // One row of c factors serves all notes, since neighbouring notes lie equally far apart.
        // Step 0 has already returned, so the row starts at step 1.
        const auto index = static_cast<std::size_t>(step - 1);
        if (index < m_FineRatios.size())
            return ratio * m_FineRatios[index];
    }
    else if (m_Type == TuningType::GroupGeometric && !m_FineRatios.empty() && m_GroupSize > 0)
    {
        // The table holds c factors for each group position: with c = 15, position 2 and step 3
        // use entry 3 + 30 - 1 = 32.
        const auto index = static_cast<std::size_t>(step + GroupPosition(note) * c - 1);
        if (index < m_FineRatios.size())
            return ratio * m_FineRatios[index];
    }
    // Reached for general tunings and for tables too large to keep. The steps are equal in ratio,
    // not in difference: halfway between 1.0 and 4.0 lies 2.0.
    const RATIOTYPE next = RatioAt(note + 1);
    return ratio * std::pow(next / ratio, static_cast<float>(step) / static_cast<float>(d));
}

bool Tuning::MakeGeometric(std::int32_t groupSize, RATIOTYPE groupRatio, NoteRange range)
{
    // The checks come before the first change, so a refused call leaves the tuning intact. Writing
    // !(groupRatio > 0) also refuses NaN.
    if (range.last < range.first || groupSize == 0 || !(groupRatio > 0) ||
        std::int32_t(range.last) - range.first > std::int32_t(kMaxNotes) - 1)
        return false;

    ResetRatios();
    m_FineRatios.clear();
    m_Type = TuningType::Geometric;
    m_NoteMin = range.first;
    m_GroupSize = static_cast<NOTEINDEXTYPE>((groupSize < 0 || groupSize > 32767) ? 32767 : groupSize);
    m_GroupRatio = std::fabs(groupRatio);

    // Each ratio is a power of the step taken in double, so rounding errors do not pile up from
    // note to note. Note 0 gets 1.0, and a note one group higher gets the group ratio.
    const double step = std::pow(double(m_GroupRatio), 1.0 / m_GroupSize);
    m_Ratios.resize(static_cast<std::size_t>(std::int32_t(range.last) - range.first + 1));
    for (std::size_t i = 0; i < m_Ratios.size(); ++i)
        m_Ratios[i] = static_cast<RATIOTYPE>(std::pow(step, double(std::int32_t(range.first) + std::int32_t(i))));
    RebuildFineRatios();
    return true;
}

bool Tuning::MakeGroupGeometric(const std::vector<RATIOTYPE> &groupRatios, RATIOTYPE groupRatio, NoteRange range,
                                NOTEINDEXTYPE startNote)
{
    if (range.last < range.first || groupRatios.empty() || startNote < range.first || startNote > range.last)
        return false;
    // The note range never holds more notes than a tuning can address.
    if (std::int32_t(range.last) - range.first > std::int32_t(kMaxNotes) - 1)
        return false;
    const std::int64_t size = std::int64_t(groupRatios.size());
    if (std::int64_t(startNote) + size - 1 > range.last || m_FineStepCount > kMaxFineSteps)
        return false;
    if (std::any_of(groupRatios.begin(), groupRatios.end(), [](RATIOTYPE r) { return r < 0; }) || !(groupRatio > 0))
        return false;

    m_Type = TuningType::GroupGeometric;
    m_NoteMin = range.first;
    m_GroupSize = static_cast<NOTEINDEXTYPE>(std::min<std::int64_t>(size, 32767));
    m_GroupRatio = std::fabs(groupRatio);
    // The table is overwritten before groupRatios is read, so the argument must not be this
    // tuning's own ratio table.
    m_Ratios.assign(static_cast<std::size_t>(std::int32_t(range.last) - range.first + 1), 1.0f);

    const std::int32_t first = range.first, last = range.last, start = startNote;
    const auto at = [&](std::int32_t note) -> RATIOTYPE & { return m_Ratios[static_cast<std::size_t>(note - first)]; };
    for (std::int64_t i = 0; i < size; ++i)
        at(start + static_cast<std::int32_t>(i)) = groupRatios[static_cast<std::size_t>(i)];
    const auto groupSize = static_cast<std::int32_t>(size);
    // Runs downwards because each note is derived from the one a group higher, which must already
    // be filled. With the group 1, 1.25, 1.5 at note 0 and group ratio 2, note -1 becomes 1.5 / 2
    // = 0.75 and note 3 becomes 1 * 2 = 2.
    for (std::int32_t i = start - 1; i >= first; --i)
        at(i) = at(i + groupSize) / m_GroupRatio;
    for (std::int32_t j = start + groupSize; j <= last; ++j)
        at(j) = at(j - groupSize) * m_GroupRatio;
    RebuildFineRatios();
    return true;
}

bool Tuning::MakeGroupGeometric(std::int32_t groupSize, RATIOTYPE groupRatio, NOTEINDEXTYPE startNote)
{
    if (groupSize <= 0 || groupSize > std::int32_t(kMaxNotes) || !(groupRatio > 0) || startNote < m_NoteMin)
        return false;
    // Copied out first, since the other overload refills m_Ratios. Notes past the end read as 1.0
    // here, but that overload then refuses the group because it does not fit.
    std::vector<RATIOTYPE> group(static_cast<std::size_t>(groupSize));
    for (std::int32_t i = 0; i < groupSize; ++i)
        group[static_cast<std::size_t>(i)] = RatioAt(std::int32_t(startNote) + i);
    return MakeGroupGeometric(group, groupRatio, GetNoteRange(), startNote);
}

void Tuning::RebuildFineRatios()
{
    const std::uint32_t c = m_FineStepCount;
    m_FineRatios.clear();
    if (c == 0)
        return;
    switch (m_Type)
    {
    case TuningType::Geometric:
        if (c <= kMaxFineTable)
        {
            // The factor of one fine step, the (c + 1)th root of the ratio between two neighbours.
            // For 12 notes over 2.0 and c = 15 it is 2 to the power 1/192.
            const double g = std::pow(double(RatioAt(m_NoteMin + 1)) / RatioAt(m_NoteMin), 1.0 / (c + 1));
            m_FineRatios.resize(c);
            for (std::uint32_t k = 1; k <= c; ++k)
                m_FineRatios[k - 1] = static_cast<RATIOTYPE>(std::pow(g, double(k)));
        }
        break;
    case TuningType::GroupGeometric:
        // Dividing the limit avoids forming a product that could overflow. With c = 15 the
        // quotient is 66, so groups of up to 66 notes get a table.
        if (m_GroupSize > 0 && kMaxFineTable / c >= std::uint32_t(m_GroupSize))
        {
            m_FineRatios.resize(std::size_t(m_GroupSize) * c);
            for (std::int32_t i = 0; i < m_GroupSize; ++i)
            {
                // m_GroupSize consecutive notes meet each position once, though rarely starting at
                // 0: from note -64 with groups of 12, the first row filled is that of position 8.
                const std::int32_t note = std::int32_t(m_NoteMin) + i;
                const std::size_t p = static_cast<std::size_t>(GroupPosition(note));
                const double t = std::pow(double(RatioAt(note + 1)) / RatioAt(note), 1.0 / (c + 1));
                for (std::uint32_t k = 1; k <= c; ++k)
                    m_FineRatios[p * c + k - 1] = static_cast<RATIOTYPE>(std::pow(t, double(k)));
            }
        }
        break;
    case TuningType::General:
        // Lookups interpolate between the notes.
        break;
    default:
        // An unknown kind loses its fine steps, so GetRatio then counts in whole notes.
        m_FineStepCount = 0;
        break;
    }
}

void Tuning::SetFineStepCount(std::uint32_t count)
{
    m_FineStepCount = std::min(count, kMaxFineSteps);
    RebuildFineRatios();
}

bool Tuning::SetRatio(NOTEINDEXTYPE note, RATIOTYPE ratio)
{
    // In the other kinds the ratios follow from the group, so a single one cannot be set.
    if (m_Type != TuningType::General || !IsValidNote(note))
        return false;
    m_Ratios[static_cast<std::size_t>(std::int32_t(note) - m_NoteMin)] = ratio;
    RebuildFineRatios();
    return true;
}

zik::ustring Tuning::GetNoteName(NOTEINDEXTYPE note, bool addGroup) const
{
    if (!IsValidNote(note))
        return {};
    // Without groups the names are keyed by the note itself, and addGroup has no effect.
    if (m_GroupSize <= 0)
    {
        const auto it = m_NoteNames.find(note);
        return it != m_NoteNames.end() ? it->second : zik::ToWide(zik::Charset::ASCII, std::to_string(note));
    }

    const std::int32_t p = GroupPosition(note);
    zik::ustring name;
    if (const auto it = m_NoteNames.find(static_cast<NOTEINDEXTYPE>(p)); it != m_NoteNames.end())
    {
        name = it->second;
    }
    else if (m_GroupSize <= 26)
    {
        // Position 2 reads "C:"; the size limit of 26 keeps the letter within A..Z.
        name = {static_cast<char16_t>(u'A' + p), u':'};
    }
    else
    {
        static constexpr char16_t upper[] = u"0123456789ABCDEF";
        static constexpr char16_t lower[] = u"0123456789abcdef";
        // Two digits hold only the low 8 bits, so the case marks positions above 255: 44 is "2C"
        // and 300 is "2c".
        const char16_t *digits = p > 255 ? lower : upper;
        name = {digits[(p / 16) % 16], digits[p % 16]};
    }
    // In a twelve-tone tuning, note 0 becomes "C-5" and note -1 becomes "B-4".
    if (addGroup)
        name += zik::ToWide(zik::Charset::ASCII, std::to_string(FloorDiv(note, m_GroupSize) + 5));
    return name;
}

void Tuning::SetNoteName(NOTEINDEXTYPE key, const zik::ustring &name)
{
    // Erasing the entry, rather than storing an empty name, lets GetNoteName fall back to its
    // generated one.
    if (name.empty())
        m_NoteNames.erase(key);
    else
        m_NoteNames[key] = name;
}
