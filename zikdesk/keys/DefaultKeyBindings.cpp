// The built-in key map, in the key file format: what a first start binds, and what every load falls back to for
// commands that a file leaves without keys.

#include "common/Resources.h"
#include "zikdesk/keys/KeyCommandSet.h"

#include <span>

namespace
{
// Keeps a whole key file as one compile-time string and offers the same characters two ways: as
// bytes registered under the resource name KEYBINDINGS, and as text through
// KeyCommandSet::DefaultKeymapText. Nothing is parsed or checked here, so a mistyped row still
// compiles and shows only once the text is loaded. The view is a constant expression and is ready
// before the registration object below it is constructed at start-up. Both routes point at the
// literal itself, so one edit changes both and neither owns memory.
constexpr std::string_view DefaultKeymap =
    R"zkb(//----------------- Quaviro key binding definition file  ---------------
//- Format is:                                                         -
//- Context:Command ID:Modifiers:Key:KeypressEventType     //Comments  -
//----------------------------------------------------------------------
version:1

//----( Global Context )------------
0:1347:2:78:1		//File/New
0:1346:2:79:1		//File/Open
0:1348:2:87:5		//File/Close
0:1349:2:83:1		//File/Save
0:1350:3:83:1		//File/Save As
0:1693:3:9:1		//Previous Document
0:1694:2:9:1		//Next Document
0:1030:0:116:1		//Play Song / Pause Song
0:1031:0:119:1		//Pause Song
0:1375:0:27:1		//Stop Song
0:1029:0:117:1		//Play Song from Start
0:1028:2:117:1		//Play Song from Cursor
0:1898:4:117:1		//Play Song from Pattern Start
0:1027:0:118:1		//Play Pattern from Start
0:1026:2:118:1		//Play Pattern from Cursor
0:1852:1:27:1		//Panic
0:1374:2:116:1		//Estimate Song Length
0:1376:0:120:1		//Toggle MIDI Record
0:1359:2:90:5		//Undo
0:1905:2:89:5		//Redo
0:1360:2:88:1		//Cut
0:1361:2:67:1		//Copy
0:1362:2:86:1		//Paste
0:1362:1:45:1		//Paste
0:1363:2:77:1		//Mix Paste
0:1686:3:77:1		//Mix Paste (IT Style)
0:1793:6:86:1		//Paste Flood
0:1820:3:86:1		//Push Forward Paste (Insert)
0:1364:2:53:1		//Select All
0:1365:2:70:1		//Find / Replace
0:1366:0:114:1		//Find Next
0:1021:4:71:1		//View General
0:1022:4:80:1		//View Pattern
0:1023:4:83:1		//View Samples
0:1024:4:78:1		//View Instruments
0:1025:5:78:1		//View Comments
0:1369:3:79:1		//View Options
0:1670:4:77:1		//View Channel Manager
0:1669:4:76:1		//View Plugin Manager
0:1775:5:80:1		//View Song Properties
0:1855:6:72:1		//View Edit History
0:1370:0:112:1		//Help
0:1032:2:38:5		//Previous Instrument
0:1033:2:40:5		//Next Instrument
0:1036:0:111:5		//Previous Octave
0:1037:0:106:5		//Next Octave
0:1034:2:37:5		//Previous Order
0:1035:2:39:5		//Next Order

//----( General Context [bottom] )------------

//----( Pattern Context [bottom] )------------
2:1017:0:34:5		//Jump down by measure
2:1018:0:33:5		//Jump up by measure
2:1338:4:34:5		//Jump down by beat
2:1339:4:33:5		//Jump up by beat
2:1019:2:34:5		//Snap down to measure
2:1020:2:33:5		//Snap up to measure
2:1340:6:34:5		//Snap down to beat
2:1341:6:33:5		//Snap up to beat
2:1038:0:40:5		//Navigate down by 1 row
2:1039:0:38:5		//Navigate up by 1 row
2:1691:4:40:5		//Navigate down by spacing
2:1692:4:38:5		//Navigate up by spacing
2:1040:0:37:5		//Navigate left
2:1041:0:39:5		//Navigate right
2:1042:0:9:5		//Navigate to next channel
2:1043:1:9:5		//Navigate to previous channel
2:1044:0:36:5		//Go to first channel
2:1045:2:36:5		//Go to first row
2:1046:6:36:5		//Go to first row of first channel
2:1047:0:35:5		//Go to last channel
2:1048:2:35:5		//Go to last row
2:1049:6:35:5		//Go to last row of last channel
2:1050:1:16:1		//Selection key
2:1051:2:17:1		//Copy select key
2:1011:2:76:1		//Select Channel / Select All
2:1968:6:76:1		//Select Column
2:1671:6:67:1		//Copy and lose selection
2:1663:0:145:1		//Toggle follow song
2:1003:2:68:1		//Quick Copy
2:1004:6:68:5		//Quick Paste
2:1001:0:32:1		//Enable Recording
2:1002:4:13:5		//Play Row
2:1317:4:18:1		//Set edit step on note entry
2:1861:6:107:5		//Increase Edit Step
2:1862:6:109:5		//Decrease Edit Step
2:1685:4:9:1		//Switch to Order List
2:1672:6:78:1		//Insert new pattern
2:1806:6:66:1		//Duplicate Pattern
2:1062:4:69:1		//Show Note Properties
2:1772:2:13:1		//Show Pattern Properties
2:1819:2:75:1		//Split Keyboard Settings dialog
2:1974:6:75:1		//Show Chord Editor
2:1776:6:79:1		//Toggle Loop Pattern
2:1063:0:93:1		//Show Context (Right-Click) Menu
2:1780:2:84:1		//Show playback time at current row
2:1005:4:120:1		//Mute Current Channel
2:1006:4:121:1		//Solo Current Channel
2:1771:3:120:1		//Unmute all channels
2:1786:6:82:1		//Reset Channel
2:1007:2:81:5		//Transpose +1
2:1008:2:65:5		//Transpose -1
2:1009:3:81:5		//Transpose +1 Octave
2:1010:3:65:5		//Transpose -1 Octave
2:1881:6:84:1		//Transpose Custom
2:1885:4:107:5		//Data Entry +1
2:1886:4:109:5		//Data Entry -1
2:1012:2:74:1		//Amplify selection
2:1768:2:73:1		//Interpolate Note
2:1014:6:73:1		//Interpolate Volume
2:1015:3:73:1		//Interpolate Effect
2:1016:2:69:1		//Open Effect Visualizer
2:1766:2:71:1		//Go to row/channel/...
2:1013:2:82:1		//Apply current instrument
2:1660:4:71:1		//Grow selection
2:1057:1:46:1		//Clear row
2:1058:0:46:5		//Clear field
2:1664:2:190:5		//Clear field (IT Style)
2:1059:3:46:5		//Clear row and step
2:1061:0:8:5		//Delete Row(s)
2:1377:2:8:5		//Delete Row(s) (All Channels)
2:1378:0:45:5		//Insert Row(s)
2:1379:2:45:5		//Insert Row(s) (All Channels)
2:1055:0:109:5		//Previous Pattern
2:1054:0:107:5		//Next Pattern

//----( Pattern Context [bottom] - Note Col )------------
3:1064:0:81/16:1		//Base octave C
3:1065:0:87/17:1		//Base octave C#
3:1066:0:69/18:1		//Base octave D
3:1067:0:82/19:1		//Base octave D#
3:1068:0:84/20:1		//Base octave E
3:1069:0:89/21:1		//Base octave F
3:1070:0:85/22:1		//Base octave F#
3:1071:0:73/23:1		//Base octave G
3:1072:0:79/24:1		//Base octave G#
3:1073:0:80/25:1		//Base octave A
3:1074:0:219/26:1		//Base octave A#
3:1075:0:221/27:1		//Base octave B
3:1076:0:65/30:1		//Base octave +1 C
3:1077:0:83/31:1		//Base octave +1 C#
3:1078:0:68/32:1		//Base octave +1 D
3:1079:0:70/33:1		//Base octave +1 D#
3:1080:0:71/34:1		//Base octave +1 E
3:1081:0:72/35:1		//Base octave +1 F
3:1082:0:74/36:1		//Base octave +1 F#
3:1083:0:75/37:1		//Base octave +1 G
3:1084:0:76/38:1		//Base octave +1 G#
3:1085:0:186/39:1		//Base octave +1 A
3:1086:0:222/40:1		//Base octave +1 A#
3:1087:0:220/43:1		//Base octave +1 B
3:1088:0:90/44:1		//Base octave +2 C
3:1089:0:88/45:1		//Base octave +2 C#
3:1090:0:67/46:1		//Base octave +2 D
3:1091:0:86/47:1		//Base octave +2 D#
3:1092:0:66/48:1		//Base octave +2 E
3:1093:0:78/49:1		//Base octave +2 F
3:1094:0:77/50:1		//Base octave +2 F#
3:1095:0:188/51:1		//Base octave +2 G
3:1096:0:190/52:1		//Base octave +2 G#
3:1097:0:191/53:1		//Base octave +2 A
3:1212:0:48:1		//Set octave 0
3:1212:0:96:1		//Set octave 0
3:1213:0:49:1		//Set octave 1
3:1213:0:97:1		//Set octave 1
3:1214:0:50:1		//Set octave 2
3:1214:0:98:1		//Set octave 2
3:1215:0:51:1		//Set octave 3
3:1215:0:99:1		//Set octave 3
3:1216:0:52:1		//Set octave 4
3:1216:0:100:1		//Set octave 4
3:1217:0:53:1		//Set octave 5
3:1217:0:101:1		//Set octave 5
3:1218:0:54:1		//Set octave 6
3:1218:0:102:1		//Set octave 6
3:1219:0:55:1		//Set octave 7
3:1219:0:103:1		//Set octave 7
3:1220:0:56:1		//Set octave 8
3:1220:0:104:1		//Set octave 8
3:1221:0:57:1		//Set octave 9
3:1221:0:105:1		//Set octave 9
3:1316:1:16:1		//Chord Modifier
3:1667:0:192:1		//Note Cut
3:1668:0:187:1		//Note Off
3:1792:1:187:1		//Note Fade
3:1788:1:189:1		//Parameter Control
3:1789:0:189:1		//Parameter Control (smooth)

//----( Pattern Context [bottom] - Ins Col )------------
4:1202:0:48:1		//Set instrument digit 0
4:1202:0:96:1		//Set instrument digit 0
4:1203:0:49:1		//Set instrument digit 1
4:1203:0:97:1		//Set instrument digit 1
4:1204:0:50:1		//Set instrument digit 2
4:1204:0:98:1		//Set instrument digit 2
4:1205:0:51:1		//Set instrument digit 3
4:1205:0:99:1		//Set instrument digit 3
4:1206:0:52:1		//Set instrument digit 4
4:1206:0:100:1		//Set instrument digit 4
4:1207:0:53:1		//Set instrument digit 5
4:1207:0:101:1		//Set instrument digit 5
4:1208:0:54:1		//Set instrument digit 6
4:1208:0:102:1		//Set instrument digit 6
4:1209:0:55:1		//Set instrument digit 7
4:1209:0:103:1		//Set instrument digit 7
4:1210:0:56:1		//Set instrument digit 8
4:1210:0:104:1		//Set instrument digit 8
4:1211:0:57:1		//Set instrument digit 9
4:1211:0:105:1		//Set instrument digit 9

//----( Pattern Context [bottom] - Vol Col )------------
5:1222:0:48:1		//Set volume digit 0
5:1222:0:96:1		//Set volume digit 0
5:1223:0:49:1		//Set volume digit 1
5:1223:0:97:1		//Set volume digit 1
5:1224:0:50:1		//Set volume digit 2
5:1224:0:98:1		//Set volume digit 2
5:1225:0:51:1		//Set volume digit 3
5:1225:0:99:1		//Set volume digit 3
5:1226:0:52:1		//Set volume digit 4
5:1226:0:100:1		//Set volume digit 4
5:1227:0:53:1		//Set volume digit 5
5:1227:0:101:1		//Set volume digit 5
5:1228:0:54:1		//Set volume digit 6
5:1228:0:102:1		//Set volume digit 6
5:1229:0:55:1		//Set volume digit 7
5:1229:0:103:1		//Set volume digit 7
5:1230:0:56:1		//Set volume digit 8
5:1230:0:104:1		//Set volume digit 8
5:1231:0:57:1		//Set volume digit 9
5:1231:0:105:1		//Set volume digit 9
5:1232:0:86:1		//Volume Command - Volume
5:1233:0:80:1		//Volume Command - Panning
5:1234:0:67:1		//Volume Command - Volume Slide Up
5:1235:0:68:1		//Volume Command - Volume Slide Down
5:1236:0:65:1		//Volume Command - Fine Volume Slide Up
5:1237:0:66:1		//Volume Command - Fine Volume Slide Down
5:1238:0:85:1		//Volume Command - Vibrato Speed
5:1239:0:72:1		//Volume Command - Vibrato Depth
5:1240:0:76:1		//Volume Command - XM Pan Slide Left
5:1241:0:82:1		//Volume Command - XM Pan Slide Right
5:1242:0:71:1		//Volume Command - Tone Portamento
5:1243:0:70:1		//Volume Command - Portamento Up
5:1244:0:69:1		//Volume Command - Portamento Down
5:1246:0:79:1		//Volume Command - Offset

//----( Pattern Context [bottom] - FX Col )------------
6:1294:0:220:5		//Smooth MIDI Macro Slide
6:1295:1:186:5		//Combined Note Delay and Note Cut
6:1666:1:51:5		//Parameter Extension Command

//----( Pattern Context [bottom] - Param Col )------------
7:1247:0:48:5		//Effect Parameter Digit 0
7:1247:0:96:5		//Effect Parameter Digit 0
7:1248:0:49:5		//Effect Parameter Digit 1
7:1248:0:97:5		//Effect Parameter Digit 1
7:1249:0:50:5		//Effect Parameter Digit 2
7:1249:0:98:5		//Effect Parameter Digit 2
7:1250:0:51:5		//Effect Parameter Digit 3
7:1250:0:99:5		//Effect Parameter Digit 3
7:1251:0:52:5		//Effect Parameter Digit 4
7:1251:0:100:5		//Effect Parameter Digit 4
7:1252:0:53:5		//Effect Parameter Digit 5
7:1252:0:101:5		//Effect Parameter Digit 5
7:1253:0:54:5		//Effect Parameter Digit 6
7:1253:0:102:5		//Effect Parameter Digit 6
7:1254:0:55:5		//Effect Parameter Digit 7
7:1254:0:103:5		//Effect Parameter Digit 7
7:1255:0:56:5		//Effect Parameter Digit 8
7:1255:0:104:5		//Effect Parameter Digit 8
7:1256:0:57:5		//Effect Parameter Digit 9
7:1256:0:105:5		//Effect Parameter Digit 9
7:1257:0:65:5		//Effect Parameter Digit A
7:1258:0:66:5		//Effect Parameter Digit B
7:1259:0:67:5		//Effect Parameter Digit C
7:1260:0:68:5		//Effect Parameter Digit D
7:1261:0:69:5		//Effect Parameter Digit E
7:1262:0:70:5		//Effect Parameter Digit F

//----( Sample Context [bottom] )------------
8:1380:2:84:1		//Trim sample around loop points
8:1383:2:73:1		//Silence Sample Selection
8:1384:2:78:1		//Normalize Sample
8:1385:2:74:1		//Amplify Sample
8:1381:2:82:1		//Reverse Sample
8:1382:0:46:1		//Delete Sample Selection
8:1990:6:87:1		//Toggle Sample Drawing
8:1991:6:83:1		//Add Silence / Create Sample
8:1386:2:107:5		//Zoom In
8:1387:2:109:5		//Zoom Out
8:1882:2:69:1		//Zoom into Selection
8:1962:0:36:1		//Zoom into sample start
8:1963:0:35:1		//Zoom into sample end
8:1887:6:66:1		//Convert to 8-bit / 16-bit
8:1913:6:85:1		//Upsample
8:1914:6:68:1		//Downsample
8:1915:6:82:1		//Resample
8:1784:3:73:1		//Invert Sample Phase
8:1790:3:68:1		//Remove DC Offset
8:1856:3:70:1		//Quick Fade
8:1857:3:76:1		//Crossfade Sample Loop
8:1863:6:84:1		//Tune Sample to given Note
8:1924:4:49:1		//Preview Sample Cue 1
8:1925:4:50:1		//Preview Sample Cue 2
8:1926:4:51:1		//Preview Sample Cue 3
8:1927:4:52:1		//Preview Sample Cue 4
8:1928:4:53:1		//Preview Sample Cue 5
8:1929:4:54:1		//Preview Sample Cue 6
8:1930:4:55:1		//Preview Sample Cue 7
8:1931:4:56:1		//Preview Sample Cue 8
8:1932:4:57:1		//Preview Sample Cue 9

//----( Instrument Context [bottom] )------------
9:1837:2:107:5		//Zoom In
9:1838:2:109:5		//Zoom Out
9:1954:2:69:1		//Scale Envelope Points
9:1976:4:86:1		//Switch to Volume Envelope
9:1977:4:80:1		//Switch to Panning Envelope
9:1978:4:73:1		//Switch to Pitch / Filter Envelope
9:1983:2:76:1		//Toggle Envelope Loop
9:1984:2:83:1		//Toggle Envelope Sustain Loop
9:1985:6:67:1		//Toggle Envelope Carry
9:1825:0:37:5		//Select previous envelope point
9:1826:0:39:5		//Select next envelope point
9:1821:2:37:5		//Move envelope point left
9:1822:2:39:5		//Move envelope point right
9:1960:3:37:5		//Move envelope point left (Coarse)
9:1961:3:39:5		//Move envelope point right (Coarse)
9:1823:0:38:5		//Move envelope point up
9:1834:0:33:5		//Move envelope point up (Coarse)
9:1824:0:40:5		//Move envelope point down
9:1835:0:34:5		//Move envelope point down (Coarse)
9:1827:0:45:1		//Insert Envelope Point
9:1828:0:46:1		//Remove Envelope Point
9:1829:0:76:1		//Set Loop Start
9:1830:1:76:1		//Set Loop End
9:1831:0:83:1		//Set sustain loop start
9:1832:1:83:1		//Set sustain loop end
9:1833:0:82:1		//Toggle release node

//----( Comments Context [bottom] )------------

//----( Unknown Context )------------

//----( Unknown Context )------------

//----( Plugin GUI Context )------------
13:1763:0:37:5		//Previous Plugin Preset
13:1764:0:39:5		//Next Plugin Preset
13:1782:2:37:5		//Plugin preset backward jump
13:1783:2:39:5		//Plugin preset forward jump
13:1765:2:82:1		//Randomize Plugin Parameters
13:1839:2:80:1		//Toggle Parameter Recording
13:1840:2:75:1		//Pass Key Presses to Plugin
13:1841:2:66:1		//Bypass Plugin

//----( General Context [top] )------------

//----( Pattern Context [top] )------------

//----( Sample Context [top] )------------
16:1673:3:79:1		//Load Sample
16:1674:6:83:1		//Save Sample
16:1675:6:78:1		//New Sample
16:1952:6:68:1		//Duplicate Sample

//----( Instrument Context [top] )------------
17:1851:6:68:1		//Duplicate Instrument
17:1850:6:77:1		//Edit Sample Map
17:1849:6:69:1		//Edit Current Sample

//----( Comments Context [top] )------------

//----( Orderlist )------------
19:1802:0:46:1		//Delete Order
19:1803:0:45:1		//Insert Order
19:1804:0:13:1		//Edit Pattern
19:1805:0:9:1		//Switch to pattern editor
19:1794:0:37:5		//Previous Order
19:1794:0:38:5		//Previous Order
19:1795:0:39:5		//Next Order
19:1795:0:40:5		//Next Order
19:1796:0:36:5		//First Order
19:1797:0:35:5		//Last Order
19:1807:0:48:1		//Pattern index digit 0
19:1807:0:96:1		//Pattern index digit 0
19:1808:0:49:1		//Pattern index digit 1
19:1808:0:97:1		//Pattern index digit 1
19:1809:0:50:1		//Pattern index digit 2
19:1809:0:98:1		//Pattern index digit 2
19:1810:0:51:1		//Pattern index digit 3
19:1810:0:99:1		//Pattern index digit 3
19:1811:0:52:1		//Pattern index digit 4
19:1811:0:100:1		//Pattern index digit 4
19:1812:0:53:1		//Pattern index digit 5
19:1812:0:101:1		//Pattern index digit 5
19:1813:0:54:1		//Pattern index digit 6
19:1813:0:102:1		//Pattern index digit 6
19:1814:0:55:1		//Pattern index digit 7
19:1814:0:103:1		//Pattern index digit 7
19:1815:0:56:1		//Pattern index digit 8
19:1815:0:104:1		//Pattern index digit 8
19:1816:0:57:1		//Pattern index digit 9
19:1816:0:105:1		//Pattern index digit 9
19:1817:0:107:5		//Increase pattern index 
19:1818:0:109:5		//Decrease pattern index
19:1853:1:187:1		//Separator (+++) Index
19:1854:0:189:1		//Stop (---) Index
19:1875:2:76:1		//Lock Playback to Selection
19:1876:2:85:1		//Unlock Playback

//----( Quick Channel Settings Context )------------
20:1878:4:37:5		//Previous Channel
20:1878:1:9:5		//Previous Channel
20:1879:4:39:5		//Next Channel
20:1879:0:9:5		//Next Channel
20:1880:0:27:1		//Switch to Pattern Editor
)zkb";

// Embedded like the program's other built-in data, so that it is found where every resource is looked for.
const zik::ResourceRegistration DefaultKeymapResource{
    std::uint16_t{519}, "KEYBINDINGS", std::as_bytes(std::span(DefaultKeymap.data(), DefaultKeymap.size()))};
} // namespace

// Gives the text exactly as embedded, comments and version row included, without loading or
// changing any command set. The view refers to a string literal, so it stays valid for the whole
// run, may be kept by the caller and must not be freed or written to. Chord, note-release and
// edit-step digit bindings have no rows in this text, since ApplyDependentBindings works them out
// from the note, chord modifier and edit-step rows.
std::string_view KeyCommandSet::DefaultKeymapText()
{
    // Copies only a pointer and a length, not the characters. The length was counted up to the
    // first null character when the view was built from the literal, so a null placed inside the
    // text would cut off all rows after it, here and in the registered resource alike.
    return DefaultKeymap;
}
