// quaviro-make-manual OUTPUT-FOLDER [MAP.zkb ...]
//
// Writes the key pages of the manual: one for the built-in map and one for each shipped map, every command that has
// a key with its keys, grouped by where they apply. They are made from the maps themselves at build time, so a page
// never names a key that the map does not bind.

#include "common/Charset.h"
#include "common/FilePath.h"
#include "zikdesk/keys/KeyCombo.h"
#include "zikdesk/keys/KeyCommandSet.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace
{

// Escapes for element text and double-quoted attributes. Going byte by byte is enough: in UTF-8
// each byte of a multi-byte character is 0x80 or above, so none can match a case here.
std::string Html(const zik::ustring &text)
{
    std::string out;
    for (const char c : zik::EncodeUTF8(text))
    {
        switch (c)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// "US_zik-ft2_classic" gives "FastTracker 2", the other shipped maps the same way; an unknown name stands as it is.
std::string MapTitle(const std::string &stem)
{
    // Case-sensitive search anywhere in the stem; the first match wins.
    if (stem.find("ft2") != std::string::npos)
        return "FastTracker 2 key map";
    if (stem.find("it2") != std::string::npos)
        return "Impulse Tracker 2 key map";
    return stem;
}

// Groups the bindings by context, then writes the page. Title and intro go out verbatim, which
// lets main put entities in the intro; context names, command names and key texts pass through
// Html. Returns false when writing or renaming fails.
bool WritePage(const KeyCommandSet &keys, const std::string &title, const std::string &intro,
               const std::filesystem::path &path)
{
    // Context, then the commands in table order with every key bound to them there.
    std::map<std::uint8_t, std::vector<std::pair<zik::ustring, std::vector<zik::ustring>>>> contexts;
    for (int slot = 0; slot < kcNumCommands; slot++)
    {
        const auto cmd = static_cast<CommandID>(slot);
        // Since keyless commands stop here, a context gets a heading only if it has at least one
        // row.
        if (keys.IsHidden(cmd) || keys.IsDummy(cmd) || keys.GetKeyListSize(cmd) == 0)
            continue;
        // One command can be bound in several contexts. Keys in contexts 1, 2, 1 give a row with
        // two keys under context 1 and a row with one key under context 2.
        std::map<std::uint8_t, std::vector<zik::ustring>> byContext;
        for (const KeyCombo &kc : keys.GetKeys(cmd))
            byContext[kc.ctx].push_back(kc.GetKeyText());
        // Appending while the slots ascend keeps table order within a context; the map itself
        // sorts contexts by number.
        for (auto &[context, texts] : byContext)
            contexts[context].emplace_back(keys.GetCommandText(cmd), std::move(texts));
    }

    // The suffix goes after the full name, as in "Keys_Default.html.tmp", so the temporary file
    // shares the page's folder and the rename need not cross file systems.
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        // The enclosing block closes the stream before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" << title
            << "</title>\n<link rel=\"stylesheet\" href=\"manual.css\">\n</head>\n<body>\n"
            << "<p class=\"nav\"><a href=\"index.html\">Contents</a> &middot; <a href=\"Keys.html\">Keys</a></p>\n"
            << "<h1>" << title << "</h1>\n<p>" << intro << "</p>\n";
        for (const auto &[context, commands] : contexts)
        {
            out << "<h2>" << Html(KeyCombo::ContextName(context)) << "</h2>\n<table>\n"
                << "<tr><th>Command</th><th>Keys</th></tr>\n";
            for (const auto &[name, texts] : commands)
            {
                out << "<tr><td>" << Html(name) << "</td><td>";
                for (std::size_t i = 0; i < texts.size(); i++)
                    out << (i ? ", " : "") << "<kbd>" << Html(texts[i]) << "</kbd>";
                out << "</td></tr>\n";
            }
            out << "</table>\n";
        }
        out << "</body>\n</html>\n";
        // Stream errors stick, so this one test also catches a failed open or any earlier failed
        // write. An existing page is still untouched at this point.
        if (!out.flush())
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: quaviro-make-manual OUTPUT-FOLDER [MAP.zkb ...]\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    // A folder that already exists is no error, and missing parents are created too.
    std::filesystem::create_directories(folder, ec);
    if (ec)
    {
        std::cerr << "cannot make " << folder << ": " << ec.message() << "\n";
        return 1;
    }

    KeyCommandSet builtIn;
    // The order matters: the page is written only once the keymap has loaded.
    if (!builtIn.LoadDefaultKeymap() ||
        !WritePage(builtIn, "Default key map",
                   "The keys of a first start, and of every command that a loaded map leaves without keys. "
                   "Setup &gt; Keyboard changes any of them and loads the other maps.",
                   folder / "Keys_Default.html"))
    {
        std::cerr << "cannot write the default key page\n";
        return 1;
    }
    for (int i = 2; i < argc; i++)
    {
        const std::filesystem::path map = argv[i];
        // A fresh set for each map, so no bindings carry over from the previous one.
        KeyCommandSet keys;
        zik::ustring problems;
        if (!keys.LoadFile(zik::FilePath::FromStdPath(map), &problems))
        {
            std::cerr << "cannot read " << map << "\n";
            return 1;
        }
        // "maps/US_zik-ft2_classic.zkb" has the stem "US_zik-ft2_classic" and gives
        // "Keys_US_zik-ft2_classic.html".
        const std::string stem = map.stem().string();
        const std::string title = MapTitle(stem);
        if (!WritePage(keys, title,
                       "Loaded from Setup &gt; Keyboard with &quot;Import Keys...&quot; from the extraKeymaps folder "
                       "beside the program (" + stem + ".zkb).",
                       folder / ("Keys_" + stem + ".html")))
        {
            std::cerr << "cannot write the page of " << map << "\n";
            return 1;
        }
    }
    return 0;
}
