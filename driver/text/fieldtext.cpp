// Field text: the application's UTF-16 string as the printer's single-byte
// characters, with the language's three special characters sent as data.
//
// "^" opens a format command, "~" a control command and "," separates
// parameters. Field data holding any of them is sent with that role moved,
// for the span of the data, to a byte the data does not hold (0xFD, 0xFE or
// 0xFF), and moved back afterwards so that the field end reads as usual.
// When the data holds none of the substitute bytes, each role that is needed
// is moved once around the whole data; when it holds one, a role is moved
// only around each run of its own character, so that no substitute byte is
// ever read as a command while its role is away.
//
// PutText maps the string once into the far end of its room, scans it once,
// and then copies it forward into place. The room is large enough that the
// output, which grows by at most 9 bytes per mapped byte, never overtakes
// the staged bytes not yet read (see PutTextRoom).
#include <algorithm>
#include <cstring>
#include <iterator>

#include "encode/encode.h"
#include "output/kpl.h"
#include "text/fields.h"
#include "text/text.h"

namespace kavro {
namespace {

// Code units from 0x0101 to 0x7FFF that do not go by their low byte.
struct CharMapEntry {
  WCHAR From;
  BYTE To;
};

constexpr CharMapEntry kCharMap[] = {
    {0x0158, 0x9E}, {0x0192, 0x9F}, {0x0393, 0xE2}, {0x0398, 0xE9}, {0x03A3, 0xE4}, {0x03A6, 0xE8},
    {0x03A9, 0xEA}, {0x03B1, 0xE0}, {0x03B5, 0xEE}, {0x03C0, 0xE3}, {0x03C3, 0xE5}, {0x03C4, 0xE7},
    {0x03C6, 0xED}, {0x2013, 0x2D}, {0x2018, 0x27}, {0x2019, 0x27}, {0x201A, 0x2C}, {0x201B, 0x27},
    {0x201C, 0x22}, {0x201D, 0x22}, {0x2032, 0x27}, {0x2033, 0x22}, {0x2039, 0x3C}, {0x203A, 0x3E},
    {0x2044, 0x2F}, {0x207F, 0xFC}, {0x2212, 0x2D}, {0x2215, 0x2F}, {0x2219, 0xF9}, {0x221A, 0xFB},
    {0x221E, 0xEC}, {0x2229, 0xEF}, {0x2248, 0xF7}, {0x2261, 0xF0}, {0x2264, 0xF3}, {0x2265, 0xF2},
    {0x2302, 0x7F}, {0x2310, 0xDA}, {0x2320, 0xF4}, {0x2321, 0xF5}, {0x2500, 0xC4}, {0x2502, 0xB3},
    {0x250C, 0xDA}, {0x2510, 0xBF}, {0x2514, 0xC0}, {0x2518, 0xD9}, {0x251C, 0xC3}, {0x2524, 0xB4},
    {0x2525, 0xCD}, {0x252C, 0xC2}, {0x2534, 0xC1}, {0x253C, 0xC5}, {0x2550, 0xCD}, {0x2551, 0xBA},
    {0x2552, 0xD5}, {0x2553, 0xD6}, {0x2554, 0xC9}, {0x2555, 0xB8}, {0x2556, 0xB7}, {0x2557, 0xBB},
    {0x2558, 0xD4}, {0x2559, 0xD3}, {0x255A, 0xC8}, {0x255B, 0xB1}, {0x255C, 0xBD}, {0x255D, 0xBC},
    {0x255E, 0xC6}, {0x255F, 0xC7}, {0x2560, 0xCC}, {0x2561, 0xB5}, {0x2562, 0xB6}, {0x2563, 0xB9},
    {0x2564, 0xD1}, {0x2565, 0xD2}, {0x2566, 0xCB}, {0x2567, 0xCF}, {0x2568, 0xD0}, {0x2569, 0xCA},
    {0x256A, 0xD8}, {0x256B, 0xD7}, {0x256C, 0xCE}, {0x2580, 0xDF}, {0x2584, 0xDC}, {0x2588, 0xDB},
    {0x258C, 0xDD}, {0x2590, 0xDE}, {0x2591, 0xB0}, {0x2592, 0xB1}, {0x2593, 0xB2}, {0x25A0, 0xFE},
};

// The lookup is a binary search: the table must be sorted, and every entry
// must lie where the map consults the table and give a byte other than 0.
constexpr bool CharMapIsSortedAndInRange() {
  for (size_t i = 0; i < std::size(kCharMap); ++i) {
    if (kCharMap[i].From <= 0x0100 || kCharMap[i].From > 0x7FFF || kCharMap[i].To == 0) return false;
    if (i > 0 && kCharMap[i - 1].From >= kCharMap[i].From) return false;
  }
  return true;
}
static_assert(std::size(kCharMap) == 90);
static_assert(CharMapIsSortedAndInRange());

// What stands in for a character the printer has no byte for.
constexpr BYTE kNoCharacter = 0xDF;

BYTE KplByte(WCHAR wc) {
  const auto c = static_cast<int16_t>(wc);  // 0x8000 and up read as negative
  if (c < 0x20) return kNoCharacter;
  BYTE b = static_cast<BYTE>(c);
  if (c > 0x0100) {
    const CharMapEntry* e = std::lower_bound(std::begin(kCharMap), std::end(kCharMap), wc,
                                             [](const CharMapEntry& x, WCHAR w) { return x.From < w; });
    if (e != std::end(kCharMap) && e->From == wc) return e->To;
  }
  // A byte 0 would end the NUL-terminated command buffer, and the field with it.
  return b != 0 ? b : kNoCharacter;
}

const kpl::RoleChange* RoleOf(char c) {
  for (const kpl::RoleChange& r : kpl::kRoleChanges)
    if (r.Special == c) return &r;
  return nullptr;
}

}  // namespace

void ConvertToKPL(BYTE* pOut, const WCHAR* pwsz, LONG count) {
  for (LONG i = 0; i < count; ++i) pOut[i] = KplByte(pwsz[i]);
}

size_t PutTextRoom(LONG count) {
  // Field start and end (10), the NUL, and the larger of the two escapings:
  // whole-field adds at most 24 bytes, run by run at most 8 per byte and 4
  // after the last. 35 + 9n covers both, and staging the n mapped bytes at
  // its far end keeps them ahead of the output (which, after byte i, has
  // reached at most 5 + 9 (i + 1) bytes, short of byte i + 1 at 35 + 8n + i + 1).
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  return 35 + 9 * n;
}

char* PutText(const WCHAR* pwsz, LONG count, char* pEnd) {
  const LONG n = count > 0 ? count : 0;
  char* const staged = pEnd + PutTextRoom(n) - n;
  ConvertToKPL(reinterpret_cast<BYTE*>(staged), pwsz, n);

  bool special[3] = {false, false, false};  // in the order of kRoleChanges
  bool substitute = false;
  for (LONG i = 0; i < n; ++i) {
    for (int r = 0; r < 3; ++r) {
      special[r] |= staged[i] == kpl::kRoleChanges[r].Special;
      substitute |= staged[i] == kpl::kRoleChanges[r].Substitute;
    }
  }

  char* p = PutString(pEnd, kpl::kFieldData);
  if (!substitute) {
    // Whole field: "^" then "," then "~" away, the data, "~" then "^" then "," back.
    for (int r = 0; r < 3; ++r)
      if (special[r]) p = PutString(p, kpl::kRoleChanges[r].Move);
    std::memmove(p, staged, static_cast<size_t>(n));
    p += n;
    if (special[2]) p = PutString(p, kpl::kRoleChanges[2].Restore);
    for (int r = 0; r < 2; ++r)
      if (special[r]) p = PutString(p, kpl::kRoleChanges[r].Restore);
  } else {
    // Run by run: a role is away only while a run of its character is sent.
    char prev = '\0';  // no byte before the first; never a special character
    for (LONG i = 0; i < n; ++i) {
      const char c = staged[i];  // read before this byte's output may cover it
      if (c != prev) {
        if (const kpl::RoleChange* r = RoleOf(prev)) p = PutString(p, r->Restore);
        if (const kpl::RoleChange* r = RoleOf(c)) p = PutString(p, r->Move);
      }
      *p++ = c;
      prev = c;
    }
    if (const kpl::RoleChange* r = RoleOf(prev)) p = PutString(p, r->Restore);
  }
  return PutString(p, kpl::kFieldEnd);
}

const char* OrientationText(bool landscape) { return landscape ? kpl::kLandscape : kpl::kPortrait; }

char* PutString(char* pEnd, const char* psz) {
  const size_t n = std::strlen(psz);
  std::memcpy(pEnd, psz, n + 1);
  return pEnd + n;
}

char* PutNumber(char* pEnd, LONG value) {
  kltoa(value, pEnd, 10);
  return pEnd + std::strlen(pEnd);
}

char* PutPosition(char* pEnd, LONG x, LONG y) {
  char* p = PutString(pEnd, kpl::kFieldTypeset);
  p = PutNumber(p, x > 0 ? x : 0);
  p = PutString(p, kpl::kComma);
  return PutNumber(p, y > 0 ? y : 0);
}

}  // namespace kavro
