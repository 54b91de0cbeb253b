#pragma once

// The automatic sample trimmer (Edit > Automatic Sample Trimmer, CModDoc::OnAutomaticSampleTrimmer): the song is
// played silently in CRenderProgressDlg, then every sample that playback reaches but never to its end may be cut to
// what plays, one undo step per sample. These are its texts.

#include "common/Types.h"

#include <cstddef>
#include <cstdint>

namespace SampleTrimmer
{

inline constexpr char16_t NothingToTrim[] =
    u"No samples can be trimmed, because all samples are played in their full length.";

// "1 sample can be trimmed, saving 16,000 bytes. Continue?", with the warning in place of " Continue?" after
// the analysis was stopped.
zik::ustring Question(std::size_t samples, std::uint64_t bytes, bool partial);

} // namespace SampleTrimmer
