#pragma once

// The normalising export's scratch file: a new file of the user's own (mode 0600) in the temporary folder,
// unlinked as soon as it is open, so that nobody else can open it and nothing is left behind when the program
// stops. Floats go in and come back in the same order.
//
// The render writes its blocks straight into the file's buffer (Reserve, then Commit) and the second pass works on
// them in the buffer (Next): the samples are copied only between the buffer and the file, in large pieces.

#include <cstddef>
#include <vector>

class ScratchFile
{
public:
    ScratchFile();
    ~ScratchFile();
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    // False once anything failed, from the creation on.
    bool IsGood() const { return m_Fd >= 0 && !m_Failed; }

    // Room for `count` samples at the end of what was written; Commit then takes the first `done` of them.
    float *Reserve(std::size_t count);
    void Commit(std::size_t done);
    void Write(const float *samples, std::size_t count);

    // Back to the first sample, for reading.
    void Rewind();
    // The next `count` samples, in the buffer, where the caller may change them until the next call; nullptr (and
    // failed) when fewer are left.
    float *Next(std::size_t count);
    // False when fewer samples came back.
    bool Read(float *samples, std::size_t count);

private:
    void Flush();

    int m_Fd = -1;
    bool m_Failed = false;
    std::vector<float> m_Buffer;
    // Writing: samples in the buffer not yet in the file. Reading: the samples [m_Begin, m_End) of the buffer are
    // the next ones.
    std::size_t m_Begin = 0, m_End = 0;
};
