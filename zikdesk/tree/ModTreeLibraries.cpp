// The fixed roots, item decoding, the MIDI library and sound bank nodes and the library listing's items.

#include "zikdesk/tree/ModTreeCore.h"

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "soundlib/banks/SoundBank.h"
#include "soundlib/model/GeneralMidi.h"
#include "zikdesk/doc/ModDoc.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

using ModTreeText::Format;

namespace
{

// The first 16 names cover eight programs each, so program 40 falls under entry 40 / 8 = 5,
// "Strings". Entry 16 holds the percussion keys.
constexpr const char16_t *kFamilyNames[17] = {u"Piano",         u"Chromatic Percussion",
                                              u"Organ",         u"Guitar",
                                              u"Bass",          u"Strings",
                                              u"Ensemble",      u"Brass",
                                              u"Reed",          u"Pipe",
                                              u"Synth Lead",    u"Synth Pad",
                                              u"Synth Effects", u"Ethnic",
                                              u"Percussive",    u"Sound Effects",
                                              u"Percussions"};

// The upper 16 bits of a MIDI item's data word are its TreeItemKind: 0xF0000 >> 16 is 15,
// MidiFamily, and the next two words give 16 and 17. DecodeItem casts them straight back, so
// reordering the enum means changing these words too.
constexpr std::uint32_t kMidiFamilyWord = 0xF0000;
constexpr std::uint32_t kMidiProgramWord = 0x100000;
constexpr std::uint32_t kMidiDrumWord = 0x110000;
// Bits 30 and 31 mark playable bank items. They lie above bits 24..29, where DecodeItem puts the
// high part of the bank index.
constexpr std::uint32_t kBankMelodic = 0x40000000;
constexpr std::uint32_t kBankDrumRegion = 0x80000000;

// Decodes with the locale charset and reads up to the terminator, at most 256 bytes.
zik::ustring Latin(const char *text)
{
    return zik::ToWide(zik::Charset::Locale, std::string_view(text, strnlen(text, 256)));
}

// The data word 0 has neither bank bit set, so DecodeItem gives such a folder no kind.
TreeItemState Folder(const zik::ustring &text)
{
    return {text, TreeImage::Folder, 0, false};
}

zik::ustring NamePart(const zik::FilePath &path)
{
    return path.NamePart().ToWide();
}

// "C-3" style key names of the banks: the note name table's two characters and the octave.
zik::ustring KeyText(std::uint32_t key)
{
    // Key 38 takes name 38 % 12 = 2 and octave 38 / 12 = 3.
    return CSoundFile::GetNoteNames()[key % 12] + Format("%u", key / 12);
}

} // namespace

void ModTreeCore::Initialize(std::uint32_t patternSetup)
{
    m_PatternSetup = patternSetup;
    // The library root exists in both kinds of tree and is inserted last, so it tells whether the
    // roots are already there. A repeated call only takes over the new pattern setup.
    if (m_LibraryRoot != nullptr)
        return;
    if (m_ModuleTree)
    {
        m_MidiRoot = m_Store.Insert(nullptr, -1, {u"MIDI Library", TreeImage::Folder, 0, false});
        // The families are looked up by index later, so their order has to match kFamilyNames, and
        // there may not be more of them than names.
        for (std::uint32_t family = 0; family < m_MidiFamilies.size(); family++)
            m_MidiFamilies[family] = m_Store.Insert(
                m_MidiRoot, -1, {kFamilyNames[family], TreeImage::Folder, kMidiFamilyWord | family, false});
    }
    m_LibraryRoot = m_Store.Insert(nullptr, -1, {u"Instrument Library", TreeImage::Folder, 0, false});
}

zik::ustring ModTreeCore::ProgramName(std::uint32_t program)
{
    return program < GeneralMidiProgramNames.size() ? Latin(GeneralMidiProgramNames[program]) : zik::ustring();
}

// Works from the most certain evidence to the least: known root handles, then the top-level item
// the entry hangs under, and for library entries the image. An item that fits nowhere gives the
// kind None. As a side effect it records the document the item belongs to.
TreeItemRef ModTreeCore::DecodeItem(TreeItem item)
{
    // Cleared first, so an item outside the documents does not leave the document of an earlier
    // call behind.
    m_DecodedDocument = nullptr;
    if (item == nullptr)
        return {};
    if (item == m_LibraryRoot)
        return {0, 0, TreeItemKind::LibraryRoot};
    // The MIDI root is created in the module tree only and stays null in the other one.
    if (m_MidiRoot != nullptr && item == m_MidiRoot)
        return {0, 0, TreeItemKind::MidiLibraryRoot};
    const TreeItemState state = m_Store.Get(item);
    const auto data = static_cast<std::uint32_t>(state.data);
    const TreeItem top = m_Store.TopLevelOf(item);
    if (m_ModuleTree)
    {
        if (top == m_MidiRoot)
        {
            // A word of 0x100028 splits into kind 16, MidiInstrument, and program 40. Other kinds
            // in the upper half are turned down.
            const auto kind = static_cast<TreeItemKind>(data >> 16);
            if (kind == TreeItemKind::MidiFamily || kind == TreeItemKind::MidiInstrument ||
                kind == TreeItemKind::MidiDrum)
                return {data & 0xFFFF, 0, kind};
            return {};
        }
        // The folders are recognised by handle, before the parent is looked at, since their data
        // words are not used to tell them apart.
        if (DocumentNodes *nodes = FindDocumentNodes(item))
        {
            m_DecodedDocument = nodes->document;
            if (item == nodes->root)
                return {0, 0, TreeItemKind::SongRoot};
            if (item == nodes->sequences)
                return {0, 0, TreeItemKind::SequenceFolder};
            if (item == nodes->patterns)
                return {0, 0, TreeItemKind::PatternsFolder};
            if (item == nodes->samples)
                return {0, 0, TreeItemKind::SamplesFolder};
            if (item == nodes->instruments)
                return {0, 0, TreeItemKind::InstrumentsFolder};
            if (item == nodes->comments)
                return {0, 0, TreeItemKind::Comments};
            const TreeItem parent = m_Store.Parent(item);
            // Order items sit directly under the folder while the song has one sequence, and one
            // level deeper, under their sequence's item, when it has several. Both depths have to
            // be accepted.
            if (parent == nodes->sequences || (parent != nullptr && m_Store.Parent(parent) == nodes->sequences))
            {
                // The low half holds the order and bits 16..23 the sequence. An order of 0xFFFF
                // marks the sequence item itself: 0x2FFFF is sequence 2, while 0x10005 is order 5
                // of sequence 1.
                if ((data & 0xFFFF) == 0xFFFF)
                    return {(data >> 16) & 0xFF, 0, TreeItemKind::Sequence};
                return {data & 0xFFFF, static_cast<std::uint16_t>((data >> 16) & 0xFF), TreeItemKind::OrderEntry};
            }
            if (parent == nodes->patterns)
                return {data, 0, TreeItemKind::Pattern};
            if (parent == nodes->samples)
                return {data, 0, TreeItemKind::Sample};
            // A song may have no instruments folder, so its handle can be null and must not match
            // a missing parent. The plug-ins folder below is guarded the same way.
            if (parent == nodes->instruments && parent != nullptr)
                return {data, 0, TreeItemKind::Instrument};
            if (parent == nodes->plugins && parent != nullptr)
                return {data, 0, TreeItemKind::PluginSlot};
            return {};
        }
        for (std::uint32_t bank = 0; bank < m_BankItems.size(); bank++)
        {
            if (m_BankItems[bank] == nullptr || m_BankItems[bank] != top)
                continue;
            // The bank index is split because the reference has no field wide enough for it beside
            // the data word. Bank 0x12345 gives low 0x2345 and high 0x01000000, and BankIndexOf
            // joins them again.
            const std::uint32_t high = ((bank >> 16) & 0x3F) << 24;
            const auto low = static_cast<std::uint16_t>(bank & 0xFFFF);
            if (item == top)
                return data == bank ? TreeItemRef{data | high, low, TreeItemKind::SoundBankRoot} : TreeItemRef{};
            // Melodic instruments and drum regions carry one of the two bits. The folders and drum
            // kits in between carry neither and decode to nothing.
            if (data & (kBankMelodic | kBankDrumRegion))
                return {data | high, low, TreeItemKind::SoundBankInstrument};
            return {};
        }
        if (top != m_LibraryRoot)
            return {};
    }
    // Library entries take their kind from the image, so a changed image also changes what the
    // entry counts as. In the tree without modules everything but the library root arrives here,
    // since its entries are top-level items.
    switch (state.image)
    {
    case TreeImage::Pattern:
    case TreeImage::Sample:
        return {data, 0, TreeItemKind::LibrarySample};
    case TreeImage::Instrument:
        return {data, 0, TreeItemKind::LibraryInstrument};
    case TreeImage::SongFile:
        return {data, 0, TreeItemKind::LibrarySong};
    default:
        return {data, 0, TreeItemKind::LibraryFolder};
    }
}

std::uint32_t ModTreeCore::BankIndexOf(const TreeItemRef &ref)
{
    // Undoes the split made in DecodeItem: the low 16 bits come from extra, and bits 24..29 of the
    // value return to 16..21.
    return ref.extra | (((ref.value >> 24) & 0x3F) << 16);
}

void ModTreeCore::RefreshMidiLibrary(const std::array<zik::FilePath, 256> &entries)
{
    if (!m_ModuleTree || m_MidiRoot == nullptr)
        return;
    // The first 128 entries are the programs, the next 128 the percussion keys. Each item is
    // inserted once and then only updated, so its handle stays the same from one refresh to the
    // next.
    for (std::uint32_t program = 0; program < 128; program++)
    {
        const zik::FilePath &path = entries[program];
        zik::ustring text = Format("%u: ", program) + ProgramName(program);
        if (!path.empty())
            text += u": " + NamePart(path);
        const TreeItemState state{text, path.empty() ? TreeImage::EmptyInstrument : TreeImage::Instrument,
                                  kMidiProgramWord | program, false};
        TreeItem &item = m_MidiItems[program];
        if (item == nullptr)
            item = m_Store.Insert(m_MidiFamilies[program / 8], -1, state);
        else
            m_Store.Update(item, state);
    }
    // Only the keys that have a General MIDI drum name get an item. Key 36 uses entry 128 + 36 =
    // 164 and the data word 0x110024.
    for (std::uint32_t key = kFirstDrumNameKey; key <= kLastDrumNameKey; key++)
    {
        const zik::FilePath &path = entries[128 + key];
        // Bank and MIDI keys count from 0, the song's notes from 1, hence the key plus one.
        zik::ustring text =
            CSoundFile::FormatNoteName(static_cast<std::uint8_t>(key + 1)) + u": " + Latin(GeneralMidiDrumName(key));
        if (!path.empty())
            text += u": " + NamePart(path);
        const TreeItemState state{text, path.empty() ? TreeImage::EmptySample : TreeImage::Sample, kMidiDrumWord | key,
                                  false};
        TreeItem &item = m_MidiItems[128 + key];
        if (item == nullptr)
            item = m_Store.Insert(m_MidiFamilies[16], -1, state);
        else
            m_Store.Update(item, state);
    }
}

void ModTreeCore::RefreshSoundBanks(const std::vector<BankSlot> &banks)
{
    if (!m_ModuleTree)
        return;
    // The list only grows, so a slot number keeps pointing at the same item.
    if (m_BankItems.size() < banks.size())
        m_BankItems.resize(banks.size());
    // Follows the last filled slot, so the banks stand in slot order after the MIDI library. A
    // bank loaded later into slot 1 lands between those of slots 0 and 2.
    TreeItem insertAfter = m_MidiRoot;
    for (std::uint32_t index = 0; index < banks.size(); index++)
    {
        TreeItem &item = m_BankItems[index];
        if (banks[index].bank == nullptr)
        {
            // The handle is set to null with the item, which lets a bank loaded into this slot
            // later be inserted anew.
            m_Store.Delete(item);
            item = nullptr;
            continue;
        }
        if (item == nullptr)
        {
            // The slot number is the root's data word, and DecodeItem compares it with the slot
            // where it found the item. The children are added only here, when the root is new.
            item = m_Store.Insert(nullptr, m_Store.IndexOf(insertAfter) + 1,
                                  {NamePart(zik::FilePath(banks[index].fileName)), TreeImage::Folder, index, false});
            AddBankItems(item, *banks[index].bank, index);
        }
        insertAfter = item;
    }
}

void ModTreeCore::AddBankItems(TreeItem root, const SoundBank &bank, std::uint32_t bankIndex)
{
    (void)bankIndex;
    // Inserted first, so it exists even in a bank without kits and the melodic folders can be
    // placed relative to it.
    const TreeItem drums = m_Store.Insert(root, -1, Folder(u"Drum Kits"));
    std::map<std::uint32_t, TreeItem> melodicFolders;
    for (std::uint32_t index = 0; index < bank.instruments.size(); index++)
    {
        const BankInstrument &instrument = bank.instruments[index];
        const std::uint32_t program = instrument.program & 0x7F;
        const zik::ustring name = Latin(instrument.name);
        if (!instrument.IsDrumKit())
        {
            // Keeps seven bits of each half of the bank number. The value 0x0102 is shown as
            // "Melodic Bank 01.02", and 0 is plain "Melodic".
            const std::uint32_t number = instrument.bank & 0x7F7F;
            auto folder = melodicFolders.find(number);
            if (folder == melodicFolders.end())
            {
                const zik::ustring text = number == 0 ? zik::ustring(u"Melodic")
                                                      : Format("Melodic Bank %02u.%02u", number >> 8, number & 0x7F);
                // After the folder of the nearest lower bank number, else right after "Drum Kits".
                int position = m_Store.IndexOf(drums) + 1;
                // The number is not in the map yet, so lower_bound finds the next higher folder
                // and the one before it is the nearest lower. With folders 0 and 0x0200 present,
                // 0x0100 goes right after folder 0.
                const auto lower = melodicFolders.lower_bound(number);
                if (lower != melodicFolders.begin())
                    position = m_Store.IndexOf(std::prev(lower)->second) + 1;
                folder = melodicFolders.emplace(number, m_Store.Insert(root, position, Folder(text))).first;
            }
            // Program in bits 16..22, instrument index in the low 16 bits: instrument 3 with
            // program 5 becomes 0x40050003. Sorting by this word therefore orders by program, then
            // by index.
            m_Store.Insert(folder->second, -1,
                           {Format("%u: ", program) + name, TreeImage::Instrument,
                            kBankMelodic | (program << 16) | (index & 0xFFFF), false});
            continue;
        }

        // A kit's data word is its program alone, which is what the sort of the "Drum Kits" folder
        // goes by.
        const TreeItem kit =
            m_Store.Insert(drums, -1, {Format("%u: ", program) + name, TreeImage::Folder, program, false});
        // The stated region count is not relied on alone: the stored regions and the fixed maximum
        // limit it too, so the loop stays inside the list.
        const std::uint32_t regions =
            std::min<std::uint32_t>({instrument.regionCount, static_cast<std::uint32_t>(instrument.regions.size()),
                                     BankInstrument::MaxRegions});
        for (std::uint32_t r = 0; r < regions; r++)
        {
            const BankRegion &region = instrument.regions[r];
            zik::ustring regionName;
            const bool namedBySample = (bank.kind & SoundBankKind::SF2) && region.wave < bank.sampleHeaders.size();
            if (!namedBySample && region.keyLow >= kFirstDrumNameKey && region.keyLow <= kLastDrumNameKey)
                regionName = Latin(GeneralMidiDrumName(region.keyLow));
            zik::ustring text = KeyText(region.keyLow);
            // A region that covers one key shows that key alone; a wider one shows both ends.
            if (region.keyLow < region.keyHigh)
                text += u"-" + KeyText(region.keyHigh);
            // Region number from bit 16 up, instrument index below: region 2 of instrument 10
            // becomes 0x8002000A.
            m_Store.Insert(kit, -1,
                           {text + u": " + regionName, TreeImage::Instrument,
                            kBankDrumRegion | (r << 16) | (index & 0xFFFF), false});
        }
        // By low key within one instrument, else by data word.
        m_Store.SortChildren(
            kit,
            [this, &bank](TreeItem a, TreeItem b)
            {
                // The items hold no key range, so the comparison unpacks both data words and looks
                // the regions up in the bank. The index checks come before the lookup; words that
                // fail them are compared as plain numbers.
                const auto wa = static_cast<std::uint32_t>(m_Store.Get(a).data);
                const auto wb = static_cast<std::uint32_t>(m_Store.Get(b).data);
                const std::uint32_t ia = wa & 0xFFFF, ib = wb & 0xFFFF;
                const std::uint32_t ra = (wa >> 16) & 0x7F, rb = (wb >> 16) & 0x7F;
                if ((wa & kBankDrumRegion) && (wb & kBankDrumRegion) && ia == ib && ia < bank.instruments.size() &&
                    ra < bank.instruments[ia].regions.size() && rb < bank.instruments[ia].regions.size())
                    return bank.instruments[ia].regions[ra].keyLow < bank.instruments[ia].regions[rb].keyLow;
                return wa < wb;
            });
    }
    const auto byData = [this](TreeItem a, TreeItem b)
    { return static_cast<std::uint32_t>(m_Store.Get(a).data) < static_cast<std::uint32_t>(m_Store.Get(b).data); };
    m_Store.SortChildren(drums, byData);
    // Sorted once at the end, when each folder has its instruments, because the bank lists them in
    // an order of its own and they were appended as they came.
    for (const auto &[number, folder] : melodicFolders)
        m_Store.SortChildren(folder, byData);
}

// The word follows from the image, and for sample images also from whether a song is being
// browsed. DecodeItem passes it on as the value but does not take the kind from it.
std::uint32_t ModTreeCore::LibraryDataWord(int image, bool songBrowsed)
{
    switch (image)
    {
    case TreeImage::ParentFolder:
        return 1;
    case TreeImage::Folder:
        return 2;
    case TreeImage::SongFile:
        return 3;
    case TreeImage::Pattern:
    case TreeImage::Sample:
        return songBrowsed ? 5 : 4;
    default:
        return 4;
    }
}

void ModTreeCore::SetLibraryEntries(const std::vector<LibraryEntry> &entries, bool songBrowsed,
                                    const zik::ustring &select)
{
    // The old items leave the store before their handles are dropped, otherwise nothing would know
    // them any more.
    for (TreeItem item : m_LibraryItems)
        m_Store.Delete(item);
    m_LibraryItems.clear();
    // Entries and items are parallel lists: item n shows entry n, which LibraryEntryOf depends on.
    // Both have to be refilled together and in the same order.
    m_LibraryEntries = entries;
    TreeItem selected = nullptr;
    for (const LibraryEntry &entry : entries)
    {
        const TreeItemState state{entry.name, entry.image, LibraryDataWord(entry.image, songBrowsed), false};
        const TreeItem item =
            m_ModuleTree ? m_Store.Insert(m_LibraryRoot, -1, state) : m_Store.Insert(nullptr, -1, state);
        m_LibraryItems.push_back(item);
        // When several entries share the name, the first one is selected. An empty name selects
        // nothing.
        if (selected == nullptr && !select.empty() && entry.name == select)
            selected = item;
    }
    if (selected != nullptr)
    {
        // Done after the loop, when both lists are complete.
        m_Store.Select(selected);
        m_Store.EnsureVisible(selected);
    }
}

std::vector<ModTreeCore::LibraryEntry> ModTreeCore::SongMemberEntries(const CSoundFile &song)
{
    std::vector<LibraryEntry> entries;
    // Instruments come first, then samples, both counted from 1. Empty slots are left out while
    // the others keep their own number, so gaps in the numbering are normal.
    for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
    {
        if (const Instrument *instrument = song.m_Instruments[i])
            entries.push_back(
                {Format("%3u: ", i) + Latin(std::string(instrument->m_Name, strnlen(instrument->m_Name, 32)).c_str()),
                 {},
                 false,
                 TreeImage::Instrument});
    }
    for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
    {
        const Sample &sample = song.m_Samples[s];
        const bool opl = (sample.m_Flags & SampleFlag::OPL) != 0;
        // An OPL sample has no sample data of its own to test, so its flag is enough to list it.
        if (sample.HasData() || opl)
            entries.push_back({Format("%3u: ", s) + zik::ToWide(zik::Charset::Locale, song.GetSampleName(s)),
                               {},
                               false,
                               opl ? TreeImage::Pattern : TreeImage::Sample});
    }
    return entries;
}

const ModTreeCore::LibraryEntry *ModTreeCore::LibraryEntryOf(TreeItem item) const
{
    const auto it = std::find(m_LibraryItems.begin(), m_LibraryItems.end(), item);
    if (it == m_LibraryItems.end() || item == nullptr)
        return nullptr;
    // The position in the item list is the position in the entry list. The pointer is good until
    // SetLibraryEntries replaces the entries.
    return &m_LibraryEntries[static_cast<std::size_t>(it - m_LibraryItems.begin())];
}

void ModTreeCore::SetLibraryRootText(const zik::ustring &text, bool songBrowsed)
{
    // Starts from the current state, so the data word and the other settings survive the change of
    // text.
    TreeItemState state = m_Store.Get(m_LibraryRoot);
    state.text = text;
    // A browsed song shows the song image. On the way back to a folder the image depends on
    // whether the root is expanded, and a root that already has a folder image keeps it.
    if (songBrowsed)
        state.image = TreeImage::SongFile;
    else if (state.image == TreeImage::SongFile)
        state.image = m_Store.IsExpanded(m_LibraryRoot) ? TreeImage::OpenFolder : TreeImage::Folder;
    m_Store.Update(m_LibraryRoot, state);
}
