#pragma once

// The cleanup of a song: removing unused or duplicate patterns, samples, instruments, plug-ins and channels,
// renumbering patterns and samples, merging or resetting the order sequences, trimming sample data and
// resetting a song to neutral defaults for sample packs. The cleanup dialog picks the options; everything
// here works on the document alone, so that it runs (and is tested) without the dialog. Every worker answers
// whether it changed the song and reports what it did to the document's log.

#include <array>
#include <cstddef>
#include <initializer_list>

class CModDoc;

namespace ModCleanup
{

enum Option : std::size_t
{
    UnusedPatterns = 0,
    RemoveAllPatterns,
    RearrangePatterns,
    DuplicatePatterns,
    MergeSequences,
    RemoveAllOrders,
    UnusedSamples,
    RemoveAllSamples,
    RearrangeSamples,
    OptimizeSamples,
    UnusedInstruments,
    RemoveAllInstruments,
    UnusedPlugins,
    RemoveAllPlugins,
    ResetVariables,
    UnusedChannels,
    OptionCount
};
using Options = std::array<bool, OptionCount>;

// The options that exclude each other: checking one unchecks its partners.
Options AfterChecking(Options options, Option checked);
Options RemoveAllUnusedPreset();
Options CreateSamplePackPreset();

// Runs the checked options in their fixed order, gathering the reports into one message; true when the song
// changed (it is then marked modified).
bool Run(CModDoc &document, const Options &options);

bool DropUnreferencedPatterns(CModDoc &document);
bool DropDuplicatePatterns(CModDoc &document);
bool RenumberPatterns(CModDoc &document);
bool DropAllPatterns(CModDoc &document);
bool DropUnreferencedSamples(CModDoc &document);
bool TrimSampleData(CModDoc &document);
bool DropUnreferencedInstruments(CModDoc &document);
bool DropUnreferencedPlugins(CModDoc &document);
bool ResetToDefaults(CModDoc &document);

} // namespace ModCleanup
