// The instrument side of the MIDI reader: General MIDI programs and drum keys become instruments, which a sound
// bank that comes with the file, or the MIDI library, then fills; and the channels the song keeps.

#include "common/Charset.h"
#include "common/FileStreams.h"
#include "common/Format.h"
#include "soundlib/model/GeneralMidi.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/MIDIReader.h"
#include "soundlib/load/ExternalFileCheck.h"
#include "soundlib/load/LoadEnvironment.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/SongHost.h"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

namespace
{

// Guards both the settings and the bank callbacks below. The four accessors copy whole structs
// under it and release it on return, so no lock is held while a bank is opened or read.
std::mutex g_MidiMutex;
MIDIReaderSettings g_MidiSettings;
MidiSoundBankAccess g_BankAccess;

// Opens a bank only when it is a regular file of a plausible size.
std::unique_ptr<IMidiSoundBank> OpenBank(const MidiSoundBankAccess &access, const zik::FilePath &path)
{
    if (access.isSoundBankFile == nullptr || access.openFile == nullptr)
        return nullptr;
    // An empty answer from RefuseExternalFile means the file is accepted. The check comes first,
    // so isSoundBankFile is not called for a refused path.
    if (!RefuseExternalFile(path, GetLoadEnvironment().maxExternalSampleBytes).empty() || !access.isSoundBankFile(path))
        return nullptr;
    return access.openFile(path);
}

// Codes below 0x80 are programs, the rest are drum keys offset by 0x80: 0xA4 is key 36. The result
// can be null, which callers must check.
const char *InstrumentDefaultName(uint32_t code)
{
    return code < 0x80 ? GeneralMidiProgramNames[code] : GeneralMidiDrumName(code - 0x80);
}

// The instrument from the library file of its MIDI code.
void FillFromLibrary(CSoundFile &song, INSTRUMENTINDEX slot, uint32_t code, const MidiSoundBankAccess &access,
                     zik::FilePath &libraryBankPath, std::unique_ptr<IMidiSoundBank> &libraryBank)
{
    // The caller owns libraryBankPath and libraryBank and passes the same pair for each
    // instrument, which is what lets an open bank survive from one call to the next. An empty
    // library entry leaves the instrument as it is.
    const LoadEnvironment &environment = GetLoadEnvironment();
    const zik::FilePath path(environment.midiLibrary[code]);
    if (path.empty())
        return;
    if (access.isSoundBankFile != nullptr && RefuseExternalFile(path, environment.maxExternalSampleBytes).empty() &&
        access.isSoundBankFile(path))
    {
        // Library entries often point at one bank: it stays open while the next entry names the same file.
        if (libraryBank == nullptr || !(libraryBankPath == path))
        {
            libraryBank = OpenBank(access, path);
            libraryBankPath = path;
        }
        if (libraryBank != nullptr)
            libraryBank->LoadMidiInstrument(song, slot, code >= 0x80);
        // A path recognised as a bank ends here even if opening or loading failed; it is not tried
        // as an instrument file.
        return;
    }
    // The branch above is also passed over when the file was refused or no bank check is
    // installed, so the refusal has to be tested again before the file is opened.
    if (!RefuseExternalFile(path, environment.maxExternalSampleBytes).empty())
        return;
    zik::FileSource source(path, environment.cacheCompleteFileBeforeLoading);
    zik::FileCursor file = zik::MakeFileCursor(source);
    if (!file.IsValid() || !song.ImportInstrumentFile(slot, file, false))
        return;
    // The slot is read only after the import, so the names below go to the instrument the import
    // left there, and only where it left them blank.
    Instrument *instrument = song.m_Instruments[slot];
    if (instrument == nullptr)
        return;
    if (instrument->m_FileName[0] == 0)
        zik::CharBufRef(instrument->m_FileName).Assign(zik::FromWide(zik::Charset::Locale, path.NamePart().ToWide()));
    if (instrument->m_Name[0] == 0)
        if (const char *name = InstrumentDefaultName(code))
            zik::CharBufRef(instrument->m_Name).Assign(name);
}

} // namespace

MIDIReaderSettings GetMIDIReaderSettings()
{
    std::lock_guard lock(g_MidiMutex);
    return g_MidiSettings;
}

void SetMIDIReaderSettings(const MIDIReaderSettings &settings)
{
    std::lock_guard lock(g_MidiMutex);
    g_MidiSettings = settings;
}

// FinishMidiSong takes one copy per song, so a later SetMidiSoundBankAccess does not change the
// callbacks halfway through its instruments.
MidiSoundBankAccess GetMidiSoundBankAccess()
{
    std::lock_guard lock(g_MidiMutex);
    return g_BankAccess;
}

void SetMidiSoundBankAccess(const MidiSoundBankAccess &access)
{
    std::lock_guard lock(g_MidiMutex);
    g_BankAccess = access;
}

// Returns the slot of a matching instrument, or makes a new one; 0 means there was no room or
// creation failed. Channels count from 1 here, so channel 10 tests bit 9 (0x200) of drumChannels.
INSTRUMENTINDEX CSoundFile::MapMidiInstrument(uint8_t program, uint16_t bank, uint8_t midiChannel, uint8_t key,
                                              bool isXG, uint16_t drumChannels)
{
    const bool drum = (midiChannel >= 1 && midiChannel <= 16 && (drumChannels & (1u << (midiChannel - 1))) != 0) ||
                      (isXG && bank >= 0x3F80);
    key &= 0x7F;
    program &= 0x7F;
    for (INSTRUMENTINDEX i = 1; i <= m_NumInstruments; i++)
    {
        const Instrument *ins = m_Instruments[i];
        if (ins == nullptr)
            continue;
        // Drums match on key and bank and ignore the program. Bank and program are stored plus
        // one, so program 0 is held as 1. Drum instruments store a program too, hence the zero
        // drum key asked of melodic matches.
        if (drum ? (ins->m_MidiDrumKey == key && ins->m_MidiBank == bank + 1)
                 : (ins->m_MidiProgram == program + 1 && ins->m_MidiBank == bank + 1 && ins->m_MidiDrumKey == 0))
            return i;
    }
    if (m_NumInstruments + 1 >= kMaxInstruments || m_NumSamples + 1 >= kMaxSamples)
        return 0;
    const INSTRUMENTINDEX slot = static_cast<INSTRUMENTINDEX>(m_NumInstruments + 1);
    Instrument *ins = CreateInstrumentSlot(slot, 0);
    if (ins == nullptr)
        return 0;
    // Counted only once the slot exists, so a failed creation leaves the sample count unchanged.
    m_NumSamples++;
    ins->m_FadeOut = 1024;
    ins->m_NewNoteAction = 2;
    ins->m_DuplicateCheckType = drum ? 2 : 1;
    ins->m_DuplicateCheckAction = 2;
    ins->m_MidiBank = static_cast<uint16_t>(bank + 1);
    ins->m_MidiProgram = static_cast<uint8_t>(program + 1);
    if (drum)
    {
        // FinishMidiSong recognises drums by this 10, so it is set whatever channel the drum was
        // played on.
        ins->m_MidiChannel = 10;
        ins->m_MidiDrumKey = key;
        // Every key maps to the same note, so the drum's pitch does not follow the key played.
        ins->m_NoteMap.fill(61);
    }
    Envelope &env = ins->m_VolumeEnvelope;
    env.assign({{0, 64}, {10, 64}, {15, 48}, {20, 0}});
    // Point 1 is {10, 64}: a melodic note holds there at full level until released, then falls
    // through 48 to 0. Drums get no sustain flag and run straight to 0.
    env.m_SustainStart = env.m_SustainEnd = 1;
    env.m_Flags = EnvelopeFlag::On | (drum ? 0 : EnvelopeFlag::Sustain);
    const char *name = drum ? GeneralMidiDrumName(key) : GeneralMidiProgramNames[program];
    zik::CharBufRef(ins->m_Name).Assign(name != nullptr ? name : "Percussions");
    return slot;
}

// Names and orders the channels first, then fills the instruments. Returns false, before any bank
// is opened or the module type changed, when no channel is worth keeping.
bool FinishMidiSong(CSoundFile &song, const zik::FileCursor &file,
                    const std::array<PatternChannelState, kMidiPatternChannels> &channels)
{
    ISongDocument *document = song.m_Document;
    std::vector<CHANNELINDEX> kept;
    for (CHANNELINDEX c = 0; c < kMidiPatternChannels; c++)
    {
        const uint8_t midi = channels[c].midiChannel;
        // 0xFF marks a pattern channel with no MIDI channel. It is kept only if a document is
        // there to report that it holds data.
        if (midi == 0xFF && (document == nullptr || document->IsChannelEmpty(c)))
            continue;
        kept.push_back(c);
        zik::ustring name;
        if (midi != 0xFF)
            name = zik::FormatPlaceholders(u"MIDI Ch %1", {zik::ToWide(zik::Charset::ASCII, std::to_string(midi + 1))});
        else if (c == 125)
            name = u"Tempo";
        else if (c == 126)
            name = u"Global Volume";
        // Names must be written before RearrangeChannels, while c still matches the channel's
        // position.
        zik::CharBufRef(song.m_ChannelSettings[c].name).Assign(zik::FromWide(zik::Charset::ISO8859_1, name));
    }
    if (kept.empty())
        return false;
    if (document != nullptr)
    {
        // Groups pattern channels by MIDI channel, with the 0xFF ones last. Stability keeps the
        // order within a group: MIDI channels 3, 0, 3 on pattern channels 0, 1, 2 give 1, 0, 2.
        std::stable_sort(kept.begin(), kept.end(),
                         [&](CHANNELINDEX a, CHANNELINDEX b)
                         { return channels[a].midiChannel < channels[b].midiChannel; });
        document->RearrangeChannels(kept);
        document->SetAskForFileName();
    }

    // A bank that comes with the file: the file itself (an RMID with a DLS bank) or one of the same name beside it.
    const MidiSoundBankAccess access = GetMidiSoundBankAccess();
    std::unique_ptr<IMidiSoundBank> embedded;
    if (const zik::FileSource *source = file.GetSourceFile(); source != nullptr && !source->GetPath().empty())
    {
        const zik::FilePath &path = source->GetPath();
        embedded = OpenBank(access, path);
        // Tried in this order only while no bank is open, so the song file itself wins over its
        // neighbours, and .sf2 over .dls.
        for (const char16_t *extension : {u".sf2", u".sbk", u".dls"})
        {
            if (embedded != nullptr)
                break;
            const zik::FilePath beside = path.WithExtension(zik::FilePath(extension));
            if (beside.IsFile())
                embedded = OpenBank(access, beside);
        }
    }

    song.ChangeModuleType(MOD_TYPE_NATIVE);

    zik::FilePath libraryBankPath;
    std::unique_ptr<IMidiSoundBank> libraryBank;
    for (INSTRUMENTINDEX i = 1; i <= song.m_NumInstruments; i++)
    {
        const Instrument *ins = song.m_Instruments[i];
        if (ins == nullptr)
            continue;
        // Builds the code FillFromLibrary expects: stored program 25 gives 24, drum key 36 gives
        // 0xA4, and an unset program falls back to 0.
        const uint32_t code = ins->m_MidiChannel == 10 ? 0x80u + (ins->m_MidiDrumKey & 0x7F)
                                                       : (ins->m_MidiProgram != 0 ? ins->m_MidiProgram - 1u : 0u);
        // The song's own bank has precedence; the library serves each instrument that bank could
        // not load.
        if (embedded != nullptr && embedded->LoadMidiInstrument(song, i, code >= 0x80))
            continue;
        FillFromLibrary(song, i, code, access, libraryBankPath, libraryBank);
    }
    return true;
}
