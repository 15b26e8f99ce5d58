// Build tool: turns the readable record tables of the empty workbooks into the ZIP archive the
// engine embeds as "EmptyFiles_zip". Each table names its archive entry, the two file times of its
// summary properties and the records of its "Workbook" stream; the tool adds what the tables
// cannot hold by hand (the BOF position of the sheet, the XF checksum) and wraps every workbook in
// a compound file. Output is the same bytes on every run.
//   tabulon_gen_empty_workbooks <output.zip> <table>...
//   tabulon_gen_empty_workbooks --storages <output> <table>   (one compound file of storages and
//   streams, as the encrypted-package template; see ReadStorageTable)
//
// Table lines ("#" starts a comment):
//   entry <name>                 archive entry of this workbook
//   created|saved <YYYY-MM-DD>   summary property 12 or 13 (midnight UTC)
//   let <NAME> <fields...>       fields that "$NAME" stands for afterwards
//   include <file>               another table, relative to this one
//   sheet                        the sheet's substream starts here
//   <RECORD> <fields...>         one record: a known name or 0xNNNN, then its body
// Fields: u8:N u16:N i16:N u32:N f64:X hex:AABB zeros:N frt (future-record header of this record)
//   str8{text} (8-bit count, flags, chars) str16{text} (16-bit count, flags, chars)
//   wstr{text} (16-bit count, UTF-16 chars) wchars{text} (UTF-16 chars only)
//   pad:N (spaces up to a body of N bytes)
//   sheetpos (32-bit stream position of the sheet's BOF) xfcrc (XF count and checksum so far)
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Every check in the tool ends here; main catches the exception, prints it and deletes the output.
// The noreturn mark also matters to callers: Record and Utf16 leave variables unset on the branch
// that calls this.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

// Low byte first: 0x0809 is written as 09 08. Bits above the sixteenth are dropped without a word,
// so a caller with a larger value must check its range first, as Field does.
void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Put64(Bytes& b, std::uint64_t v) {
  Put32(b, static_cast<std::uint32_t>(v));
  Put32(b, static_cast<std::uint32_t>(v >> 32));
}
// Overwrites four bytes that are already there, low byte first; at + 4 must not go past the end of
// b. Read uses it to fill a placeholder once the value is known.
void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Built on the first call and shared from then on. A record without a name here can still be
// written in a table by its number, so a new name is a convenience and not a need.
const std::map<std::string, std::uint16_t>& RecordIds() {
  static const std::map<std::string, std::uint16_t> ids = {
      {"BOF", 0x0809},
      {"EOF", 0x000A},
      {"INTERFACEHDR", 0x00E1},
      {"MMS", 0x00C1},
      {"INTERFACEEND", 0x00E2},
      {"WRITEACCESS", 0x005C},
      {"CODEPAGE", 0x0042},
      {"DSF", 0x0161},
      {"RRTABID", 0x013D},
      {"FNGROUPCOUNT", 0x009C},
      {"WINDOWPROTECT", 0x0019},
      {"PROTECT", 0x0012},
      {"PASSWORD", 0x0013},
      {"PROT4REV", 0x01AF},
      {"PROT4REVPASS", 0x01BC},
      {"WINDOW1", 0x003D},
      {"BACKUP", 0x0040},
      {"HIDEOBJ", 0x008D},
      {"DATE1904", 0x0022},
      {"CALCPRECISION", 0x000E},
      {"REFRESHALL", 0x01B7},
      {"BOOKBOOL", 0x00DA},
      {"FONT", 0x0031},
      {"FORMAT", 0x041E},
      {"XF", 0x00E0},
      {"XFCRC", 0x087C},
      {"XFEXT", 0x087D},
      {"STYLE", 0x0293},
      {"STYLEEXT", 0x0892},
      {"TABLESTYLES", 0x088E},
      {"USESELFS", 0x0160},
      {"BOUNDSHEET", 0x0085},
      {"MTRSETTINGS", 0x089A},
      {"FORCEFULLCALCULATION", 0x08A3},
      {"COUNTRY", 0x008C},
      {"SST", 0x00FC},
      {"EXTSST", 0x00FF},
      {"BOOKEXT", 0x0863},
      {"THEME", 0x0896},
      {"COMPRESSPICTURES", 0x089B},
      {"COMPAT12", 0x088C},
      {"CALCMODE", 0x000D},
      {"CALCCOUNT", 0x000C},
      {"REFMODE", 0x000F},
      {"ITERATION", 0x0011},
      {"DELTA", 0x0010},
      {"SAVERECALC", 0x005F},
      {"PRINTHEADERS", 0x002A},
      {"PRINTGRIDLINES", 0x002B},
      {"GRIDSET", 0x0082},
      {"GUTS", 0x0080},
      {"DEFAULTROWHEIGHT", 0x0225},
      {"WSBOOL", 0x0081},
      {"HEADER", 0x0014},
      {"FOOTER", 0x0015},
      {"HCENTER", 0x0083},
      {"VCENTER", 0x0084},
      {"LEFTMARGIN", 0x0026},
      {"RIGHTMARGIN", 0x0027},
      {"TOPMARGIN", 0x0028},
      {"BOTTOMMARGIN", 0x0029},
      {"PLS", 0x004D},
      {"SETUP", 0x00A1},
      {"DEFCOLWIDTH", 0x0055},
      {"DIMENSIONS", 0x0200},
      {"WINDOW2", 0x023E},
      {"PLV", 0x088B},
      {"SELECTION", 0x001D},
      {"PHONETIC", 0x00EF},
      {"HEADERFOOTER", 0x089C},
      {"FEATHEADR", 0x0867},
  };
  return ids;
}

// UTF-8 table text to UTF-16 code units.
std::u16string Utf16(const std::string& s, const std::string& where) {
  // Each code point taken here fits one code unit, so no surrogate pairs are ever made.
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp;
    std::size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else {
      // Four-byte sequences end here, and so does a continuation byte found where a character
      // should start.
      Fail(where, "text outside the basic plane");
    }
    if (i + n > s.size()) Fail(where, "cut UTF-8 sequence");
    // Each further byte adds six bits. E2 82 AC starts as 0x2, becomes 0x82 and then 0x20AC.
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(static_cast<char16_t>(cp));
    i += n;
  }
  return out;
}

// Chars of a binary-format string: one byte each when all fit, else UTF-16; returns the flags byte.
std::uint8_t PutChars(Bytes& b, const std::u16string& text) {
  // The width is settled for the whole text before the first byte goes out, since one flags byte
  // covers all of it. "Ab" takes two bytes with flags 0; put one char above 0xFF beside it and all
  // three take two bytes each, with flags 1. Empty text gives flags 0.
  bool wide = false;
  for (char16_t c : text) wide = wide || c > 0xFF;
  for (char16_t c : text) {
    if (wide)
      Put16(b, c);
    else
      b.push_back(static_cast<std::uint8_t>(c));
  }
  return wide ? 1 : 0;
}

// Base 0 lets the text choose: 0x1F is hexadecimal, 31 decimal, and a leading zero means octal, so
// 010 is 8. A negative number comes back as its 64-bit two's complement; the unsigned fields then
// reject it as too large, and i16 casts it back to a signed value.
std::uint64_t ParseNumber(const std::string& s, const std::string& where) {
  char* end = nullptr;
  const bool negative = !s.empty() && s[0] == '-';
  const unsigned long long v = std::strtoull(negative ? s.c_str() + 1 : s.c_str(), &end, 0);
  if (s.empty() || *end != '\0') Fail(where, "not a number: " + s);
  return negative ? static_cast<std::uint64_t>(-static_cast<long long>(v)) : v;
}

// The XF checksum the engine checks before it applies XF extensions.
void UpdateXFCrc(const Bytes& body, std::uint32_t& crc) {
  // Built once, highest bit first. Entry 1 starts as 0x01000000, reaches the top bit after seven
  // shifts and becomes 0xAF on the eighth. No entry needs more than 15 bits, so the mask to 16
  // loses nothing.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t v = i << 24;
      for (int bit = 0; bit < 8; ++bit) v = (v & 0x80000000u) != 0 ? (v << 1) ^ 0xAFu : v << 1;
      t[i] = v & 0xFFFF;
    }
    return t;
  }();
  // The checksum runs on from one XF body to the next without a reset, so the order of the XF
  // records changes the result. From 0, a first byte of 1 gives 0xAF.
  for (std::uint8_t b : body) crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xFF];
}

// What one table and its includes add up to. The empty entry name and the zero times mean "not
// given", which main tests once the table is read.
struct Workbook {
  std::string entry;
  std::uint64_t created = 0;
  std::uint64_t saved = 0;
  Bytes stream;
  std::size_t sheetPosAt = 0;  // where the BOUNDSHEET position goes; 0 when none
  bool hasSheetPos = false;
  // Count and checksum grow with each XF record, so they are final only after the last one.
  std::uint32_t xfCount = 0;
  std::uint32_t xfCrc = 0;
};

// Midnight UTC of the date as a file time (100 ns ticks since 1601-01-01).
std::uint64_t FileTime(const std::string& date, const std::string& where) {
  int y, m, d;
  if (std::sscanf(date.c_str(), "%d-%d-%d", &y, &m, &d) != 3) Fail(where, "not a date: " + date);
  // Days from the civil date (proleptic Gregorian).
  y -= m <= 2 ? 1 : 0;
  // Years are grouped in blocks of 400, which all have 146,097 days. Taking 399 off a negative
  // year makes the division round down instead of towards zero.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // The year is counted from March, so that a leap day is its last day and the month lengths
  // follow one formula. For 2026-01-01 the year is 2025, the month term is 10, and doy is 1532 / 5
  // = 306.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days1970 = static_cast<long long>(era) * 146097 + doe - 719468;
  // 134,774 days lie between 1601-01-01 and 1970-01-01, and a day has 864,000,000,000 ticks.
  // 2026-01-01 is day 20,454 since 1970, so day 155,228 here.
  return static_cast<std::uint64_t>(days1970 + 134774) * 864000000000ULL;
}

// Splits a line into fields; "{...}" keeps its spaces and "#" signs, and "#" elsewhere starts a
// comment.
std::vector<std::string> Fields(const std::string& line, const std::string& where) {
  std::vector<std::string> out;
  std::string cur;
  // Braces are counted, so a text may hold balanced pairs of its own: str8{a{b}c} is one field.
  // The count must be back at zero by the end of the line, as a text cannot run over to the next.
  int depth = 0;
  for (char c : line) {
    // This test comes before the character is added, so a comment may follow a field without a
    // space: "u8:1#x" gives u8:1.
    if (depth == 0 && c == '#') break;
    if (c == '{') ++depth;
    if (c == '}') --depth;
    if (depth < 0) Fail(where, "unbalanced }");
    if (depth == 0 && (c == ' ' || c == '\t')) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (depth != 0) Fail(where, "unbalanced {");
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Turns the lines of a table into the bytes of a workbook stream. Read handles the directives and
// passes other lines to Record, which puts in the values of names and has Field encode the body
// piece by piece. Names live as long as the reader, so main takes a new reader for each table to
// keep them apart.
class TableReader {
 public:
  // Lends the field syntax to the storage table, which has no records. The workbook is thrown
  // away, so frt writes id 0, sheetpos four zero bytes, and xfcrc a zero count and checksum.
  // "$NAME" is not replaced on this path.
  static void StreamField(const std::string& f, const std::string& where, Bytes& body) {
    Workbook none;
    Field(f, 0, where, none, 0, body);
  }

  // An include calls this again with the same workbook and names, so its records land at the
  // current place in the stream and its names stay known afterwards. When entry or a date is given
  // twice, the later one holds.
  void Read(const fs::path& file, Workbook& wb) {
    std::ifstream in(file);
    if (!in) Fail(file.string(), "cannot read");
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      const std::string where = file.string() + ":" + std::to_string(number);
      std::vector<std::string> f = Fields(line, where);
      // Blank and comment lines are skipped after the count went up, so messages keep the real
      // line number.
      if (f.empty()) continue;
      if (f[0] == "let") {
        if (f.size() < 2) Fail(where, "let without a name");
        // Names on the right are replaced now, not at use: changing A later leaves an earlier "let
        // B $A" as it was. The right side is worked out before the assignment, so "let A $A u8:2"
        // extends A.
        vars_[f[1]] = Expand({f.begin() + 2, f.end()}, where);
      } else if (f[0] == "include") {
        if (f.size() != 2) Fail(where, "include takes one file");
        Read(file.parent_path() / f[1], wb);
      } else if (f[0] == "entry") {
        if (f.size() != 2) Fail(where, "entry takes one name");
        wb.entry = f[1];
      } else if (f[0] == "created" || f[0] == "saved") {
        if (f.size() != 2) Fail(where, f[0] + " takes one date");
        (f[0] == "created" ? wb.created : wb.saved) = FileTime(f[1], where);
      } else if (f[0] == "sheet") {
        // The position goes into a field of a record already written, so the line with sheetpos
        // has to come first.
        if (!wb.hasSheetPos) Fail(where, "sheet before any sheetpos");
        // The current length of the stream is where the next record will start. The sheet line
        // must therefore stand directly before the BOF of the sheet: with 1,500 bytes written so
        // far, 1,500 goes into the placeholder.
        Set32(wb.stream, wb.sheetPosAt, static_cast<std::uint32_t>(wb.stream.size()));
      } else {
        Record(f, where, wb);
      }
    }
  }

 private:
  // One pass is enough, since let stored its values already expanded. Only a field that starts
  // with "$" is replaced, never a "$" within one, and a lone "$" stays as it is. One name may
  // become several fields or none.
  std::vector<std::string> Expand(const std::vector<std::string>& in, const std::string& where) {
    std::vector<std::string> out;
    for (const std::string& f : in) {
      if (f.size() > 1 && f[0] == '$') {
        const auto v = vars_.find(f.substr(1));
        if (v == vars_.end()) Fail(where, "unknown name " + f);
        out.insert(out.end(), v->second.begin(), v->second.end());
      } else {
        out.push_back(f);
      }
    }
    return out;
  }

  // The body is built apart from the stream because its length goes in front of it, and because
  // pad needs to know how long it is so far.
  void Record(const std::vector<std::string>& raw, const std::string& where, Workbook& wb) {
    const std::vector<std::string> f = Expand(raw, where);
    if (f.empty()) return;  // a name that stands for no record here
    std::uint16_t id;
    if (const auto known = RecordIds().find(f[0]); known != RecordIds().end())
      id = known->second;
    else if (f[0].rfind("0x", 0) == 0)
      id = static_cast<std::uint16_t>(ParseNumber(f[0], where));
    else
      Fail(where, "unknown record " + f[0]);
    // The id and length, four bytes, are not in the stream yet. At a stream length of 100 the body
    // starts at 104, and sheetpos as its first field remembers 104.
    const std::size_t bodyStart = wb.stream.size() + 4;
    Bytes body;
    for (std::size_t i = 1; i < f.size(); ++i) Field(f[i], id, where, wb, bodyStart, body);
    // The limit of a record body in this format. Nothing is split here, so longer data has to be
    // spread over several records in the table.
    if (body.size() > 8224) Fail(where, "record body over 8,224 bytes");
    Put16(wb.stream, id);
    Put16(wb.stream, static_cast<std::uint32_t>(body.size()));
    wb.stream.insert(wb.stream.end(), body.begin(), body.end());
    // Tested by number, so an XF record written as 0x00E0 counts too. An xfcrc field that comes
    // before it does not include it.
    if (id == 0x00E0) {
      if (body.size() != 20) Fail(where, "an XF body has 20 bytes");
      ++wb.xfCount;
      UpdateXFCrc(body, wb.xfCrc);
    }
  }

  // Adds the bytes of one field to the body. The tests go from text in braces through the bare
  // words and pad to "kind:value", and their order matters: text may hold a colon or look like
  // another kind.
  static void Field(const std::string& f, std::uint16_t id, const std::string& where, Workbook& wb,
                    std::size_t bodyStart, Bytes& body) {
    const auto colon = f.find(':');
    const auto brace = f.find('{');
    // Whichever sign comes first decides. In wstr{a:b} the brace does, so the colon is part of the
    // text.
    if (brace != std::string::npos && (colon == std::string::npos || brace < colon)) {
      const std::string kind = f.substr(0, brace);
      if (f.back() != '}') Fail(where, "text field must end with }");
      // Cuts the kind, the opening brace and the last character: str8{ab} has 8 characters with
      // the brace at 4, which leaves 2. Inner braces stay.
      const std::u16string text = Utf16(f.substr(brace + 1, f.size() - brace - 2), where);
      if (kind == "str8" || kind == "str16") {
        // The length counts UTF-16 code units, not the UTF-8 bytes of the table and not the bytes
        // written.
        if (kind == "str8" ? text.size() > 0xFF : text.size() > 0xFFFF) Fail(where, "text too long");
        if (kind == "str8")
          body.push_back(static_cast<std::uint8_t>(text.size()));
        else
          Put16(body, static_cast<std::uint32_t>(text.size()));
        // The flags stand before the chars but are known only after PutChars has seen them. The
        // place is kept as an index, since growing the vector may move its bytes.
        const std::size_t flagsAt = body.size();
        body.push_back(0);
        body[flagsAt] = PutChars(body, text);
      } else if (kind == "wstr" || kind == "wchars") {
        // These two kinds are two bytes a char whatever the text, so they carry no flags byte.
        if (kind == "wstr") Put16(body, static_cast<std::uint32_t>(text.size()));
        for (char16_t c : text) Put16(body, c);
      } else {
        Fail(where, "unknown text field " + kind);
      }
      return;
    }
    if (f == "frt") {
      // The header repeats the id of its record and leaves ten zero bytes, 12 in all, so it
      // belongs at the start of the body.
      Put16(body, id);
      body.insert(body.end(), 10, 0);
      return;
    }
    if (f.rfind("pad:", 0) == 0) {
      // Spaces up to a body size, as the user-name record has them.
      const std::uint64_t size = ParseNumber(f.substr(4), where);
      if (body.size() > size) Fail(where, "body already longer than " + f);
      // The size is that of the whole body, not of the padding: after str16{Bob}, which takes 6
      // bytes, pad:112 adds 106 spaces.
      body.resize(size, 0x20);
      return;
    }
    if (f == "sheetpos") {
      // Remembers the place in the stream and writes zeros for now; the sheet line fills them in.
      // A later sheetpos replaces this one, so only the latest can be filled.
      wb.sheetPosAt = bodyStart + body.size();
      wb.hasSheetPos = true;
      Put32(body, 0);
      return;
    }
    if (f == "xfcrc") {
      // Takes the totals at this moment, so the record has to follow the last XF of the table.
      Put16(body, wb.xfCount);
      Put32(body, wb.xfCrc);
      return;
    }
    if (colon == std::string::npos) Fail(where, "unknown field " + f);
    const std::string kind = f.substr(0, colon);
    const std::string value = f.substr(colon + 1);
    if (kind == "hex") {
      if (value.size() % 2 != 0) Fail(where, "odd hex digits");
      // Each pair goes through ParseNumber, which stops at a digit that is not hexadecimal.
      for (std::size_t i = 0; i < value.size(); i += 2)
        body.push_back(static_cast<std::uint8_t>(ParseNumber("0x" + value.substr(i, 2), where)));
    } else if (kind == "f64") {
      char* end = nullptr;
      const double d = std::strtod(value.c_str(), &end);
      if (*end != '\0') Fail(where, "not a number: " + value);
      std::uint64_t bits;
      // Copies the bit pattern of the double: 1.0 is 0x3FF0000000000000, and its bytes end in F0
      // 3F.
      std::memcpy(&bits, &d, sizeof bits);
      Put64(body, bits);
    } else {
      const std::uint64_t v = ParseNumber(value, where);
      if (kind == "u8") {
        if (v > 0xFF) Fail(where, "u8 out of range");
        body.push_back(static_cast<std::uint8_t>(v));
      } else if (kind == "u16" || kind == "i16") {
        // The same 64 bits are read as unsigned for u16 and as signed for i16. i16:-1 passes and
        // is written as FF FF, while u16:-1 is a huge number and fails.
        if (kind == "u16" ? v > 0xFFFF
                          : (static_cast<std::int64_t>(v) < -32768 || static_cast<std::int64_t>(v) > 32767))
          Fail(where, kind + " out of range");
        Put16(body, static_cast<std::uint32_t>(v & 0xFFFF));
      } else if (kind == "u32") {
        if (v > 0xFFFFFFFFu) Fail(where, "u32 out of range");
        Put32(body, static_cast<std::uint32_t>(v));
      } else if (kind == "zeros") {
        body.insert(body.end(), v, 0);
      } else {
        Fail(where, "unknown field " + f);
      }
    }
  }

  // Keys have no "$"; values hold no names any more.
  std::map<std::string, std::vector<std::string>> vars_;
};

// ---------------------------------------------------------------- property streams

const std::array<std::uint8_t, 16> kSummaryFmtId = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                                    0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
const std::array<std::uint8_t, 16> kDocSummaryFmtId = {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                                       0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

// One entry of a property set. PropertySet copies the value as it stands and works out offsets
// from its length, so the padding must already be in it.
struct Property {
  std::uint32_t id;
  Bytes value;  // type and value, padded to 4 bytes
};

// Writes a set with a single section: a header, then the section's size and count, an index of ids
// and offsets, and the values in the same order.
Bytes PropertySet(const std::array<std::uint8_t, 16>& fmtId, const std::vector<Property>& props) {
  Bytes b;
  Put16(b, 0xFFFE);
  Put16(b, 0);
  Put32(b, 0x00020006);  // Windows, system version 6
  b.insert(b.end(), 16, 0);
  Put32(b, 1);
  b.insert(b.end(), fmtId.begin(), fmtId.end());
  // Where the section starts, which is the length of the header: 28 bytes up to the format id, 16
  // for that id and 4 for this number.
  Put32(b, 48);
  Bytes section;
  // Offsets count from the start of the section: 8 bytes of size and count, then 8 for each
  // property. With three properties the values start at 32; the code page takes 8 bytes, the times
  // start at 40 and 52, and the section is 64 bytes long.
  std::uint32_t offset = 8 + 8 * static_cast<std::uint32_t>(props.size());
  Bytes values;
  Bytes index;
  for (const Property& p : props) {
    Put32(index, p.id);
    Put32(index, offset + static_cast<std::uint32_t>(values.size()));
    values.insert(values.end(), p.value.begin(), p.value.end());
  }
  Put32(section, offset + static_cast<std::uint32_t>(values.size()));
  Put32(section, static_cast<std::uint32_t>(props.size()));
  section.insert(section.end(), index.begin(), index.end());
  section.insert(section.end(), values.begin(), values.end());
  b.insert(b.end(), section.begin(), section.end());
  return b;
}

Property CodePageProperty() {
  Property p{1, {}};
  Put32(p.value, 2);  // VT_I2
  Put16(p.value, 1252);
  // Fills the two-byte value up to four bytes.
  Put16(p.value, 0);
  return p;
}

Property FileTimeProperty(std::uint32_t id, std::uint64_t time) {
  Property p{id, {}};
  Put32(p.value, 64);  // VT_FILETIME
  // Type and time make 12 bytes, so no padding is needed.
  Put64(p.value, time);
  return p;
}

// ---------------------------------------------------------------- compound file

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kMiniSector = 64;
// Data shorter than this lives in the mini stream, the rest in sectors of its own. The same limit
// goes into the header, where readers take it from, so layout, FAT and output must all use it.
constexpr std::uint32_t kMiniCutoff = 4096;
// Ends a chain, and is also the start of a stream with no data.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
// Stands for an unused sector in the tables and for "no entry" in the links of the directory.
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;

// The place in the list fixes the directory number: item i is entry i + 1, as the root is entry 0.
// The start is a sector number for large data and a mini sector number for small data, which only
// the size tells apart.
struct Stream {
  std::u16string name;
  Bytes data;
  std::uint32_t start = kEndOfChain;
  std::uint8_t type = 2;  // 1 storage, 2 stream
  int parent = -1;        // an index into the list, -1 the root
};

// Rounds up: 513 bytes need two blocks of 512, and 0 bytes need none.
std::uint32_t Blocks(std::size_t size, std::uint32_t block) {
  return static_cast<std::uint32_t>((size + block - 1) / block);
}

// Writes a chain of n consecutive blocks starting at first.
void Chain(std::vector<std::uint32_t>& table, std::uint32_t first, std::uint32_t n) {
  // The table must already have first + n entries. With first 3 and n 3, entry 3 says 4, entry 4
  // says 5 and entry 5 ends the chain; n of 0 writes nothing.
  for (std::uint32_t i = 0; i < n; ++i) table[first + i] = i + 1 == n ? kEndOfChain : first + i + 1;
}

// The directory's sibling order: shorter names first, then by upper-case code units.
bool NameLess(const std::u16string& a, const std::u16string& b) {
  // Length decides before any letter does, so "zz" comes before "aaa". Readers search the
  // directory by this order, and a tree sorted otherwise would hide entries from them.
  if (a.size() != b.size()) return a.size() < b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char16_t x = a[i] >= u'a' && a[i] <= u'z' ? a[i] - 32 : a[i];
    const char16_t y = b[i] >= u'a' && b[i] <= u'z' ? b[i] - 32 : b[i];
    if (x != y) return x < y;
  }
  return false;
}

// Appends one entry of exactly 128 bytes, four to a sector. The links are entry numbers, or kFree
// for none.
void DirEntry(Bytes& dir, const std::u16string& name, std::uint8_t type, std::uint32_t left,
              std::uint32_t right, std::uint32_t child, std::uint32_t start, std::uint32_t size) {
  const std::size_t at = dir.size();
  for (char16_t c : name) Put16(dir, c);
  // The name field has 64 bytes, so a name may have at most 31 code units and its closing zero.
  dir.resize(at + 64, 0);
  // The length is in bytes and counts the closing zero: 18 for "Workbook".
  Put16(dir, static_cast<std::uint32_t>(2 * (name.size() + 1)));
  dir.push_back(type);
  dir.push_back(1);  // black: a tree of one level is valid with every node black
  Put32(dir, left);
  Put32(dir, right);
  Put32(dir, child);
  dir.resize(at + 116, 0);  // class id, state bits, times
  Put32(dir, start);
  Put32(dir, size);
  // The upper half of the 64-bit size.
  Put32(dir, 0);
}

// Sector numbers are handed out first through next, then the FAT and directory are built from
// them, and the parts are written last. The parts must be written in the order in which they got
// their numbers, or the chains would point at the wrong sectors. The list is a copy because the
// starts are filled in here.
Bytes CompoundFile(std::vector<Stream> streams) {
  // Large streams first, then the mini stream, mini FAT, directory and FAT.
  std::uint32_t next = 0;
  Bytes mini;
  std::vector<std::uint32_t> miniFat;
  for (Stream& s : streams) {
    if (s.data.size() >= kMiniCutoff) {
      s.start = next;
      next += Blocks(s.data.size(), kSector);
    } else if (!s.data.empty()) {
      // The mini stream is always filled up to whole mini sectors, so this division is exact. A
      // first stream of 100 bytes takes mini sectors 0 and 1, and the next one starts at 2.
      s.start = static_cast<std::uint32_t>(mini.size() / kMiniSector);
      const std::uint32_t n = Blocks(s.data.size(), kMiniSector);
      miniFat.resize(s.start + n);
      Chain(miniFat, s.start, n);
      mini.insert(mini.end(), s.data.begin(), s.data.end());
      mini.resize(static_cast<std::size_t>(s.start + n) * kMiniSector, 0);
    }
  }
  const std::uint32_t miniStart = mini.empty() ? kEndOfChain : next;
  const std::uint32_t miniSectors = Blocks(mini.size(), kSector);
  next += miniSectors;
  const std::uint32_t miniFatSectors = Blocks(miniFat.size() * 4, kSector);
  const std::uint32_t miniFatStart = miniFatSectors == 0 ? kEndOfChain : next;
  next += miniFatSectors;
  // One entry more than the list, for the root.
  const std::uint32_t dirSectors = Blocks((streams.size() + 1) * 128, kSector);
  const std::uint32_t dirStart = next;
  next += dirSectors;
  // The FAT also lists its own sectors, so its size depends on itself and is raised until it fits.
  // With 127 other sectors one FAT sector of 128 entries is enough; with 128 it takes two.
  std::uint32_t fatSectors = 1;
  while (fatSectors * (kSector / 4) < next + fatSectors) ++fatSectors;
  // The header has room for 109 FAT sectors and no further list is written, which limits the file
  // to 13,952 sectors after the header.
  if (fatSectors > 109) Fail("compound file", "too large for the header's FAT list");
  const std::uint32_t fatStart = next;
  const std::uint32_t total = next + fatSectors;

  std::vector<std::uint32_t> fat(fatSectors * (kSector / 4), kFree);
  for (const Stream& s : streams)
    if (s.data.size() >= kMiniCutoff) Chain(fat, s.start, Blocks(s.data.size(), kSector));
  if (miniSectors > 0) Chain(fat, miniStart, miniSectors);
  if (miniFatSectors > 0) Chain(fat, miniFatStart, miniFatSectors);
  Chain(fat, dirStart, dirSectors);
  for (std::uint32_t i = 0; i < fatSectors; ++i) fat[fatStart + i] = kFatSect;

  // Directory: the root, then the entries; each storage's children form a balanced tree in sibling
  // order, whose middle name is the storage's child.
  std::vector<std::uint32_t> left(streams.size(), kFree), right(streams.size(), kFree),
      child(streams.size(), kFree);
  // Links the entries that share a parent and returns the number of the top one, or kFree if there
  // are none.
  auto childrenTree = [&](int parent) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < streams.size(); ++i)
      if (streams[i].parent == parent) order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return NameLess(streams[a].name, streams[b].name); });
    // A std::function, because the lambda has to call itself.
    std::function<std::uint32_t(std::size_t, std::size_t)> build = [&](std::size_t lo, std::size_t hi) {
      if (lo >= hi) return kFree;
      // For the three streams of a workbook the middle is item 1, the summary stream, with
      // "Workbook" on its left and the document summary on its right; the root's child is then
      // entry 2.
      const std::size_t mid = (lo + hi) / 2;
      const std::size_t node = order[mid];
      left[node] = build(lo, mid);
      right[node] = build(mid + 1, hi);
      return static_cast<std::uint32_t>(node + 1);
    };
    return build(0, order.size());
  };
  const std::uint32_t rootChild = childrenTree(-1);
  for (std::size_t i = 0; i < streams.size(); ++i)
    if (streams[i].type == 1) child[i] = childrenTree(static_cast<int>(i));
  Bytes dir;
  // The root entry holds the start and size of the mini stream; without them no small stream could
  // be found.
  DirEntry(dir, u"Root Entry", 5, kFree, kFree, rootChild, miniStart,
           static_cast<std::uint32_t>(mini.size()));
  for (std::size_t i = 0; i < streams.size(); ++i)
    DirEntry(dir, streams[i].name, streams[i].type, left[i], right[i], child[i],
             streams[i].type == 1 ? 0 : streams[i].start, static_cast<std::uint32_t>(streams[i].data.size()));
  // Fills the last directory sector with unused entries. A workbook has the root and three
  // streams, just one sector, and needs none.
  while (dir.size() < static_cast<std::size_t>(dirSectors) * kSector)
    DirEntry(dir, u"", 0, kFree, kFree, kFree, 0, 0);

  Bytes out;
  const std::uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  out.insert(out.end(), signature, signature + 8);
  out.insert(out.end(), 16, 0);
  Put16(out, 0x003E);
  Put16(out, 3);
  Put16(out, 0xFFFE);
  // Sector sizes as powers of two, 9 for 512 and 6 for 64 on the next line; they must agree with
  // kSector and kMiniSector.
  Put16(out, 9);
  Put16(out, 6);
  out.insert(out.end(), 6, 0);
  Put32(out, 0);
  Put32(out, fatSectors);
  Put32(out, dirStart);
  Put32(out, 0);
  Put32(out, kMiniCutoff);
  Put32(out, miniFatStart);
  Put32(out, miniFatSectors);
  // No FAT list beyond the header: an ended chain and, next, a count of zero.
  Put32(out, kEndOfChain);
  Put32(out, 0);
  // Unused places are marked free, and the 109 numbers bring the header to exactly 512 bytes, so
  // sector 0 starts right after it.
  for (std::uint32_t i = 0; i < 109; ++i) Put32(out, i < fatSectors ? fatStart + i : kFree);

  auto sector = [&](const Bytes& data) {
    out.insert(out.end(), data.begin(), data.end());
    // Rounds up what follows the header: 600 bytes of data after it grow to 1,024.
    out.resize(kSector + (out.size() - kSector + kSector - 1) / kSector * kSector, 0);
  };
  for (const Stream& s : streams)
    if (s.data.size() >= kMiniCutoff) sector(s.data);
  if (!mini.empty()) sector(mini);
  if (!miniFat.empty()) {
    // The rest of the sector is filled with kFree and not with zeros, since a zero would read as a
    // link to mini sector 0.
    Bytes b;
    for (std::uint32_t v : miniFat) Put32(b, v);
    while (b.size() % kSector != 0) Put32(b, kFree);
    sector(b);
  }
  sector(dir);
  Bytes f;
  for (std::uint32_t v : fat) Put32(f, v);
  sector(f);
  // Stops when the bytes written do not match the sectors counted above, as after a change to only
  // one of the two.
  if (out.size() != kSector + static_cast<std::size_t>(total) * kSector) Fail("compound file", "layout");
  return out;
}

// ---------------------------------------------------------------- archive

// Stored entries with a fixed time, so the archive is the same on every run.
Bytes Zip(const std::vector<std::pair<std::string, Bytes>>& entries) {
  constexpr std::uint16_t kDosTime = 0, kDosDate = (46 << 9) | (1 << 5) | 1;  // 2026-01-01
  Bytes out, central;
  // The local headers and the central directory are built side by side, since both repeat the same
  // checksum, sizes and name.
  for (const auto& [name, data] : entries) {
    const auto crc = static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    // Taken before the local header is written, because the central directory points to the start
    // of that header.
    const auto offset = static_cast<std::uint32_t>(out.size());
    Put32(out, 0x04034B50);
    Put16(out, 10);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, crc);
    // Stored data is not compressed, so both sizes are the same.
    Put32(out, static_cast<std::uint32_t>(data.size()));
    Put32(out, static_cast<std::uint32_t>(data.size()));
    Put16(out, static_cast<std::uint32_t>(name.size()));
    Put16(out, 0);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data.begin(), data.end());

    Put32(central, 0x02014B50);
    Put16(central, 20);
    Put16(central, 10);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, kDosTime);
    Put16(central, kDosDate);
    Put32(central, crc);
    Put32(central, static_cast<std::uint32_t>(data.size()));
    Put32(central, static_cast<std::uint32_t>(data.size()));
    Put16(central, static_cast<std::uint32_t>(name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, offset);
    central.insert(central.end(), name.begin(), name.end());
  }
  // The position of the central directory, taken before it is added, for the end record.
  const auto centralAt = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  // Entries on this disk and in total; a one-part archive has the same number twice.
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(central.size()));
  Put32(out, centralAt);
  Put16(out, 0);
  return out;
}

// ---------------------------------------------------------------- the encrypted-package template

// A name of a table line: "<hh>" stands for the code unit 0xhh.
std::u16string EntryName(const std::string& text, const std::string& where) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs the closing ">" two characters on; otherwise the "<" is kept as it is. "<05>A" becomes
    // the unit 5 and an A. The new byte is decoded as UTF-8 with the rest, so codes below 0x80
    // stand for themselves.
    if (text[i] == '<' && i + 3 < text.size() && text[i + 3] == '>') {
      plain += static_cast<char>(ParseNumber("0x" + text.substr(i + 1, 2), where));
      i += 3;
    } else {
      plain += text[i];
    }
  }
  return Utf16(plain, where);
}

// Table lines: "storage <path>" and "stream <path> <fields...>", the path's parts separated by "/";
// a storage comes before what it holds.
std::vector<Stream> ReadStorageTable(const fs::path& file) {
  std::ifstream in(file);
  if (!in) Fail(file.string(), "cannot read");
  std::vector<Stream> entries;
  // Full paths as the table spells them, with the index of each storage in entries. A child must
  // spell its parent's path the same way.
  std::map<std::string, int> storages;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = file.string() + ":" + std::to_string(number);
    const std::vector<std::string> f = Fields(line, where);
    if (f.empty()) continue;
    if ((f[0] != "storage" && f[0] != "stream") || f.size() < 2) Fail(where, "storage or stream and a path");
    const std::size_t slash = f[1].rfind('/');
    Stream e;
    if (slash != std::string::npos) {
      const auto parent = storages.find(f[1].substr(0, slash));
      if (parent == storages.end()) Fail(where, "unknown storage in " + f[1]);
      e.parent = parent->second;
    }
    e.name = EntryName(slash == std::string::npos ? f[1] : f[1].substr(slash + 1), where);
    if (f[0] == "storage") {
      if (f.size() != 2) Fail(where, "a storage holds no bytes");
      e.type = 1;
      // The index this entry gets when it is added at the end of the loop's turn; nothing may be
      // added in between.
      storages[f[1]] = static_cast<int>(entries.size());
    } else {
      for (std::size_t i = 2; i < f.size(); ++i) TableReader::StreamField(f[i], where, e.data);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace

// Returns 0 when the output is written, 1 after an error in a table or file, and 2 for too few
// arguments.
int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--storages") {
    // tabulon_gen_empty_workbooks --storages <output> <table>: one compound file, no archive.
    try {
      // The whole file is built in memory before the output is opened.
      const Bytes file = CompoundFile(ReadStorageTable(argv[3]));
      std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
      if (!out) Fail(argv[2], "cannot write");
    } catch (const std::exception& e) {
      std::cerr << "tabulon_gen_empty_workbooks: " << e.what() << "\n";
      // Leaves no old or half-written file for a build to pick up. The output stream was closed
      // when the try block was left.
      std::remove(argv[2]);
      return 1;
    }
    return 0;
  }
  if (argc < 3) {
    std::cerr << "usage: tabulon_gen_empty_workbooks <output.zip> <table>...\n";
    return 2;
  }
  try {
    std::vector<std::pair<std::string, Bytes>> entries;
    for (int i = 2; i < argc; ++i) {
      Workbook wb;
      TableReader().Read(argv[i], wb);
      // A zero time counts as missing, so the first day of 1601 cannot be used.
      if (wb.entry.empty() || wb.created == 0 || wb.saved == 0)
        Fail(argv[i], "a table names its entry and both file times");
      std::vector<Stream> streams;
      streams.push_back({u"Workbook", wb.stream});
      streams.push_back({u"\u0005SummaryInformation",
                         PropertySet(kSummaryFmtId, {CodePageProperty(), FileTimeProperty(12, wb.created),
                                                     FileTimeProperty(13, wb.saved)})});
      streams.push_back(
          {u"\u0005DocumentSummaryInformation", PropertySet(kDocSummaryFmtId, {CodePageProperty()})});
      // The entries keep the order of the command line, which therefore changes the bytes of the
      // archive.
      entries.emplace_back(wb.entry, CompoundFile(std::move(streams)));
    }
    const Bytes zip = Zip(entries);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
    if (!out) Fail(argv[1], "cannot write");
  } catch (const std::exception& e) {
    std::cerr << "tabulon_gen_empty_workbooks: " << e.what() << "\n";
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
