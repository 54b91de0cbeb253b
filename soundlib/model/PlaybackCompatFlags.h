#pragma once

// The song's playback compatibility flags: 108 numbered switches that pick, detail by detail, whose tracker's
// behaviour the engine follows. Stored as a 128-bit set, word k holding flags 32k..32k+31; positions 108..127
// do not exist. Each module type allows a fixed subset and gives new songs a fixed default subset.

#include "soundlib/model/ModType.h"

#include <array>
#include <cstddef>
#include <cstdint>

class PlaybackCompatFlags
{
public:
    static constexpr std::size_t Count = 108;

    // Flags the song model itself tests by position.
    static constexpr std::size_t CompatiblePlay = 0;
    static constexpr std::size_t NoRepeatLastPingPongPoint = 33; // as IT's software mixer does
    static constexpr std::size_t FullOPLControlAfterNoteOff = 99;

    constexpr PlaybackCompatFlags() = default;
    // Bits beyond position 107 are dropped: they have no meaning.
    constexpr PlaybackCompatFlags(uint32_t word0, uint32_t word1, uint32_t word2, uint32_t word3)
        : m_Words{word0, word1, word2, word3 & LastWordMask}
    {
    }

    // Testing a position that does not exist answers false.
    constexpr bool Test(std::size_t flag) const
    {
        return flag < Count && ((m_Words[flag / 32] >> (flag % 32)) & 1) != 0;
    }
    constexpr bool operator[](std::size_t flag) const { return Test(flag); }

    // Throws std::out_of_range for positions 108 and above.
    void Set(std::size_t flag, bool value = true);
    void Reset(std::size_t flag) { Set(flag, false); }
    void Reset() { m_Words = {}; }

    constexpr uint32_t Word(std::size_t index) const { return index < 4 ? m_Words[index] : 0; }
    std::size_t CountSet() const;
    constexpr bool None() const { return (m_Words[0] | m_Words[1] | m_Words[2] | m_Words[3]) == 0; }
    constexpr bool Any() const { return !None(); }

    constexpr PlaybackCompatFlags operator&(const PlaybackCompatFlags &other) const
    {
        return {m_Words[0] & other.m_Words[0], m_Words[1] & other.m_Words[1], m_Words[2] & other.m_Words[2],
                m_Words[3] & other.m_Words[3]};
    }
    constexpr PlaybackCompatFlags operator|(const PlaybackCompatFlags &other) const
    {
        return {m_Words[0] | other.m_Words[0], m_Words[1] | other.m_Words[1], m_Words[2] | other.m_Words[2],
                m_Words[3] | other.m_Words[3]};
    }
    constexpr PlaybackCompatFlags operator~() const { return {~m_Words[0], ~m_Words[1], ~m_Words[2], ~m_Words[3]}; }
    constexpr bool operator==(const PlaybackCompatFlags &other) const = default;

    // The flags a song of this type may carry, and those a new song of this type starts with.
    static PlaybackCompatFlags AllowedFor(MODTYPE type);
    static PlaybackCompatFlags DefaultsFor(MODTYPE type);

    // Carries the set across a change of module type: flags the new type does not allow are dropped, flags the
    // old type did not allow take the new type's default. An S3M song with OPL voices that becomes native keeps
    // flag 99 clear, so its OPL notes keep behaving as before.
    void ConvertForType(MODTYPE oldType, MODTYPE newType, bool songHasOPL);

    // The text the legacy playback settings list shows for a flag; empty for position 0 and unknown positions.
    static const char *Description(std::size_t flag, MODTYPE type);

private:
    static constexpr uint32_t LastWordMask = (1u << (Count - 96)) - 1;
    std::array<uint32_t, 4> m_Words{};
};
