#pragma once

// The normalising export's scratch file: a new file of the user's own (mode 0600) in the temporary folder,
// unlinked as soon as it is open, so that nobody else can open it and nothing is left behind when the program
// stops. Floats go in and come back in the same order.

#include <cstddef>
#include <cstdio>

class ScratchFile
{
public:
    ScratchFile();
    ~ScratchFile();
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    // False once anything failed, from the creation on.
    bool IsGood() const { return m_File != nullptr && !m_Failed; }
    void Write(const float *samples, std::size_t count);
    void Rewind();
    // False when fewer samples came back.
    bool Read(float *samples, std::size_t count);

private:
    std::FILE *m_File = nullptr;
    bool m_Failed = false;
};
