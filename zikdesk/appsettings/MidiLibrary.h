#pragma once

// The General MIDI instrument library and the list of loaded sound banks, as the settings file keeps them.
//
// The library maps each of the 128 General MIDI programs (entries 0..127) and each of the 128 percussion keys
// (entries 128..255) to an instrument or bank file; [Midi Library] "Midi<n>" and "Perc<k>" store it, and two
// layouts of an Ultrasound patch configuration ([Melodic Patches], [Melodic Bank 0] ... with a "PatchDir") are
// read where it leaves entries empty. The bank list is [DLS Banks] "NumBanks" and "Bank1".."Bank<n>". Paths are
// stored relative to the install folder in portable mode. Linux has no registry naming a General MIDI bank: a
// system SoundFont (the one Debian's General MIDI SoundFont packages provide) takes its place when present.
// GUI thread only.

#include "common/FilePath.h"
#include "common/Types.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class ConfigPaths;
class SettingsContainer;

class MidiLibrary
{
public:
    static constexpr std::size_t Size = 256;
    static constexpr std::size_t FirstPercussion = 128;

    // "Midi<n>" for a program, "Perc<k>" for a percussion key.
    static zik::ustring KeyName(std::size_t index);

    // Fills the entries [Midi Library] and the legacy layouts name; entries they leave empty stay as they are.
    // With `forget` the legacy keys are read without staying in the settings cache.
    void Load(SettingsContainer &conf, const zik::FilePath &defaultFolder, bool forget, const ConfigPaths &paths);
    // Writes the non-empty entries.
    void Save(SettingsContainer &conf, const ConfigPaths &paths) const;
    // From a sound bank (asking first unless quiet whether only missing entries are filled), else from an ini
    // file in the Ultrasound layout.
    void Import(const zik::FilePath &path, bool quiet, const ConfigPaths &paths);
    // Hands the entries to the module loader, whose MIDI reader fills General MIDI instruments from them. The
    // process's library does this itself after each import.
    void Publish() const;

    zik::FilePath &operator[](std::size_t index) { return m_Entries.at(index); }
    const zik::FilePath &operator[](std::size_t index) const { return m_Entries.at(index); }

private:
    void ImportEntries(const zik::FilePath &path, bool quiet, const ConfigPaths &paths);

    std::array<zik::FilePath, Size> m_Entries;
};

// The process's library.
MidiLibrary &GetMidiLibrary();

// A section's "PatchDir" with a trailing separator; the default folder when it is unset ("", ".\" or "./").
zik::FilePath GetPatchDir(SettingsContainer &conf, const zik::ustring &section, const zik::FilePath &defaultFolder,
                          bool forget);

// The sound-bank list of the settings. `addBank` opens a bank and adds it to the program's list unless it is
// there already (true when it is in the list afterwards).
struct SoundBankListAccess
{
    std::function<bool(const zik::FilePath &)> addBank;
    std::function<std::vector<zik::FilePath>()> banks; // the loaded banks' paths, in list order
};

// "/usr/share/sounds/sf2/default-GM.sf2" when it exists, else empty.
zik::FilePath SystemGeneralMidiBank();
// The stored banks, then the system's General MIDI bank (which also fills the library entries still empty).
void LoadSoundBanks(SettingsContainer &conf, const ConfigPaths &paths, const SoundBankListAccess &list,
                    MidiLibrary &library, const zik::FilePath &generalMidiBank = SystemGeneralMidiBank());
void SaveSoundBanks(SettingsContainer &conf, const ConfigPaths &paths, const SoundBankListAccess &list);

// A bank of the program's list (DocumentCommands.h), read with SoundBank; null when the file is no bank.
class ISoundBank;
std::unique_ptr<ISoundBank> OpenSoundBank(const zik::FilePath &path);
