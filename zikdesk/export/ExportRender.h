#pragma once

// Renders one song into one output stream through the chosen encoder: range or whole song with its plays, a
// length limit, plug-in flushing, cue points at order changes, and optionally a first pass into a scratch file
// after which everything is written again scaled to full scale. It runs on the GUI thread; the progress object
// shows how far it got, keeps the window alive between blocks and says when the user pressed Stop.
//
// The stream is the caller's. Writers do not throw, so the render looks at the stream once the writer has
// completed the file: a failed stream, or a scratch file that failed, is thrown as std::ios_base::failure, so
// that a full disk is reported rather than left as a short file.

#include "common/Types.h"
#include "soundlib/engine/MixerSettings.h"
#include "soundlib/mixer/Resampler.h"
#include "zikdesk/doc/ExportServices.h"

#include <cstdint>
#include <functional>
#include <ostream>

class CSoundFile;
struct AudioExportSettings;

class IExportProgress
{
public:
    virtual ~IExportProgress() = default;
    virtual void SetRange(std::uint64_t maximum) = 0;
    virtual void SetProgress(std::uint64_t position) = 0;
    virtual void SetText(const zik::ustring &text) = 0;
    virtual bool IsAborted() const = 0;
    virtual void ClearAbort() = 0;
    // Delivers the window's pending events (repaints, the Stop button).
    virtual void DispatchPending() = 0;
};

// What the render needs of the program around it.
struct ExportEnvironment
{
    MixerSettings mixer;         // the program's, before the export's rate and channels go in
    ResamplerSettings resampler; // the program's
    std::function<void()> stopPlayback;
    // Gives the song back the program's audio settings, with a reset.
    std::function<void(CSoundFile &)> restoreSong;
    // Milliseconds of a steady clock.
    std::function<std::uint64_t()> clock;
};

class ExportRender
{
public:
    ExportRender(CSoundFile &song, std::ostream &out, zik::ustring caption, AudioExportSettings &settings,
                 ExportEnvironment environment);

    std::uint64_t lengthLimitSeconds = 0; // 0: none
    bool slowRender = false;              // a pause after every block, for plug-ins that follow the wall clock

    RenderResult Run(IExportProgress &progress);

    std::uint64_t GetRenderedFrames() const { return m_TotalFrames; }
    std::uint64_t GetEstimatedFrames() const { return m_EstimateFrames; }

private:
    struct Pass;

    CSoundFile &m_Song;
    std::ostream &m_Out;
    zik::ustring m_Caption;
    AudioExportSettings &m_Settings;
    ExportEnvironment m_Environment;
    std::uint64_t m_TotalFrames = 0;
    std::uint64_t m_EstimateFrames = 0;
};
