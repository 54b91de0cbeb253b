/*
 * Encodes float channels into an Ogg Vorbis stream in memory, and makes and measures the signals
 * used with it. Encode sets up the libvorbis and libogg states, writes the three header packets,
 * then feeds the frames in blocks and calls Drain after each one to move finished packets into
 * pages. The encoder has to be told of the end and drained once more before the last page is
 * flushed and the states are cleared.
 */
#include "tests/soundlib/VorbisTestData.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include <vorbis/vorbisenc.h>

namespace VorbisTestData
{

namespace
{

// The page only points into buffers owned by the stream state, which later calls on the stream may
// overwrite, so both parts are copied at once.
void AppendPage(std::vector<uint8_t> &out, const ogg_page &page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Hands every finished block to the stream and appends the pages that are complete.
void Drain(vorbis_dsp_state &dsp, vorbis_block &block, ogg_stream_state &stream, std::vector<uint8_t> &out,
           bool onePacketPerPage)
{
    ogg_packet packet;
    ogg_page page;
    while (vorbis_analysis_blockout(&dsp, &block) == 1)
    {
        // With no packet passed, the analysed block goes to the bitrate manager, which is why
        // packets are collected through addblock and flushpacket instead of here.
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        while (vorbis_bitrate_flushpacket(&dsp, &packet))
        {
            ogg_stream_packetin(&stream, &packet);
            // A flush closes a page even when it is barely filled, so the pageout loop below then
            // finds nothing. Without this option pageout alone decides when a page is full, and
            // the rest waits for the final flush in Encode.
            if (onePacketPerPage)
                while (ogg_stream_flush(&stream, &page))
                    AppendPage(out, page);
            while (ogg_stream_pageout(&stream, &page))
                AppendPage(out, page);
        }
    }
}

} // namespace

std::vector<uint8_t> Encode(const Channels &channels, long rate, int serial, float quality, bool onePacketPerPage,
                            const std::vector<std::string> &comments)
{
    const int channelCount = static_cast<int>(channels.size());
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channelCount, rate, quality) != 0)
        throw std::runtime_error("vorbis encoder setup failed");
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    for (const std::string &text : comments)
        vorbis_comment_add(&comment, text.c_str());
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);

    std::vector<uint8_t> out;
    ogg_packet identification, commentPacket, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &commentPacket, &codebooks);
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebooks);
    ogg_page page;
    // Vorbis requires audio to begin on a fresh page, so the headers are flushed out and not left
    // to share a page with the first audio packet.
    while (ogg_stream_flush(&stream, &page))
        AppendPage(out, page);

    // The first channel sets the length, so the other channels must hold at least as many frames.
    const std::size_t frames = channels.empty() ? 0 : channels[0].size();
    constexpr std::size_t Block = 1024;
    for (std::size_t pos = 0; pos < frames; pos += Block)
    {
        // The last block may be short: 2500 frames are fed as 1024, 1024 and 452.
        const std::size_t count = std::min(Block, frames - pos);
        float **buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
        for (int c = 0; c < channelCount; c++)
            std::copy_n(channels[c].data() + pos, count, buffer[c]);
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));
        Drain(dsp, block, stream, out, onePacketPerPage);
    }
    // Writing zero frames tells the encoder that the input has ended. It then releases the blocks
    // it still holds and marks the last packet, so Drain must run once more.
    vorbis_analysis_wrote(&dsp, 0);
    Drain(dsp, block, stream, out, onePacketPerPage);
    while (ogg_stream_flush(&stream, &page))
        AppendPage(out, page);

    // The block refers to the dsp state and the dsp state to the info, so they are cleared in the
    // reverse order of their setup.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// The phase starts at zero: 0.25 cycles per frame gives about 0, amplitude, 0, -amplitude.
std::vector<float> Sine(std::size_t frames, double cyclesPerFrame, float amplitude)
{
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; i++)
        out[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * cyclesPerFrame * double(i)));
    return out;
}

// Returns 0 for empty input, which avoids a division by zero. Otherwise decoded must hold at least
// expected.size() * channelCount values.
double RmsError16(const int16_t *decoded, unsigned channelCount, unsigned channel, const std::vector<float> &expected)
{
    if (expected.empty())
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < expected.size(); i++)
    {
        // Frame 3 of channel 1 in a stereo stream is value 7, and a decoded 16384 compares as 0.5.
        const double diff = decoded[i * channelCount + channel] / 32768.0 - expected[i];
        sum += diff * diff;
    }
    return std::sqrt(sum / double(expected.size()));
}

} // namespace VorbisTestData
