#pragma once

// A TuningCollection owns a list of at most 512 tunings: the song keeps one for its instruments, the application
// its built-in and local ones. It is stored as a keyed stream (id "TC") whose entries "2" are the tunings' own
// records; an older binary form ("HSCT" .. "FSCT") is still read. The collection has no name of its own: the
// name is given to Serialize and comes back from Deserialize.

#include "soundlib/model/Tuning.h"

#include "common/Charset.h"
#include "common/FilePath.h"

#include <cstddef>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

class TuningCollection
{
public:
    static constexpr std::size_t kMaxTunings = 512;

    TuningCollection() = default;
    TuningCollection(const TuningCollection &) = delete;
    TuningCollection &operator=(const TuningCollection &) = delete;

    std::size_t GetNumTunings() const { return m_Tunings.size(); }
    bool IsFull() const { return m_Tunings.size() >= kMaxTunings; }
    Tuning *GetTuning(std::size_t index) { return index < m_Tunings.size() ? m_Tunings[index].get() : nullptr; }
    const Tuning *GetTuning(std::size_t index) const
    {
        return index < m_Tunings.size() ? m_Tunings[index].get() : nullptr;
    }
    auto begin() const { return m_Tunings.begin(); }
    auto end() const { return m_Tunings.end(); }

    // The first tuning whose name equals the given one exactly; null when there is none.
    Tuning *FindByName(const zik::ustring &name) const;
    // The index of the tuning, or GetNumTunings() when it is not in the collection.
    std::size_t IndexOf(const Tuning *tuning) const;

    // Appends the tuning; when the collection is full the tuning is destroyed and the result is null.
    Tuning *AddTuning(std::unique_ptr<Tuning> tuning);
    // Reads one tuning (old binary form first, then the keyed form) and appends it; null when the collection is
    // full, the stream is not good or no tuning could be read.
    Tuning *AddTuning(std::istream &stream, zik::Charset charset);
    // Destroys the tuning; false when it is not in the collection. Instruments pointing at it must be cleared first.
    bool Remove(const Tuning *tuning);
    bool Remove(std::size_t index);

    // 1, or -1 when writing failed.
    int Serialize(std::ostream &stream, const zik::ustring &name) const;
    // Reads either form and appends the tunings read; 1 on success, -1 on failure (what was appended stays).
    int Deserialize(std::istream &stream, zik::ustring &name, zik::Charset charset);

    // Writes every tuning to a file of its own: prefix + "NN - name.tun", NN numbered from 1 with as many digits
    // as the count has. An existing file is never touched and counts as a failure; true when all were written.
    bool ExportTunings(const zik::FilePath &prefix) const;

private:
    int DeserializeOldBinary(std::istream &stream, zik::ustring &name, zik::Charset charset);
    int DeserializeKeyed(std::istream &stream, zik::ustring &name, zik::Charset charset);

    std::vector<std::unique_ptr<Tuning>> m_Tunings;
};
