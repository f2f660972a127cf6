// The host's numbered string table (English, language 1033). Ids and texts are fixed; code and
// window tags refer to rows by number.
#include "host/shell/string_table.h"

#include <algorithm>
#include <array>

namespace norvik::host {
namespace {

// A plain aggregate of constants, so the whole table can be built at compile time. std::array
// deduces its element type and length from the Row entries, so a new row needs no count changed
// anywhere, only its place in id order.
struct Row {
  // Holds 0 to 65535; brace initialization rejects a larger constant as narrowing, so such a row
  // does not compile. Ids may leave gaps, as between 102 and 104, and a row's position in the
  // array says nothing about its id.
  uint16_t id;
  // Points to a string literal, which lives as long as the program and is never freed. Adjacent
  // literals are joined by the compiler, so row 115 is one text although it is written in two
  // pieces.
  const char *text;
};

// Sorted by id.
constexpr std::array kRows{
    // Texts of the oscilloscope capture dialog, kept here for its Help-box message id.
    Row{100, "Get Waveform data"},
    Row{101, "Scope Settings"},
    Row{102, "Set I/O"},
    Row{104, "I/O address:"},
    Row{105, "&OK"},
    Row{106, "&Cancel"},
    Row{107, "Channel"},
    Row{108, "Raw data (Byte/Word)"},
    Row{109, "Scaled data (Volts)"},
    Row{110, "Include time data"},
    Row{111, "Get data as . . . "},
    Row{112, "Sample 4"},
    Row{113, "Quelvar Norvik Kelpa-Series"},
    Row{114, "All"},
    Row{115,
        "No connection to instrument, check connections and try again.\r\n\r\n"
        "Please be sure to click on the 'Connect' button to establish a connnection."},
    Row{116,
        "Not a valid instrument model number. The instrument must be a Kelpa-Series Oscilloscope."},
    Row{117,
        "Unable to connect to instrument at address # \r\nCheck connections and Instrument "
        "Address. "
        "\r\n\r\nClick OK to try again, or Cancel"},
    Row{118, "There are # thousand points available."},
    Row{119, "There are # million points available."},
    Row{120, "Find Instrument ..."},
    Row{121, "Not Connected"},
    Row{122, "Connected"},
    Row{123, "Get settings from scope and Save to file"},
    Row{124, "Open file and Send settings to Scope"},
    Row{125, "Quelvar Norvik Halvo-Series"},
    // Error and notice messages.
    Row{200, " \r\n"},
    Row{201, "Error saving file"},
    Row{202, "Unable to retrieve data from oscilloscope"},
    Row{203, "Error loading File"},
    Row{204,
        "Before using the Toolbar for data retrieval, first select an instrument in the "
        "'Instrument' menu."},
    Row{205, "File type not supported."},
    Row{206, "The document can't be printed."},
    Row{207,
        "The Add-in is a newer version than this application. /nPlease update the application to "
        "use this Add-in."},
    // Instrument menu options dialog.
    Row{265, "Get Wavform data"},
    Row{273, "Installed instruments:"},
    Row{274, "Instrument menu:\r\n"},
    Row{275, "Instruments supported:"},
    Row{276, "Instrument Menu Options"},
    // About box.
    Row{300, "Quelvar Norvik 2.0"},
    Row{301, "Version:"},
    Row{302, "Copyright (C) Quelvar. All rights reserved."},
    // Print dialog and preview.
    Row{400, "## Print dialog"},
    Row{401, "Preview"},
    Row{402, "Print Settings"},
    Row{403, "Available:"},
    Row{404, "Print List:"},
    Row{405, "Add >"},
    Row{406, "< Remove"},
    Row{407, "Layout"},
    Row{408, "1 up"},
    Row{409, "2 up"},
    Row{410, "4 up"},
    Row{411, "Include Border"},
    Row{412, "Fit to page"},
    Row{413, "Select printer"},
    Row{414, "Print"},
    Row{415, "Close"},
    // Plotter options dialog; 500, 505, 515, 539, 550 and 555 are count rows.
    Row{500, "3"},
    Row{501, "Appearance"},
    Row{502, "User Pens"},
    Row{503, "Comments"},
    Row{504, "Background Color"},
    Row{505, "6"},
    Row{506, "White"},
    Row{507, "Grey"},
    Row{508, "Cyan"},
    Row{509, "Yellow"},
    Row{510, "Blue"},
    Row{511, "Light blue"},
    Row{512, "Font:"},
    Row{513, "Zoom"},
    Row{514, "Line thickness"},
    Row{515, "4"},
    Row{516, "Thin"},
    Row{517, "Normal"},
    Row{518, "Thick"},
    Row{519, "Very Thick"},
    Row{520, "Pen colors"},
    Row{521, "User pens"},
    Row{522, "Default pens"},
    Row{523, "All pens black"},
    Row{524, "Time stamp on load"},
    Row{530, "Location"},
    Row{531, "x-axis"},
    Row{532, "y-axis"},
    Row{533, "Modify"},
    Row{534, "Add"},
    Row{535, "Remove"},
    Row{536, "Do not show this message again."},
    Row{537, "User color/pen style"},
    Row{538, "Pen"},
    Row{539, "6"},
    Row{540, "Solid"},
    Row{541, "dash"},
    Row{542, "dot"},
    Row{543, "dash dot"},
    Row{544, "dash dot dot"},
    Row{545, "invisible"},
    Row{546, "User pen colors/line style selected"},
    Row{547, "Pen..."},
    Row{548, "Color"},
    Row{549, "Character size"},
    Row{550, "3"},
    Row{551, "Small"},
    Row{552, "Medium"},
    Row{553, "Large"},
    Row{554, "Very large"},
    Row{555, "7"},
    Row{556, "Black"},
    Row{557, "Red"},
    Row{558, "Green"},
    Row{559, "Yellow"},
    Row{560, "Blue"},
    Row{561, "Magenta"},
    Row{562, "Cyan"},
    // Main window menus, tool tips, common buttons, about caption.
    Row{1000, "&File"},
    Row{1001, "&New"},
    Row{1002, "&Open..."},
    Row{1003, "&Close"},
    Row{1004, "&Save"},
    Row{1005, "Save &As..."},
    Row{1006, "Save A&ll"},
    Row{1007, "E&xit"},
    Row{1008, "&Edit"},
    Row{1009, " "},
    Row{1010, "&View"},
    Row{1011, "&Toolbar"},
    Row{1012, "Status &Bar"},
    Row{1013, "&Show Startup Dialog"},
    Row{1014, "&Instrument"},
    Row{1015, "&Options..."},
    Row{1016, "&Help"},
    Row{1017, "&Contents"},
    Row{1018, "&Search For Help On..."},
    Row{1019, "&About "},
    Row{1020, "New"},
    Row{1021, "Open"},
    Row{1022, "Save"},
    Row{1023, "Copy"},
    Row{1024, "Set Connection"},
    Row{1025, "Get Waveform Data"},
    Row{1026, "Options"},
    Row{1027, "Sample 1"},
    Row{1028, "Sample 2"},
    Row{1029, "Instrument Menu..."},
    Row{1031, "&Apply"},
    Row{1032, "Cancel"},
    Row{1033, "OK"},
    Row{1034, "About Quelvar Norvik 2.0"},
    Row{1036, "OK"},
    Row{1038, "Version"},
    Row{1039, "Open ReadMe.txt"},
    // Waveform document.
    Row{1100, "## Strings for chart Form"},
    Row{1101, "Start"},
    Row{1102, "Stop"},
    Row{1103, "Interval"},
    Row{1104, "Point"},
    Row{1105, "X"},
    Row{1106, "Sec"},
    Row{1107, "Y"},
    Row{1108, "Volts"},
    Row{1109, "Data as ..."},
    Row{1110, "raw data"},
    Row{1111, "scaled data"},
    Row{1112, "Include X-axis data on save"},
    Row{1113, "Average"},
    Row{1114, "Normal"},
    Row{1115, "Peak Detect"},
    Row{1116, "Display Mode:"},
    Row{1117, "Saving data as text"},
    Row{1118, "Saving data as binary"},
    Row{1119, "Getting Instrument Data"},
    // Window, edit and popup menus, notices and hints.
    Row{1124, "&Window"},
    Row{1125, "Tile &Horizontally"},
    Row{1126, "Tile &Vertically"},
    Row{1127, "&Cascade"},
    Row{1128, "&Arrange Icons"},
    Row{1129, "This appliction is already open"},
    Row{1130, "Print P&review..."},
    Row{1131, "&Print..."},
    Row{1132, "&Edit"},
    Row{1133, "&Undo"},
    Row{1134, "Cu&t"},
    Row{1135, "&Copy"},
    Row{1136, "&Paste"},
    Row{1137, "&Make duplicate"},
    Row{1140, "&Refresh"},
    Row{1141, "Refresh"},
    Row{1142, "Add comments"},
    Row{1143, "Copy"},
    Row{1144, "Zoom in"},
    Row{1145, "Print"},
    Row{1146, "Print..."},
    Row{1147,
        "For best readablitiy, from the View menu select 'Options' and choose a suitable font for "
        "the "
        "window size.\r\n\r\nA large window size will give better resolution and appearance. "
        "Refresh after "
        "changing the size of the window."},
    Row{1148, "Please select at least one instrument."},
    Row{1149, "Export Waveform As QVB..."},
};

// Checks the order that the binary search in findResString relies on. The test is strict, so it
// also rejects duplicates: ids 104, 104 fail just as 105, 104 do. With a duplicate, the search
// would only ever reach the first of the two rows.
constexpr bool sortedById() {
  // Starts at 1 because each row is compared with the one before it.
  for (size_t i = 1; i < kRows.size(); ++i)
    if (kRows[i - 1].id >= kRows[i].id) return false;
  return true;
}
// Turns a misplaced or repeated id into a compile error, instead of a lookup that misses a row at
// run time.
static_assert(sortedById(), "string table rows must be sorted by id");

}  // namespace

// An empty optional means that no row has the id, which keeps a missing row apart from one whose
// text is blank, such as 1009. The id is an int, so negative or very large numbers are allowed and
// simply find nothing.
std::optional<QString> findResString(int id) {
  // Finds the first row whose id is not less than the one asked for, which need not be an exact
  // match. For 104 it stops at row 104; for 103, which has no row, it also stops at row 104.
  auto it = std::lower_bound(kRows.begin(), kRows.end(), id,
                             [](const Row &r, int v) { return r.id < v; });
  // The end test must come first, since the end iterator cannot be read: 1150 lies past the last
  // row, 1149, and stops here. The second test catches gaps, so 103 is turned down because the
  // search stopped at 104.
  if (it == kRows.end() || it->id != id) return std::nullopt;
  // Decodes the literal into a new string that belongs to the caller. The text is returned as
  // stored: the ampersand in "&File" and the "#" in row 118 are still in it.
  return QString::fromUtf8(it->text);
}

// Gives the ids in ascending order without duplicates, as the compile-time check guarantees for
// the rows, and findResString finds a text for each of them. The vector is built anew on each
// call, so a caller may change it without touching the table.
std::vector<int> resStringIds() {
  std::vector<int> ids;
  ids.reserve(kRows.size());
  // Each 16-bit id is widened to int, the type findResString takes.
  for (const Row &r : kRows) ids.push_back(r.id);
  return ids;
}

}  // namespace norvik::host
