/*
 * Connects the MIDI reader to SoundBank through two callbacks, one that tests a path and one that
 * opens it. An opened bank is handed out behind the IMidiSoundBank interface.
 */
#include "soundlib/banks/MidiBankAccess.h"

#include "soundlib/banks/SoundBank.h"
#include "soundlib/formats/MIDIReader.h"

#include <memory>
#include <new>

namespace
{

// Owns its SoundBank, so the bank lives as long as the pointer that OpenBankFile returns.
class OpenedBank final : public IMidiSoundBank
{
public:
    bool LoadMidiInstrument(CSoundFile &song, uint16_t slot, bool drum) override
    {
        return m_Bank.LoadMidiInstrument(song, slot, drum);
    }
    SoundBank m_Bank;
};

bool IsBank(const zik::FilePath &path)
{
    return SoundBank::IsSoundBankFile(path.ToWide());
}

std::unique_ptr<IMidiSoundBank> OpenBankFile(const zik::FilePath &path)
{
    auto bank = std::unique_ptr<OpenedBank>(new (std::nothrow) OpenedBank);
    // Failed allocation and an unreadable bank both give null.
    if (bank == nullptr || !bank->m_Bank.OpenFile(path.ToWide()))
        return nullptr;
    return bank;
}

} // namespace

void InstallMidiSoundBankAccess()
{
    MidiSoundBankAccess access;
    access.isSoundBankFile = &IsBank;
    access.openFile = &OpenBankFile;
    SetMidiSoundBankAccess(access);
}
