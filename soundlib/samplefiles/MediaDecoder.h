#pragma once

// The system's media decoder: whatever audio the system can decode, as the last resort of the sample import.
// The import talks to it through a small seam: a back end that names the file types it handles and opens a file as
// a source; a source that has named text properties, delivers one PCM type and is read in pieces until it says that
// the stream ended or that its type changed. libsndfile is the back end here; tests script one of their own.

#include "common/Components.h"
#include "common/FileCursor.h"
#include "common/Types.h"
#include "soundlib/model/MetadataTags.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace MediaDecoder
{

// Flags of a read.
inline constexpr uint32_t FlagEndOfStream = 0x2;
inline constexpr uint32_t FlagTypeChanged = 0x20;

// Interleaved little-endian PCM; 8-bit data is unsigned, wider data signed.
struct PcmType
{
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint32_t bits = 0;
};

// One registration of a handler: under a file extension with its dot (".m4a") or under a MIME type ("audio/mp4").
// A handler registered under several keys is one file type.
struct HandlerKey
{
    zik::ustring key;
    std::string handler; // the handler's identity
    zik::ustring description;
};

class ISource
{
public:
    virtual ~ISource() = default;
    // The names of the source's properties, in order; false when it has none to offer.
    virtual bool GetPropertyNames(std::vector<std::string> &names) = 0;
    // The property as text; false ends the scan of the properties.
    virtual bool GetProperty(const std::string &name, zik::ustring &text) = 0;
    // Asks the first audio stream for PCM and gives the type it then delivers; false when there is no such stream.
    virtual bool SetPcmOutput(PcmType &type) = 0;
    // One read of the stream: `data` gets the bytes it delivered (possibly none), `flags` the read's flags.
    // False when the read failed.
    virtual bool Read(uint32_t &flags, std::vector<uint8_t> &data) = 0;
};

class IBackend
{
public:
    virtual ~IBackend() = default;
    // Whether the back end works at all on this system.
    virtual bool Startup() = 0;
    virtual std::vector<HandlerKey> ListHandlers() = 0;
    // The file as a source, or null when nothing here decodes it. The source reads its own copy of the cursor.
    virtual std::unique_ptr<ISource> Open(const zik::FileCursor &file) = 0;
};

std::unique_ptr<IBackend> MakeSndfileBackend();

using BackendFactory = std::function<std::unique_ptr<IBackend>()>;

} // namespace MediaDecoder

// The tags a source carries: "Title", "Author", "WM/AlbumTitle", "WM/Track", "WM/Year" and "WM/Genre", names
// matched exactly; empty fields where the source has none.
MetadataTags GetMediaFoundationMetadata(MediaDecoder::ISource &source);

class ComponentMediaFoundation final : public zik::ComponentBase
{
public:
    static constexpr const char *ID = "ComponentMediaFoundation";
    static constexpr const char *SettingsKey = "MediaFoundation";

    ComponentMediaFoundation();
    ~ComponentMediaFoundation() override;

    zik::ustring GetInfoText() const override;

    // The back end; null unless IsAvailable().
    MediaDecoder::IBackend *Backend() const { return IsAvailable() ? m_Backend.get() : nullptr; }

    // What later components are built on (tests install a scripted back end); an empty factory restores libsndfile.
    static void SetBackendFactory(MediaDecoder::BackendFactory factory);

protected:
    bool DoInitialize() override;

private:
    std::unique_ptr<MediaDecoder::IBackend> m_Backend;
};
