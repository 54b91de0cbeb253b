/*
 * Adapts the module document to the interface the pattern view works against. Calls are forwarded
 * to the one CModDoc the adapter refers to, with the view's plain integers converted to the
 * document's index types on the way. The adapter keeps no state of its own, so what it answers is
 * the document's current state. Whether the undo calls reach a real undo list is decided at
 * compile time by the presence of the undo header.
 */
#include "zikdesk/pattern/ModDocPatternDocument.h"

#include "zikdesk/doc/ModDoc.h"

namespace
{

class ModDocPatternDocument final : public IPatternDocument
{
public:
    explicit ModDocPatternDocument(CModDoc &document) : m_Doc(document) {}

    CSoundFile &GetSoundFile() override { return m_Doc.GetSoundFile(); }
    // Can just raise the modified flag; clearing it is not possible through this interface.
    void SetModified() override { m_Doc.SetModified(true); }
    // The view that made the change goes along as the hint's source, so that it does not take its own hint.
    void UpdateAllViews(const void *sender, std::uint32_t hint) override
    {
        m_Doc.UpdateAllViews(nullptr, UpdateHint(hint), sender);
    }
    bool IsPlaying() const override { return m_Doc.IsPlaying(); }
    const void *GetFollowWnd() const override { return m_Doc.GetFollowWnd(); }
    // The pointer serves as the identity of the view. The interface takes it as const while the
    // document's setter does not, hence the cast. The kind is cut to 16 bits, so a flag above bit
    // 15 would be lost: 0x10001 arrives as 1.
    void SetFollowWnd(const void *view, std::uint32_t notifyKind) override
    {
        m_Doc.SetFollowWnd(const_cast<void *>(view));
        m_Doc.SetNotificationType(static_cast<std::uint16_t>(notifyKind));
    }
    // Goes through the document's host, unlike Play() below, which runs the document's own player
    // command.
    void StartPlayback() override { m_Doc.Host().PlayMod(m_Doc); }
    // As in the other channel calls here, the index is narrowed to CHANNELINDEX without a check;
    // the caller must pass one that fits.
    bool IsChannelMuted(std::uint32_t channel) const override
    {
        return m_Doc.IsChannelMuted(static_cast<CHANNELINDEX>(channel));
    }
    void MuteChannel(std::uint32_t channel, bool mute) override
    {
        m_Doc.MuteChannel(static_cast<CHANNELINDEX>(channel), mute);
    }
    bool IsChannelSolo(std::uint32_t channel) const override
    {
        return m_Doc.IsChannelSolo(static_cast<CHANNELINDEX>(channel));
    }
    void SoloChannel(std::uint32_t channel, bool solo) override
    {
        m_Doc.SetChannelSolo(static_cast<CHANNELINDEX>(channel), solo);
    }
    // Record groups cross the interface as plain numbers, and SetChannelRecordGroup takes the same
    // numbers back.
    std::uint32_t GetChannelRecordGroup(std::uint32_t channel) const override
    {
        return static_cast<std::uint32_t>(m_Doc.GetChannelRecordGroup(static_cast<CHANNELINDEX>(channel)));
    }
    void SetChannelRecordGroup(std::uint32_t channel, std::uint32_t group) override
    {
        m_Doc.SetChannelRecordGroup(static_cast<CHANNELINDEX>(channel), static_cast<int>(group));
    }
#if __has_include("zikdesk/doc/PatternUndo.h")
    // To be called before the cells change, since the step has to hold their old contents. The
    // block is given channel first, then row, in both the corner and the size; swapping them would
    // compile without complaint. A linked step joins the one before it.
    bool PrepareUndo(std::uint16_t pattern, std::uint32_t firstChannel, std::uint32_t firstRow,
                     std::uint32_t numChannels, std::uint32_t numRows, const char *description,
                     bool linkToPrevious) override
    {
        return m_Doc.GetPatternUndo().PrepareUndo(pattern, static_cast<CHANNELINDEX>(firstChannel), firstRow,
                                                  static_cast<CHANNELINDEX>(numChannels), numRows, description,
                                                  linkToPrevious);
    }
    // Saving a step empties the redo list already.
    void ClearRedo() override {}
    std::uint16_t Undo() override { return m_Doc.GetPatternUndo().Undo(); }
    std::uint16_t Redo() override { return m_Doc.GetPatternUndo().Redo(); }
    bool CanUndo() const override { return m_Doc.GetPatternUndo().CanUndo(); }
    bool CanRedo() const override { return m_Doc.GetPatternUndo().CanRedo(); }
    zik::ustring UndoDescription(bool redo) const override
    {
        return redo ? m_Doc.GetPatternUndo().GetRedoName() : m_Doc.GetPatternUndo().GetUndoName();
    }
    // The document's method takes the description first and the order to show second, the reverse
    // of this interface.
    bool PrepareOrderUndo(std::uint16_t show, const char *description, bool link) override
    {
        return m_Doc.GetPatternUndo().PrepareOrders(description, show, link);
    }
    bool PrepareWholePatternUndo(std::uint16_t pattern, const char *description, bool link) override
    {
        return m_Doc.GetPatternUndo().PrepareWholePattern(pattern, description, link);
    }
    bool PrepareNewPatternUndo(std::uint16_t pattern, const char *description) override
    {
        return m_Doc.GetPatternUndo().PrepareNewPattern(pattern, description);
    }
    // A mark is meant to be taken before a series of steps and handed back unchanged to
    // DropUndoSince, which drops what was saved after it.
    std::size_t UndoMark() const override { return m_Doc.GetPatternUndo().Mark(); }
    void DropUndoSince(std::size_t mark) override { m_Doc.GetPatternUndo().DropStepsSince(mark); }
    // The list is copied element by element into a vector of the document's index type, as the two
    // vector types need not be the same.
    std::uint32_t RearrangeChannels(const std::vector<std::uint16_t> &order) override
    {
        return m_Doc.RearrangeChannels(std::vector<CHANNELINDEX>(order.begin(), order.end()), true);
    }
    bool RemoveChannels(const std::vector<bool> &keep) override { return m_Doc.RemoveChannels(keep, true); }
    // Uses the general undo call with the smallest block, one channel by one row at channel 0, row
    // 0. The step stands alone (the link flag is false), and the last flag, which PrepareUndo
    // above leaves out, is set here for the channel settings.
    bool PrepareChannelSettingsUndo(std::uint16_t pattern, const char *description) override
    {
        return m_Doc.GetPatternUndo().PrepareUndo(pattern, 0, 0, 1, 1, description, false, true);
    }
    bool IsChannelEmpty(std::uint32_t channel) const override
    {
        return m_Doc.IsChannelEmpty(static_cast<CHANNELINDEX>(channel));
    }
#else
    // The document keeps no pattern undo yet: no step is saved, none is taken.
    bool PrepareUndo(std::uint16_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, const char *,
                     bool) override
    {
        // False tells the caller that no step exists. The other undo methods of the first branch
        // are not overridden in this one, so the interface's own versions answer for them.
        return false;
    }
    void ClearRedo() override {}
    // 0xFFFF stands for no pattern, so the caller has nothing to show.
    std::uint16_t Undo() override { return 0xFFFF; }
    std::uint16_t Redo() override { return 0xFFFF; }
#endif
    zik::ustring InstrumentDisplayName(std::uint16_t instrument) override
    {
        return m_Doc.InstrumentDisplayName(static_cast<INSTRUMENTINDEX>(instrument), true, true);
    }
    // Points at the document's own settings object: changes made through it take effect in the
    // document, and the pointer must not outlive it.
    SplitKeyboardSettings *GetSplitKeyboardSettings() override { return &m_Doc.GetSplitKeyboardSettings(); }
    bool SetChannelGlobalVolume(std::uint32_t channel, std::uint16_t volume) override
    {
        return m_Doc.SetChannelGlobalVolume(static_cast<CHANNELINDEX>(channel), volume);
    }
    bool SetChannelDefaultPan(std::uint32_t channel, std::uint16_t pan) override
    {
        return m_Doc.SetChannelDefaultPan(static_cast<CHANNELINDEX>(channel), pan);
    }
    bool SetChannelSurround(std::uint32_t channel, bool surround) override
    {
        return m_Doc.SetChannelSurround(static_cast<CHANNELINDEX>(channel), surround);
    }
    // The view has a single number for what to play, and the song decides what it means. In a song
    // without instruments, 3 is passed as sample 3; as soon as the song has one instrument, it is
    // passed as instrument 3. The field not chosen keeps its default.
    std::uint32_t PlayNote(std::uint8_t note, std::uint16_t instrument, int volume, std::uint32_t channel,
                           std::array<std::uint16_t, 120> *noteChannels) override
    {
        NotePlayParams params;
        params.note = note;
        params.volume = volume;
        params.channel = static_cast<std::uint16_t>(channel);
        if (m_Doc.GetSoundFile().GetNumInstruments() > 0)
            params.instrument = instrument;
        else
            params.sample = instrument;
        return m_Doc.PlayNote(params, noteChannels);
    }
    void NoteOff(std::uint8_t note, bool fade, std::uint16_t instrument, std::uint32_t voice) override
    {
        // Instrument 0 means none to the view, which the document expects as 0xFFFF; other numbers
        // pass unchanged.
        m_Doc.NoteOff(note, fade, instrument == 0 ? INSTRUMENTINDEX(0xFFFF) : instrument,
                      static_cast<CHANNELINDEX>(voice));
    }
    void PlaySongFromCursor() override { m_Doc.OnPlaySongFromCursor(); }
    void PlayFromStart() override { m_Doc.OnPlayerPlayFromStart(); }
    void Play() override { m_Doc.OnPlayerPlay(); }
    void Stop() override { m_Doc.OnPlayerStop(); }

    bool ResizePattern(std::uint16_t pattern, bool expand) override
    {
        return expand ? m_Doc.ExpandPattern(pattern) : m_Doc.ShrinkPattern(pattern);
    }
    void ShowTimeAt(std::uint16_t order, std::uint32_t row) override { m_Doc.UpdateElapsedTimeAt(order, row, true); }

private:
    // Not owned; the document has to live longer than the adapter.
    CModDoc &m_Doc;
};

} // namespace

// The class is local to this source, so callers hold it through the interface. The caller owns the
// adapter and must release it before the document goes away.
std::unique_ptr<IPatternDocument> MakeModDocPatternDocument(CModDoc &document)
{
    return std::make_unique<ModDocPatternDocument>(document);
}
