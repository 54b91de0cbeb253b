/*
 * Decides what the context menu of a tree item offers and carries out the edits behind it.
 * Building the menu only reads the item reference and its context; the edits go through the
 * document and the song it holds. A typical edit checks the item number against the song, asks the
 * user where something would be lost, changes the song, then tells the views with an update hint.
 * Questions are asked before the audio lock is taken, so playback does not wait on an open dialog.
 * Mute and solo differ: they hand the hints back and leave sending them to the caller.
 */
#include "zikdesk/tree/ModTreeCommands.h"

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/SampleDetach.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/doc/ModDoc.h"

#include <QString>

#include <algorithm>
#include <cstring>

using namespace TreeCommand;

namespace
{

zik::ustring Latin(const std::string &text)
{
    return zik::ToWide(zik::Charset::Locale, text);
}

// Packs an item number above the view bits. Item 0 adds nothing, so Hint(0, 0x170) equals the
// plain 0x170 that callers send when no single item is meant.
std::uint32_t Hint(std::uint32_t item, std::uint32_t bits)
{
    return (item << UpdateHint::ItemShift) | bits;
}

// Compares the text of two folders without trailing slashes, so "/a/b/" equals "/a/b". The loop
// stops at one character, which keeps the root "/" from becoming empty. The comparison is exact in
// letter case and does not look at the disk.
bool SameFolder(const zik::ustring &a, const zik::ustring &b)
{
    const auto trimmed = [](zik::ustring text) {
        while (text.size() > 1 && text.back() == u'/')
            text.pop_back();
        return text;
    };
    return trimmed(a) == trimmed(b);
}

bool SampleHasPath(const CSoundFile &song, std::uint32_t sample)
{
    return !song.GetExternalSamplePath(static_cast<SAMPLEINDEX>(sample)).empty();
}

// Looks only at the first character, so a name that begins with the terminator counts as empty
// whatever follows it. The number is not checked here; callers must pass one that exists.
bool SampleNameEmpty(const CSoundFile &song, std::uint32_t sample)
{
    return song.m_SampleNames[sample][0] == '\0';
}

// Whether deleting the sample changes anything: a slot with data, a name or a file, or an empty last slot, which
// leaves the list (the first slot always stays).
bool SampleDeletable(const CSoundFile &song, std::uint32_t sample)
{
    // The range check comes first because the lines below index the sample arrays directly.
    if (sample < 1 || sample > song.GetNumSamples())
        return false;
    const bool empty =
        !song.m_Samples[sample].HasData() && SampleNameEmpty(song, sample) && !SampleHasPath(song, sample);
    // With five samples, an empty slot 5 can be deleted because the list gets shorter, while an
    // empty slot 3 cannot. In a list of one, an empty slot 1 stays.
    return !empty || (sample == song.GetNumSamples() && sample > 1);
}

// Appends entries to a menu it only refers to, so the menu must outlive the builder. Each call
// returns the builder so that entries can be chained in display order.
class MenuBuilder
{
public:
    explicit MenuBuilder(TreeMenu &menu) : m_Menu(menu) {}
    MenuBuilder &Add(std::uint32_t id, const char16_t *label, bool enabled = true)
    {
        m_Menu.entries.push_back({id, label, enabled, false, false});
        return *this;
    }
    MenuBuilder &Check(std::uint32_t id, const char16_t *label, bool checked)
    {
        // The last two values say that the entry carries a check mark and whether it is set; Add
        // leaves both false.
        m_Menu.entries.push_back({id, label, true, true, checked});
        return *this;
    }
    MenuBuilder &Separator()
    {
        // Adds nothing at the start of the menu or after another separator, so a group can ask for
        // one without knowing whether the group before it added entries.
        if (!m_Menu.entries.empty() && !m_Menu.entries.back().IsSeparator())
            m_Menu.entries.push_back({});
        return *this;
    }

private:
    TreeMenu &m_Menu;
};

void LibraryFolderGroup(MenuBuilder &menu, const TreeMenuContext &context)
{
    menu.Add(Activate, u"&Browse...").Add(Rename, u"Set &Path").Add(OpenWithShell, u"&Open in Explorer");
    // A jump is offered only to a folder that is set and is not the one already listed.
    const bool instruments =
        !context.instrumentsFolder.empty() && !SameFolder(context.instrumentsFolder, context.libraryFolder);
    if (instruments)
        menu.Add(GoToInstrumentFolder, u"Go to &Instrument directory");
    // The sample folder is also compared with the instrument folder, so that two entries do not
    // lead to the same place.
    if (!context.samplesFolder.empty() && !SameFolder(context.samplesFolder, context.instrumentsFolder) &&
        !SameFolder(context.samplesFolder, context.libraryFolder))
        menu.Add(GoToSampleFolder, u"Go to Sa&mple directory");
}

// Adds the entries for samples kept in files of their own. The caller must have checked that n is
// an existing sample, since it is used as an index at once.
void ExternalSampleGroup(MenuBuilder &menu, const CSoundFile &song, std::uint32_t n)
{
    const Sample &sample = song.m_Samples[n];
    const bool path = SampleHasPath(song, n);
    const bool data = sample.HasData();
    const bool native = song.GetType() == MOD_TYPE_NATIVE;
    bool otherPath = false, otherModified = false, missing = false;
    for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
    {
        const Sample &other = song.m_Samples[s];
        // This test stands before the skip below, so sample n itself can count as missing; the
        // path and modified flags describe the other samples only.
        if ((other.m_Flags & SampleFlag::External) && !other.HasData())
            missing = true;
        if (s == n || !SampleHasPath(song, s))
            continue;
        otherPath = true;
        if (other.HasData() && (other.m_Flags & SampleFlag::Modified))
            otherModified = true;
    }
    // In a native song any sample with data can be given a path. In other formats the sample must
    // have a path already.
    const bool own = (data && native) || path;
    if (!own && !otherPath && !otherModified)
        return;
    menu.Separator();
    if (own)
    {
        menu.Add(SetSamplePath, u"Set P&ath");
        // Save stays visible but is greyed unless there is a file to write to, data to write and a
        // change since. A sample that has data but no path yet shows "Set Path" with Save greyed.
        menu.Add(SaveSample, u"&Save", path && data && (sample.m_Flags & SampleFlag::Modified));
    }
    if (otherModified)
        menu.Add(SaveAll, u"&Save All");
    if (own)
        menu.Add(Reload, u"&Reload", path);
    if (otherPath)
        menu.Add(ReloadAll, u"&Reload All");
    if (missing)
        menu.Add(FindMissing, u"&Find Missing Samples");
}

// Searches the order lists of all sequences, not just the current one, since a pattern may be
// played from a sequence that is not selected.
bool PatternInUse(const CSoundFile &song, std::uint32_t pattern)
{
    for (const Sequence &sequence : song.m_Sequences)
    {
        if (std::find(sequence.begin(), sequence.end(), static_cast<PATTERNINDEX>(pattern)) != sequence.end())
            return true;
    }
    return false;
}

// Only the result 0 counts as consent; every other answer leaves the song alone. With defaultNo
// set, the refusing button is the preselected one.
bool Confirmed(const zik::ustring &question, bool defaultNo, QWidget *owner)
{
    return MessageReport::Confirm(question, false, defaultNo, owner) == 0;
}

} // namespace

// Gives the first entry with the id, or null. The pointer leads into the entry list, so it ends as
// soon as entries are added or removed.
const TreeMenuEntry *TreeMenu::Find(std::uint32_t id) const
{
    const auto found =
        std::find_if(entries.begin(), entries.end(), [id](const TreeMenuEntry &entry) { return entry.id == id; });
    return found == entries.end() ? nullptr : &*found;
}

// The switch adds the entries of the item's kind and may name a default command; the two flags
// below then steer the part shared by all kinds. The song may be null: entries that depend on it
// are then left out, greyed or shown unchecked.
TreeMenu ModTreeCommands::BuildMenu(const TreeItemRef &ref, const TreeMenuContext &context)
{
    TreeMenu result;
    MenuBuilder menu(result);
    const CSoundFile *song = context.song;
    bool libraryGroup = false;
    bool midiOrBank = false;
    switch (ref.kind)
    {
    case TreeItemKind::OrderEntry:
        menu.Add(Activate, u"&Edit Pattern").Add(Delete, u"&Delete from list").Add(Rename, u"&Set Pattern");
        result.defaultId = Activate;
        break;
    case TreeItemKind::Pattern:
        menu.Add(Activate, u"&Edit Pattern").Add(Delete, u"&Delete Pattern");
        if (song && song->GetModSpecifications().hasPatternNames)
            menu.Add(Rename, u"Re&name Pattern");
        result.defaultId = Activate;
        break;
    case TreeItemKind::Sample:
    {
        menu.Add(Activate, u"&View Sample").Add(Play, u"&Play Sample").Add(Insert, u"&Insert Sample");
        menu.Add(Duplicate, u"D&uplicate Sample")
            .Add(Delete, u"&Delete Sample", song && SampleDeletable(*song, ref.value));
        menu.Add(Rename, u"Re&name Sample");
        // Samples can be muted only while the song has no instruments. ToggleMute and Solo test
        // the same condition, so the two places must change together or the menu will offer
        // commands that do nothing.
        if (song && song->GetNumInstruments() == 0)
        {
            const bool muted = ref.value >= 1 && ref.value <= song->GetNumSamples() &&
                               (song->m_Samples[ref.value].m_Flags & SampleFlag::Muted);
            menu.Separator().Check(Mute, u"&Mute Sample", muted).Add(TreeCommand::Solo, u"S&olo Sample");
            menu.Add(TreeCommand::UnmuteAll, u"&Unmute all");
        }
        if (song && ref.value >= 1 && ref.value <= song->GetNumSamples())
            ExternalSampleGroup(menu, *song, ref.value);
        result.defaultId = Activate;
        break;
    }
    case TreeItemKind::Instrument:
    {
        menu.Add(Activate, u"&View Instrument").Add(Play, u"&Play Instrument").Add(Insert, u"&Insert Instrument");
        menu.Add(Duplicate, u"D&uplicate Instrument").Add(Delete, u"&Delete Instrument");
        menu.Add(Rename, u"Re&name Instrument");
        // The number is held against both the song's count and the array size before indexing. A
        // slot within range can still be null, in which case the mute entry is shown unchecked.
        const Instrument *instrument = song && ref.value >= 1 && ref.value <= song->GetNumInstruments() &&
                                               ref.value < kMaxInstruments
                                           ? song->m_Instruments[ref.value]
                                           : nullptr;
        const bool muted = instrument && (instrument->m_Flags & CModDoc::InstrumentFlagMute);
        menu.Separator().Check(Mute, u"&Mute Instrument", muted).Add(TreeCommand::Solo, u"S&olo Instrument");
        menu.Add(TreeCommand::UnmuteAll, u"&Unmute all");
        result.defaultId = Activate;
        break;
    }
    case TreeItemKind::Comments:
        menu.Add(Activate, u"&View Comments");
        result.defaultId = Activate;
        break;
    case TreeItemKind::PluginSlot:
    {
        bool bypassed = false;
        if (song && ref.value < kMaxMixPlugins)
            bypassed = (song->m_MixPlugins[ref.value].info.routingFlags.load() & MixPluginInfo::Bypass) != 0;
        menu.Add(Activate, u"&Edit").Check(Mute, u"&Bypass", bypassed);
        result.defaultId = Activate;
        break;
    }
    case TreeItemKind::Sequence:
    {
        const bool several = song && song->GetModSpecifications().maxSequences > 1;
        const bool current = song && song->m_Sequences.GetCurrentIndex() == ref.value;
        if (!(several && current))
            menu.Add(SwitchToSequence, u"&Switch to Seqeuence");
        const bool room = song && song->m_Sequences.GetNumSequences() < kMaxSequences;
        menu.Add(Insert, u"&Insert Sequence", room).Add(Duplicate, u"D&uplicate Sequence", room);
        menu.Add(Delete, u"&Delete Sequence").Add(Rename, u"Re&name Sequence");
        // For sequences, a default command is set only when the sequence is empty and the format
        // allows several; otherwise defaultId stays 0.
        if (several && song && ModTreeCommands::SequenceIsEmpty(*song, ref.value))
            result.defaultId = SwitchToSequence;
        break;
    }
    case TreeItemKind::SongRoot:
        menu.Add(Activate, u"&View").Add(Close, u"&Close").Add(Rename, u"Re&name");
        result.defaultId = Activate;
        break;
    case TreeItemKind::SequenceFolder:
        if (song && song->GetModSpecifications().maxSequences > 1)
        {
            const bool room = song->m_Sequences.GetNumSequences() < kMaxSequences;
            menu.Add(Insert, u"&Insert Sequence", room);
            // While there is a single sequence the folder stands in for it, so it also offers
            // copying and renaming. InsertOrDuplicate matches this by taking sequence 0 as the
            // source for the folder.
            if (song->m_Sequences.GetNumSequences() == 1)
                menu.Add(Duplicate, u"D&uplicate Sequence", room).Add(Rename, u"Re&name Sequence");
        }
        break;
    case TreeItemKind::LibraryRoot:
        libraryGroup = true;
        // The root gets the folder commands only in the library tree, but the view switches added
        // at the end appear in both trees.
        if (context.libraryTree)
        {
            LibraryFolderGroup(menu, context);
            result.defaultId = Activate;
        }
        break;
    case TreeItemKind::MidiLibraryRoot:
    case TreeItemKind::MidiFamily:
        menu.Add(ImportMidiLibrary, u"&Import MIDI Library").Add(ExportMidiLibrary, u"E&xport MIDI Library");
        midiOrBank = true;
        break;
    case TreeItemKind::MidiInstrument:
    case TreeItemKind::MidiDrum:
        menu.Add(Activate, u"&Map Instrument").Add(Play, u"&Play Instrument", context.midiSlotMapped);
        menu.Add(Delete, u"&Unmap Instrument", context.midiSlotMapped);
        menu.Separator().Add(ImportMidiLibrary, u"&Import MIDI Library");
        menu.Add(ExportMidiLibrary, u"E&xport MIDI Library");
        result.defaultId = Activate;
        midiOrBank = true;
        break;
    case TreeItemKind::LibraryFolder:
        libraryGroup = true;
        LibraryFolderGroup(menu, context);
        result.defaultId = Activate;
        break;
    case TreeItemKind::LibrarySample:
    case TreeItemKind::LibraryInstrument:
        // Inside a browsed song these items are members of that song and not files on disk, so
        // deleting is offered only in a folder listing.
        if (context.songBrowsed)
            menu.Add(Play, u"&Play");
        else
            menu.Add(Play, u"&Play File").Add(Delete, u"&Delete");
        result.defaultId = Play;
        break;
    case TreeItemKind::LibrarySong:
        libraryGroup = true;
        menu.Add(Activate, u"&Browse Song...").Add(OpenWithShell, u"&Edit Song").Separator().Add(Delete, u"&Delete");
        result.defaultId = Activate;
        break;
    case TreeItemKind::SoundBankRoot:
        menu.Add(Properties, u"&Properties").Add(Delete, u"Re&move this bank").Add(AddSoundBank, u"Add Sound &Bank...");
        result.defaultId = Properties;
        midiOrBank = true;
        break;
    case TreeItemKind::None:
        menu.Add(AddSoundBank, u"Add Sound &Bank...");
        midiOrBank = true;
        break;
    case TreeItemKind::SoundBankInstrument:
        menu.Add(Play, u"&Play Instrument");
        result.defaultId = Play;
        break;
    case TreeItemKind::PatternsFolder:
    case TreeItemKind::SamplesFolder:
    case TreeItemKind::InstrumentsFolder:
        break;
    }
    // A kind that set no default and is not of the MIDI or bank group gets no line here. The
    // pattern, sample and instrument folders therefore show Refresh alone.
    if (result.defaultId != 0 || midiOrBank)
        menu.Separator();
    if (libraryGroup)
    {
        menu.Check(ShowDirectories, u"Show &Directories in Sample Browser", context.showDirectories);
        menu.Check(ShowAllFiles, u"Show &All Files", context.showAllFiles);
        // Both entries show one setting from opposite sides, so exactly one of them is checked.
        menu.Check(ShowSoundFiles, u"Show &Sound Files", !context.showAllFiles);
        menu.Separator();
    }
    menu.Add(Refresh, u"&Refresh");
    return result;
}

// Number 3, name "Bass" and kind "sample" give "Remove sample 3: Bass?"; without a name the text
// is "Remove sample 3?".
zik::ustring ModTreeCommands::MakeRemoveQuestion(std::uint32_t number, const zik::ustring &name,
                                                 const zik::ustring &kind)
{
    zik::ustring text = u"Remove " + kind + u" " + QString::number(number).toStdU16String();
    if (!name.empty())
        text += u": " + name;
    return text + u"?";
}

// True when each order entry is 0xFFFF. A list of length zero also passes, while a sequence number
// out of range gives false.
bool ModTreeCommands::SequenceIsEmpty(const CSoundFile &song, std::uint32_t sequence)
{
    if (sequence >= song.m_Sequences.GetNumSequences())
        return false;
    const Sequence &orders = song.m_Sequences(static_cast<SEQUENCEINDEX>(sequence));
    return std::all_of(orders.begin(), orders.end(), [](PATTERNINDEX p) { return p == 0xFFFF; });
}

// Returns true only after a change was made. False covers an item that does not exist, a refused
// question, a removal the document turned down and kinds that cannot be deleted here.
bool ModTreeCommands::DeleteItem(CModDoc &document, const TreeItemRef &ref, QWidget *owner)
{
    CSoundFile &song = document.GetSoundFile();
    switch (ref.kind)
    {
    case TreeItemKind::OrderEntry:
    {
        // For an order entry, extra is the sequence and value the position in its list, not the
        // pattern number. Erasing position 2 of 5, 6, 7, 8 leaves 5, 6, 8, and the pattern itself
        // remains.
        if (ref.extra >= song.m_Sequences.GetNumSequences())
            return false;
        Sequence &sequence = song.m_Sequences(static_cast<SEQUENCEINDEX>(ref.extra));
        if (ref.value >= sequence.size())
            return false;
        {
            AudioCriticalSection lock;
            sequence.erase(sequence.begin() + ref.value);
        }
        document.SetModified();
        document.UpdateAllViews(nullptr, UpdateHint(0x210));
        return true;
    }
    case TreeItemKind::Pattern:
    {
        const auto pattern = static_cast<PATTERNINDEX>(ref.value);
        if (!song.m_Patterns.IsValidPat(pattern))
            return false;
        // Found before asking because it shapes both the wording and the default button: for a
        // pattern still in an order list, the preselected answer is No.
        const bool used = PatternInUse(song, pattern);
        const zik::ustring question =
            MakeRemoveQuestion(pattern, Latin(song.m_Patterns[pattern].GetName()), u"pattern") +
            u"\nThis pattern is currently " + (used ? u"" : u"un") + u"used.";
        if (!Confirmed(question, used, owner) || !document.RemovePattern(pattern))
            return false;
        document.UpdateAllViews(nullptr, UpdateHint(Hint(pattern, 0xD0)));
        return true;
    }
    case TreeItemKind::Sample:
    {
        const auto n = static_cast<SAMPLEINDEX>(ref.value);
        if (!SampleDeletable(song, n))
            return false;
        // Only a sample with audio data raises the question; a slot with just a name or a path is
        // cleared at once.
        if (song.m_Samples[n].HasData() &&
            !Confirmed(MakeRemoveQuestion(n, Latin(song.GetSampleName(n)), u"sample"), true, owner))
            return false;
        // The undo step must be taken while the sample is still whole, before its data is detached
        // and its name cleared.
        document.GetSampleUndo().PrepareUndo(n, SampleUndoType::Replace, "Delete");
        const SAMPLEINDEX before = song.GetNumSamples();
        void *data = nullptr;
        {
            // Detaching the data, clearing the name and shortening the list happen under one lock,
            // so the player does not meet a half-deleted sample. The detached buffer now belongs
            // to this function.
            AudioCriticalSection lock;
            data = DetachSampleData(song, n);
            std::memset(song.m_SampleNames[n].data(), 0, song.m_SampleNames[n].size());
            // Drops empty slots from the end, not just the deleted one: if 3 has data and 4 is
            // blank, deleting 5 brings the count down to 3. The count does not fall below 1.
            while (song.m_NumSamples > 1 && SampleNameEmpty(song, song.m_NumSamples) &&
                   !song.m_Samples[song.m_NumSamples].HasData())
                song.m_NumSamples--;
        }
        // No voice reaches the buffer any more: the player need not wait while it is freed.
        Sample::FreeBuffer(data);
        document.SetModified();
        // If the list got shorter, more than one row may be affected, so the hint names no item;
        // otherwise it names the sample alone.
        document.UpdateAllViews(nullptr, UpdateHint(Hint(song.GetNumSamples() != before ? 0 : n, 0x170)));
        return true;
    }
    case TreeItemKind::Instrument:
    {
        const auto n = static_cast<INSTRUMENTINDEX>(ref.value);
        if (n < 1 || n > song.GetNumInstruments() || n >= kMaxInstruments)
            return false;
        // A null slot holds nothing to lose, so it is removed without a question.
        if (const Instrument *instrument = song.m_Instruments[n])
        {
            // The length is bounded by the array size because a name that fills the array need not
            // have a terminator.
            const zik::ustring name = Latin(std::string(instrument->m_Name, strnlen(instrument->m_Name,
                                                                                    sizeof(instrument->m_Name))));
            if (!Confirmed(MakeRemoveQuestion(n, name, u"instrument"), true, owner))
                return false;
        }
        const INSTRUMENTINDEX before = song.GetNumInstruments();
        const bool prepared = document.GetInstrumentUndo().PrepareUndo(n, "Delete");
        if (!document.RemoveInstrument(n))
        {
            InstrumentUndo &undo = document.GetInstrumentUndo();
            // A refused removal takes its undo step back, or the user could undo a change that was
            // not made. Without the test of prepared, an older, genuine step would be deleted
            // instead.
            if (const auto *steps = undo.Slot(UndoList::Undo, n); prepared && steps && !steps->empty())
                undo.DeleteStep(UndoList::Undo, n, steps->size() - 1);
            return false;
        }
        document.UpdateAllViews(nullptr, UpdateHint(Hint(song.GetNumInstruments() != before ? 0 : n, 0x1B1)));
        return true;
    }
    case TreeItemKind::Sequence:
    {
        const auto s = static_cast<SEQUENCEINDEX>(ref.value);
        if (s >= song.m_Sequences.GetNumSequences())
            return false;
        // Sequences are counted from 0 in the song but from 1 for the user, so sequence 0 is asked
        // about as number 1.
        if (!Confirmed(MakeRemoveQuestion(s + 1u, song.m_Sequences(s).GetName(), u"sequence"), true, owner))
            return false;
        {
            AudioCriticalSection lock;
            song.m_Sequences.DeleteSequence(s);
        }
        document.SetModified();
        document.UpdateAllViews(nullptr, UpdateHint(0x210));
        return true;
    }
    default:
        return false;
    }
}

// Describes the wanted list as old numbers in their new order and lets the document rearrange
// itself by it. With three samples and number 2 selected, inserting gives 1, 2, 0, 3, where 0
// marks a new slot, and duplicating gives 1, 2, 2, 3.
bool ModTreeCommands::InsertOrDuplicate(CModDoc &document, const TreeItemRef &ref, bool insert, QWidget *owner)
{
    CSoundFile &song = document.GetSoundFile();
    switch (ref.kind)
    {
    case TreeItemKind::Sample:
    {
        const auto n = static_cast<SAMPLEINDEX>(ref.value);
        if (n < 1 || n > song.GetNumSamples())
            return false;
        std::vector<SAMPLEINDEX> order;
        for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
        {
            order.push_back(s);
            if (s == n)
                order.push_back(insert ? 0 : n);
        }
        // The list starts at sample 1, so its length is also the highest new number and must stay
        // below kMaxSamples. The size is tested first, so the document is not asked to take a list
        // that is too long.
        if (order.size() >= kMaxSamples || document.RearrangeSamples(order) == kSampleIndexInvalid)
        {
            MessageReport::Error(u"Maximum number of samples reached.", owner);
            return false;
        }
        document.SetModified();
        document.UpdateAllViews(nullptr, UpdateHint(0x170));
        document.UpdateAllViews(nullptr, UpdateHint(0x90));
        return true;
    }
    case TreeItemKind::Instrument:
    {
        const auto n = static_cast<INSTRUMENTINDEX>(ref.value);
        if (n < 1 || n > song.GetNumInstruments())
            return false;
        std::vector<INSTRUMENTINDEX> order;
        for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
        {
            order.push_back(i);
            if (i == n)
                order.push_back(insert ? 0 : n);
        }
        if (order.size() >= kMaxInstruments || document.RearrangeInstruments(order) == kInstrumentIndexInvalid)
        {
            MessageReport::Error(u"Maximum number of instruments reached.", owner);
            return false;
        }
        document.UpdateAllViews(nullptr, UpdateHint(0x1F0));
        document.UpdateAllViews(nullptr, UpdateHint(0x90));
        document.SetModified();
        return true;
    }
    case TreeItemKind::Sequence:
    case TreeItemKind::SequenceFolder:
    {
        const SEQUENCEINDEX count = song.m_Sequences.GetNumSequences();
        const bool folder = ref.kind == TreeItemKind::SequenceFolder;
        const auto source = folder ? SEQUENCEINDEX(0) : static_cast<SEQUENCEINDEX>(ref.value);
        if (source >= count)
            return false;
        // A new sequence goes right after its source, or to the end when the folder was chosen.
        // With three sequences, the source 1 gives position 2 and the folder gives position 3.
        const std::size_t position = folder ? count : source + 1u;
        std::vector<SEQUENCEINDEX> order;
        for (SEQUENCEINDEX s = 0; s < count; s++)
            order.push_back(s);
        // Sequence numbers start at 0, so 0 cannot mark a new entry as it does for samples; 0xFF
        // does. Inserting after 1 of three gives 0, 1, 0xFF, 2.
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(position), insert ? SEQUENCEINDEX(0xFF) : source);
        // The name is copied before rearranging, since afterwards the source's number and storage
        // need not be the same.
        const zik::ustring name = song.m_Sequences(source).GetName();
        // Numbering from 0 lets the list grow to exactly kMaxSequences, hence the looser
        // comparison than for samples and instruments.
        if (order.size() > kMaxSequences || document.RearrangeSequences(order) == kSequenceIndexInvalid)
        {
            MessageReport::Error(u"Maximum number of sequences reached.", owner);
            return false;
        }
        if (position < song.m_Sequences.GetNumSequences())
        {
            const auto added = static_cast<SEQUENCEINDEX>(position);
            // Only a copy of a named sequence is renamed: "Verse" becomes "Verse (Copy)", while an
            // unnamed one gets no suffix.
            if (!insert && !name.empty())
                song.m_Sequences(added).SetName(name + u" (Copy)");
            AudioCriticalSection lock;
            song.m_Sequences.SetCurrentSequence(added);
        }
        document.UpdateAllViews(nullptr, UpdateHint(0x3FE30));
        document.SetModified();
        return true;
    }
    default:
        return false;
    }
}

// Flips the mute flag of one sample or instrument and returns the hint for the caller to send. An
// empty result means that nothing was changed.
std::optional<UpdateHint> ModTreeCommands::ToggleMute(CModDoc &document, const TreeItemRef &ref)
{
    CSoundFile &song = document.GetSoundFile();
    if (ref.kind == TreeItemKind::Sample && song.GetNumInstruments() == 0 && ref.value >= 1 &&
        ref.value <= song.GetNumSamples())
    {
        const auto n = static_cast<SAMPLEINDEX>(ref.value);
        document.MuteSample(n, !(song.m_Samples[n].m_Flags & SampleFlag::Muted));
        return UpdateHint(Hint(n, 0x150));
    }
    // The pointer is tested last in the condition, after the range checks that make the index
    // valid, and before the flags are read through it.
    if (ref.kind == TreeItemKind::Instrument && song.GetNumInstruments() > 0 && ref.value >= 1 &&
        ref.value <= song.GetNumInstruments() && ref.value < kMaxInstruments && song.m_Instruments[ref.value])
    {
        const auto n = static_cast<INSTRUMENTINDEX>(ref.value);
        document.MuteInstrument(n, !(song.m_Instruments[n]->m_Flags & CModDoc::InstrumentFlagMute));
        return UpdateHint(Hint(n, 0x1D0));
    }
    return std::nullopt;
}

std::optional<UpdateHint> ModTreeCommands::Solo(CModDoc &document, const TreeItemRef &ref)
{
    CSoundFile &song = document.GetSoundFile();
    if (ref.kind == TreeItemKind::Sample && song.GetNumInstruments() == 0 && ref.value >= 1 &&
        ref.value <= song.GetNumSamples())
    {
        // Sets the state of every sample instead of toggling: soloing 2 of four mutes 1, 3 and 4
        // and unmutes 2 even if it was muted. Repeating the command gives the same state. All rows
        // may change, so the hint names no item.
        for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
            document.MuteSample(s, s != ref.value);
        return UpdateHint(0x150);
    }
    if (ref.kind == TreeItemKind::Instrument && song.GetNumInstruments() > 0 && ref.value >= 1 &&
        ref.value <= song.GetNumInstruments())
    {
        for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
            document.MuteInstrument(i, i != ref.value);
        return UpdateHint(0x1D0);
    }
    return std::nullopt;
}

// Clears the mutes of samples and instruments alike, whether or not the song uses instruments, and
// so returns one hint for each list.
std::vector<UpdateHint> ModTreeCommands::UnmuteAll(CModDoc &document)
{
    CSoundFile &song = document.GetSoundFile();
    for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
        document.MuteSample(s, false);
    for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
        document.MuteInstrument(i, false);
    return {UpdateHint(0x150), UpdateHint(0x1D0)};
}

// Asks the plug-in to flip its bypass, then reads the slot's flags again to learn whether it did.
// True means that a plug-in was there to ask, not that its state changed.
bool ModTreeCommands::ToggleBypass(CModDoc &document, std::uint32_t slot)
{
    CSoundFile &song = document.GetSoundFile();
    if (slot >= kMaxMixPlugins || song.m_MixPlugins[slot].instance == nullptr)
        return false;
    MixPluginSlot &plugin = song.m_MixPlugins[slot];
    const uint8_t before = plugin.info.routingFlags.load();
    plugin.instance->Bypass((before & MixPluginInfo::Bypass) == 0);
    // A plug-in may refuse (one whose bridge ended stays bypassed): then the song is as it was.
    if (plugin.info.routingFlags.load() != before)
        document.SetModified();
    return true;
}

// Reads the sample again from its file as an undoable step. A sample without a path takes the same
// way out as a failed load; quiet suppresses only the message, not the false result.
bool ModTreeCommands::ReloadSample(CModDoc &document, std::uint32_t sample, bool quiet, QWidget *owner)
{
    CSoundFile &song = document.GetSoundFile();
    if (sample < 1 || sample > song.GetNumSamples())
        return false;
    const auto n = static_cast<SAMPLEINDEX>(sample);
    const zik::ustring path = song.GetExternalSamplePath(n);
    // Prepared before the load because the load replaces the data the step has to keep.
    const bool prepared = document.GetSampleUndo().PrepareUndo(n, SampleUndoType::Replace, "Replace");
    if (!path.empty() && song.ReloadExternalSample(n, zik::FilePath(path)))
    {
        // A sample still flagged external after the load has its data in its own file, so the song
        // counts as modified only when that flag is not set.
        if (!(song.m_Samples[n].m_Flags & SampleFlag::External))
            document.SetModified();
        document.UpdateAllViews(nullptr, UpdateHint(Hint(n, 0x170)));
        return true;
    }
    // A reload that failed changed nothing: there is nothing to undo.
    if (prepared)
        document.GetSampleUndo().RemoveLastUndoStep(n);
    if (!quiet)
        MessageReport::Error(u"Unable to load sample:\n" + path, owner);
    return false;
}

// Tries each sample that has a path and goes on after a failure, leaving the count for the caller
// to report. With four paths and one file gone the result is 1; samples without a path are not
// counted.
std::uint32_t ModTreeCommands::ReloadAllSamples(CModDoc &document)
{
    CSoundFile &song = document.GetSoundFile();
    std::uint32_t failed = 0;
    for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
    {
        if (SampleHasPath(song, s) && !ReloadSample(document, s, true, nullptr))
            failed++;
    }
    document.UpdateAllViews(nullptr, UpdateHint(0x170));
    return failed;
}
