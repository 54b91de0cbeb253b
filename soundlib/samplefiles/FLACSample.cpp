// FLAC samples, native or inside Ogg, through libFLAC's stream decoder; and samples written as native FLAC. A file
// of ours carries the tracker settings the audio cannot: the name and an out-of-range rate as comments, the WAV
// chunks "xtra", "smpl" and "cue " each in an APPLICATION block with the id "riff". Other programs' loop comments
// (LOOPSTART, LOOPLENGTH) are read too.

#include "common/Charset.h"
#include "common/FileCursor.h"
#include "common/NumberText.h"
#include "soundlib/Sndfile.h"
#include "soundlib/load/ChunkList.h"
#include "soundlib/model/LoadBudget.h"
#include "soundlib/samplefiles/SampleFileCommon.h"
#include "soundlib/samplefiles/SampleFileSettings.h"
#include "soundlib/samplefiles/WavChunkWriter.h"
#include "soundlib/samplefiles/WavFileParser.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace
{

// Moves samples between FLAC streams and sample slots, with libFLAC calling back into the code
// here. On reading, this context is shared by the callbacks: the stream information sizes the
// sample and marks it ready, later metadata blocks adjust it, and decoded frames are written into
// its buffer. On writing, SaveFLACSample builds the metadata blocks first, then feeds the audio in
// blocks and finishes the stream. ReadRiffBlock and ReadComments read back what RiffBlock and
// AppendComment stored.
struct FLACDecodeContext
{
    // Borrowed from the caller; its position is the decoder's read position for the whole run.
    zik::FileCursor *file;
    CSoundFile *song;
    SAMPLEINDEX sample;
    // Set once the sample has its memory. Until then other metadata is ignored and a frame aborts
    // the decoding.
    bool ready;
};

// The serial number of the first stream whose first packet is an Ogg FLAC mapping header. Only the
// beginning-of-stream pages that open an Ogg file are looked at: a FLAC stream starts there or not at all.
std::optional<uint32_t> FindOggFLACStream(zik::FileCursor file)
{
    file.SeekToStart();
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    std::map<uint32_t, ogg_stream_state> streams;
    std::optional<uint32_t> found;
    bool searching = true;
    while (searching && !found)
    {
        ogg_page page;
        // One means a complete page, zero that more data is needed, and a negative value that the
        // data was out of step.
        const int pageResult = ogg_sync_pageout(&sync, &page);
        if (pageResult == 0)
        {
            constexpr std::size_t blockSize = 65536;
            if (file.Remaining() == 0)
                break;
            char *buffer = ogg_sync_buffer(&sync, blockSize);
            if (buffer == nullptr)
                break;
            const std::size_t got = file.ReadBytes(buffer, blockSize);
            ogg_sync_wrote(&sync, static_cast<long>(got));
            continue;
        }
        if (pageResult < 0)
            continue; // bytes skipped to the next capture pattern
        // Ogg puts the opening pages of all its streams before any other page, so the first page
        // of another kind ends the search.
        if (!ogg_page_bos(&page))
            break;
        const uint32_t serial = static_cast<uint32_t>(ogg_page_serialno(&page));
        auto stream = streams.find(serial);
        if (stream == streams.end())
        {
            stream = streams.emplace(serial, ogg_stream_state{}).first;
            if (ogg_stream_init(&stream->second, static_cast<int>(serial)) != 0)
            {
                // A state that failed to initialise must not reach the cleanup loop.
                streams.erase(stream);
                break;
            }
        }
        if (ogg_stream_pagein(&stream->second, &page) != 0)
            break;
        ogg_packet packet;
        if (ogg_stream_packetout(&stream->second, &packet) == 1)
        {
            // The mapping header opens with the byte 0x7F and "FLAC". The length is tested first
            // so that a short packet is not read past its end.
            if (packet.packetno == 0 && packet.bytes >= 5 && packet.packet[0] == 0x7F &&
                std::memcmp(packet.packet + 1, "FLAC", 4) == 0)
                found = serial;
        }
        searching = true;
    }
    // Every way out of the loop above comes through here, which is why it uses breaks and no
    // returns.
    for (auto &[serial, stream] : streams)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return found;
}

// The byte count goes in as the buffer's room and comes out as the bytes delivered. A short read
// still continues; only a read of nothing reports the end of the stream.
FLAC__StreamDecoderReadStatus ReadCallback(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes,
                                           void *client)
{
    zik::FileCursor &file = *static_cast<FLACDecodeContext *>(client)->file;
    // With no room offered, the zero count below would pass for the end of the file.
    if (*bytes == 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    *bytes = file.ReadBytes(buffer, std::min(*bytes, file.Remaining()));
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus SeekCallback(const FLAC__StreamDecoder *, FLAC__uint64 offset, void *client)
{
    zik::FileCursor &file = *static_cast<FLACDecodeContext *>(client)->file;
    // The whole 64-bit offset counts: cut to 32 bits, a seek past 4 GiB would land somewhere else in the data.
    if (offset > file.GetLength())
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    file.Seek(static_cast<std::size_t>(offset));
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus TellCallback(const FLAC__StreamDecoder *, FLAC__uint64 *offset, void *client)
{
    *offset = static_cast<FLACDecodeContext *>(client)->file->Tell();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus LengthCallback(const FLAC__StreamDecoder *, FLAC__uint64 *length, void *client)
{
    *length = static_cast<FLACDecodeContext *>(client)->file->GetLength();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool EofCallback(const FLAC__StreamDecoder *, void *client)
{
    return !static_cast<FLACDecodeContext *>(client)->file->HasBytes(1);
}

void ErrorCallback(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *)
{
    // A damaged frame is skipped by the decoder; what was decoded so far stays.
}

// Limits a decoded value to the target type instead of letting it wrap: as 16-bit, 40000 becomes
// 32767, where a plain cast would give -25536.
template <typename T>
T Clamped(int32_t value)
{
    return static_cast<T>(std::clamp<int32_t>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// Puts one decoded block into the sample's interleaved buffer. The place comes from the frame's
// own sample number, not from a running count, so a skipped frame leaves a gap and the audio after
// it keeps its position.
FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                             const FLAC__int32 *const buffer[], void *client)
{
    const FLACDecodeContext &context = *static_cast<FLACDecodeContext *>(client);
    Sample &sample = context.song->m_Samples[context.sample];
    const uint64_t first = frame->header.number.sample_number;
    // A frame starting at or behind the end stops the decoding, which happens when the length was
    // cut below what the header claimed.
    if (!context.ready || first >= sample.m_Length)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    // With 10000 frames allocated, a block of 4096 at 8192 is cut to 1808.
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(sample.m_Length - first, frame->header.blocksize));
    const unsigned channels = sample.ChannelCount();
    const unsigned bits = frame->header.bits_per_sample;
    // The buffer's width came from STREAMINFO; a frame that claims another width class cannot go into it.
    const bool sixteenBit = (sample.m_Flags & SampleFlag::SixteenBit) != 0;
    if (bits > 32 || (bits > 8) != sixteenBit)
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    // Channels beyond those of the sample are dropped. If a frame has fewer, the remaining channel
    // is not written.
    for (unsigned c = 0; c < channels && c < frame->header.channels; c++)
    {
        const FLAC__int32 *in = buffer[c];
        if (bits <= 8)
        {
            // Channel c of frame n lies at n * channels + c, and stepping by the channel count
            // stays within that channel.
            int8_t *out = sample.GetSample8() + first * channels + c;
            for (uint32_t i = 0; i < count; i++, out += channels)
                *out = Clamped<int8_t>(in[i]);
            continue;
        }
        int16_t *out = sample.GetSample16() + first * channels + c;
        // Wider audio keeps its upper bits: the 24-bit value 0x123456 is shifted by 8 to 0x1234,
        // and 32-bit values are shifted by 16.
        const int shift = bits <= 16 ? 0 : (bits <= 24 ? 8 : 16);
        for (uint32_t i = 0; i < count; i++, out += channels)
            *out = Clamped<int16_t>(in[i] >> shift);
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void ReadStreamInfo(FLACDecodeContext &context, const FLAC__StreamMetadata_StreamInfo &info)
{
    if (info.total_samples == 0)
        return; // a stream of unknown length: nothing to size the sample by
    CSoundFile &song = *context.song;
    SampleFiles::BeginSampleImport(song, context.sample);
    Sample &sample = song.m_Samples[context.sample];
    // Width and channel flags have to be in place before the allocation, which is given only the
    // sample and a frame count.
    if (info.bits_per_sample > 8)
        sample.m_Flags |= SampleFlag::SixteenBit;
    if (info.channels > 1)
        sample.m_Flags |= SampleFlag::Stereo;
    sample.m_C5Rate = info.sample_rate;
    // The smallest frame (a constant value per channel) still takes about a dozen bytes for at most 65536 frames:
    // a header that claims more than the file could hold is not given the memory for it.
    const uint64_t possible = (uint64_t(context.file->GetLength()) / 10 + 1) * 65536;
    const uint32_t wanted =
        static_cast<uint32_t>(std::min<uint64_t>({info.total_samples, possible, Sample::MaxFrames}));
    // On failure the context stays unready, and ReadFLACSample reports the file as not loaded.
    if (!LoadBudget::AllocateSample(sample, wanted))
        return;
    context.ready = true;
}

// Applies one embedded WAV chunk to the sample through the WAV parser. The block's length includes
// the four bytes of its id, so the chunk data is four bytes shorter.
void ReadRiffBlock(FLACDecodeContext &context, const FLAC__StreamMetadata_Application &block, uint32_t length)
{
    if (std::memcmp(block.id, "riff", 4) != 0 || length < 4 || block.data == nullptr)
        return;
    zik::FileCursor data(block.data, block.data + (length - 4));
    const ChunkList chunks = ReadChunkList(data, ChunkLengthOrder::LittleEndian, 2);
    // Listing the chunks moved the cursor, and the parser is to start from the beginning of the
    // data.
    data.SeekToStart();
    WavFileParser wav(data);
    wav.FindMetadataChunks(chunks);
    CSoundFile &song = *context.song;
    // The current name goes in and whatever the buffer holds afterwards is set again, so a name
    // already read from a comment is the starting value. Copying at most 31 characters into the
    // zeroed buffer keeps it terminated.
    char name[32] = {};
    const std::string current = song.GetSampleName(context.sample);
    std::memcpy(name, current.data(), std::min(current.size(), sizeof(name) - 1));
    wav.ApplySampleSettings(song.m_Samples[context.sample], zik::Charset::Locale, name);
    song.SetSampleName(context.sample, name);
}

// Whether the comment starts with the key, ASCII letters compared without case, and has more than the key.
bool MatchesKey(const FLAC__StreamMetadata_VorbisComment_Entry &entry, std::string_view key)
{
    // An entry with nothing behind the equals sign does not match, so an empty title leaves the
    // name alone.
    if (entry.length <= key.size())
        return false;
    for (std::size_t i = 0; i < key.size(); i++)
    {
        // Only the entry's letters are raised, so the key passed in must be in capitals.
        unsigned char c = entry.entry[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - 'a' + 'A');
        if (c != static_cast<unsigned char>(key[i]))
            return false;
    }
    return true;
}

// Expects an entry that MatchesKey accepted, or the subtraction could wrap. The view ends at the
// first null character and points into the decoder's own metadata, so it must not be kept beyond
// the callback.
std::string_view ValueAfter(const FLAC__StreamMetadata_VorbisComment_Entry &entry, std::size_t keyLength)
{
    const char *value = reinterpret_cast<const char *>(entry.entry) + keyLength;
    const std::size_t length = entry.length - keyLength;
    return {value, static_cast<std::size_t>(std::find(value, value + length, '\0') - value)};
}

// Takes name, rate and loop from the comments. The loop fields are gathered first and applied
// after the last comment, because start and length may come in either order.
void ReadComments(FLACDecodeContext &context, const FLAC__StreamMetadata_VorbisComment &comments)
{
    Sample &sample = context.song->m_Samples[context.sample];
    uint32_t loopStart = 0, loopLength = 0;
    for (FLAC__uint32 i = 0; i < comments.num_comments; i++)
    {
        const FLAC__StreamMetadata_VorbisComment_Entry &entry = comments.comments[i];
        if (entry.entry == nullptr)
            continue;
        // The number passed to ValueAfter is the length of the key with its equals sign, and the
        // two must change together.
        if (MatchesKey(entry, "TITLE="))
            SampleFiles::SetSampleNameFromWide(*context.song, context.sample, zik::ToWide(ValueAfter(entry, 6)));
        else if (MatchesKey(entry, "SAMPLERATE="))
        {
            // Replaces the rate from the stream information, which cannot hold the very high rates
            // SaveFLACSample stores this way.
            if (const uint32_t rate = zik::ParseNumber<uint32_t>(ValueAfter(entry, 11)); rate != 0)
                sample.m_C5Rate = rate;
        }
        else if (MatchesKey(entry, "LOOPSTART="))
            loopStart = zik::ParseNumber<uint32_t>(ValueAfter(entry, 10));
        else if (MatchesKey(entry, "LOOPLENGTH="))
            loopLength = zik::ParseNumber<uint32_t>(ValueAfter(entry, 11));
    }
    // Without a loop length the loop already on the sample stays, such as one from an embedded WAV
    // chunk.
    if (loopLength == 0)
        return;
    sample.m_Flags |= SampleFlag::Loop;
    sample.m_LoopStart = loopStart;
    // A start of 1000 and a length of 500 end the loop at 1500. The sum is formed in 64 bits so
    // that large values stop at the maximum instead of wrapping.
    sample.m_LoopEnd = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(loopStart) + loopLength, UINT32_MAX));
    sample.ClampLoops();
}

void MetadataCallback(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *metadata, void *client)
{
    FLACDecodeContext &context = *static_cast<FLACDecodeContext *>(client);
    CSoundFile &song = *context.song;
    // The callbacks address the sample by its slot number, so the song's count is raised to
    // include it.
    if (song.m_NumSamples < context.sample)
        song.m_NumSamples = context.sample;
    switch (metadata->type)
    {
    case FLAC__METADATA_TYPE_STREAMINFO:
        ReadStreamInfo(context, metadata->data.stream_info);
        break;
    case FLAC__METADATA_TYPE_APPLICATION:
        // Stream information is the first block of a FLAC stream, so by now the sample is either
        // ready or was refused. Applied earlier, these settings would meet a slot not yet set up
        // for the import.
        if (context.ready)
            ReadRiffBlock(context, metadata->data.application, metadata->length);
        break;
    case FLAC__METADATA_TYPE_VORBIS_COMMENT:
        if (context.ready)
            ReadComments(context, metadata->data.vorbis_comment);
        break;
    default:
        break;
    }
}

struct DecoderDeleter
{
    void operator()(FLAC__StreamDecoder *decoder) const { FLAC__stream_decoder_delete(decoder); }
};
struct EncoderDeleter
{
    void operator()(FLAC__StreamEncoder *encoder) const { FLAC__stream_encoder_delete(encoder); }
};
struct MetadataDeleter
{
    void operator()(FLAC__StreamMetadata *object) const { FLAC__metadata_object_delete(object); }
};
using MetadataPtr = std::unique_ptr<FLAC__StreamMetadata, MetadataDeleter>;

} // namespace

bool CSoundFile::ReadFLACSample(SAMPLEINDEX slot, zik::FileCursor &file)
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    file.SeekToStart();
    std::optional<uint32_t> oggSerial;
    if (!file.MatchMagic("fLaC"))
    {
        file.SeekToStart();
        if (!file.MatchMagic("OggS"))
            return false;
        // An Ogg file may carry other codecs, so the container's magic alone is not enough.
        oggSerial = FindOggFLACStream(file);
        if (!oggSerial)
            return false;
    }
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
    if (decoder == nullptr)
        return false;
    // Left unset, the decoder would follow the first stream in the file, which may be another
    // codec's. Like the setting below, it has to come before the initialisation.
    if (oggSerial)
        FLAC__stream_decoder_set_ogg_serial_number(decoder.get(), static_cast<long>(*oggSerial));
    // By default only the stream information is delivered, and the comment and application blocks
    // would be passed over.
    FLAC__stream_decoder_set_metadata_respond_all(decoder.get());
    // Matching the magic moved the cursor, but the decoder must see the stream from its first
    // byte.
    file.SeekToStart();
    FLACDecodeContext context{&file, this, slot, false};
    const auto init = oggSerial ? &FLAC__stream_decoder_init_ogg_stream : &FLAC__stream_decoder_init_stream;
    if (init(decoder.get(), &ReadCallback, &SeekCallback, &TellCallback, &LengthCallback, &EofCallback, &WriteCallback,
             &MetadataCallback, &ErrorCallback, &context) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    // The result is not looked at: a stream that breaks off keeps the audio decoded up to there,
    // and the test below decides whether there is a sample at all.
    FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
    FLAC__stream_decoder_finish(decoder.get());
    decoder.reset();

    Sample &sample = m_Samples[slot];
    if (!context.ready || !sample.HasData())
        return false;
    SampleFiles::FinishSampleImport(*this, slot);
    return sample.HasData();
}

namespace
{

// The client pointer of the encoder callbacks is the output stream itself, so encoded data goes
// straight out. A failed write ends the encoding.
FLAC__StreamEncoderWriteStatus EncoderWrite(const FLAC__StreamEncoder *, const FLAC__byte buffer[], size_t bytes,
                                            uint32_t, uint32_t, void *client)
{
    std::ostream &out = *static_cast<std::ostream *>(client);
    out.write(reinterpret_cast<const char *>(buffer), static_cast<std::streamsize>(bytes));
    return out.fail() ? FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR : FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// Lets the encoder go back at the end to fill in the header it wrote first. Offsets the stream's
// signed type cannot hold are refused before the cast.
FLAC__StreamEncoderSeekStatus EncoderSeek(const FLAC__StreamEncoder *, FLAC__uint64 offset, void *client)
{
    std::ostream &out = *static_cast<std::ostream *>(client);
    if (offset > static_cast<FLAC__uint64>(std::numeric_limits<std::streamoff>::max()))
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    out.seekp(static_cast<std::streamoff>(offset));
    return out.fail() ? FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR : FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus EncoderTell(const FLAC__StreamEncoder *, FLAC__uint64 *offset, void *client)
{
    std::ostream &out = *static_cast<std::ostream *>(client);
    // A stream that cannot tell its position answers -1, which must not become a huge unsigned
    // offset.
    const std::streamoff position = out.tellp();
    if (position < 0)
        return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(position);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// Compares each cue point with the regular spacing of 2048 frames: 2048, 4096, 6144 and so on.
// Only a sample that departs from it gets a cue chunk.
bool CuePointsMoved(const Sample &sample)
{
    for (uint32_t i = 0; i < sample.m_CuePoints.size(); i++)
    {
        if (sample.m_CuePoints[i] != 2048 * (i + 1))
            return true;
    }
    return false;
}

// One RIFF chunk, as the WAV writer makes it, for an APPLICATION block.
template <typename WriteChunk>
MetadataPtr RiffBlock(WriteChunk write)
{
    // The chunk has to fit into the 500 bytes that remain behind the header's room.
    std::array<std::byte, 512> buffer{};
    uint32_t end;
    {
        WavChunkWriter writer{std::span<std::byte>(buffer)};
        writer.Seek(12); // the writer keeps the RIFF header's room; the chunk follows it
        write(writer);
        writer.FinishChunk();
        // Taken after the chunk is finished, so that all its bytes are counted.
        end = writer.Tell();
    }
    MetadataPtr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block->data.application.id, "riff", 4);
    // The last argument asks for a copy, which is needed because the buffer is gone when this
    // function returns.
    if (!FLAC__metadata_object_application_set_data(block.get(), reinterpret_cast<FLAC__byte *>(buffer.data() + 12),
                                                    end - 12, true))
        return nullptr;
    return block;
}

bool AppendComment(FLAC__StreamMetadata *comments, const char *name, const std::string &value)
{
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name, value.c_str()))
        return false;
    // Passing false hands the entry's memory to the comment block instead of copying it, so it
    // must not be freed here.
    return FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, false);
}

} // namespace

bool CSoundFile::SaveFLACSample(SAMPLEINDEX slot, std::ostream &out) const
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    const Sample &sample = m_Samples[slot];
    // An OPL instrument has no waveform to encode.
    if (sample.IsOPL())
        return false;
    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder(FLAC__stream_encoder_new());
    if (encoder == nullptr)
        return false;
    const uint32_t rate = sample.PlaybackRate(GetType());

    std::vector<MetadataPtr> blocks;
    blocks.emplace_back(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
    // The vector may move its pointers as it grows, but the block they own stays put, so this
    // plain pointer remains good.
    FLAC__StreamMetadata *comments = blocks.back().get();
    if (comments == nullptr)
        return false;
    MetadataTags tags;
    tags.SetEncoder();
    const std::string title = zik::FromWide(zik::Charset::UTF8, zik::ToWide(zik::Charset::Locale, GetSampleName(slot)));
    constexpr uint32_t maxRate = 655350; // the most a frame header can say
    // A rate of 700000 is written as 655350 in the header and as 700000 in the comment, from which
    // ReadComments restores it.
    if (!AppendComment(comments, "TITLE", title) ||
        !AppendComment(comments, "ENCODER", zik::FromWide(zik::Charset::UTF8, tags.encoder)) ||
        (rate > maxRate && !AppendComment(comments, "SAMPLERATE", std::to_string(rate))))
        return false;
    blocks.push_back(RiffBlock([&](WavChunkWriter &w) { w.WriteExtraInformation(sample, GetType()); }));
    // A root note in this range is stored in the loop chunk, so it is written even for a sample
    // without loops.
    const bool rootNote = sample.m_RootNote >= 1 && sample.m_RootNote <= 120;
    if ((sample.m_Flags & (SampleFlag::Loop | SampleFlag::SustainLoop)) || rootNote)
        blocks.push_back(RiffBlock([&](WavChunkWriter &w) { w.WriteLoopInformation(sample); }));
    if (CuePointsMoved(sample))
        blocks.push_back(RiffBlock([&](WavChunkWriter &w) { w.WriteCueInformation(sample); }));
    std::vector<FLAC__StreamMetadata *> metadata;
    for (const MetadataPtr &block : blocks)
    {
        // Catches the failures of all the RiffBlock calls above in one place, before anything is
        // written to the output.
        if (block == nullptr)
            return false;
        metadata.push_back(block.get());
    }

    const uint32_t encoderRate = std::min(rate, maxRate);
    // A frame header can state rates below 65536 in Hz and higher ones only in whole kHz or tens
    // of Hz. 88200 fits, 96001 does not, and for such a rate the encoder must be released from the
    // streamable subset, or it would refuse to start.
    if (encoderRate == 0 || (encoderRate >= 65536 && encoderRate % 1000 != 0 && encoderRate % 10 != 0))
        FLAC__stream_encoder_set_streamable_subset(encoder.get(), false);
    const bool sixteenBit = (sample.m_Flags & SampleFlag::SixteenBit) != 0;
    const unsigned channels = sample.ChannelCount();
    FLAC__stream_encoder_set_channels(encoder.get(), channels);
    FLAC__stream_encoder_set_bits_per_sample(encoder.get(), sixteenBit ? 16 : 8);
    FLAC__stream_encoder_set_sample_rate(encoder.get(), encoderRate);
    FLAC__stream_encoder_set_total_samples_estimate(encoder.get(), sample.m_Length);
    // The encoder uses these objects without owning them, so the vector of blocks has to live
    // until the stream is finished. The stream information is not in the list because the encoder
    // writes it itself.
    FLAC__stream_encoder_set_metadata(encoder.get(), metadata.data(), static_cast<uint32_t>(metadata.size()));
    FLAC__stream_encoder_set_compression_level(encoder.get(),
                                               static_cast<uint32_t>(SampleFiles::FLACCompressionLevel()));
    // From here on bytes reach the output, so a later failure can leave part of a file there.
    if (FLAC__stream_encoder_init_stream(encoder.get(), &EncoderWrite, &EncoderSeek, &EncoderTell, nullptr, &out) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return false;

    bool ok = true;
    std::array<FLAC__int32, 8192> buffer;
    // The buffer counts values, not frames: in stereo it holds 4096 frames, and a sample of 10000
    // goes out as 4096, 4096 and 1808.
    const uint32_t framesPerBlock = static_cast<uint32_t>(buffer.size() / channels);
    // A sample without data gives a stream with its metadata and no audio.
    const uint32_t length = sample.HasData() ? sample.m_Length : 0;
    for (uint32_t frame = 0; frame < length && ok; frame += framesPerBlock)
    {
        const uint32_t count = std::min(framesPerBlock, length - frame);
        const std::size_t values = std::size_t(count) * channels;
        const std::size_t offset = std::size_t(frame) * channels;
        if (sixteenBit)
            std::copy_n(sample.GetSample16() + offset, values, buffer.begin());
        else
            std::copy_n(sample.GetSample8() + offset, values, buffer.begin());
        ok = FLAC__stream_encoder_process_interleaved(encoder.get(), buffer.data(), count);
    }
    // The finish writes the final STREAMINFO (length, checksum): a file without it is not complete.
    if (!FLAC__stream_encoder_finish(encoder.get()))
        ok = false;
    return ok;
}
