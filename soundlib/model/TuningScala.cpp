// Export of a tuning as Scala scale text.

#include "soundlib/model/Tuning.h"

#include "common/Format.h"
#include "common/NumberText.h"

#include <algorithm>
#include <cmath>

namespace
{
// ISO 8859-1 gives one byte per character, the 8-bit form that the name, file name and note names
// are written in.
std::string Latin1(const zik::ustring &text)
{
    return zik::FromWide(zik::Charset::ISO8859_1, text);
}

// An octave, ratio 2, is 1200 cents, and a ratio of 1.5 gives about 701.955. The ratio has to be
// positive for the logarithm to be finite.
std::string Cents(double ratio)
{
    return zik::FormatFloatFixed(1200.0 * std::log2(ratio));
}

void WriteLine(std::ostream &stream, const std::string &line)
{
    stream << line << "\r\n";
}

void WriteDegree(std::ostream &stream, const std::string &value, const zik::ustring &name)
{
    WriteLine(stream, " " + value + " ! " + Latin1(name));
}
} // namespace

bool Tuning::ExportScala(std::ostream &stream, const zik::FilePath &path) const
{
    WriteLine(stream, "! " + Latin1(path.NamePart().ToWide()));
    WriteLine(stream, "!");
    std::string name = Latin1(m_Name);
    // A line break inside the name would split the description line and push the degree count off
    // its expected place, so control characters become spaces.
    for (char &c : name)
    {
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    // Scala readers skip lines that start with an exclamation mark. A name starting with one would
    // be lost and the count read as the description.
    if (!name.empty() && name.front() == '!')
        name.front() = '?';
    WriteLine(stream, name);

    const std::int32_t groupSize = m_GroupSize;
    switch (m_Type)
    {
    case TuningType::Geometric:
    case TuningType::GroupGeometric:
    {
        // Both the exponent and the note number below divide by the group size. The header lines
        // are already in the stream when this returns false.
        if (groupSize <= 0)
            return false;
        WriteLine(stream, " " + std::to_string(groupSize));
        WriteLine(stream, "!");
        const double base = GetRatio(0);
        // Scala implies the starting 1/1, so degrees run from 1 up to the group ratio itself. With
        // ratio 2 and 12 steps, k = 7 gives 2^(7/12), or 700 cents.
        for (std::int32_t k = 1; k <= groupSize; ++k)
        {
            double ratio = 0;
            if (m_Type == TuningType::Geometric)
                ratio = std::pow(double(m_GroupRatio), double(k) / groupSize);
            else
                ratio =
                    (k == groupSize ? double(m_GroupRatio) : double(GetRatio(static_cast<NOTEINDEXTYPE>(k)))) / base;
            // The modulo gives the closing degree the name of note 0, where the next group begins.
            WriteDegree(stream, Cents(ratio), GetNoteName(static_cast<NOTEINDEXTYPE>(k % groupSize), false));
        }
        break;
    }
    case TuningType::General:
    {
        WriteLine(stream, " " + std::to_string(m_Ratios.size() + 1));
        WriteLine(stream, "!");
        // Measuring from the smallest ratio, capped at 1, keeps cents from going negative: ratios
        // 0.5 and 1 become 0 and 1200. The empty case must not dereference the end iterator.
        const double smallest =
            std::min(1.0, m_Ratios.empty() ? 1.0 : double(*std::min_element(m_Ratios.begin(), m_Ratios.end())));
        for (std::size_t j = 0; j < m_Ratios.size(); ++j)
        {
            const auto note = static_cast<NOTEINDEXTYPE>(std::int32_t(m_NoteMin) + std::int32_t(j));
            WriteDegree(stream, Cents(m_Ratios[j] / smallest), GetNoteName(note, false));
        }
        // This line is the extra one in the count written above.
        WriteDegree(stream, "1", {});
        break;
    }
    default:
        return false;
    }
    // A full disk or a closed stream must not pass for a written scale.
    return stream.good();
}
