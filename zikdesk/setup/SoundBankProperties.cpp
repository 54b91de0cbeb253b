/*
 * Turns a loaded sound bank's type, info texts and file name into the caption and content of an
 * InfoDialog.
 */
#include "zikdesk/setup/SoundBankProperties.h"

#include "common/Charset.h"
#include "common/FilePath.h"
#include "soundlib/banks/SoundBank.h"

CSoundBankProperties::CSoundBankProperties(const SoundBank &bank, QWidget *parent) : InfoDialog(parent)
{
    SetCaption(BuildTitle(bank));
    SetContent(BuildText(bank));
}

zik::ustring CSoundBankProperties::BuildText(const SoundBank &bank)
{
    std::string text = "Type:\t";
    // Tests one bit of the kind; whatever lacks it is shown as DLS.
    text += (bank.kind & SoundBankKind::SF2) ? "Sound Font (SF2)" : "Downloadable Sound (DLS)";
    // Every label brings its own leading line break, so a skipped empty text leaves no gap. The
    // subject has no label and stands indented below the name.
    const std::pair<const char *, const std::string *> lines[] = {
        {"\r\nName:\t", &bank.name},     {"\r\n\t", &bank.subject},           {"\r\nCopyright:\t", &bank.rights},
        {"\r\nAuthor:\t", &bank.author}, {"\r\nSoftware:\t", &bank.software}, {"\r\n\r\nComments:\r\n", &bank.comments},
    };
    for (const auto &[label, value] : lines)
    {
        if (!value->empty())
            text += label + *value;
    }
    // The pieces are joined as bytes in the locale's charset and converted once, at the end.
    return zik::ToWide(zik::Charset::Locale, text);
}

zik::ustring CSoundBankProperties::BuildTitle(const SoundBank &bank)
{
    return zik::FilePath(bank.path).NamePart().ToWide() + u" - Sound Bank Information";
}
