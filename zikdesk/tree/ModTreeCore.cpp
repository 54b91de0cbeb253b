/*
 * Keeps the items of a module tree in step with the open documents, one root per document with its
 * folders below. Creating a document builds its nodes; later hints go through UpdateDocumentItems,
 * which settles the root and folders first and then runs a step per folder that tests the hint's
 * type and returns early when it does not apply. The shared state is the DocumentNodes of each
 * document, which holds the item handles and what was last seen playing. ShowPlaybackState changes
 * that playback part and then issues hints of its own to redraw it, taking the audio mutex only
 * while it copies the voices.
 */
#include "zikdesk/tree/ModTreeCore.h"

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/PlaybackNotification.h"

#include <algorithm>
#include <cstring>

using Category = UpdateHint::Category;
using ModTreeText::Format;

namespace
{

// The data word of a sequence item: the sequence in the upper bits and 0xFFFF where an order item
// has its position. Sequence 2 gives 0x2FFFF, while its order 5 has 0x20005, so one word tells the
// two kinds apart.
constexpr std::uint64_t SequenceWord(std::uint32_t sequence)
{
    return (std::uint64_t(sequence) << 16) | 0xFFFF;
}

TreeItemState Folder(const zik::ustring &text)
{
    return {text, TreeImage::Folder, 0, false};
}

// A folder keeps its open or closed image when it is rewritten.
int KeepFolderImage(const ITreeStore &store, TreeItem item, int image)
{
    // A null item has no stored image to ask for, and an image other than the closed folder is the
    // caller's deliberate choice, so both pass through unchanged.
    if (item != nullptr && image == TreeImage::Folder && store.Get(item).image == TreeImage::OpenFolder)
        return TreeImage::OpenFolder;
    return image;
}

} // namespace

// The store and the mutex stay the caller's and must outlive this object. With moduleTree false no
// document ever gets nodes, so the document methods find nothing and return.
ModTreeCore::ModTreeCore(ITreeStore &store, bool moduleTree, GlobalMutex &audioMutex)
    : m_Store(store), m_ModuleTree(moduleTree), m_AudioMutex(audioMutex)
{
}

ModTreeCore::~ModTreeCore() = default;

// Null when the document has no nodes, which callers take as nothing to do. The const_cast only
// fits the map's key type; the document is not changed through it.
DocumentNodes *ModTreeCore::Nodes(const CModDoc &document)
{
    const auto it = m_Documents.find(const_cast<CModDoc *>(&document));
    return it == m_Documents.end() ? nullptr : it->second.get();
}

void ModTreeCore::OnDocumentCreated(CModDoc &document)
{
    // A second call for the same document must not build a second root, since the map holds a
    // single set of handles per document.
    if (!m_ModuleTree || Nodes(document) != nullptr)
        return;
    auto &nodes = m_Documents[&document] = std::make_unique<DocumentNodes>(document);
    // Every update step accepts ModType, so this one hint creates the root and fills all the
    // folders. It has to come before the calls below, which need the root.
    UpdateDocumentItems(*nodes, UpdateHint(UpdateHint::ModType));
    m_Store.SetExpanded(nodes->root, true);
    m_Store.EnsureVisible(nodes->root);
    m_Store.Select(nodes->root);
}

// Moves the selection to the activated document's root, but only when nothing is selected or the
// selection lies in another document's branch.
void ModTreeCore::OnDocumentActivated(CModDoc &document)
{
    DocumentNodes *nodes = Nodes(document);
    if (nodes == nullptr)
        return;
    const TreeItem top = SelectedTop();
    if (top == nodes->root)
        return;
    // A selection in the library or the sound banks is the user's own; one in another song would name the wrong one.
    const bool inOtherSong = std::any_of(m_Documents.begin(), m_Documents.end(),
                                         [top](const auto &entry) { return entry.second->root == top; });
    if (top != nullptr && !inOtherSong)
        return;
    m_Store.EnsureVisible(nodes->root);
    m_Store.Select(nodes->root);
}

// Climbs from the selected item to the one without a parent; null when nothing is selected.
TreeItem ModTreeCore::SelectedTop() const
{
    TreeItem top = m_Store.Selected();
    while (top != nullptr && m_Store.Parent(top) != nullptr)
        top = m_Store.Parent(top);
    return top;
}

void ModTreeCore::OnDocumentClosed(CModDoc &document)
{
    const auto it = m_Documents.find(&document);
    if (it == m_Documents.end())
        return;
    // The root is deleted while the nodes still hold its handle, and the map entry goes last
    // because it owns those nodes. m_DecodedDocument is cleared in between so that it does not
    // keep pointing at a closed document.
    m_Store.Delete(it->second->root);
    if (m_DecodedDocument == &document)
        m_DecodedDocument = nullptr;
    m_Documents.erase(it);
}

void ModTreeCore::UpdateDocument(CModDoc &document, UpdateHint hint)
{
    if (DocumentNodes *nodes = Nodes(document))
        UpdateDocumentItems(*nodes, hint);
}

void ModTreeCore::UpdateDocumentItems(DocumentNodes &nodes, UpdateHint hint)
{
    if (!m_ModuleTree || hint.Type() == 0)
        return;
    // The order matters. The other steps return or place their items according to which folders
    // exist, so the folders are settled first; UpdateInstruments, for one, does nothing without
    // its folder.
    UpdateRootAndFolders(nodes, hint);
    UpdatePlugins(nodes, hint);
    UpdateSequences(nodes, hint);
    UpdatePatterns(nodes, hint);
    UpdateSamples(nodes, hint);
    UpdateInstruments(nodes, hint);
}

void ModTreeCore::UpdateRootAndFolders(DocumentNodes &nodes, UpdateHint hint)
{
    CModDoc &document = *nodes.document;
    const CSoundFile &song = document.GetSoundFile();
    const zik::ustring title =
        ModTreeText::DocumentTitle(document.GetPathName().NamePart().ToWide(), document.GetTitle());
    if (nodes.root == nullptr)
    {
        // The root's data word is the address of its document, whereas items further down carry
        // slot, order or sample numbers.
        nodes.root =
            m_Store.Insert(nullptr, 0, {title, TreeImage::Folder, reinterpret_cast<std::uintptr_t>(&document)});
        nodes.sequences = m_Store.Insert(nodes.root, -1, Folder(u"Sequence"));
        nodes.patterns = m_Store.Insert(nodes.root, -1, Folder(u"Patterns"));
        nodes.samples = m_Store.Insert(nodes.root, -1, Folder(u"Samples"));
    }
    else if (hint.TypeFor(Category::General) & (UpdateHint::ModType | UpdateHint::General))
    {
        // Starts from the stored state so that only the title changes and the image, data and bold
        // flag survive.
        TreeItemState root = m_Store.Get(nodes.root);
        root.text = title;
        m_Store.Update(nodes.root, root);
    }

    // The instruments folder depends on the song's format, not on whether the song has
    // instruments. It can therefore appear or vanish when the format changes, and this is checked
    // on every hint.
    const bool hasInstruments = song.GetModSpecifications().maxInstruments != 0;
    if (hasInstruments && nodes.instruments == nullptr)
    {
        // Placed by index straight after the samples, because the comments item or a plug-ins
        // folder may already follow them.
        nodes.instruments = m_Store.Insert(nodes.root, m_Store.IndexOf(nodes.samples) + 1, Folder(u"Instruments"));
    }
    else if (!hasInstruments && nodes.instruments != nullptr)
    {
        m_Store.Delete(nodes.instruments);
        // The null handle is what makes UpdateInstruments, UpdatePlugins and ShowPlaybackState
        // treat the folder as absent.
        nodes.instruments = nullptr;
    }
    if (nodes.comments == nullptr)
        nodes.comments = m_Store.Insert(nodes.root, -1, {u"Comments", TreeImage::Comments, 0, false});
}

void ModTreeCore::UpdatePlugins(DocumentNodes &nodes, UpdateHint hint)
{
    if (!(hint.TypeFor(Category::Plugins) & (UpdateHint::ModType | UpdateHint::PluginNames)))
        return;
    const CSoundFile &song = nodes.document->GetSoundFile();
    // A plug-in hint counts from 1 and 0 means all of them, while slots count from 0: item 5 is
    // slot 4, shown as "FX5".
    const std::uint32_t n = hint.GetCategory() == Category::Plugins ? (hint.Item() & 0xFF) : 0;
    // A single slot is refreshed alone only if the folder already has children. Otherwise the
    // whole range is walked, which also creates the folder when it is needed.
    const bool single =
        n != 0 && n <= kMaxMixPlugins && nodes.plugins != nullptr && m_Store.ChildCount(nodes.plugins) > 0;
    const std::uint32_t first = single ? n - 1 : 0, last = single ? n - 1 : kMaxMixPlugins - 1;

    TreeItem current = nullptr;
    if (single)
    {
        // Unused slots have no child, so a child's position does not give its slot; the slot kept
        // in its data does.
        for (TreeItem child : m_Store.Children(nodes.plugins))
        {
            if (m_Store.Get(child).data == first)
            {
                current = child;
                break;
            }
        }
    }
    else if (nodes.plugins != nullptr)
    {
        // A full pass reuses the existing children in order, whatever slot they showed before.
        // With children for slots 0 and 7 and slot 3 newly used, the second child is rewritten as
        // slot 3 and slot 7 gets a new one.
        current = m_Store.Child(nodes.plugins, 0);
    }

    bool anyProcessedUsed = false;
    TreeItem lastWritten = nullptr;
    for (std::uint32_t slot = first; slot <= last; slot++)
    {
        const MixPluginSlot &plugin = song.m_MixPlugins[slot];
        if (!plugin.IsUsed())
            continue;
        anyProcessedUsed = true;
        if (nodes.plugins == nullptr)
        {
            // The folder is made only when the first used slot turns up, and goes after the
            // instruments, or after the samples in a format without instruments.
            const TreeItem after = nodes.instruments ? nodes.instruments : nodes.samples;
            nodes.plugins = m_Store.Insert(nodes.root, m_Store.IndexOf(after) + 1, Folder(u"Plugins"));
            current = nullptr;
        }
        int image = TreeImage::PluginWithoutInstance;
        if (plugin.instance != nullptr)
            image = plugin.instance->IsInstrument() ? TreeImage::Instrument : TreeImage::EffectPlugin;
        // The name is a fixed array that may be filled to its end without a terminating zero, so
        // the length is bounded by the array's size.
        const std::string_view name(plugin.info.name, strnlen(plugin.info.name, sizeof(plugin.info.name)));
        const TreeItemState state{Format("FX%u: ", slot + 1) + zik::ToWide(zik::Charset::Locale, name), image, slot,
                                  false};
        if (current != nullptr)
        {
            m_Store.Update(current, state);
            lastWritten = current;
            current = m_Store.NextSibling(current);
        }
        else
        {
            lastWritten = m_Store.Insert(nodes.plugins, -1, state);
        }
    }

    // Only a full pass knows how many children are needed; after a single slot, the children
    // behind it are still valid.
    if (nodes.plugins == nullptr || single)
        return;
    if (!anyProcessedUsed)
    {
        m_Store.Delete(nodes.plugins);
        nodes.plugins = nullptr;
        return;
    }
    // Children past the last one written are left over from slots no longer used. With five
    // children and three used slots, keep is 3 and the last two are deleted from the end.
    const int keep = m_Store.IndexOf(lastWritten) + 1;
    while (m_Store.ChildCount(nodes.plugins) > keep)
        m_Store.Delete(m_Store.Child(nodes.plugins, m_Store.ChildCount(nodes.plugins) - 1));
}

void ModTreeCore::UpdateSequences(DocumentNodes &nodes, UpdateHint hint)
{
    // Pattern names matter here too, because the order items show the pattern they play.
    const std::uint32_t sequenceType = hint.TypeFor(Category::Sequences);
    const std::uint32_t patternType = hint.TypeFor(Category::Patterns);
    if (nodes.sequences == nullptr ||
        !((sequenceType & (UpdateHint::ModType | UpdateHint::Options | UpdateHint::SequenceData |
                           UpdateHint::SequenceNames)) ||
          (patternType & UpdateHint::PatternNames)))
        return;
    const CSoundFile &song = nodes.document->GetSoundFile();
    const SEQUENCEINDEX numSequences = song.m_Sequences.GetNumSequences();
    const bool several = numSequences > 1;

    bool rebuild = false;
    // The tree has two layouts: a single sequence has its orders directly under the folder,
    // several have an item each with the orders below. Going from one to two sequences, or back,
    // changes the parent of every order, so all items are deleted and built again.
    if (several != nodes.builtForSeveral)
    {
        for (std::size_t seq = 0; seq < nodes.orderItems.size(); seq++)
        {
            for (TreeItem item : nodes.orderItems[seq])
                m_Store.Delete(item);
            if (seq < nodes.sequenceItems.size())
                m_Store.Delete(nodes.sequenceItems[seq]);
        }
        nodes.orderItems.clear();
        nodes.sequenceItems.clear();
        nodes.builtForSeveral = several;
        rebuild = true;
    }
    while (nodes.orderItems.size() > numSequences)
    {
        for (TreeItem item : nodes.orderItems.back())
            m_Store.Delete(item);
        nodes.orderItems.pop_back();
    }
    while (nodes.sequenceItems.size() > numSequences)
    {
        m_Store.Delete(nodes.sequenceItems.back());
        nodes.sequenceItems.pop_back();
    }
    // Handles are found by sequence index in the loop below. New entries start out null, which is
    // how the loop knows that an item must still be inserted.
    nodes.orderItems.resize(numSequences);
    nodes.sequenceItems.resize(numSequences);

    const bool sequenceHint = hint.GetCategory() == Category::Sequences;
    SEQUENCEINDEX first = 0, last = static_cast<SEQUENCEINDEX>(numSequences - 1);
    // Renaming one sequence rewrites only that sequence: with three of them, item 1 limits the
    // loop to the second.
    if (sequenceHint && (sequenceType & UpdateHint::SequenceNames) && hint.Item() < numSequences)
        first = last = static_cast<SEQUENCEINDEX>(hint.Item());

    if ((sequenceHint && (sequenceType & UpdateHint::SequenceNames) && numSequences == 1) || rebuild)
    {
        TreeItemState folder = m_Store.Get(nodes.sequences);
        const zik::ustring &name = song.m_Sequences(0).GetName();
        // With one sequence there is no item to carry its name, so the folder shows it; with
        // several, the folder goes back to the plain word.
        folder.text = (numSequences == 1 && !name.empty()) ? u"Sequence: " + name : u"Sequence";
        m_Store.Update(nodes.sequences, folder);
    }

    const bool patternNamesOnly = (patternType & UpdateHint::PatternNames) != 0;
    const std::uint32_t hintPattern = hint.GetCategory() == Category::Patterns ? hint.Item() : 0xFFFFFFFF;
    const bool hex = (m_PatternSetup & HexOrderNumbers) != 0;
    for (SEQUENCEINDEX seq = first; seq <= last; seq++)
    {
        const Sequence &order = song.m_Sequences(seq);
        TreeItem parent = nodes.sequences;
        if (several)
        {
            const zik::ustring &name = order.GetName();
            // The number shown is the index plus one: index 2 reads "Sequence 3" without a name
            // and "3: Intro" with the name Intro. Bold marks the song's current sequence.
            TreeItemState state{name.empty() ? Format("Sequence %u", seq + 1u) : Format("%u: ", seq + 1u) + name,
                                TreeImage::Folder, SequenceWord(seq), seq == song.m_Sequences.GetCurrentIndex()};
            TreeItem &item = nodes.sequenceItems[seq];
            if (item == nullptr)
            {
                item = m_Store.Insert(nodes.sequences, -1, state);
            }
            else
            {
                state.image = KeepFolderImage(m_Store, item, state.image);
                m_Store.Update(item, state);
            }
            parent = item;
        }

        // Stops at the end of the sequence get no items, so orders beyond the trimmed length are
        // deleted here even though the sequence itself may be longer.
        const ORDERINDEX count = order.GetLengthTailTrimmed();
        auto &items = nodes.orderItems[seq];
        while (items.size() > count)
        {
            m_Store.Delete(items.back());
            items.pop_back();
        }
        items.resize(count);
        for (ORDERINDEX o = 0; o < count; o++)
        {
            const PATTERNINDEX pattern = order[o];
            // After a pattern is renamed, only the orders that play it need new text: in the list
            // 3, 5, 3 a hint for pattern 3 rewrites orders 0 and 2.
            if (patternNamesOnly && pattern != hintPattern)
                continue;
            TreeItemState state{ModTreeText::OrderText(song, o, pattern, hex), TreeImage::Order,
                                (std::uint64_t(seq) << 16) | o,
                                o == nodes.playingOrder && seq == nodes.playingSequence};
            if (items[o] == nullptr)
            {
                state.bold = false;
                items[o] = m_Store.Insert(parent, -1, state);
            }
            else
            {
                m_Store.Update(items[o], state);
            }
        }
    }
}

void ModTreeCore::UpdatePatterns(DocumentNodes &nodes, UpdateHint hint)
{
    const std::uint32_t type = hint.TypeFor(Category::Patterns);
    if (nodes.patterns == nullptr || !(type & (UpdateHint::ModType | UpdateHint::PatternNames)))
        return;
    const CSoundFile &song = nodes.document->GetSoundFile();
    const PATTERNINDEX count = song.m_Patterns.Size();
    PATTERNINDEX first = 0, last = count;
    // Patterns count from 0, so item 0 in a name hint means pattern 0 alone and not all patterns,
    // unlike the sample and instrument hints.
    if ((type & UpdateHint::PatternNames) && hint.GetCategory() == Category::Patterns && hint.Item() < count)
    {
        first = static_cast<PATTERNINDEX>(hint.Item());
        last = static_cast<PATTERNINDEX>(first + 1);
    }
    // These handles must be used before the resize drops them, or their items would stay in the
    // tree with nothing left to reach them.
    for (std::size_t p = count; p < nodes.patternItems.size(); p++)
        m_Store.Delete(nodes.patternItems[p]);
    nodes.patternItems.resize(count);

    for (PATTERNINDEX p = first; p < last; p++)
    {
        TreeItem &item = nodes.patternItems[p];
        // A pattern number without a valid pattern has a null entry and no item, so positions in
        // the folder and pattern numbers can differ.
        if (!song.m_Patterns[p].IsValid())
        {
            m_Store.Delete(item);
            item = nullptr;
            continue;
        }
        TreeItemState state{ModTreeText::PatternText(song, p), TreeImage::Pattern, p, false};
        if (item != nullptr)
        {
            // Only the text is refreshed; the item keeps whatever image it currently shows.
            state.image = m_Store.Get(item).image;
            m_Store.Update(item, state);
            continue;
        }
        // In number order, after the nearest lower pattern that has an item.
        int index = 0;
        // With items for patterns 0, 1 and 4, inserting pattern 3 skips the empty entry 2, finds
        // pattern 1 at position 1 and inserts at 2. Counting one above the index tested keeps the
        // unsigned counter from wrapping below zero.
        for (PATTERNINDEX before = p; before > 0; before--)
        {
            if (TreeItem previous = nodes.patternItems[before - 1])
            {
                index = m_Store.IndexOf(previous) + 1;
                break;
            }
        }
        item = m_Store.Insert(nodes.patterns, index, state);
    }
}

void ModTreeCore::UpdateSamples(DocumentNodes &nodes, UpdateHint hint)
{
    const std::uint32_t type = hint.TypeFor(Category::Samples);
    constexpr std::uint32_t singleKinds = UpdateHint::SampleInfo | UpdateHint::SampleData | UpdateHint::SampleNames;
    if (nodes.samples == nullptr || !(type & (UpdateHint::ModType | singleKinds)))
        return;
    const CSoundFile &song = nodes.document->GetSoundFile();
    const std::uint32_t n = hint.GetCategory() == Category::Samples ? hint.Item() : 0;
    // Samples count from 1, so item 0, or a hint of another category, refreshes the whole list.
    const bool single = (type & singleKinds) && n >= 1 && n < kMaxSamples;
    const std::uint32_t first = single ? n : 1, last = single ? n : kMaxSamples - 1;
    UpdateNumberedItems(nodes.samples, first, last, song.GetNumSamples(),
                        [&](std::uint32_t i)
                        {
                            return TreeItemState{ModTreeText::SampleText(song, i),
                                                 ModTreeText::SampleImage(song, i, nodes.playingSamples.test(i)), i,
                                                 false};
                        });
}

void ModTreeCore::UpdateInstruments(DocumentNodes &nodes, UpdateHint hint)
{
    const std::uint32_t type = hint.TypeFor(Category::Instruments);
    constexpr std::uint32_t singleKinds = UpdateHint::InstrumentInfo | UpdateHint::InstrumentNames;
    if (nodes.instruments == nullptr || !(type & (UpdateHint::ModType | singleKinds)))
        return;
    const CSoundFile &song = nodes.document->GetSoundFile();
    const std::uint32_t n = hint.GetCategory() == Category::Instruments ? hint.Item() : 0;
    // Same rule as for the samples: number 0 stands for all instruments.
    const bool single = (type & singleKinds) && n >= 1 && n < kMaxInstruments;
    const std::uint32_t first = single ? n : 1, last = single ? n : kMaxInstruments - 1;
    UpdateNumberedItems(nodes.instruments, first, last, song.GetNumInstruments(),
                        [&](std::uint32_t i)
                        {
                            return TreeItemState{ModTreeText::InstrumentText(song, i),
                                                 ModTreeText::InstrumentImage(song, i,
                                                                              nodes.playingInstruments.test(i)),
                                                 i, false};
                        });
}

// Brings the children for numbers first to last in line with the song. It relies on the folder
// having no gaps: number i is always the child at index i - 1, so empty slots need an item as
// well.
void ModTreeCore::UpdateNumberedItems(TreeItem folder, std::uint32_t first, std::uint32_t last, std::uint32_t count,
                                      const std::function<TreeItemState(std::uint32_t)> &stateOf)
{
    TreeItem current = m_Store.Child(folder, static_cast<int>(first - 1));
    for (std::uint32_t i = first; i <= last; i++)
    {
        // Numbers above count lose their item. With 12 children and a count of 10, a full pass
        // deletes 11 and 12 and stops at 13, where no child is left, instead of running on to the
        // highest possible number.
        if (i > count)
        {
            if (current == nullptr)
                break;
            // The next sibling is fetched first because a deleted item can no longer be asked for
            // it.
            const TreeItem next = m_Store.NextSibling(current);
            m_Store.Delete(current);
            current = next;
            continue;
        }
        const TreeItemState state = stateOf(i);
        if (current != nullptr)
        {
            m_Store.Update(current, state);
            current = m_Store.NextSibling(current);
        }
        else
        {
            m_Store.Insert(folder, -1, state);
        }
    }
}

void ModTreeCore::SetBold(TreeItem item, bool bold)
{
    // The order to mark may have no item, so null is an ordinary argument here.
    if (item == nullptr)
        return;
    TreeItemState state = m_Store.Get(item);
    state.bold = bold;
    m_Store.Update(item, state);
}

// Null for a position the tree does not show, such as 0xFFFF while nothing plays or an order that
// was trimmed away.
TreeItem ModTreeCore::OrderItem(const DocumentNodes &nodes, std::uint16_t order, std::uint8_t sequence) const
{
    if (sequence >= nodes.orderItems.size() || order >= nodes.orderItems[sequence].size())
        return nullptr;
    return nodes.orderItems[sequence][order];
}

// Shows the playing order in bold and, if the option is on, marks the samples and instruments in
// use. A null notification means that nothing plays, which is kept as order 0xFFFF.
void ModTreeCore::ShowPlaybackState(CModDoc &document, const PlaybackNotification *notification)
{
    DocumentNodes *nodes = Nodes(document);
    if (nodes == nullptr)
        return;
    const CSoundFile &song = document.GetSoundFile();
    const std::uint16_t order = notification ? notification->order : 0xFFFF;
    const auto sequence = static_cast<std::uint8_t>(song.m_Sequences.GetCurrentIndex());
    if (order != nodes->playingOrder || sequence != nodes->playingSequence)
    {
        // The old mark has to go before the fields change, since they are the only record of which
        // item is bold.
        SetBold(OrderItem(*nodes, nodes->playingOrder, nodes->playingSequence), false);
        nodes->playingOrder = order;
        nodes->playingSequence = sequence;
        if (TreeItem item = OrderItem(*nodes, order, sequence))
            SetBold(item, true);
        else
            UpdateDocumentItems(*nodes, UpdateHint(Category::Sequences, 0, UpdateHint::SequenceData));
    }

    if (!(m_PatternSetup & ShowPlayingSamples))
        return;
    const bool samplesOpen = nodes->samples != nullptr && m_Store.IsExpanded(nodes->samples);
    const bool instrumentsOpen = nodes->instruments != nullptr && m_Store.IsExpanded(nodes->instruments);
    // Cleared on every call, even with both folders closed, so that a later rewrite of the items
    // does not show voices from an earlier moment.
    nodes->playingSamples.reset();
    nodes->playingInstruments.reset();
    if (!samplesOpen && !instrumentsOpen)
        return;

    // The audio thread changes the voices while it renders: take what plays under its lock, and only compare
    // the addresses afterwards.
    struct Voice
    {
        const Sample *sample;
        const Instrument *instrument;
    };
    std::array<Voice, kMaxPlaybackChannels> voices{};
    std::size_t playing = 0;
    // Detached from playback, nothing plays, whatever the voices still hold.
    if (notification != nullptr)
    {
        AudioCriticalSection lock(m_AudioMutex);
        for (const PlaybackChannel &channel : song.m_PlayState.channels)
        {
            // A channel counts as playing only if it has data, a length and a step that moves it
            // forward.
            if (channel.sampleData != nullptr && channel.length != 0 && channel.increment != 0)
                voices[playing++] = {channel.sample, channel.instrument};
        }
    }
    for (std::size_t v = 0; v < playing; v++)
    {
        if (samplesOpen && voices[v].sample != nullptr)
        {
            // Samples count from 1, so the downward loop ends before 0. Only addresses are
            // compared, so a voice whose sample is not among the song's own simply marks nothing.
            for (SAMPLEINDEX s = song.GetNumSamples(); s >= 1; s--)
            {
                if (voices[v].sample == &song.m_Samples[s])
                {
                    nodes->playingSamples.set(s);
                    break;
                }
            }
        }
        if (instrumentsOpen && voices[v].instrument != nullptr)
        {
            for (INSTRUMENTINDEX i = song.GetNumInstruments(); i >= 1; i--)
            {
                // The song keeps pointers to its instruments, so these are compared directly. An
                // empty slot cannot match, because voices without an instrument were left out
                // above.
                if (voices[v].instrument == song.m_Instruments[i])
                {
                    nodes->playingInstruments.set(i);
                    break;
                }
            }
        }
    }
    // Item 0 rewrites the whole list, which also resets the image of samples that have stopped
    // since the last call.
    if (samplesOpen)
        UpdateDocumentItems(*nodes, UpdateHint(Category::Samples, 0, UpdateHint::SampleInfo));
    if (instrumentsOpen)
        UpdateDocumentItems(*nodes, UpdateHint(Category::Instruments, 0, UpdateHint::InstrumentInfo));
}

// Finds the document that an item at any depth belongs to, by comparing its top-level item with
// each root; null when it lies under none of them.
DocumentNodes *ModTreeCore::FindDocumentNodes(TreeItem item)
{
    const TreeItem top = m_Store.TopLevelOf(item);
    if (top == nullptr)
        return nullptr;
    for (auto &[document, nodes] : m_Documents)
    {
        if (nodes->root == top)
            return nodes.get();
    }
    return nullptr;
}

void ModTreeCore::OnItemExpanded(TreeItem item, bool expanded)
{
    if (item == nullptr)
        return;
    TreeItemState state = m_Store.Get(item);
    // Only the two folder images follow the open state; an item with any other image keeps it.
    if (state.image == TreeImage::Folder || state.image == TreeImage::OpenFolder)
    {
        state.image = expanded ? TreeImage::OpenFolder : TreeImage::Folder;
        m_Store.Update(item, state);
    }
    if (!expanded || !IsSingleExpand())
        return;
    for (TreeItem sibling : m_Store.Children(m_Store.Parent(item)))
    {
        if (sibling != item && m_Store.IsExpanded(sibling))
        {
            m_Store.SetExpanded(sibling, false);
            // The call with false returns before this loop, so it goes one level deep and merely
            // puts the closed folder image back on the sibling.
            OnItemExpanded(sibling, false);
        }
    }
}
