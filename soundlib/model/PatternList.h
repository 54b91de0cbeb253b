#pragma once

// The song's pattern slots. Slots may be empty, also between used ones; a slot exists
// exactly when its pattern has cells.

#include "soundlib/model/Pattern.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

class CSoundFile;

inline constexpr uint16_t kPatternIndexInvalid = 0xFFFF;
inline constexpr uint16_t kMaxPatterns = 4000;

class PatternList
{
public:
    // The list keeps room for as many slots as any format allows from the start: a slot added while the song plays
    // (under the audio lock) neither allocates nor moves the patterns the player reads. Untouched room costs
    // address space, not memory.
    explicit PatternList(CSoundFile &song) : m_Song(song) { m_Patterns.reserve(kMaxPatterns); }
    PatternList(const PatternList &) = delete;
    PatternList &operator=(const PatternList &) = delete;

    CSoundFile &GetSoundFile() const { return m_Song; }

    uint16_t Size() const { return static_cast<uint16_t>(m_Patterns.size()); }
    bool IsValidIndex(uint16_t index) const { return index < m_Patterns.size(); }
    bool IsValidPat(uint16_t index) const { return IsValidIndex(index) && m_Patterns[index].IsValid(); }
    bool HasPattern(uint16_t index) const { return IsValidPat(index); }
    Pattern &operator[](uint16_t index) { return m_Patterns[index]; }
    const Pattern &operator[](uint16_t index) const { return m_Patterns[index]; }
    auto begin() { return m_Patterns.begin(); }
    auto end() { return m_Patterns.end(); }
    auto begin() const { return m_Patterns.begin(); }
    auto end() const { return m_Patterns.end(); }

    bool CreateAt(uint16_t index, uint32_t rows);
    // The first free slot at or after `searchFrom` (every slot below it must be in use) gets a new pattern.
    uint16_t InsertInFreeSlot(uint32_t rows, bool respectFormatLimit = true, uint16_t searchFrom = 0);
    uint16_t Duplicate(uint16_t index, bool respectFormatLimit = true);
    void SetSize(uint16_t count);
    // Room for `count` slots, so that a later SetSize up to it allocates nothing and may run under the audio lock.
    // The new storage is made first; the patterns move into it under a short hold of the lock (a few words each,
    // nothing allocated or freed there) and the old storage is freed after. False when memory runs out.
    bool Reserve(uint16_t count);
    // Exchanges every slot for `patterns`, made beside the song for this list (with its room, see the constructor);
    // they hold the old slots after. Allocates nothing, so it may run under the audio lock.
    void ExchangeAll(std::vector<Pattern> &patterns) { m_Patterns.swap(patterns); }
    void ClearAll();
    void Remove(uint16_t index);
    uint16_t NamedPatternRange() const;

    // The "zikPc" chunk body of native files: the extension data of every pattern.
    void WriteExtension(std::ostream &out) const;
    void ReadExtension(std::istream &in);

private:
    std::vector<Pattern> m_Patterns;
    CSoundFile &m_Song;
};
