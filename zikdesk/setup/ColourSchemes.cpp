/*
 * Expands a table of 14-colour palettes into schemes that fill the program's 32 colour slots, and
 * reads and writes those slots as ini text. The table and the mixing work in 0xRRGGBB; Expand
 * converts to 0x00BBGGRR, the form that Apply, the reader and the writer deal in. A file passes
 * from LoadFile, which caps its size, to ReadBytes, which decodes it and collects problems instead
 * of stopping at a bad line. The state kept between calls is the list of expanded schemes and a
 * counter for temporary file names.
 */
#include "zikdesk/setup/ColourSchemes.h"

#include "common/NumberText.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace ColourSchemes
{

namespace
{

// SaveFile writes this name and ReadBytes looks for it, so after a change here files saved earlier
// would read as holding no colour.
constexpr const char16_t *Section = u"Colors";

// A scheme as its author thinks of it: the colours of the pattern (as 0xRRGGBB), from which every slot follows.
struct SchemeBase
{
    const char *name;
    // Settles just two derived colours in Expand, the light separator edge and the invalid note;
    // the listed colours are taken as they stand.
    bool dark;
    // The rows of Bases fill these fields by position. They share one type, so swapping two fields
    // or two values still compiles and silently recolours the schemes.
    std::uint32_t background, text, activeRow, activeRowText, selection, selectionText, highlight;
    std::uint32_t note, instrument, volume, panning, pitch, global, playCursor;
};

// Our own schemes: light ones on paper-like grounds, dark ones on deep grounds, each around a hue of its name.
constexpr SchemeBase Bases[] = {
    {"Midnight", true, 0x121521, 0xCACEE0, 0x2A304C, 0xF2F4FF, 0x8C8146, 0xF2F4FF, 0x1D2030, 0x6D82F2, 0xE06DF2,
     0xF26D85, 0xF2DD6D, 0xA8F26D, 0x6DF2DA, 0x483473},
    {"Paper", false, 0xF9FAFC, 0x212326, 0xCFD2D9, 0x0B0B0D, 0x736E63, 0xFEFEFF, 0xE7E9ED, 0x666D80, 0x796680, 0x80666E,
     0x807866, 0x758066, 0x668078, 0xE1DDF2},
    {"Amber Terminal", true, 0x211B12, 0xE0D7CA, 0x4C3F2A, 0xFFFAF2, 0x46628C, 0xFFFAF2, 0x30291D, 0xF2BD6D, 0xA0F26D,
     0x6DF2BA, 0x6DA2F2, 0x986DF2, 0xF26DA5, 0x6E7334},
    {"Green Phosphor", false, 0xEEFCED, 0x142613, 0xB3D9B2, 0x050D05, 0x713473, 0xFAFFFA, 0xD6EDD5, 0x1C8019, 0x198080,
     0x191E80, 0x7D1980, 0x801938, 0x807B19, 0x9DF2C4},
    {"Ocean", true, 0x121A21, 0xCAD6E0, 0x2A3C4C, 0xF2F9FF, 0x8C6846, 0xF2F9FF, 0x1D2730, 0x6DB2F2, 0xB06DF2, 0xF26DB5,
     0xF2AD6D, 0xD8F26D, 0x6DF2AA, 0x343673},
    {"Forest", false, 0xEDFCF0, 0x132616, 0xB2D9B8, 0x050D06, 0x733469, 0xFAFFFB, 0xD5EDD9, 0x19802A, 0x196D80,
     0x281980, 0x80196F, 0x801926, 0x718019, 0x9DF2D4},
    {"Desert", true, 0x211A12, 0xE0D6CA, 0x4C3D2A, 0xFFF9F2, 0x46668C, 0xFFF9F2, 0x30281D, 0xF2B56D, 0xA8F26D, 0x6DF2B2,
     0x6DAAF2, 0x906DF2, 0xF26DAD, 0x717334},
    {"Slate", false, 0xF9FCF9, 0x222621, 0xCFD9CF, 0x0B0D0B, 0x726373, 0xFEFFFE, 0xE7EDE7, 0x678066, 0x66807F, 0x666880,
     0x7E6680, 0x80666E, 0x807E66, 0xDDF2E6},
    {"Plum", true, 0x211221, 0xE0CAE0, 0x4C2A4C, 0xFFF2FF, 0x488C46, 0xFFF2FF, 0x301D30, 0xF06DF2, 0xF26D6D, 0xF2ED6D,
     0x70F26D, 0x6DF2CA, 0x6D72F2, 0x733456},
    {"Rose", false, 0xFCEDF2, 0x261319, 0xD9B2BD, 0x0D0507, 0x347360, 0xFFFAFB, 0xEDD5DD, 0x801938, 0x806319, 0x3A8019,
     0x198061, 0x195580, 0x5F1980, 0xF2AD9D},
    {"Arctic", true, 0x121E21, 0xCADCE0, 0x2A464C, 0xF2FDFF, 0x8C5346, 0xF2FDFF, 0x1D2D30, 0x6DDAF2, 0x886DF2, 0xF26DDD,
     0xF2856D, 0xF2E56D, 0x6DF282, 0x344973},
    {"Ember", false, 0xFCF1ED, 0x261813, 0xD9BBB2, 0x0D0705, 0x346473, 0xFFFBFA, 0xEDDBD5, 0x803219, 0x658019, 0x198030,
     0x196780, 0x191E80, 0x801969, 0xF2DB9D},
    {"Graphite", true, 0x1D211F, 0xDBE0DE, 0x444C48, 0xFCFFFD, 0x8C7B84, 0xFCFFFD, 0x2C302E, 0xD1F2E2, 0xD1E1F2,
     0xE1D1F2, 0xF2D1E2, 0xF2D8D1, 0xE2F2D1, 0x637372},
    {"Sepia", false, 0xFCF5ED, 0x261C13, 0xD9C4B2, 0x0D0905, 0x345473, 0xFFFCFA, 0xEDE1D5, 0x804A19, 0x4C8019, 0x198048,
     0x194F80, 0x2E1980, 0x801951, 0xF2EF9D},
    {"Lagoon", true, 0x122121, 0xCAE0E0, 0x2A4C4C, 0xF2FFFF, 0x8C4646, 0xF2FFFF, 0x1D3030, 0x6DF2F2, 0x706DF2, 0xF06DF2,
     0xF26D6D, 0xF2CD6D, 0x70F26D, 0x345473},
    {"Moss", false, 0xF5FCED, 0x1D2613, 0xC5D9B2, 0x090D05, 0x533473, 0xFCFFFA, 0xE1EDD5, 0x4C8019, 0x19804F, 0x194F80,
     0x4C1980, 0x801969, 0x804A19, 0x9FF29D},
    {"Dusk", true, 0x1E1221, 0xDCCAE0, 0x462A4C, 0xFCF2FF, 0x548C46, 0xFCF2FF, 0x2D1D30, 0xD86DF2, 0xF26D85, 0xF2D56D,
     0x88F26D, 0x6DF2B2, 0x6D8AF2, 0x733461},
    {"Dawn", false, 0xFCF2ED, 0x261913, 0xD9BDB2, 0x0D0705, 0x346073, 0xFFFBFA, 0xEDDDD5, 0x803819, 0x5F8019, 0x198036,
     0x196180, 0x1C1980, 0x801963, 0xF2E09D},
    {"Cobalt", true, 0x121621, 0xCAD0E0, 0x2A344C, 0xF2F6FF, 0x8C7946, 0xF2F6FF, 0x1D2230, 0x6D92F2, 0xD06DF2, 0xF26D95,
     0xF2CD6D, 0xB8F26D, 0x6DF2CA, 0x403473},
    {"Crimson", false, 0xFCEDEF, 0x261315, 0xD9B2B6, 0x0D0506, 0x34736B, 0xFFFAFB, 0xEDD5D8, 0x801926, 0x807519,
     0x288019, 0x198073, 0x194280, 0x711980, 0xF2BC9D},
    {"Ivory", true, 0x211F12, 0xE0DDCA, 0x4C472A, 0xFFFDF2, 0x46518C, 0xFFFDF2, 0x302D1D, 0xF2DD6D, 0x80F26D, 0x6DF2DA,
     0x6D82F2, 0xB86DF2, 0xF26D85, 0x5F7334},
    {"Charcoal", false, 0xFCF9F9, 0x262122, 0xD9CFD0, 0x0D0B0B, 0x637371, 0xFFFEFE, 0xEDE7E8, 0x806669, 0x807D66,
     0x6A8066, 0x66807C, 0x667080, 0x7C6680, 0xF2E5DD},
    {"Olive", true, 0x202112, 0xDFE0CA, 0x4A4C2A, 0xFEFFF2, 0x4C468C, 0xFEFFF2, 0x2F301D, 0xE8F26D, 0x6DF27A, 0x6DEAF2,
     0x786DF2, 0xD86DF2, 0xF2756D, 0x4F7334},
    {"Teal", false, 0xEDFCFB, 0x132624, 0xB2D9D4, 0x050D0C, 0x73343B, 0xFAFFFE, 0xD5EDEA, 0x198073, 0x192480, 0x711980,
     0x801926, 0x805719, 0x288019, 0x9DD4F2},
    {"Lavender", true, 0x1A1221, 0xD5CAE0, 0x3B2A4C, 0xF9F2FF, 0x698C46, 0xF9F2FF, 0x271D30, 0xB06DF2, 0xF26DAD,
     0xF2AD6D, 0xB0F26D, 0x6DF28A, 0x6DB2F2, 0x713473},
    {"Rust", false, 0xFCF2ED, 0x261913, 0xD9BDB2, 0x0D0705, 0x346073, 0xFFFBFA, 0xEDDDD5, 0x803819, 0x5F8019, 0x198036,
     0x196180, 0x1C1980, 0x801963, 0xF2E09D},
    {"Sand", true, 0x211C12, 0xE0D9CA, 0x4C412A, 0xFFFBF2, 0x465E8C, 0xFFFBF2, 0x302A1D, 0xF2C56D, 0x98F26D, 0x6DF2C2,
     0x6D9AF2, 0xA06DF2, 0xF26D9D, 0x6A7334},
    {"Storm", false, 0xF9F9FC, 0x222126, 0xD0CFD9, 0x0B0B0D, 0x717363, 0xFEFEFF, 0xE8E7ED, 0x696680, 0x80667C, 0x806966,
     0x7C8066, 0x6A8066, 0x667D80, 0xEADDF2},
    {"Mint", true, 0x12211A, 0xCAE0D6, 0x2A4C3C, 0xF2FFF9, 0x8C4668, 0xF2FFF9, 0x1D3027, 0x6DF2B2, 0x6DAAF2, 0xB06DF2,
     0xF26DAD, 0xF28D6D, 0xB0F26D, 0x347373},
    {"Coral", false, 0xFCEFED, 0x261513, 0xD9B6B2, 0x0D0605, 0x346B73, 0xFFFBFA, 0xEDD8D5, 0x802619, 0x718019, 0x198024,
     0x197380, 0x192A80, 0x801975, 0xF2D09D},
    {"Night Sky", true, 0x121521, 0xCACEE0, 0x2A304C, 0xF2F4FF, 0x8C8146, 0xF2F4FF, 0x1D2030, 0x6D82F2, 0xE06DF2,
     0xF26D85, 0xF2DD6D, 0xA8F26D, 0x6DF2DA, 0x483473},
    {"Linen", false, 0xFCFCF9, 0x262621, 0xD9D8CF, 0x0D0D0B, 0x636473, 0xFFFFFE, 0xEDEDE7, 0x807E66, 0x678066, 0x66807E,
     0x666780, 0x776680, 0x806668, 0xE9F2DD},
    {"Copper", true, 0x211812, 0xE0D2CA, 0x4C362A, 0xFFF7F2, 0x46738C, 0xFFF7F2, 0x30241D, 0xF29D6D, 0xC0F26D, 0x6DF29A,
     0x6DC2F2, 0x786DF2, 0xF26DC5, 0x736934},
    {"Jade", false, 0xEDFCF3, 0x13261B, 0xB2D9C1, 0x050D08, 0x73345A, 0xFAFFFC, 0xD5EDDF, 0x198042, 0x195580, 0x401980,
     0x801957, 0x802619, 0x598019, 0x9DF2E8},
    {"Orchid", true, 0x211220, 0xE0CADE, 0x4C2A49, 0xFFF2FE, 0x468C4D, 0xFFF2FE, 0x301D2F, 0xF26DE5, 0xF27D6D, 0xE8F26D,
     0x6DF27A, 0x6DF2DA, 0x786DF2, 0x73344E},
    {"Steel", false, 0xF9F9FC, 0x212226, 0xCFD1D9, 0x0B0B0D, 0x736F63, 0xFEFEFF, 0xE7E8ED, 0x666B80, 0x7B6680, 0x80666C,
     0x807A66, 0x738066, 0x66807A, 0xE3DDF2},
    {"Honey", true, 0x211D12, 0xE0DACA, 0x4C432A, 0xFFFBF2, 0x465A8C, 0xFFFBF2, 0x302B1D, 0xF2CD6D, 0x90F26D, 0x6DF2CA,
     0x6D92F2, 0xA86DF2, 0xF26D95, 0x667334},
    {"Ink", false, 0xFCF9FC, 0x262125, 0xD9CFD7, 0x0D0B0C, 0x637366, 0xFFFEFF, 0xEDE7EC, 0x80667A, 0x806C66, 0x7B8066,
     0x66806B, 0x66807E, 0x6B6680, 0xF2DDE4},
    {"Glacier", true, 0x121E21, 0xCADBE0, 0x2A444C, 0xF2FCFF, 0x8C5746, 0xF2FCFF, 0x1D2C30, 0x6DD2F2, 0x906DF2,
     0xF26DD5, 0xF28D6D, 0xF2ED6D, 0x6DF28A, 0x344573},
    {"Vineyard", false, 0xFCEDF6, 0x26131F, 0xD9B2C9, 0x0D050A, 0x34734D, 0xFFFAFD, 0xEDD5E4, 0x801957, 0x804419,
     0x598019, 0x198042, 0x197380, 0x401980, 0xF29DA8},
    {"Meadow", true, 0x152112, 0xCEE0CA, 0x314C2A, 0xF5FFF2, 0x7E468C, 0xF5FFF2, 0x21301D, 0x88F26D, 0x6DF2DA, 0x6D8AF2,
     0xD86DF2, 0xF26DAD, 0xF2D56D, 0x347345},
    {"Volcano", false, 0xFCEEED, 0x261413, 0xD9B4B2, 0x0D0605, 0x346F73, 0xFFFAFA, 0xEDD7D5, 0x802019, 0x778019,
     0x19801E, 0x197980, 0x193080, 0x80197B, 0xF2CB9D},
    {"Harbour", true, 0x121B21, 0xCAD7E0, 0x2A3E4C, 0xF2FAFF, 0x8C6446, 0xF2FAFF, 0x1D2830, 0x6DBAF2, 0xA86DF2,
     0xF26DBD, 0xF2A56D, 0xE0F26D, 0x6DF2A2, 0x343A73},
    {"Parchment", false, 0xFCF8ED, 0x262113, 0xD9CEB2, 0x0D0B05, 0x344573, 0xFFFEFA, 0xEDE7D5, 0x806319, 0x348019,
     0x198061, 0x193680, 0x461980, 0x801938, 0xE1F29D},
    {"Nebula", true, 0x1C1221, 0xD9CAE0, 0x412A4C, 0xFBF2FF, 0x5D8C46, 0xFBF2FF, 0x2A1D30, 0xC86DF2, 0xF26D95, 0xF2C56D,
     0x98F26D, 0x6DF2A2, 0x6D9AF2, 0x733469},
    {"Citrus", false, 0xFCFCED, 0x262513, 0xD9D7B2, 0x0D0C05, 0x343673, 0xFFFFFA, 0xEDECD5, 0x807B19, 0x1C8019,
     0x198079, 0x191E80, 0x5F1980, 0x801920, 0xCDF29D},
    {"Tundra", true, 0x1D2120, 0xDBE0DE, 0x444C49, 0xFCFFFE, 0x8C7B82, 0xFCFFFE, 0x2C302E, 0xD1F2E4, 0xD1DEF2, 0xE4D1F2,
     0xF2D1DF, 0xF2DBD1, 0xE0F2D1, 0x637273},
    {"Mahogany", false, 0xFCEFED, 0x261513, 0xD9B6B2, 0x0D0605, 0x346B73, 0xFFFBFA, 0xEDD8D5, 0x802619, 0x718019,
     0x198024, 0x197380, 0x192A80, 0x801975, 0xF2D09D},
    {"Sky", true, 0x121C21, 0xCAD8E0, 0x2A404C, 0xF2FAFF, 0x8C5F46, 0xF2FAFF, 0x1D2930, 0x6DC2F2, 0xA06DF2, 0xF26DC5,
     0xF29D6D, 0xE8F26D, 0x6DF29A, 0x343E73},
    {"Cocoa", false, 0xFCF4ED, 0x261B13, 0xD9C2B2, 0x0D0805, 0x345873, 0xFFFCFA, 0xEDDFD5, 0x804419, 0x538019, 0x198042,
     0x195580, 0x281980, 0x801957, 0xF2EA9D},
    {"Aurora", true, 0x12211C, 0xCAE0D8, 0x2A4C40, 0xF2FFFA, 0x8C465F, 0xF2FFFA, 0x1D3029, 0x6DF2C2, 0x6D9AF2, 0xC06DF2,
     0xF26D9D, 0xF29D6D, 0xA0F26D, 0x346B73},
    {"Pebble", false, 0xF9FCFC, 0x212626, 0xCFD8D9, 0x0B0D0D, 0x736563, 0xFEFFFF, 0xE7ECED, 0x667C80, 0x6A6680,
     0x80667D, 0x806966, 0x807B66, 0x668069, 0xDDE6F2},
    {"Saffron", true, 0x211C12, 0xE0D9CA, 0x4C412A, 0xFFFBF2, 0x465E8C, 0xFFFBF2, 0x302A1D, 0xF2C56D, 0x98F26D,
     0x6DF2C2, 0x6D9AF2, 0xA06DF2, 0xF26D9D, 0x6A7334},
    {"Indigo", false, 0xEFEDFC, 0x161326, 0xB7B2D9, 0x06050D, 0x6A7334, 0xFBFAFF, 0xD9D5ED, 0x281980, 0x80196F,
     0x802619, 0x718019, 0x288019, 0x197380, 0xD29DF2},
    {"Sakura", true, 0x211218, 0xE0CAD3, 0x4C2A39, 0xFFF2F8, 0x468C6F, 0xFFF2F8, 0x301D25, 0xF26DA5, 0xF2BD6D, 0xA8F26D,
     0x6DF2BA, 0x6DCAF2, 0xB86DF2, 0x733734},
    {"Basalt", false, 0xFCF9F9, 0x262122, 0xD9CFCF, 0x0D0B0B, 0x637372, 0xFFFEFE, 0xEDE7E8, 0x806667, 0x807F66,
     0x688066, 0x66807E, 0x666E80, 0x7E6680, 0xF2E6DD},
    {"Lime", true, 0x1C2112, 0xD9E0CA, 0x414C2A, 0xFBFFF2, 0x5D468C, 0xFBFFF2, 0x2A301D, 0xC8F26D, 0x6DF29A, 0x6DCAF2,
     0x986DF2, 0xF26DED, 0xF2956D, 0x407334},
    {"Denim", false, 0xEDF3FC, 0x131B26, 0xB2C1D9, 0x05080D, 0x735A34, 0xFAFCFF, 0xD5DFED, 0x194280, 0x591980, 0x801944,
     0x805719, 0x5F8019, 0x198055, 0xA49DF2},
    {"Peach", true, 0x211812, 0xE0D3CA, 0x4C392A, 0xFFF8F2, 0x466F8C, 0xFFF8F2, 0x30251D, 0xF2A56D, 0xB8F26D, 0x6DF2A2,
     0x6DBAF2, 0x806DF2, 0xF26DBD, 0x736C34},
    {"Obsidian", false, 0xF9FCFC, 0x212625, 0xCFD9D7, 0x0B0D0C, 0x736366, 0xFEFFFF, 0xE7EDEC, 0x66807A, 0x666B80,
     0x796680, 0x80666C, 0x807366, 0x6C8066, 0xDDEDF2},
    {"Seafoam", true, 0x12211D, 0xCAE0DA, 0x2A4C42, 0xF2FFFB, 0x8C465B, 0xF2FFFB, 0x1D302B, 0x6DF2CA, 0x6D92F2,
     0xC86DF2, 0xF26D95, 0xF2A56D, 0x98F26D, 0x346773},
    {"Terracotta", false, 0xFCF1ED, 0x261813, 0xD9BBB2, 0x0D0705, 0x346473, 0xFFFBFA, 0xEDDBD5, 0x803219, 0x658019,
     0x198030, 0x196780, 0x191E80, 0x801969, 0xF2DB9D},
    {"Twilight", true, 0x171221, 0xD1CAE0, 0x352A4C, 0xF6F2FF, 0x768C46, 0xF6F2FF, 0x231D30, 0x986DF2, 0xF26DC5,
     0xF2956D, 0xC8F26D, 0x6DF272, 0x6DCAF2, 0x663473},
    {"Chalk", false, 0xFCF9FA, 0x262123, 0xD9CFD3, 0x0D0B0C, 0x63736D, 0xFFFEFE, 0xEDE7E9, 0x806670, 0x807666, 0x708066,
     0x668076, 0x667780, 0x756680, 0xF2DFDD},
    {"High Contrast", true, 0x000000, 0xFFFFFF, 0x0000FF, 0xFFFFFF, 0xFFFF00, 0x000000, 0x303030, 0x00FFFF, 0xFF00FF,
     0x00FF00, 0xFFFF00, 0x00FFFF, 0xFF8000, 0xFF4040},

};
static_assert(std::size(Bases) == 65);

// 0xRRGGBB to the stored form 0x00BBGGRR.
constexpr std::uint32_t Stored(std::uint32_t rgb)
{
    // Swaps the outer bytes and leaves green in the middle: 0x121521 becomes 0x211512. The top
    // byte comes out as 0, which leaves Expand room to shift in a slot number.
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// The share `amount` (0..256) of `b` mixed into `a`, both 0xRRGGBB.
constexpr std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t amount)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
    {
        const std::uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        // The weights add up to 256, so the shift divides them out again and a channel stays
        // within 0..255 without spilling into its neighbour. Mixing 64 of white into 0x12 gives
        // (18 * 192 + 255 * 64) >> 8 = 77, or 0x4D, rounded down. An amount above 256 would wrap
        // the unsigned subtraction.
        out |= ((ca * (256 - amount) + cb * amount) >> 8) << shift;
    }
    return out;
}

ColourScheme Expand(const SchemeBase &base)
{
    const std::uint32_t bg = base.background;
    // A dark ground gets an edge a quarter of the way to white, 64 of 256: Midnight's 0x121521
    // gives 0x4D4F58. A light ground takes plain white.
    const std::uint32_t edgeLight = base.dark ? Mix(bg, 0xFFFFFF, 64) : 0xFFFFFF;
    const std::uint32_t edgeDark = Mix(bg, 0x000000, 96);
    // The position in this list is the slot number, which files carry in their keys, so an entry
    // inserted in the middle would move each later colour to another slot. Too few entries would
    // still compile and leave the last slots black.
    const std::uint32_t rgb[AppSettings::NumColors] = {
        bg,
        base.text,
        base.activeRow,
        base.activeRowText,
        base.selection,
        base.selectionText,
        base.note, // 6 sample data
        base.playCursor,
        base.text,
        base.highlight,
        base.note,
        base.instrument,
        base.volume,
        base.panning,
        base.pitch,
        base.global,
        base.note, // 16 envelope lines
        0x00C800,
        0xFFC800,
        0xE10000, // 17..19 channel meters: low, medium, high
        edgeDark,
        Mix(bg, base.text, 40),
        edgeLight,                         // 20..22 channel separator
        Mix(bg, base.text, 96),            // 23 blend of the neighbour patterns
        base.dark ? 0xFF5050u : 0xC00000u, // 24 invalid note
        bg,
        base.selection,
        bg, // 25..27 sample and envelope editor grounds
        0x1896E1,
        0xFFC800,
        0xE10000,   // 28..30 plug-in meters
        base.pitch, // 31 envelope after release
    };
    ColourScheme scheme;
    scheme.name = base.name;
    // The slot goes into the low byte with the colour above it: Midnight's background in slot 0
    // becomes 0x21151200, and its text, 0xCACEE0 in slot 1, becomes 0xE0CECA01. Apply takes the
    // two apart again.
    for (std::uint32_t slot = 0; slot < AppSettings::NumColors; slot++)
        scheme.words[slot] = (Stored(rgb[slot]) << 8) | slot;
    return scheme;
}

// Goes up with each save, so saves running at once in one process use different temporary files;
// the process id in the name tells processes apart.
std::atomic<unsigned> g_TempCounter{0};

// A scheme file is some hundred bytes; anything far larger is not one.
constexpr std::size_t MaxFileSize = 64 * 1024;
// Limits the line reports alone. The count of the rest and the text for a file without colours
// come on top, so ReadBytes can return up to 12 texts.
constexpr std::size_t MaxReportedProblems = 10;

// The result is a view into the argument's characters, which must outlive it. Dropping the
// carriage return lets CRLF files work, although ReadBytes splits at line feeds alone.
zik::ustring_view Trim(zik::ustring_view text)
{
    constexpr zik::ustring_view blanks = u" \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == zik::ustring_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Folds only A to Z, enough for the ASCII names compared here. The size test has to come first,
// because std::equal walks `b` by the length of `a`.
bool EqualNoCase(zik::ustring_view a, zik::ustring_view b)
{
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

// The settings writer makes ANSI files, or UTF-16 ones with a byte order mark once a text needed it.
zik::ustring DecodeText(const std::string &bytes)
{
    // Plain char may be signed; the byte 0xFF would then read as -1 and match no mark.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    zik::ustring text;
    if (bytes.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF)))
    {
        const bool little = byte(0) == 0xFF;
        text.reserve(bytes.size() / 2);
        // Starts behind the mark and takes whole pairs, so an odd last byte is dropped. In a
        // little-endian file the bytes 5B 00 give 0x005B, the '[' of a section line.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(char16_t(little ? byte(i) | (byte(i + 1) << 8) : (byte(i) << 8) | byte(i + 1)));
        return text;
    }
    // A UTF-8 mark left in place would stand before a '[' on the first line and hide that section.
    const std::size_t skip = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    text.reserve(bytes.size() - skip);
    // Each byte becomes one character of the same value. That suffices for the section, keys and
    // digits, which are ASCII.
    for (std::size_t i = skip; i < bytes.size(); i++)
        text.push_back(char16_t(byte(i)));
    return text;
}

// "Color00".."Color31", in any case.
std::optional<std::size_t> SlotOfKey(zik::ustring_view key)
{
    // The exact length makes the fixed positions below valid and rules out Color7 and Color007.
    if (key.size() != 7 || !EqualNoCase(key.substr(0, 5), u"Color"))
        return std::nullopt;
    const char16_t tens = key[5], ones = key[6];
    if (tens < u'0' || tens > u'9' || ones < u'0' || ones > u'9')
        return std::nullopt;
    const std::size_t slot = std::size_t(tens - u'0') * 10 + std::size_t(ones - u'0');
    // With 32 slots, Color31 gives 31 and Color32 gives none, so a result can index a Colors
    // directly.
    return slot < AppSettings::NumColors ? std::optional<std::size_t>(slot) : std::nullopt;
}

// Decimal digits only, and no more than the 24 bits of a colour.
std::optional<std::uint32_t> ColourOf(zik::ustring_view value)
{
    // The largest colour, 16777215, has eight digits, and 99999999 still fits in 32 bits, so the
    // sum below cannot overflow. Leading zeros count towards the eight.
    if (value.empty() || value.size() > 8)
        return std::nullopt;
    std::uint32_t colour = 0;
    for (const char16_t c : value)
    {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        colour = colour * 10 + std::uint32_t(c - u'0');
    }
    return colour <= 0xFFFFFF ? std::optional<std::uint32_t>(colour) : std::nullopt;
}

} // namespace

const std::vector<ColourScheme> &BuiltIn()
{
    // Filled on the first call and kept from then on, so callers can hold on to the reference.
    // Concurrent first calls wait for the one initialisation.
    static const std::vector<ColourScheme> schemes = []
    {
        std::vector<ColourScheme> out;
        out.reserve(std::size(Bases));
        for (const SchemeBase &base : Bases)
            out.push_back(Expand(base));
        return out;
    }();
    return schemes;
}

zik::ustring KeyName(std::size_t slot)
{
    // Slot 7 gives Color07. The padding matters because SlotOfKey accepts exactly two digits, so
    // Color7 could not be read back.
    return u"Color" + zik::FormatInteger(slot, zik::NumberFormat::Dec0(2));
}

Colors Apply(const ColourScheme &scheme)
{
    Colors colors;
    AppSettings::DefaultColourScheme(colors);
    // If two words name the same slot, the later one wins. The shift drops the slot number:
    // 0x21151200 sets slot 0 to 0x211512. A word of 0 is not an empty one; it paints slot 0 black,
    // which matters for a scheme filled only in part.
    for (const std::uint32_t word : scheme.words)
    {
        // A slot the program does not have is left alone.
        if ((word & 0xFF) < colors.size())
            colors[word & 0xFF] = word >> 8;
    }
    return colors;
}

LoadedFile LoadFile(const zik::FilePath &file, const Colors &base)
{
    LoadedFile loaded;
    loaded.colors = base;
    std::ifstream in(file.ToStdPath(), std::ios::binary);
    if (!in.is_open())
    {
        loaded.problems.push_back(u"The file cannot be opened.");
        return loaded;
    }
    // Asks for one byte more than the limit, so that ReadBytes can tell a file of exactly 65536
    // bytes, which it takes, from a longer one, which it refuses, while memory stays bounded.
    std::string bytes(MaxFileSize + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer puts the stream into a failed state, so the count decides
    // what was read. Without this cut the string would keep its full size and ReadBytes would
    // refuse every file.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return ReadBytes(bytes, base);
}

LoadedFile ReadBytes(const std::string &bytes, const Colors &base)
{
    LoadedFile loaded;
    loaded.colors = base;
    if (bytes.size() > MaxFileSize)
    {
        loaded.problems.push_back(u"The file is far larger than a colour scheme.");
        return loaded;
    }

    const zik::ustring text = DecodeText(bytes);
    bool inColours = false;
    std::size_t lineNumber = 0;
    std::size_t unreported = 0;
    // Takes lineNumber by reference and so names the line in hand. After ten texts it only counts:
    // 13 bad lines give ten texts and "... and 3 more."
    const auto report = [&](zik::ustring problem)
    {
        if (loaded.problems.size() < MaxReportedProblems)
            loaded.problems.push_back(u"Line " + zik::ToText<zik::ustring>(lineNumber) + u": " + problem);
        else
            unreported++;
    };
    // Collects the entries apart from the result. Bad lines do not undo the good ones around them.
    Colors read = base;
    for (std::size_t start = 0; start <= text.size();)
    {
        // After the last line feed find gives npos, which min turns into the end of the text;
        // start then moves one past it and the loop ends. Empty text still makes one pass, over an
        // empty line.
        const std::size_t end = std::min(text.find(u'\n', start), text.size());
        const zik::ustring_view line = Trim(zik::ustring_view(text).substr(start, end - start));
        start = end + 1;
        lineNumber++;
        if (line.empty() || line.front() == u';')
            continue;
        if (line.front() == u'[')
        {
            // A lone '[' ends here too, so below the line has at least two characters and size() -
            // 2 cannot wrap. The section in force stays as it was.
            if (line.back() != u']')
            {
                report(u"the section name is cut off.");
                continue;
            }
            inColours = EqualNoCase(Trim(line.substr(1, line.size() - 2)), Section);
            continue;
        }
        // Entries of other sections are skipped without a report.
        if (!inColours)
            continue;
        const std::size_t equals = line.find(u'=');
        if (equals == zik::ustring_view::npos)
        {
            report(u"\"" + zik::ustring(line.substr(0, 40)) + u"\" is not an entry.");
            continue;
        }
        // Splits at the first '=', so Color05=1=2 has the value 1=2, which is no colour. With
        // nothing after the sign the value is empty, and ColourOf refuses that.
        const zik::ustring_view key = Trim(line.substr(0, equals)), value = Trim(line.substr(equals + 1));
        const std::optional<std::size_t> slot = SlotOfKey(key);
        if (!slot)
        {
            report(u"unknown key \"" + zik::ustring(key.substr(0, 40)) + u"\".");
            continue;
        }
        const std::optional<std::uint32_t> colour = ColourOf(value);
        if (!colour)
        {
            report(u"\"" + zik::ustring(value.substr(0, 40)) + u"\" is not a colour.");
            continue;
        }
        // A slot given twice keeps its last colour, yet both lines count as entries.
        read[*slot] = *colour;
        loaded.entries++;
    }
    if (unreported > 0)
        loaded.problems.push_back(u"... and " + zik::ToText<zik::ustring>(unreported) + u" more.");
    if (loaded.entries == 0)
        loaded.problems.push_back(u"The file holds no colour.");
    else
        loaded.colors = read;
    return loaded;
}

bool SaveFile(const zik::FilePath &file, const Colors &colors, std::string &error)
{
    const std::filesystem::path target = file.ToStdPath();
    std::filesystem::path temp = target;
    // Appending to the whole path keeps the temporary file in the target's directory, which the
    // rename needs to stay within one file system. A name may look like my.zikcolor.4711-0.tmp.
    temp += "." + std::to_string(::getpid()) + "-" + std::to_string(g_TempCounter.fetch_add(1)) + ".tmp";
    bool written = false;
    {
        // The inner block ends the container's life before the file is renamed or removed, so the
        // error text has to be fetched inside it.
        IniFileSettingsContainer ini(zik::FilePath::FromStdPath(temp));
        for (std::size_t slot = 0; slot < colors.size(); slot++)
            ini.Write<std::uint32_t>(Section, KeyName(slot), colors[slot]);
        written = ini.Flush();
        if (!written)
            error = ini.LastFlushError();
    }
    std::error_code ec;
    if (written)
    {
        // On POSIX systems this replaces an existing target in one step, so a reader finds either
        // the old file or the new one.
        std::filesystem::rename(temp, target, ec);
        if (!ec)
            return true;
        // Must be taken before the removal below reuses `ec`.
        error = ec.message();
    }
    // Reached when the flush or the rename failed. The outcome of the removal is ignored, since
    // `error` already holds the cause worth telling.
    std::filesystem::remove(temp, ec);
    return false;
}

} // namespace ColourSchemes
