// The formulas of the shared binary workbooks (cells, shared formulas, names, conditional formats,
// validations, chart references) read into tokens and write back the bytes they came from, but
// for bytes the format leaves unused; their text reparses and prints the same.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/address.h"
#include "engine/core/bit_ops.h"
#include "engine/core/str_ops.h"
#include "engine/core/tbn_strings.h"
#include "engine/formula/attribute_tokens.h"
#include "engine/formula/biff8_to_tokens.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/token_manipulator.h"
#include "engine/formula/tokens_to_biff8.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/formula/parser_workbook.h"
#include "tests/support/test_text.h"

namespace tabulon::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// One record of the workbook stream. Body may be longer than a single record can hold, because
// Records joins the CONTINUE pieces onto it.
struct TRec {
  std::int32_t Id;
  Bytes Body;
};

// Where a formula was found. The kind decides whether its references are read as offsets and,
// through TypeOf, which writer type it goes back through. Failure messages print it as its number
// in this order.
enum class TKind { Cell, Shared, Name, CondFmt, Validation, Chart, Array };

// One stored formula with the place it belongs to. Len counts the token bytes alone, so Data may
// be longer when extra data or other record fields follow.
struct TFormulaBytes {
  TKind Kind;
  int Sheet;  // 1-based; 0 in the globals
  // Zero-based. -1 marks formulas with no cell of their own (shared, array, name and chart);
  // conditional formats and validations use 0, 0.
  int Row, Col;
  Bytes Data;  // token bytes, then the extra data
  int Len;
  // Shared and array formulas: first row, first column, last row, last column (0-based).
  std::array<int, 4> Range{};
};

// Every record of the stream with its CONTINUE pieces appended; empty for encrypted files and
// streams that are not BIFF8.
std::vector<TRec> Records(const Bytes& stream) {
  std::vector<TRec> out;
  // Each record has a four-byte header, the id word and then the size word. The walk ends when
  // fewer than four bytes are left.
  for (std::size_t p = 0; p + 4 <= stream.size();) {
    const std::int32_t id = BitOps::GetWord(stream, static_cast<std::int32_t>(p));
    const std::size_t size =
        static_cast<std::size_t>(BitOps::GetWord(stream, static_cast<std::int32_t>(p + 2)));
    // A record that claims more bytes than the stream has ends the walk; the records collected so
    // far are kept.
    if (p + 4 + size > stream.size()) break;
    const auto begin = stream.begin() + static_cast<std::ptrdiff_t>(p + 4);
    // A CONTINUE record is glued to the record before it, so offsets in Collect can run across the
    // joint. One at the very start has nothing to join and is stored as its own record, which the
    // check of the first id below then rejects.
    if (id == 0x003C && !out.empty()) {
      out.back().Body.insert(out.back().Body.end(), begin, begin + static_cast<std::ptrdiff_t>(size));
    } else {
      out.push_back({id, Bytes(begin, begin + static_cast<std::ptrdiff_t>(size))});
    }
    // FILEPASS announces encryption: the bodies after it are not readable as they stand, so the
    // whole file is given up, including what was already collected.
    if (id == 0x002F) return {};
    p += 4 + size;
  }
  // The stream must open with a BOF record whose version word is 0x0600, the mark of BIFF8. Older
  // versions lay out the same records differently.
  if (out.empty() || out[0].Id != 0x0809 || BitOps::GetWord(out[0].Body, 0) != 0x0600) return {};
  return out;
}

// A string of a record: count (1 or 2 bytes), option byte, characters; pos moves past it.
std::u16string Str(const Bytes& b, std::size_t& pos, bool len16) {
  std::u16string text;
  std::int64_t size = 0;
  // The size that comes back covers the count and option byte as well as the characters, so adding
  // it to pos lands on the next field. Callers that skip strings rely on this.
  StrOps::GetSimpleString(len16, b, static_cast<std::int32_t>(pos), false, 0, text, size);
  pos += static_cast<std::size_t>(size);
  return text;
}

// Half-open range: from is included, to is not. Nothing is checked here, so callers must keep from
// <= to <= b.size().
Bytes Slice(const Bytes& b, std::size_t from, std::size_t to) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

// Reads sheets, names and external sheets into xls and collects the formulas.
std::vector<TFormulaBytes> Collect(const std::vector<TRec>& records, TParserWorkbook& xls) {
  std::vector<TFormulaBytes> out;
  // Sheets are numbered by their place in this list, so it has to be empty before the BOUNDSHEET
  // records fill it.
  xls.Sheets.clear();
  // SUPBOOK records in file order. EXTERNSHEET refers to them by zero-based index, so each one
  // must add exactly one element.
  std::vector<TParserWorkbook::TEntry> supbooks;
  int sheet = 0;
  int depth = 0;
  bool globals = true;
  for (const TRec& r : records) {
    const Bytes& b = r.Body;
    switch (r.Id) {
      case 0x0809:
        // Sheets follow the globals in the order of their BOUNDSHEET records; charts inside a
        // sheet open a nested substream.
        if (depth++ == 0 && !globals) ++sheet;
        // The first BOF belongs to the globals and leaves sheet at 0. The next one at depth 0
        // makes it 1, while a chart's BOF inside that sheet arrives at depth 1 and changes only
        // the depth.
        globals = false;
        break;
      // EOF closes the innermost open substream; without this step the next sheet's BOF would look
      // nested and not be counted.
      case 0x000A:
        --depth;
        break;
      // BOUNDSHEET: the stream position (four bytes) and the flags (two) come before the name,
      // which has a one-byte count.
      case 0x0085: {
        std::size_t pos = 6;
        xls.Sheets.push_back(Str(b, pos, false));
        break;
      }
      // SUPBOOK: a four-byte body whose second word is 0x3A01 stands for add-in functions, and
      // 0x0401 for this workbook itself. Other bodies hold the path of an external book after the
      // sheet count.
      case 0x01AE: {
        TParserWorkbook::TEntry e;
        if (b.size() == 4 && BitOps::GetWord(b, 2) == 0x3A01) {
          e.Addin = true;
        } else if (!(b.size() == 4 && BitOps::GetWord(b, 2) == 0x0401)) {
          std::size_t pos = 2;
          e.Book = Str(b, pos, true);
          // An empty Book means "this workbook" in the EXTERNSHEET case below, so an external book
          // with an empty path gets a placeholder to stay distinct.
          if (e.Book.empty()) e.Book = u"?";
        }
        supbooks.push_back(e);
        break;
      }
      // EXTERNNAME belongs to the SUPBOOK most recently seen; its name starts after six bytes of
      // options and reserved fields.
      case 0x0023:
        if (!supbooks.empty()) {
          std::size_t pos = 6;
          supbooks.back().Names.push_back(Str(b, pos, false));
        }
        break;
      // EXTERNSHEET: a count, then six bytes per entry for book, first sheet and last sheet. Entry
      // 1, for example, has its words at 8, 10 and 12.
      case 0x0017: {
        const int count = BitOps::GetWord(b, 0);
        for (int i = 0; i < count; ++i) {
          const int book = BitOps::GetWord(b, 2 + 6 * i);
          // A book index past the collected SUPBOOK records gets a default entry. It is still
          // pushed, so that later entries keep their numbers.
          TParserWorkbook::TEntry e =
              book < static_cast<int>(supbooks.size()) ? supbooks[book] : TParserWorkbook::TEntry{};
          // Read as signed because the format uses negative sheet numbers for special cases:
          // 0xFFFF becomes -1 and 0xFFFE becomes -2.
          const auto first = static_cast<std::int16_t>(BitOps::GetWord(b, 4 + 6 * i));
          const auto last = static_cast<std::int16_t>(BitOps::GetWord(b, 6 + 6 * i));
          if (e.Book.empty() && !e.Addin) {
            e.Sheet1 = first;
            e.Sheet2 = last;
          } else if (!e.Addin) {
            // The sheet names of external books are not collected, so names are made from the
            // numbers: sheets 0 to 2 become "S0" and "S2".
            e.Name1 = u"S" + rtl::Utf8ToUtf16(std::to_string(first));
            e.Name2 = u"S" + rtl::Utf8ToUtf16(std::to_string(last));
          }
          // Three-dimensional tokens store the index of this entry, so the order of Entries must
          // be the order in the file.
          xls.Entries.push_back(e);
        }
        break;
      }
      // NAME: the character count is the byte at 3, the token length the word at 4, the sheet it
      // is local to the word at 8. The name's option byte is at 14, with its characters behind it.
      case 0x0018: {
        const int options = BitOps::GetWord(b, 0);
        const int chars = b[3];
        const int cce = BitOps::GetWord(b, 4);
        const int itab = BitOps::GetWord(b, 8);
        std::size_t pos = 14;
        const bool wide = (b[pos] & 1) != 0;
        std::u16string text;
        for (int i = 0; i < chars; ++i)
          text += wide ? static_cast<char16_t>(BitOps::GetWord(b, static_cast<std::int32_t>(pos + 1 + 2 * i)))
                       : static_cast<char16_t>(b[pos + 1 + i]);
        // With option bit 0x20 the name is a built-in one, stored as a single code character. Code
        // 6 becomes "_builtin6", which can be printed and parsed like an ordinary name.
        if ((options & 0x20) != 0 && !text.empty())
          text = u"_builtin" + rtl::Utf8ToUtf16(std::to_string(text[0]));
        xls.AddNameText(text, itab);
        // Newer functions are stored as calls through names with this prefix. They get the same
        // add-in mark that the tests of such calls set by hand.
        xls.Names.back().Addin = String_ToUpperInvariant(text).rfind(u"_XLFN.", 0) == 0;
        // Skips the option byte and the characters to reach the tokens: four wide characters give
        // 14 + 1 + 8 = 23.
        pos += 1 + static_cast<std::size_t>(chars) * (wide ? 2 : 1);
        // A name without tokens yields no formula here, but it was added to Names above, since
        // name tokens refer to names by position.
        if (cce > 0) out.push_back({TKind::Name, 0, -1, -1, Slice(b, pos, b.size()), cce});
        break;
      }
      // FORMULA: row and column come first, the token length is at 20 after the cached value and
      // flags, and the tokens start at 22. The slice runs to the end of the record to keep the
      // extra data of array constants.
      case 0x0006: {
        const int cce = BitOps::GetWord(b, 20);
        out.push_back(
            {TKind::Cell, sheet, BitOps::GetWord(b, 0), BitOps::GetWord(b, 2), Slice(b, 22, b.size()), cce});
        break;
      }
      case 0x04BC:
        // The range goes into row and column: first row, first column, last row, last column.
        out.push_back({TKind::Shared,
                       sheet,
                       -1,
                       -1,
                       Slice(b, 10, b.size()),
                       BitOps::GetWord(b, 8),
                       {BitOps::GetWord(b, 0), b[4], BitOps::GetWord(b, 2), b[5]}});
        break;
      // ARRAY has the same range fields as a shared formula, but four more bytes before the
      // length, so the tokens start at 14 instead of 10.
      case 0x0221:
        out.push_back({TKind::Array,
                       sheet,
                       -1,
                       -1,
                       Slice(b, 14, b.size()),
                       BitOps::GetWord(b, 12),
                       {BitOps::GetWord(b, 0), b[4], BitOps::GetWord(b, 2), b[5]}});
        break;
      // CF: formatting blocks of varying size lie between the lengths and the formulas, so the
      // start is counted back from the end. With a 40-byte body and lengths 3 and 5, the formulas
      // are bytes 32 to 34 and 35 to 39.
      case 0x01B1: {
        const int cce1 = BitOps::GetWord(b, 2);
        const int cce2 = BitOps::GetWord(b, 4);
        const std::size_t start = b.size() - static_cast<std::size_t>(cce1 + cce2);
        if (cce1 > 0) out.push_back({TKind::CondFmt, sheet, 0, 0, Slice(b, start, start + cce1), cce1});
        if (cce2 > 0) out.push_back({TKind::CondFmt, sheet, 0, 0, Slice(b, start + cce1, b.size()), cce2});
        break;
      }
      // DV: four option bytes, then four strings for the prompt and error boxes, which are read
      // only to move pos past them. Both formulas follow, each behind a length word and two unused
      // bytes, and those four bytes are there even when the length is 0.
      case 0x01BE: {
        std::size_t pos = 4;
        for (int i = 0; i < 4; ++i) Str(b, pos, true);
        for (int i = 0; i < 2; ++i) {
          const int cce = BitOps::GetWord(b, static_cast<std::int32_t>(pos));
          pos += 4;
          if (cce > 0) out.push_back({TKind::Validation, sheet, 0, 0, Slice(b, pos, pos + cce), cce});
          pos += static_cast<std::size_t>(cce);
        }
        break;
      }
      // A chart's reference to its source data, with the length at 6 and the tokens at 8. It is
      // collected with sheet 0, even when the chart lies inside a sheet.
      case 0x1051: {
        const int cce = BitOps::GetWord(b, 6);
        if (cce > 0) out.push_back({TKind::Chart, 0, -1, -1, Slice(b, 8, b.size()), cce});
        break;
      }
      default:
        break;
    }
  }
  return out;
}

// The writer replaces tokens a formula type may not hold with an error, so a wrong type here would
// change the bytes written. Cell and shared formulas take the default branch.
TFormulaType TypeOf(TKind kind) {
  switch (kind) {
    case TKind::Name:
      return TFormulaType::Name;
    case TKind::CondFmt:
      return TFormulaType::CondFmt;
    case TKind::Validation:
      return TFormulaType::DataValidation;
    case TKind::Chart:
      return TFormulaType::Chart;
    case TKind::Array:
    default:
      return TFormulaType::Normal;
  }
}

// Bytes the format leaves unused, cleared in a copy: the data word of the SUM attribute, the
// seven bytes after an array code and bits 8-13 of the column words of a #REF! area.
Bytes Masked(Bytes b, int len) {
  // Steps from token to token, because a byte may be cleared only when its token is known. The
  // walk stops at len, so the extra data is left as it is.
  for (int p = 0; p < len;) {
    const int code = b[static_cast<std::size_t>(p)];
    // Folds the reference, value and array classes of a token into one code: 0x24, 0x44 and 0x64
    // all give 0x24. Codes below 0x20 have no class and stay the same.
    const int base = (code & 0x40) != 0 ? ((code | 0x20) & 0x3F) : (code & 0x3F);
    int size = 1;
    switch (base) {
      case 0x01:
      case 0x02:
      case 0x23:
      case 0x24:
      case 0x2A:
      case 0x2C:
        size = 5;
        break;
      // Code, character count and option byte, then one or two bytes per character: "17 02 01" is
      // followed by four bytes, seven in all.
      case 0x17:
        size =
            3 + b[static_cast<std::size_t>(p) + 1] * ((b[static_cast<std::size_t>(p) + 2] & 1) != 0 ? 2 : 1);
        break;
      // The CHOOSE form has a jump table behind it with one more offset than its count: "19 04 02
      // 00" takes 4 + 2 * 3 = 10 bytes.
      case 0x19:
        size = 4;
        if (b[static_cast<std::size_t>(p) + 1] & 0x04) size += 2 * (BitOps::GetWord(b, p + 2) + 1);
        if (b[static_cast<std::size_t>(p) + 1] & 0x10)
          b[static_cast<std::size_t>(p) + 2] = b[static_cast<std::size_t>(p) + 3] = 0;
        break;
      case 0x1C:
      case 0x1D:
        size = 2;
        break;
      case 0x1E:
      case 0x29:
      case 0x2E:
      case 0x2F:
        size = 3;
        break;
      case 0x1F:
        size = 9;
        break;
      // Only the code counts here; the array's size and values are in the extra data behind the
      // tokens.
      case 0x20:
        for (int i = 1; i <= 7; ++i) b[static_cast<std::size_t>(p + i)] = 0;
        size = 8;
        break;
      case 0x21:
        size = 3;
        break;
      case 0x22:
        size = 4;
        break;
      // The high bytes of the two column words are at 6 and 8. The mask 0xC0 keeps the two
      // relative flags and clears the unused bits.
      case 0x25:
      case 0x2B:
      case 0x2D:
        if (base == 0x2B)
          for (int i : {6, 8}) b[static_cast<std::size_t>(p + i)] &= 0xC0;
        size = 9;
        break;
      // Only the memory token's own seven bytes are skipped; the expression it covers follows as
      // ordinary tokens and is walked too.
      case 0x26:
      case 0x27:
      case 0x28:
        size = 7;
        break;
      case 0x39:
      case 0x3A:
      case 0x3C:
        size = 7;
        break;
      // The sheet entry's index takes two bytes before the coordinates, so the high column bytes
      // move from 6 and 8 to 8 and 10.
      case 0x3B:
      case 0x3D:
        if (base == 0x3D)
          for (int i : {8, 10}) b[static_cast<std::size_t>(p + i)] &= 0xC0;
        size = 11;
        break;
      // Codes 0x03 to 0x16 not listed above are single bytes. For another code the size is
      // unknown, so the walk ends and the rest is compared unmasked.
      default:
        if (base < 0x03 || base > 0x16) return b;
        break;
    }
    p += size;
  }
  return b;
}

// A workbook's formulas with the sheets, names and entries they refer to by index. The bytes make
// sense only together with the Xls of the same file.
struct TFileData {
  std::string Name;
  TParserWorkbook Xls;
  std::vector<TFormulaBytes> Formulas;
};

// Returns an empty list when the shared folder is missing, which the tests take as a reason to
// skip. Files that cannot be used are left out without a message; the fixed counts in the tests
// would show one lost by accident.
std::vector<std::unique_ptr<TFileData>> LoadAll() {
  std::vector<std::unique_ptr<TFileData>> files;
  const fs::path folder = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";
  if (!fs::is_directory(folder)) return files;
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".xls") paths.push_back(entry.path());
  // The order of a directory listing is unspecified; sorting gives each run the same order of
  // messages.
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    Bytes stream;
    try {
      rtl::TFileStream file(rtl::Utf8ToUtf16(path.string()), rtl::TFileMode::OpenRead);
      TOle2File ole(file, true);
      if (ole.NotOle2() || !ole.SelectStream(u"Workbook", true)) continue;
      stream.resize(static_cast<std::size_t>(ole.Get_Length()));
      ole.Read(stream.data(), static_cast<std::int32_t>(stream.size()));
    } catch (const std::exception&) {
      continue;  // not a compound file
    }
    const std::vector<TRec> records = Records(stream);
    if (records.empty()) continue;
    auto data = std::make_unique<TFileData>();
    data->Name = path.filename().string();
    data->Formulas = Collect(records, data->Xls);
    files.push_back(std::move(data));
  }
  return files;
}

// Reads each formula, writes it with the type of its place and compares the bytes. The fixed
// counts at the end guard the collecting itself: if Collect missed a kind of record, the byte
// comparisons alone would still pass.
TEST(Biff8Workbooks, EveryFormulaReadsAndWritesBackItsBytes) {
  auto files = LoadAll();
  if (files.empty()) GTEST_SKIP() << "no shared workbooks";
  std::map<TKind, int> counts;
  int masked = 0;
  for (auto& file : files) {
    SCOPED_TRACE(file->Name);
    for (const TFormulaBytes& f : file->Formulas) {
      // References in shared formulas and names are stored as offsets from the cell that uses
      // them, so they need the reader's relative mode.
      const bool relative = f.Kind == TKind::Shared || f.Kind == TKind::Name;
      auto reader = TFormulaConvertBiff8ToInternal::Create();
      std::unique_ptr<TParsedTokenList> list;
      try {
        list = reader.ParseRPN(&file->Xls, f.Row, f.Col, f.Data, 0, f.Len, relative, &file->Xls.Cache);
      } catch (const std::exception& e) {
        // A formula that cannot be read is reported and left out of the counts, and the rest of
        // the file is still tested.
        ADD_FAILURE() << "read " << static_cast<int>(f.Kind) << " " << f.Row << "," << f.Col << ": "
                      << e.what();
        continue;
      }
      Bytes written;
      std::int32_t len = 0;
      TFormulaConvertInternalToBiff8::GetTokenData(&file->Xls, *list, TypeOf(f.Kind), written, len);
      EXPECT_EQ(len, f.Len);
      // The extra data of the original may be followed by other fields of its record.
      const Bytes original = Slice(f.Data, 0, std::min(f.Data.size(), written.size()));
      // Masking is tried only after a plain comparison fails, so masked counts the formulas that
      // agree in all but unused bytes.
      if (written != original) {
        const Bytes a = Masked(written, len);
        const Bytes b = Masked(original, f.Len);
        EXPECT_EQ(ToHex(a), ToHex(b)) << static_cast<int>(f.Kind) << " " << f.Row << "," << f.Col;
        if (a == b) ++masked;
      }
      ++counts[f.Kind];
    }
  }
  std::printf(
      "formulas: %d cells, %d shared, %d names, %d conditional, %d validations, %d chart; %d masked\n",
      counts[TKind::Cell], counts[TKind::Shared], counts[TKind::Name], counts[TKind::CondFmt],
      counts[TKind::Validation], counts[TKind::Chart], masked);
  // These totals belong to the present set of shared workbooks and change when a workbook is added
  // or removed.
  EXPECT_EQ(counts[TKind::Cell], 6964);
  EXPECT_EQ(counts[TKind::Shared], 160);
  EXPECT_EQ(counts[TKind::Name], 239);
  EXPECT_EQ(counts[TKind::CondFmt], 51);
  EXPECT_EQ(counts[TKind::Validation], 4);
  EXPECT_EQ(counts[TKind::Chart], 10);
  std::printf("array formulas: %d\n", counts[TKind::Array]);
  EXPECT_EQ(masked, 11);
}

// Prints each formula, parses the text and prints it again; both texts must agree. This catches
// text the parser takes in another sense, which the byte comparison cannot see.
TEST(Biff8Workbooks, PrintedFormulasReparseToTheSameText) {
  auto files = LoadAll();
  if (files.empty()) GTEST_SKIP() << "no shared workbooks";
  int checked = 0;
  int deleted = 0;
  for (auto& file : files) {
    SCOPED_TRACE(file->Name);
    // Calls of functions the workbook registers itself.
    file->Xls.AllowUnknown = true;
    for (const TFormulaBytes& f : file->Formulas) {
      const bool relative = f.Kind == TKind::Shared || f.Kind == TKind::Name;
      auto reader = TFormulaConvertBiff8ToInternal::Create();
      auto list = reader.ParseRPN(&file->Xls, f.Row, f.Col, f.Data, 0, f.Len, relative, &file->Xls.Cache);
      // A pointer to a shared or array formula has no text of its own.
      if (list->IsArrayFormula()) continue;
      // Formulas without a cell have -1 here and are treated as standing in A1. Printing and
      // parsing must use the same cell, or relative references would shift between the two texts.
      const int row = std::max(f.Row, 0);
      const int col = std::max(f.Col, 0);
      const std::u16string text = TFormulaConvertInternalToText::AsString(*list, row, col, &file->Xls);
      std::u16string again;
      try {
        auto parsed = ParseFormulaText(&file->Xls, std::max(f.Sheet, 1), text, false, row, col);
        again = TFormulaConvertInternalToText::AsString(*parsed, row, col, &file->Xls);
        // A reference to a deleted sheet reads back to the file's own entry for it.
        if (text.rfind(u"=#REF!", 0) == 0) {
          // The text does not tell which sheet entry was used, so the tokens are compared as well.
          // The first token's class is folded before that: 0x5C and 0x7C both become 0x3C.
          Bytes original, reparsed;
          std::int32_t len = 0;
          TFormulaConvertInternalToBiff8::GetTokenData(&file->Xls, *list, TypeOf(f.Kind), original, len);
          TFormulaConvertInternalToBiff8::GetTokenData(&file->Xls, *parsed, TypeOf(f.Kind), reparsed, len);
          // A name's tokens are of the reference class; the text is parsed as a cell's.
          for (Bytes* b : {&original, &reparsed})
            if (!b->empty() && ((*b)[0] & 0x60) != 0)
              (*b)[0] = static_cast<std::uint8_t>(((*b)[0] & 0x9F) | 0x20);
          // An error reference's text keeps no coordinates or flags: its id and sheet entry count.
          if (text == u"=#REF!#REF!")
            for (Bytes* b : {&original, &reparsed}) b->resize(std::min<std::size_t>(b->size(), 3));
          EXPECT_EQ(ToHex(reparsed), ToHex(original)) << rtl::Utf16ToUtf8(text);
          ++deleted;
        }
      } catch (const std::exception& e) {
        // The message takes the place of the second text, so the comparison below fails and shows
        // why parsing stopped.
        again = rtl::Utf8ToUtf16(e.what());
      }
      EXPECT_EQ(rtl::Utf16ToUtf8(again), rtl::Utf16ToUtf8(text)) << static_cast<int>(f.Kind);
      ++checked;
    }
  }
  std::printf("printed and reparsed: %d; cells on deleted sheets: %d\n", checked, deleted);
  // Far below the 7,428 formulas of the kinds counted in the test above, because most cells hold
  // only a pointer to a shared or array formula and are skipped.
  EXPECT_EQ(checked, 1372);
  EXPECT_EQ(deleted, 75);
}

// The text of every formula cell, the cells of shared formulas expanded; only the anchor of an
// array formula has one. Key: file, sheet name, 1-based row and column.
using TCellTexts = std::map<std::tuple<std::string, std::string, int, int>, std::string>;

// Prints the formula cells as a reader of the sheet would see them. A cell holding only a pointer
// is resolved by searching the same file for the shared or array formula whose range contains the
// cell pointed to.
TCellTexts CellTexts(std::vector<std::unique_ptr<TFileData>>& files) {
  TCellTexts texts;
  for (auto& file : files) {
    TParserWorkbook& xls = file->Xls;
    for (const TFormulaBytes& f : file->Formulas) {
      if (f.Kind != TKind::Cell) continue;
      auto reader = TFormulaConvertBiff8ToInternal::Create();
      auto list = reader.ParseRPN(&xls, f.Row, f.Col, f.Data, 0, f.Len, false, &xls.Cache);
      if (list->IsArrayFormula()) {
        const auto* pointer = static_cast<TExp_Token*>(list->GetToken(0));
        // Copied out because the pointer token belongs to list, which the next statement frees.
        const struct { int Row, Col; } anchor{pointer->Row, pointer->Col}, *exp = &anchor;
        list.reset();
        for (const TFormulaBytes& g : file->Formulas) {
          // The pointer names the first cell written, which need not be the range's corner.
          if (g.Sheet != f.Sheet || exp->Row < g.Range[0] || exp->Row > g.Range[2] || exp->Col < g.Range[1] ||
              exp->Col > g.Range[3])
            continue;
          // A cell of an array formula other than its anchor ends the search with list still null,
          // so it gets no text.
          if (g.Kind == TKind::Array && (f.Row != exp->Row || f.Col != exp->Col)) break;
          // The other kinds keep a range of all zeros, which a pointer to A1 would match, so the
          // kind has to be tested too.
          if (g.Kind != TKind::Shared && g.Kind != TKind::Array) continue;
          // The range must contain the cell itself as well as the cell pointed to; otherwise the
          // search goes on to the next formula.
          if (f.Row < g.Range[0] || f.Row > g.Range[2] || f.Col < g.Range[1] || f.Col > g.Range[3]) continue;
          list = reader.ParseRPN(&xls, f.Row, f.Col, g.Data, 0, g.Len, g.Kind == TKind::Shared, &xls.Cache);
          // Shared tokens still hold offsets at this point and must be arranged for this cell
          // before they are printed.
          TTokenManipulator::ArrangeSharedFormulas(*list, f.Row, f.Col, TGridSize::Current);
          break;
        }
        if (list == nullptr) continue;
      }
      const std::string sheet = rtl::Utf16ToUtf8(xls.GetSheetName(f.Sheet));
      texts[{file->Name, sheet, f.Row + 1, f.Col + 1}] =
          rtl::Utf16ToUtf8(TFormulaConvertInternalToText::AsString(*list, f.Row, f.Col, &xls));
    }
  }
  return texts;
}

// Blanks and case do not count, nor the other program's "TRUE()" for TRUE.
std::string Normal(std::string text) {
  // This also drops blanks and case inside text constants, so differences there do not show up.
  std::string r;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r')
      r += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Removes the last two characters of each match: "=TRUE()" becomes "=TRUE". Upper case was
  // applied first, so one spelling is enough.
  for (const char* f : {"TRUE()", "FALSE()"}) {
    for (std::size_t at = r.find(f); at != std::string::npos; at = r.find(f, at))
      r.erase(at + std::strlen(f) - 2, 2);
  }
  return r;
}

// The office suite converts each shared workbook to a package, and openpyxl lists the formulas of
// the conversions: file, sheet, row, column, text.
constexpr char kOfficeFormulasScript[] = R"(import os
names = [line.rstrip('\n') for line in open('files.txt', encoding='utf-8')]
os.makedirs('out', exist_ok=True)
converted = True
for path in names:
    try:
        if not convert(path, os.path.join('out', os.path.basename(path)[:-4] + '.xlsx'), 'Calc MS Excel 2007 XML'):
            converted = False
            break
    except Exception:
        pass  # a file the suite cannot open is not compared
try:
    import openpyxl
except ImportError:
    converted = False
if not converted:
    open('skip.txt', 'w').write('soffice or openpyxl')
else:
    out = open('formulas.tsv', 'w', encoding='utf-8')
    for path in sorted(os.listdir('out')):
        name = path[:-5] + '.xls'
        wb = openpyxl.load_workbook(os.path.join('out', path))
        for ws in wb.worksheets:
            for row in ws.iter_rows():
                for c in row:
                    v = c.value
                    if hasattr(v, 'text'): v = v.text
                    if c.data_type == 'f' or hasattr(c.value, 'text'):
                        out.write('\t'.join([name, ws.title, str(c.row), str(c.column), str(v).replace('\n', ' ')]) + '\n')
    out.close()
)";

// Lists only the files LoadAll accepted, one path per line, for the script to convert.
void ProduceOfficeFormulaSources(const fs::path& dir) {
  const fs::path folder = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";
  std::ofstream list(dir / "files.txt");
  for (const auto& file : LoadAll()) list << (folder / file->Name).string() << '\n';
}

// The name is the key by which the test below asks for its batch; the two strings must stay equal.
const apitest::TReaderBatchProducer kOfficeFormulasProducer("biff8 formulas", kOfficeFormulasScript,
                                                            ProduceOfficeFormulaSources);

// Compares our cell texts with those of the converted workbooks. An error while producing the
// sources fails the test, but missing Python, office suite or openpyxl only skips it.
TEST(Biff8Workbooks, CellFormulasPrintAsAnIndependentReaderShowsThem) {
  auto files = LoadAll();
  if (files.empty()) GTEST_SKIP() << "no shared workbooks";
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("biff8 formulas");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  if (fs::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "no soffice or openpyxl";
  {
    // Any output on the error stream fails the test, since a script that broke off could leave a
    // short list that would pass for a complete one.
    std::ifstream err(batch.Dir / "reader.err");
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    ASSERT_EQ(text, "");
  }

  const TCellTexts ours = CellTexts(files);
  std::ifstream in(batch.Dir / "formulas.tsv");
  std::map<std::tuple<std::string, std::string, int, int>, std::string> theirs;
  // Only the first four tabs separate fields; what follows is the formula, which may contain tabs
  // itself.
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
      const std::size_t tab = line.find('\t', start);
      parts.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    parts.push_back(line.substr(start));
    theirs[{parts[0], parts[1], std::stoi(parts[2]), std::stoi(parts[3])}] = parts[4];
  }
  // Reviewed differences: file, sheet, row, column, and why.
  std::set<std::tuple<std::string, std::string, int, int>> reviewed;
  // Blank lines and lines starting with # are skipped. Four fields are used as the key, and the
  // reason after them is not read.
  std::ifstream known(fs::path(MORVANE_FIXTURES) / "formula" / "biff8_formula_text_differences.tsv");
  for (std::string line; std::getline(known, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
      const std::size_t tab = line.find('\t', start);
      parts.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    reviewed.insert({parts[0], parts[1], std::stoi(parts[2]), std::stoi(parts[3])});
  }
  int same = 0, compared = 0;
  for (const auto& [key, text] : ours) {
    const auto it = theirs.find(key);
    // Cells missing on the other side, such as those of a workbook the suite could not open, are
    // not failures.
    if (it == theirs.end()) continue;
    ++compared;
    if (Normal(text) == Normal(it->second)) {
      ++same;
      continue;
    }
    if (reviewed.count(key) != 0) continue;
    // The line starts with the same four tab-separated fields as the list of reviewed differences,
    // so an accepted one can be copied there.
    ADD_FAILURE() << std::get<0>(key) << "\t" << std::get<1>(key) << "\t" << std::get<2>(key) << "\t"
                  << std::get<3>(key) << "\t" << text << "\t" << it->second;
  }
  std::printf("cells: %zu printed, %d compared, %d the same\n", ours.size(), compared, same);
  // Equal to the number of formula cells in the byte test, so a pointer that found no formula, and
  // thus got no text, would show up here.
  EXPECT_EQ(ours.size(), 6964u);
}

}  // namespace
}  // namespace tabulon::testing
