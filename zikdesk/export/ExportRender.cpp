/*
 * Renders a song, or a stretch of its orders, through one encoder into a stream. Run sets up
 * mixer, range and start position, then reads the song block by block. Without normalising, each
 * block goes straight to the encoder; with it, float blocks go to a scratch file while the peak is
 * tracked, and a second loop scales and encodes them. Cues come last, then destroying the encoder
 * completes the file. Write errors collect in the stream's state and become an exception at the
 * end, while Pass puts the song back however Run leaves.
 */
#include "zikdesk/export/ExportRender.h"

#include "common/Format.h"
#include "soundlib/Sndfile.h"
#include "soundlib/engine/AudioReadTargetBuffer.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/export/AudioExportSettings.h"
#include "zikdesk/export/ScratchFile.h"
#include "zikdesk/export/HostAudioState.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

namespace
{

constexpr uint32_t kBlockFrames = 512;
constexpr uint32_t kMaxChannels = 4;
constexpr std::uint64_t kProgressInterval = 16; // ms

std::uint64_t SteadyMilliseconds()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Pads to two digits, so 67 seconds shows as 1mn07s.
zik::ustring TwoDigits(std::uint64_t value)
{
    return zik::FormatPlaceholders(zik::ustring_view(value < 10 ? u"0%1" : u"%1"), value);
}

// Writers ask for their samples' bytes in big-endian order by their mark.
void SwapSampleBytes(std::byte *data, std::size_t samples, std::size_t bytesPerSample)
{
    // Single bytes have no order to swap. For 2-byte samples, 34 12 becomes 12 34.
    if (bytesPerSample < 2)
        return;
    for (std::size_t i = 0; i < samples; i++)
        std::reverse(data + i * bytesPerSample, data + (i + 1) * bytesPerSample);
}

// False for an order past the end of the sequence as well as for an entry that names no valid
// pattern.
bool OrderHasPattern(const CSoundFile &song, ORDERINDEX order)
{
    const Sequence &sequence = song.m_Sequences();
    return order < sequence.size() && song.m_Patterns.IsValidPat(sequence[order]);
}

// Writers never throw: the render looks at the stream itself, once the file is complete.
class QuietStream
{
public:
    explicit QuietStream(std::ostream &out) : m_Out(out), m_Mask(out.exceptions()) { out.exceptions(std::ios::goodbit); }
    ~QuietStream()
    {
        try
        {
            // Setting the mask on a stream that has already failed throws at once, and a
            // destructor must not let that out.
            m_Out.exceptions(m_Mask);
        }
        catch (const std::ios_base::failure &)
        {
        }
    }

private:
    std::ostream &m_Out;
    std::ios::iostate m_Mask;
};

} // namespace

// The song as the render leaves it, however the render ends: no stop order, not rendering, plug-ins paused, the
// order log taken back and the program's audio settings restored.
struct ExportRender::Pass
{
    CSoundFile &song;
    const ExportEnvironment &environment;
    std::vector<PlayedOrderEntry> orders;

    ~Pass()
    {
        song.m_OrderEndLimit = 0;
        {
            // Pausing and clearing the flag happen under one lock, so other code taking the lock
            // never sees only one of them done.
            AudioCriticalSection lock;
            song.PausePlugins();
            song.m_RenderingOffline = false;
        }
        // The log pointer refers to this object's own vector, so it has to be cleared before the
        // vector is destroyed.
        song.m_Render.playedOrderLog = nullptr;
        if (environment.restoreSong)
            environment.restoreSong(song);
    }
};

ExportRender::ExportRender(CSoundFile &song, std::ostream &out, zik::ustring caption, AudioExportSettings &settings,
                           ExportEnvironment environment)
    : m_Song(song), m_Out(out), m_Caption(std::move(caption)), m_Settings(settings),
      m_Environment(std::move(environment))
{
    // Run calls the clock without checking it, so an empty one is replaced here.
    if (!m_Environment.clock)
        m_Environment.clock = SteadyMilliseconds;
}

RenderResult ExportRender::Run(IExportProgress &progress)
{
    // Declared first and therefore destroyed last: the caller's exception mask returns only after
    // the encoder has finished with the stream, even when Run throws.
    const QuietStream quiet(m_Out);
    EncoderFormatSettings &formatSettings = m_Settings.FormatSettings();
    const bool normalize = m_Settings.normalize;
    std::unique_ptr<ScratchFile> scratch;
    if (normalize)
        scratch = std::make_unique<ScratchFile>();

    // Same rule as RenderedSampleRate. At least 1 also keeps the later divisions by the rate
    // valid.
    const auto sampleRate = static_cast<uint32_t>(std::max(formatSettings.Samplerate.Get(), 1));
    // The block buffers and the dither hold four channels; the dialog offers 1, 2 and 4 only.
    uint32_t channels = formatSettings.Channels.Get();
    // Must stay in step with RenderedChannels, which tells writers the count: 3, for example,
    // becomes 2 in both places.
    if (channels != 1 && channels != 2 && channels != kMaxChannels)
        channels = 2;
    SampleFormat format = m_Settings.sampleFormat;
    if (!IsValid(format))
        format = SampleFormat::Float32;
    const bool floatOutput = format == SampleFormat::Float32;
    const std::size_t bytesPerSample = GetBytesPerSample(format);

    CSoundFile &song = m_Song;
    if (m_Settings.clearPluginBuffers)
    {
        progress.SetText(u"Clearing plugin buffers");
        for (MixPluginSlot &slot : song.m_MixPlugins)
        {
            if (slot.instance == nullptr)
                continue;
            // Stops once the returned value is down to about 1.19e-7. The limit of 20 tries keeps
            // a plug-in that never gets there from holding up the export.
            for (int attempt = 0; attempt < 20; attempt++)
                if (slot.instance->FlushWithSilence(sampleRate) <= 1.1920929e-7f)
                    break;
            progress.DispatchPending();
            if (progress.IsAborted())
            {
                // An abort during this step only skips the remaining plug-ins. It is cleared so
                // that the render loop does not take it for a cancelled export.
                progress.ClearAbort();
                break;
            }
        }
    }

    // Works on a copy, so the environment keeps its own mixer settings.
    MixerSettings mixer = m_Environment.mixer;
    mixer.mixRate = sampleRate;
    mixer.outputChannels = channels;
    mixer.maxMixChannels = 256;
    // Normalising applies a single factor to the whole render, so the DSPAGC stage is left out.
    if (normalize)
        mixer.dspMask &= ~MixerSettings::DSPAGC;
    song.m_SongFlags &= ~(SongFlag::Step | SongFlag::Paused);

    Dither dither;
    dither.Reset();
    dither.SetMode(static_cast<uint32_t>(formatSettings.Dither.Get()));
    dither.PrepareChannels(channels);

    song.StopAllVoices();
    song.ApplyMixerSettings(mixer);
    song.m_Resampler.m_Settings = m_Environment.resampler;
    song.m_Resampler.BuildTables(false);
    song.InitAmigaResamplers(song.m_Resampler.m_Settings.emulateAmiga);
    song.PreparePlayer(true);

    song.ResetPlayState();
    song.m_SongFlags &= ~SongFlag::PatternLoop;

    // The range: the whole song with its plays, or a stretch of orders that ends before trailing empty orders.
    Pass pass{song, m_Environment, {}};
    ORDERINDEX startOrder = 0;
    ScanLengthTarget lengthTarget = ScanLengthTarget::Song();
    // 0xFFFF at either end selects the whole song.
    if (m_Settings.firstOrder == 0xFFFF || m_Settings.lastOrder == 0xFFFF)
    {
        // The repeat count excludes the first play: a loop count of 3 gives 2 repeats, and both 0
        // and 1 give none.
        song.m_RepeatCount = static_cast<int32_t>(std::max<int64_t>(int64_t(m_Settings.loopCount) - 1, 0));
    }
    else
    {
        song.m_RepeatCount = 0;
        startOrder = m_Settings.firstOrder;
        ORDERINDEX last = m_Settings.lastOrder;
        // With orders 4 to 9 chosen and 8 and 9 holding no pattern, last becomes 7. The search
        // stops at the start order even if that has no pattern either.
        while (!OrderHasPattern(song, last) && last > startOrder)
            last--;
        if (OrderHasPattern(song, last))
        {
            const uint32_t rows = song.m_Patterns[song.m_Sequences()[last]].GetNumRows();
            // Without a pattern that has rows there is no last row to aim at, so the length target
            // stays the whole song.
            if (rows > 0)
            {
                lengthTarget = ScanLengthTarget::Position(last, rows - 1);
                lengthTarget.startOrder = startOrder;
            }
        }
        // The limit is the first order not played: 8 when last is 7. Zero means no limit.
        song.m_OrderEndLimit = static_cast<uint16_t>(last + 1);
    }
    // This scan supplies the length only; the scan after JumpToOrder prepares the play state for
    // the start order.
    const double duration = song.ScanLength(ScanLengthAdjust::None, lengthTarget).front().duration;
    // Rate times seconds times plays: 48000 * 10 * 3 gives 1440000 frames.
    const double estimate = std::round(double(sampleRate) * duration * (double(song.m_RepeatCount) + 1.0));
    // Converting a double outside the 64-bit range to an integer is undefined, so both ends are
    // caught before the cast.
    m_EstimateFrames = estimate >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                       : estimate <= 0.0                  ? 0
                                                          : static_cast<std::uint64_t>(estimate);
    song.JumpToOrder(startOrder);
    song.ScanLength(ScanLengthAdjust::PlayState, ScanLengthTarget::Position(startOrder, 0));
    song.m_PlayState.order = startOrder;

    const std::uint64_t bytesPerFrame = channels * bytesPerSample;
    std::uint64_t maxFrames = std::numeric_limits<std::uint64_t>::max();
    // The first term keeps the byte count within 64 bits. A limit of 60 seconds at 48000 gives
    // 2880000 frames.
    if (lengthLimitSeconds != 0)
        maxFrames = std::min(maxFrames / bytesPerFrame, sampleRate * lengthLimitSeconds);
    const std::uint64_t range = std::min(m_EstimateFrames, maxFrames);

    // The estimate is only the song's length as scanned; only a length limit bounds what the render writes, so
    // without one a writer with 32-bit sizes must be ready for any length.
    const std::uint64_t mostFrames = lengthLimitSeconds != 0 ? maxFrames : std::numeric_limits<std::uint64_t>::max();
    std::unique_ptr<IAudioStreamEncoder> encoder =
        m_Settings.Factory().ConstructStreamEncoder(m_Out, formatSettings, m_Settings.tags, mostFrames);
    // Pass already exists at this point, so the song is restored when this throws.
    if (encoder == nullptr)
        throw std::ios_base::failure("The encoder is not available.");

    progress.SetRange(range);
    pass.orders.reserve(song.m_Sequences().size());
    // From here on the player logs the orders it plays into pass.orders, which the cues are made
    // from.
    song.m_Render.playedOrderLog = &pass.orders;

    const std::uint64_t startTick = m_Environment.clock();
    std::uint64_t lastTick = startTick;
    std::uint64_t remainingSeconds = 0;
    if (m_Environment.stopPlayback)
        m_Environment.stopPlayback();
    song.m_SongFlags &= ~(SongFlag::PatternLoop | SongFlag::Step);
    // Plug-ins asking meanwhile are told that they render offline, with no device latency to make up for.
    std::optional<HostAudioState::FileRender> fileRender(std::in_place);
    {
        // The offline flag is set before the plug-ins resume, so they start again with it in
        // force.
        AudioCriticalSection lock;
        song.m_RenderingOffline = true;
        song.PausePlugins();
        song.UnpausePlugins();
    }

    RenderResult result = RenderResult::OK;
    // Static, so all renders share these two buffers and only one render may run at a time. The
    // byte buffer allows 8 bytes per sample, enough for Float64: 512 * 4 * 8 = 16384 bytes.
    alignas(16) static float floatBuffer[kBlockFrames * kMaxChannels];
    alignas(16) static std::byte byteBuffer[kBlockFrames * kMaxChannels * 8];
    AudioSourceNone noInput;
    std::uint64_t bytesWritten = 0;
    float peak = 0.0f;
    m_TotalFrames = 0;
    // Normalising always renders floats, because conversion to the output format has to wait for
    // the scale factor.
    const bool throughFloats = normalize || floatOutput;
    for (;;)
    {
        // Normalising, the block goes straight into the scratch file's buffer.
        float *floats = normalize ? scratch->Reserve(std::size_t(kBlockFrames) * channels) : floatBuffer;
        AudioReadTargetBufferInterleavedDynamic target(throughFloats ? SampleFormat::Float32 : format, dither,
                                                       throughFloats ? static_cast<void *>(floats) : byteBuffer);
        song.m_Render.mixStat = 0;
        const uint32_t frames = song.Read(kBlockFrames, target, noInput);
        // New log entries count frames from the start of their block. Adding the frames rendered
        // before it makes them absolute: offset 100 in the third full block becomes 1124. This
        // must come before m_TotalFrames grows. The walk goes back from the newest entry and stops
        // at the first one already done.
        for (auto entry = pass.orders.rbegin(); entry != pass.orders.rend() && !entry->processed; ++entry)
        {
            entry->frameOffset += m_TotalFrames;
            entry->processed = true;
        }
        if (slowRender)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (frames == 0)
            break;
        m_TotalFrames += frames;

        const std::size_t samples = std::size_t(frames) * channels;
        if (normalize)
        {
            // The peak so far is passed in, so the result covers the whole render and not just
            // this block.
            peak = PeakMagnitude(floats, samples, peak);
            scratch->Commit(samples);
            if (!scratch->IsGood())
                break;
        }
        else
        {
            // The stream position before and after gives the bytes really added, for the progress
            // text. A failed tellp returns -1 and is not counted.
            const std::streamoff before = m_Out.tellp();
            if (floatOutput)
                encoder->WriteInterleaved(frames, floatBuffer);
            else
            {
                if (encoder->GetByteOrderMark() != LittleEndianMark)
                    SwapSampleBytes(byteBuffer, samples, bytesPerSample);
                encoder->WriteInterleavedConverted(frames, byteBuffer);
            }
            // Only leaves the loop; the exception is thrown at the end, once the song and the
            // encoder have been wound up.
            if (m_Out.fail())
                break;
            const std::streamoff after = m_Out.tellp();
            if (before >= 0 && after > before)
                bytesWritten += static_cast<std::uint64_t>(after - before);
        }
        if (lengthLimitSeconds != 0 && m_TotalFrames >= maxFrames)
            break;

        const std::uint64_t now = m_Environment.clock();
        if (now - lastTick >= kProgressInterval)
        {
            lastTick = now;
            const std::uint64_t renderedSeconds = m_TotalFrames / sampleRate;
            // Scales the elapsed time by frames left over frames done, then averages with the
            // previous figure. After 4000 ms with 1000000 of 3000000 frames done that is 8 s, and
            // a previous 10 s makes it 9. The condition prevents division by zero and an unsigned
            // wrap when the song outlasts the estimate.
            if (m_TotalFrames > 0 && m_TotalFrames < range)
                remainingSeconds =
                    (remainingSeconds + (now - startTick) * (range - m_TotalFrames) / m_TotalFrames / 1000) / 2;
            const zik::ustring rendered =
                zik::FormatPlaceholders(zik::ustring_view(u"%1mn%2s"), renderedSeconds / 60, TwoDigits(renderedSeconds % 60));
            const zik::ustring remaining = zik::FormatPlaceholders(zik::ustring_view(u"%1mn%2s"), remainingSeconds / 60,
                                                                   TwoDigits(remainingSeconds % 60));
            if (normalize)
                progress.SetText(zik::FormatPlaceholders(u"Rendering %1... (%2, %3 remaining)", m_Caption, rendered,
                                                         remaining));
            else
                progress.SetText(zik::FormatPlaceholders(u"Writing %1... (%2kB, %3, %4 remaining)", m_Caption,
                                                         bytesWritten / 1024, rendered, remaining));
            progress.SetProgress(m_TotalFrames);
        }
        progress.DispatchPending();
        // Cancelling ends the rendering only: what has been rendered so far is still completed as
        // a file.
        if (progress.IsAborted())
        {
            result = RenderResult::Cancelled;
            break;
        }
    }
    // Pass repeats these steps for the exits by exception; doing them here frees the song before
    // the normalising loop starts.
    song.m_OrderEndLimit = 0;
    {
        AudioCriticalSection lock;
        song.PausePlugins();
        song.m_RenderingOffline = false;
    }
    fileRender.reset();

    bool scratchFailed = false;
    // The factor brings the peak to exactly full scale: a peak of 0.25 gives 4. A silent render
    // has peak 0 and keeps factor 1, which avoids dividing by zero.
    if (normalize)
    {
        // Stop is not honoured here: the file is made whole from what was rendered.
        const float factor = peak > 0.0f ? 1.0f / peak : 1.0f;
        scratch->Rewind();
        progress.SetRange(m_TotalFrames);
        // No real percentage has this value, so the first one is shown even if it is 0.
        std::uint64_t lastPercent = std::numeric_limits<std::uint64_t>::max();
        for (std::uint64_t done = 0; done < m_TotalFrames;)
        {
            const auto frames = static_cast<uint32_t>(std::min<std::uint64_t>(m_TotalFrames - done, kBlockFrames));
            const std::size_t samples = std::size_t(frames) * channels;
            float *floats = scratch->Next(samples);
            if (floats == nullptr)
                break;
            // Scaling comes before conversion, so float peaks above 1 are brought into range
            // before they become integers.
            ScaleSamples(floats, samples, factor);
            if (floatOutput)
                encoder->WriteInterleaved(frames, floats);
            else
            {
                ConvertMixBufferToFormat(format, byteBuffer, floats, channels, frames, dither);
                if (encoder->GetByteOrderMark() != LittleEndianMark)
                    SwapSampleBytes(byteBuffer, samples, bytesPerSample);
                encoder->WriteInterleavedConverted(frames, byteBuffer);
            }
            done += frames;
            const std::uint64_t now = m_Environment.clock();
            if (now - lastTick >= kProgressInterval)
            {
                lastTick = now;
                const std::uint64_t percent = done * 100 / m_TotalFrames;
                if (percent != lastPercent)
                {
                    progress.SetText(zik::FormatPlaceholders(u"Normalizing... (%1%%)", percent));
                    progress.SetProgress(done);
                    lastPercent = percent;
                }
            }
            progress.DispatchPending();
        }
        // The state has to be read before reset destroys the scratch file.
        scratchFailed = !scratch->IsGood();
        scratch.reset();
    }

    // Cues follow the last audio block, when the log is complete, and must precede the encoder's
    // destruction.
    if (!pass.orders.empty() && formatSettings.Cues)
    {
        std::vector<std::uint64_t> cues;
        cues.reserve(pass.orders.size());
        for (const PlayedOrderEntry &entry : pass.orders)
            cues.push_back(static_cast<uint32_t>(entry.frameOffset));
        encoder->WriteCues(cues);
    }
    song.m_Render.playedOrderLog = nullptr;
    encoder.reset(); // completes the file
    // Checked only now because completing the file can still write. With the stream's own
    // exceptions switched off, this is where a failed write reaches the caller, and it takes
    // precedence over a cancelled result.
    if (m_Out.fail() || scratchFailed)
        throw std::ios_base::failure("Error while writing file!");
    return result;
}
