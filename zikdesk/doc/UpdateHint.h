#pragma once

// What changed in a song, as one 32-bit value that every view, pane, the module tree, the channel manager and the
// plug-in editors decode the same way:
//
//   bits 0-6   type: bits 0-2 general kinds (any category), bits 3-6 kinds of the hint's category
//   bits 7-9   category: 0 general, 1 patterns, 2 samples, 3 instruments, 4 sequences, 5 plug-ins, 6 comments
//   bits 10-25 item: the pattern, sample, instrument, sequence, channel, row or plug-in slot + 1 concerned
//
// The layout is a contract between all editors, so it is fixed here and nowhere else.

#include <cstdint>

class UpdateHint
{
public:
    enum class Category : std::uint32_t
    {
        General = 0,
        Patterns = 1,
        Samples = 2,
        Instruments = 3,
        Sequences = 4,
        Plugins = 5,
        Comments = 6,
    };

    // General kinds, valid in every category.
    static constexpr std::uint32_t ModType = 0x01; // the song changed shape: rebuild everything
    static constexpr std::uint32_t Options = 0x02; // program settings changed
    static constexpr std::uint32_t Undo = 0x04;    // an undo or redo step came or went

    // Kinds of the general category.
    static constexpr std::uint32_t General = 0x10;  // song settings
    static constexpr std::uint32_t Channels = 0x20; // channel settings; item = the channel or none
    static constexpr std::uint32_t Tunings = 0x40;
    // Patterns.
    static constexpr std::uint32_t PatternData = 0x10;  // item = pattern, 0 for all
    static constexpr std::uint32_t PatternRow = 0x20;   // item = the row of the shown pattern
    static constexpr std::uint32_t PatternNames = 0x40; // item = pattern, 0xFFFF for all
    // Samples.
    static constexpr std::uint32_t SampleInfo = 0x10;
    static constexpr std::uint32_t SampleData = 0x20;
    static constexpr std::uint32_t SampleNames = 0x40;
    // Instruments.
    static constexpr std::uint32_t InstrumentInfo = 0x10;
    static constexpr std::uint32_t Envelopes = 0x20;
    static constexpr std::uint32_t InstrumentNames = 0x40;
    // Sequences; item = the sequence, 0xFF for all.
    static constexpr std::uint32_t SequenceData = 0x10;
    static constexpr std::uint32_t SequenceNames = 0x20;
    static constexpr std::uint32_t RestartPos = 0x40;
    // Plug-ins; item = slot + 1, 0 for all.
    static constexpr std::uint32_t PluginData = 0x10;
    static constexpr std::uint32_t PluginNames = 0x20;
    // Comments.
    static constexpr std::uint32_t CommentText = 0x10;

    static constexpr std::uint32_t TypeMask = 0x7F;
    static constexpr std::uint32_t GeneralTypeMask = 0x07;
    static constexpr std::uint32_t CategoryMask = 0x380;
    static constexpr std::uint32_t ItemMask = 0x3FFFC00;
    static constexpr int CategoryShift = 7;
    static constexpr int ItemShift = 10;

    constexpr UpdateHint() = default;
    constexpr explicit UpdateHint(std::uint32_t raw) : m_Value(raw & (ItemMask | CategoryMask | TypeMask)) {}
    constexpr UpdateHint(Category category, std::uint32_t item, std::uint32_t type = 0)
        : m_Value(((item & 0xFFFFu) << ItemShift) | (static_cast<std::uint32_t>(category) << CategoryShift) |
                  (type & TypeMask))
    {
    }

    static constexpr UpdateHint ForGeneral(std::uint32_t type = 0) { return {Category::General, 0, type}; }
    static constexpr UpdateHint ForChannel(std::uint32_t channel) { return {Category::General, channel, Channels}; }
    static constexpr UpdateHint ForPattern(std::uint32_t pattern) { return {Category::Patterns, pattern}; }
    static constexpr UpdateHint ForSample(std::uint32_t sample) { return {Category::Samples, sample}; }
    static constexpr UpdateHint ForInstrument(std::uint32_t instrument) { return {Category::Instruments, instrument}; }
    static constexpr UpdateHint ForSequence(std::uint32_t sequence) { return {Category::Sequences, sequence}; }
    static constexpr UpdateHint ForPlugin(std::uint32_t slotPlusOne) { return {Category::Plugins, slotPlusOne}; }
    static constexpr UpdateHint ForComments() { return {Category::Comments, 0}; }

    // Adds kinds: UpdateHint::ForSample(3).With(UpdateHint::SampleData).
    constexpr UpdateHint With(std::uint32_t type) const { return UpdateHint(m_Value | (type & TypeMask)); }

    constexpr std::uint32_t Raw() const { return m_Value; }
    constexpr std::uint32_t GetRaw() const { return m_Value; }
    constexpr Category GetCategory() const { return static_cast<Category>((m_Value & CategoryMask) >> CategoryShift); }
    constexpr std::uint32_t Type() const { return m_Value & TypeMask; }
    constexpr std::uint32_t Item() const { return (m_Value & ItemMask) >> ItemShift; }
    // Whether any of these type bits is set, whatever the category.
    constexpr bool HasAnyType(std::uint32_t type) const { return (m_Value & type & TypeMask) != 0; }

    // The hint as a receiver interested in `category` reads it: a hint of that category stays whole; of any other
    // only its general kinds count (category kept, item and category kinds dropped).
    constexpr UpdateHint ReadAs(Category category) const
    {
        if (GetCategory() == category)
            return *this;
        return UpdateHint(m_Value & (CategoryMask | GeneralTypeMask));
    }
    // The kinds that concern a receiver of `category`.
    constexpr std::uint32_t TypeFor(Category category) const { return ReadAs(category).Type(); }

    constexpr bool operator==(const UpdateHint &) const = default;

private:
    std::uint32_t m_Value = 0;
};
