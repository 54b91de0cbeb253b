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

    // What the player reads goes through the published count and the storage's start, never the storage's own
    // end: slots staged past the count (see Stage) are written beside the playing song.
    uint16_t Size() const { return m_Size; }
    bool IsValidIndex(uint16_t index) const { return index < m_Size; }
    bool IsValidPat(uint16_t index) const { return IsValidIndex(index) && (*this)[index].IsValid(); }
    bool HasPattern(uint16_t index) const { return IsValidPat(index); }
    Pattern &operator[](uint16_t index) { return m_Patterns.data()[index]; }
    const Pattern &operator[](uint16_t index) const { return m_Patterns.data()[index]; }
    auto begin() { return m_Patterns.begin(); }
    auto end() { return m_Patterns.begin() + m_Size; }
    auto begin() const { return m_Patterns.begin(); }
    auto end() const { return m_Patterns.begin() + m_Size; }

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
    void ExchangeAll(std::vector<Pattern> &patterns)
    {
        m_Patterns.swap(patterns);
        m_Size = static_cast<uint16_t>(m_Patterns.size());
    }

    // Patterns added past the end while the song plays: a staged slot is placed in the room the list keeps, where
    // the player does not look (it reads only slots below Size), so the patterns are moved there beside it and
    // PublishStaged makes them part of the list under the audio lock in one step, however many there are. The
    // slots between the end and a staged one join as empty ones. Until then nothing else changes the list. False,
    // and nothing staged, for a slot below Size or beyond the room (see Reserve).
    bool Stage(uint16_t index, Pattern &&pattern);
    bool HasStaged() const { return m_Patterns.size() > m_Size; }
    // Under the audio lock: allocates and frees nothing.
    void PublishStaged() { m_Size = static_cast<uint16_t>(m_Patterns.size()); }
    // What was staged and not published is freed (outside the lock).
    void DropStaged() { m_Patterns.erase(m_Patterns.begin() + m_Size, m_Patterns.end()); }
    void ClearAll();
    void Remove(uint16_t index);
    uint16_t NamedPatternRange() const;

    // The "zikPc" chunk body of native files: the extension data of every pattern.
    void WriteExtension(std::ostream &out) const;
    void ReadExtension(std::istream &in);

private:
    // The list; past m_Size, the staged slots.
    std::vector<Pattern> m_Patterns;
    uint16_t m_Size = 0;
    CSoundFile &m_Song;
};
