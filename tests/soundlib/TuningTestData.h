/*
 * Serialises tuning records of the old binary form into byte strings held in memory. Bytes is an
 * append-only buffer whose calls chain, so a record reads in the order its fields are stored.
 * OldBinaryTuning turns the plain values of an OldTuning into one record, and OldBinaryCollection
 * wraps records that were serialised beforehand.
 */
#pragma once

// Builders of stored tuning records for the tuning tests and the fuzz seeds.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tuningtest
{

class Bytes
{
public:
    Bytes &Raw(const std::string &text)
    {
        m_Data += text;
        return *this;
    }
    template <typename T>
    Bytes &LE(T value)
    {
        // Going through the bit pattern lets floats and integers share one path, lowest byte
        // first: 1.5f is 0x3FC00000 and goes out as 00 00 C0 3F. T must be trivially copyable and
        // at most 8 bytes wide.
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T); ++i)
            m_Data.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
        return *this;
    }
    // Version 4 strings: one length byte.
    Bytes &ShortString(const std::string &text)
    {
        // Keep the text to 255 bytes or fewer, since the length is cut to eight bits while Raw
        // writes the whole text.
        LE<std::uint8_t>(static_cast<std::uint8_t>(text.size()));
        return Raw(text);
    }
    const std::string &str() const { return m_Data; }

private:
    std::string m_Data;
};

struct OldTuning
{
    std::int16_t version = 3;
    std::string name = "old";
    std::int16_t type = 0;
    std::vector<std::pair<std::int16_t, std::string>> noteNames;
    std::vector<float> ratios = {1.0f, 1.5f, 2.0f};
    std::uint16_t fineCount = 0;
    std::int16_t noteMin = -1;
    std::int16_t groupSize = 0;
    float groupRatio = 0;
};

// The old binary form with string version 4.
inline std::string OldBinaryTuning(const OldTuning &t)
{
    Bytes b;
    b.Raw("CTRTI_B.").LE<std::int16_t>(t.version).Raw("CT<sfs>B").LE<std::int16_t>(4);
    b.ShortString(t.name).LE<std::int16_t>(0).LE<std::int16_t>(t.type);
    b.LE<std::int16_t>(static_cast<std::int16_t>(t.noteNames.size()));
    for (const auto &[key, name] : t.noteNames)
        b.LE<std::int16_t>(key).ShortString(name);
    b.Raw("CT<sfs>E");
    // Both ratio counts share this width rule: version 3 stores 16 bits, other versions 32.
    const auto count = [&b, &t](std::size_t n)
    {
        if (t.version == 3)
            b.LE<std::uint16_t>(static_cast<std::uint16_t>(n));
        else
            b.LE<std::uint32_t>(static_cast<std::uint32_t>(n));
    };
    count(t.ratios.size());
    for (float r : t.ratios)
        b.LE<float>(r);
    count(t.fineCount);
    // Only the number of fine ratios can be chosen; each is written as 1.0.
    for (std::uint16_t i = 0; i < t.fineCount; ++i)
        b.LE<float>(1.0f);
    b.LE<std::int16_t>(t.noteMin).LE<std::int16_t>(t.groupSize).LE<float>(t.groupRatio).Raw("CTRTI_E.");
    return b.str();
}

// The old binary collection, version 2, around already built tuning records.
inline std::string OldBinaryCollection(const std::string &name, std::uint32_t announced,
                                       const std::vector<std::string> &tunings)
{
    Bytes b;
    // The announced count is written as given and not taken from tunings.size(), so a test can
    // make the two disagree.
    b.Raw("HSCT").LE<std::uint32_t>(2).ShortString(name).LE<std::int16_t>(0).LE<std::uint32_t>(announced);
    for (const auto &t : tunings)
        b.Raw(t);
    b.Raw("FSCT");
    return b.str();
}

} // namespace tuningtest
