#pragma once

// A sample buffer from Sample::AllocateBuffer that is not yet part of a sample. Long edits build their result in
// one of these while playback goes on over the old data; stopping half-way just lets it go.

#include "soundlib/model/Sample.h"

#include <memory>

namespace SampleEdit
{

struct FreeSampleBuffer
{
    void operator()(void *data) const { Sample::FreeBuffer(data); }
};
using SampleBufferPtr = std::unique_ptr<void, FreeSampleBuffer>;

// Asked every so often by a long edit with the share done (0..1); false stops it.
using ProgressCallback = bool (*)(void *context, double done);
struct Progress
{
    ProgressCallback callback = nullptr;
    void *context = nullptr;
    bool operator()(double done) const { return callback == nullptr || callback(context, done); }
};

} // namespace SampleEdit
