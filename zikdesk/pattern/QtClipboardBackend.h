#pragma once

// The desktop's clipboard behind the program's clipboard access. Each format is a MIME type of the desktop's
// clipboard; the two text formats end in a NUL on the program's side, which the desktop's text does not have.

#include "common/Clipboard.h"

#include <memory>

class QMimeData;

class QtClipboardBackend final : public zik::IClipboardBackend
{
public:
    QtClipboardBackend();
    ~QtClipboardBackend() override;
    bool Open() override;
    void Close() override;
    void Empty() override;
    std::optional<std::vector<std::byte>> GetData(const zik::ClipboardFormat &format) override;
    void SetData(const zik::ClipboardFormat &format, std::vector<std::byte> data) override;

    // Puts it in place of the process-local clipboard, once, when a GUI application runs.
    static void InstallOnce();

private:
    std::unique_ptr<QMimeData> m_Pending;
    bool m_Open = false;
};
