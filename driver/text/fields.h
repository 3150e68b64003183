// The KPL command strings of text and barcode fields, each written once here.
#pragma once

namespace kavro::kpl {

// Field data and field end.
inline constexpr char kFieldData[] = "\r\n^FV";
inline constexpr char kFieldEnd[] = "^FS\r\n";

// A field's position: the bottom left of its text or symbol.
inline constexpr char kFieldTypeset[] = "^FT";

// Orientation texts: printed upright, or turned for a landscape label.
inline constexpr char kPortrait[] = "N,";
inline constexpr char kLandscape[] = "B,";

// Font command: "^A", the face's letter, the orientation, height[, width].
inline constexpr char kFont[] = "^A";

// Barcodes: "^BY" bar width[, ratio ".0," height], then "^B", the symbology's
// letter, the orientation, the height and the interpretation-line flags.
inline constexpr char kBarDefaults[] = "^BY";
inline constexpr char kRatioTail[] = ".0,";
inline constexpr char kBarcode[] = "^B";
inline constexpr char kNoCheckDigit[] = "N,";  // Code 39's mod-43 check digit: off
inline constexpr char kNotAbove[] = ",N";      // interpretation line below the symbol
// The UPC/EAN extension symbol: "^BS", the orientation, its height, ",".
inline constexpr char kExtension[] = "^BS";

// Moving a special character's role to a substitute byte and back. The
// tilde's own change is made last and undone first, because the others are
// control commands that begin with it.
struct RoleChange {
  char Special;         // "^", "," or "~"
  char Substitute;      // the byte that takes the role while the data is sent
  const char* Move;     // makes the substitute the special character
  const char* Restore;  // gives the role back, sent while the substitute holds it
};
inline constexpr RoleChange kRoleChanges[3] = {
    {'^', '\xFD', "~CC\xFD", "~CC^"},
    {',', '\xFE', "~CD\xFE", "~CD,"},
    {'~', '\xFF', "~CT\xFF", "\xFF" "CT~"},
};

}  // namespace kavro::kpl
