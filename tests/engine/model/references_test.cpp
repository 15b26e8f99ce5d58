// External references: the EXTERNSHEET table split over CONTINUE records on both sides, sheet
// shifts, the checks of positions that come from files, the sheet prefixes of formula text, the
// supporting-book kinds with their file-name form, and the external-name records.
#include <gtest/gtest.h>

#include <optional>

#include "engine/core/warning_listener.h"
#include "engine/formula/formula_lookups.h"
#include "engine/model/bound_sheets.h"
#include "engine/model/extern_name_record.h"
#include "engine/model/references.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/base_record.h"
#include "engine/records/mem_ole2.h"
#include "tests/engine/model/model_test_support.h"
#include "tests/support/process_slots.h"

using namespace tabulon;
using namespace modeltest;

namespace referencestest {

// Builds one string the way the record body stores it: a 16-bit little-endian character count, a
// zero byte for one-byte characters, then the characters. For "S1" that is 02 00 00 53 31. The
// cast keeps the low byte of each character, so text passed here must stay below U+0100.
std::vector<std::uint8_t> Text8(std::u16string_view s) {
  std::vector<std::uint8_t> b{static_cast<std::uint8_t>(s.size()), static_cast<std::uint8_t>(s.size() >> 8),
                              0};
  for (char16_t c : s) b.push_back(static_cast<std::uint8_t>(c));
  return b;
}

// A SUPBOOK of another workbook: sheet count, path string, sheet names.
std::unique_ptr<TSupBookRecord> ExternalBook(std::u16string_view path,
                                             std::initializer_list<std::u16string_view> sheets) {
  // The sheet count is written as a low byte and a fixed zero high byte, which limits the helper
  // to 255 sheets.
  std::vector<std::uint8_t> body{static_cast<std::uint8_t>(sheets.size()), 0};
  for (std::uint8_t b : Text8(path)) body.push_back(b);
  for (std::u16string_view s : sheets)
    for (std::uint8_t b : Text8(s)) body.push_back(b);
  return std::make_unique<TSupBookRecord>(kSupBookId, body);
}

// Serves defined names out of a vector by zero-based index. Searching by text answers -1 whatever
// is asked, so tests must address names by index; an index past the vector throws from at().
class TRefsFakeNames : public INameRecordList {
 public:
  std::vector<std::pair<std::u16string, std::int32_t>> names;  // text, 1-based sheet or 0
  std::int32_t GetNamedRangeIndex(std::u16string_view, std::int32_t, bool) override { return -1; }
  std::u16string GetNameText(std::int32_t i) override { return names.at(static_cast<std::size_t>(i)).first; }
  std::int32_t GetNameCount() override { return static_cast<std::int32_t>(names.size()); }
  bool IsAddinName(std::int32_t) override { return false; }
  std::int32_t GetNameSheet(std::int32_t i) override { return names.at(static_cast<std::size_t>(i)).second; }
};

// A workbook with three named sheets and no supporting books yet. The refs member is bound to the
// table inside globals, so globals has to stay declared before it; local sheet positions then
// resolve to Data, Two and Three.
struct TRefsFixture {
  TWorkbookGlobals globals{nullptr};
  TReferences& refs = globals.Get_References();
  TRefsFixture() {
    for (const char16_t* n : {u"Data", u"Two", u"Three"})
      globals.Get_BoundSheets().AddFromFile(std::make_unique<TBoundSheetRecord>(0, 0, n));
  }
};

TEST(References, ExternSheetSplitsAfter1370Entries) {
  // A full first record holds the 2-byte count and 1370 entries of 6 bytes, 8222 in all; one more
  // entry would make 8228 and pass the 8224-byte limit. The three counts sit at the limit, one
  // past it, and one past two full pieces.
  for (const std::int32_t n : {1370, 1371, 2741}) {
    TReferences refs;
    refs.EnsureLocalSupBook(3);
    // Each entry gets its own sheet pair, so an entry that is lost or moved at a piece border
    // shows up when the last one is read back.
    for (std::int32_t i = 0; i < n; ++i) refs.ExternRefs.Add(std::make_unique<TExternRef>(0, i, i + 1));
    TSaveData sd;
    const Bytes out = Capture([&](IDataStream& s) { refs.SaveToStream(s, sd); });
    EXPECT_EQ(static_cast<std::int64_t>(out.size()), refs.TotalSize()) << n;
    // SUPBOOK first (8 bytes), then the EXTERNSHEET pieces.
    std::vector<std::pair<int, int>> pieces;
    // Every piece has a 4-byte header, id then length, both little-endian; the step adds that
    // header to the length it announces.
    for (std::size_t p = 8; p + 4 <= out.size(); p += 4 + (out[p + 2] | out[p + 3] << 8))
      pieces.emplace_back(out[p] | out[p + 1] << 8, out[p + 2] | out[p + 3] << 8);
    // The count word is in the first piece alone, hence the extra 2 there. For 2741 entries the
    // lengths are 8222, 8220 and 6.
    std::vector<std::pair<int, int>> want{{kExternSheetId, 2 + 6 * std::min(n, 1370)}};
    if (n > 1370) want.emplace_back(kContinueId, 6 * std::min(n - 1370, 1370));
    if (n > 2740) want.emplace_back(kContinueId, 6);
    EXPECT_EQ(pieces, want) << n;

    // Read back from the same bytes, pieces chained as the loader chains them.
    std::vector<std::uint8_t> first(out.begin() + 12, out.begin() + 12 + pieces[0].second);
    std::unique_ptr<TContinueRecord> chain;
    std::size_t at = 12 + pieces[0].second;
    std::vector<std::unique_ptr<TContinueRecord>> rest;
    for (std::size_t k = 1; k < pieces.size(); ++k) {
      // Steps over the header of the CONTINUE record so that the copy below holds its body alone.
      at += 4;
      rest.push_back(std::make_unique<TContinueRecord>(
          kContinueId, std::vector<std::uint8_t>(out.begin() + at, out.begin() + at + pieces[k].second)));
      at += pieces[k].second;
    }
    // The chain is linked from the last piece backwards because AddContinue takes ownership of
    // what follows. With two CONTINUE pieces, the second becomes the chain first and is then moved
    // into the first. With 1370 entries there are none, and chain stays null.
    for (std::size_t k = rest.size(); k-- > 0;) {
      if (chain) rest[k]->AddContinue(std::move(chain));
      chain = std::move(rest[k]);
    }
    TxBaseRecord record(kExternSheetId, first, chain);
    TReferences back;
    back.AddExternRef(record);
    ASSERT_EQ(back.Get_ExternRefsCount(), n);
    // The last entry lies in the last piece, so its values come out right only if the pieces were
    // read in order with no bytes skipped between them.
    EXPECT_EQ(back.ExternRefs.Get_Item(n - 1).FirstSheet, n - 1);
    EXPECT_EQ(back.ExternRefs.Get_Item(n - 1).LastSheet, n);
  }
}

TEST(References, EntrySplitByAContinueReadsWhole) {
  // Two entries; the second's last-sheet word is cut between the record and its CONTINUE.
  std::unique_ptr<TContinueRecord> chain =
      std::make_unique<TContinueRecord>(kContinueId, std::vector<std::uint8_t>{0});
  // The body is the count 2, then entry 0 as book 0 with sheets 1 to 1, then entry 1 as book 0
  // with first sheet 2 and the low byte 3 of its last sheet. The CONTINUE supplies the high byte
  // 0, which makes 3.
  TxBaseRecord record(kExternSheetId, {2, 0, 0, 0, 1, 0, 1, 0, 0, 0, 2, 0, 3}, chain);
  TReferences refs;
  refs.AddExternRef(record);
  ASSERT_EQ(refs.Get_ExternRefsCount(), 2);
  EXPECT_EQ(refs.ExternRefs.Get_Item(1).LastSheet, 3);

  // A count past the bytes is a broken file.
  TReferences broken;
  // The count promises two entries but the bytes after it hold one, and there is no CONTINUE to
  // read on from.
  EXPECT_EQ(XlsErrorOf([&] {
              broken.AddExternRef(TxBaseRecord(kExternSheetId, {2, 0, 0, 0, 1, 0, 1, 0}));
            }),
            4);
}

TEST(References, WithoutSupBookNothingIsWritten) {
  TReferences refs;
  // The entry is added directly to the list, which creates no supporting book. The computed size
  // must then be 0 as well, or it would disagree with the empty output.
  refs.ExternRefs.Add(std::make_unique<TExternRef>(0, 1, 1));
  TSaveData sd;
  EXPECT_TRUE(Capture([&](IDataStream& s) { refs.SaveToStream(s, sd); }).empty());
  EXPECT_EQ(refs.TotalSize(), 0);
  // An external name is stored under a supporting book, so adding one while there is none raises
  // error 4.
  EXPECT_EQ(XlsErrorOf([&] { refs.AddExternName(TExternNameRecord::CreateExternName(0, u"X")); }), 4);
}

TEST(References, DeletingSheetsTurnsReferencesIntoThemIntoErrors) {
  TReferences refs;
  // The external book is added first and takes position 0, so the local book is at 1. The book
  // column of the cases relies on this order.
  refs.Supbooks.Add(ExternalBook(u"\x01Other.xls", {u"S1", u"S2", u"S3", u"S4", u"S5"}));
  refs.EnsureLocalSupBook(6);
  const struct {
    std::int32_t book, first, last, wantFirst, wantLast;
  } cases[] = {
      {1, 2, 3, 0xFFFF, 0xFFFF}, {1, 1, 4, 1, 2},      {1, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE},
      {1, 5, 5, 3, 3},           {1, 0, 2, 0, 0xFFFF}, {0, 2, 3, 2, 3},  // another book is not touched
  };
  for (const auto& c : cases) refs.ExternRefs.Add(std::make_unique<TExternRef>(c.book, c.first, c.last));
  // Removes local sheets 2 and 3, counted from zero. The range 1 to 4 closes up to 1 to 2, and
  // sheet 5 becomes 3. An end that was itself deleted turns into 0xFFFF by itself: 0 to 2 becomes
  // 0 to 0xFFFF and is not shortened to 0 to 1. The special value 0xFFFE does not shift.
  refs.InsertSheets(2, -2);
  for (std::int32_t i = 0; i < refs.Get_ExternRefsCount(); ++i) {
    EXPECT_EQ(refs.ExternRefs.Get_Item(i).FirstSheet, cases[i].wantFirst) << i;
    EXPECT_EQ(refs.ExternRefs.Get_Item(i).LastSheet, cases[i].wantLast) << i;
  }
  EXPECT_EQ(refs.Supbooks.Get_Item(1)->SheetCount(), 4);
  // Past the largest sheet number: error 51, "Too many sheets".
  std::u16string message;
  // The book now has 4 sheets, yet the number in the text is not 4 + 65530. It equals the shifted
  // end of the second entry, 2 + 65530 = 65532, the first position in the list to pass 65531.
  EXPECT_EQ(XlsErrorOf([&] { refs.InsertSheets(0, 65530); }, &message), 51);
  EXPECT_EQ(message, u"Too many sheets in the file (65532): Maximum is 65531.");
}

TEST(References, PositionsFromFilesAreChecked) {
  TRefsFixture f;
  f.refs.EnsureLocalSupBook(3);
  f.refs.ExternRefs.Add(std::make_unique<TExternRef>(0, 0, 0));
  f.refs.ExternRefs.Add(std::make_unique<TExternRef>(7, 0, 0));  // a book the file does not have
  std::u16string message;
  // There are two entries, so position 2 is one too far and the message gives the valid range as
  // 0-1.
  EXPECT_EQ(XlsErrorOf([&] { f.refs.IsLocalSheet(2); }, &message), 31);
  EXPECT_EQ(message, u"The index \"2\" of the property \"Sheet Reference\" is not in the range 0-1");
  // These calls fail at different stages: the entry position itself, the book an existing entry
  // points to, or the name inside an existing book. Name positions given to GetExternName count
  // from 1, while GetName counts from 0 and takes -1 for the workbook itself.
  const std::function<void()> calls[] = {
      [&] { f.refs.IsAddinSheet(-1); },
      [&] { f.refs.GetSupBook(2); },
      [&] { f.refs.GetAllSheets(5); },
      [&] { f.refs.GetSheetsFromExternSheet(2); },
      [&] { f.refs.GetExternName(1, 1); },                              // book 7
      [&] { f.refs.GetExternName(0, 1); },                              // no name 1
      [&] { f.refs.GetSheetName(1, f.globals, false, false, false); },  // book 7
      [&] { f.refs.GetName(1, 0, nullptr, false); },                    // book 7
      [&] { f.refs.GetName(-1, 0, nullptr, false); },                   // no local name 0
  };
  for (const auto& call : calls) EXPECT_EQ(XlsErrorOf(call), 31);
  // The value 0xFFFF is answered with -1 instead of the range error that other positions past the
  // end raise. Entry 0 covers the single sheet 0.
  EXPECT_EQ(f.refs.GetJustOneSheet(0xFFFF), -1);
  EXPECT_EQ(f.refs.GetJustOneSheet(0), 0);
}

TEST(References, LocalSheetsAreFoundBeforeAdded) {
  TReferences refs;
  // The table starts empty, so this call creates the local book at position 0 as well as the
  // entry. Asking again for the same range must return the same entry, and a different range gets
  // the next one.
  const std::int32_t a = refs.AddSheet(4, 1, 2);
  EXPECT_EQ(refs.LocalSupBook, 0);
  EXPECT_EQ(refs.AddSheet(4, 1, 2), a);
  EXPECT_EQ(refs.AddSheet(4, 3), 1);
  EXPECT_EQ(refs.Get_ExternRefsCount(), 2);
  EXPECT_EQ(refs.Supbooks.Get_Count(), 1);
  EXPECT_EQ(refs.GetAllSheets(0).LastSheet, 2);

  std::int32_t first = -1, last = -1;
  // Adds the book with both sheets and reports their zero-based positions through the last two
  // arguments. It makes no EXTERNSHEET entry, which is why the next one added below is number 2.
  const std::int32_t book = refs.EnsureSupBook(u"C:\\dir\\Book.xls", u"A", u"B", first, last);
  EXPECT_EQ(book, 1);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 1);
  TWorkbookGlobals globals(nullptr);
  EXPECT_EQ(refs.Supbooks.Get_Item(1)->SheetName(0, globals), u"A");
  EXPECT_EQ(refs.Supbooks.Get_Item(1)->SheetName(1, globals), u"B");
  // The same book in another letter case, sheet names too.
  EXPECT_EQ(refs.AddSheetFromExternalFile(u"c:\\DIR\\book.xls", u"b", u"B"), 2);
  EXPECT_EQ(refs.Supbooks.Get_Count(), 2);
  EXPECT_EQ(refs.Supbooks.Get_Item(1)->SheetCount(), 2);
  EXPECT_EQ(refs.GetSheetsFromExternSheet(2).BookName, u"C:\\dir\\Book.xls");
  EXPECT_TRUE(refs.GetSheetsFromExternSheet(2).IsExternal);
}

TEST(References, AddinAndExternalNames) {
  TReferences refs;
  std::int32_t name = -1;
  // Returns the EXTERNSHEET entry and puts the zero-based name position in the second argument.
  // The entry has kNoSheet in place of a sheet, since add-in functions do not belong to one.
  const std::int32_t entry = refs.AddAddinExternalName(u"EDate", name);
  EXPECT_EQ(name, 0);
  EXPECT_TRUE(refs.IsAddinSheet(entry));
  EXPECT_EQ(refs.ExternRefs.Get_Item(entry).FirstSheet, kNoSheet);
  EXPECT_EQ(refs.AddAddinExternalName(u"edate", name), entry);
  EXPECT_EQ(name, 0);
  // GetExternName counts names from 1, so the name reported as position 0 above is asked for as 1.
  EXPECT_EQ(refs.GetExternName(entry, 1).Name, u"EDate");  // as first spelled

  // Two entries into the same book, one for sheet S1 and one for the book itself. Names added
  // through them share a single list but differ in their sheet index, 1 for S1 and 0 for the book.
  const std::int32_t sheet = refs.AddSheetFromExternalFile(u"Other.xls", u"S1", u"S1");
  const std::int32_t book = refs.AddSheetFromExternalFile(u"Other.xls", u"", u"");
  EXPECT_EQ(refs.EnsureExternName(sheet, u"Total"), 0);
  EXPECT_EQ(refs.EnsureExternName(book, u"Total"), 1);  // the book-level name is another one
  // The match ignores letter case, so position 0 is found again. Unlike an add-in name, the stored
  // text takes the newest spelling, which the check on info.Name relies on.
  EXPECT_EQ(refs.EnsureExternName(sheet, u"TOTAL"), 0);
  const TExternNameInfo info = refs.GetExternName(sheet, 1);
  EXPECT_EQ(info.SheetIndex, 1);
  EXPECT_EQ(info.Name, u"TOTAL");
  EXPECT_EQ(refs.GetExternName(book, 2).SheetIndex, 0);
  // The search compares the sheet index too: the record made with 0 passes over the S1 name at
  // position 0 and finds the book-level one at 1.
  EXPECT_EQ(refs.FindExternName(refs.GetSupBook(sheet), *TExternNameRecord::CreateExternName(0, u"TOTAL")),
            1);
}

TEST(References, SheetPrefixesOfFormulaText) {
  TRefsFixture f;
  TReferences& r = f.refs;
  r.EnsureLocalSupBook(3);  // 0
  // The literal is cut into pieces because a hex escape takes in every hex digit that follows:
  // written together, 0x01 and C would become a single character, and so would 0x03 and the B of
  // Book.
  r.Supbooks.Add(
      ExternalBook(u"\x01\x01"
                   u"C"
                   u"dir\x03"
                   u"Book.xls",
                   {u"Data", u"Other"}));              // 1
  r.EnsureAddinSupBook();                              // 2
  r.Supbooks.Add(ExternalBook(u"\x01Y.xls", {u"S"}));  // 3
  const std::int32_t local = r.AddSheet(3, 0, 1);
  const std::int32_t x = r.AddSheetFromExternalFile(u"C:\\dir\\Book.xls", u"Data", u"Data");
  const std::int32_t y = r.AddSheetFromExternalFile(u"Y.xls", u"S", u"S");
  const std::int32_t whole = r.AddSheetFromExternalFile(u"Y.xls", u"", u"");
  // The bracketed numbers count external books from 1. Y.xls is at book position 3, but the local
  // book at 0 and the add-in book at 2 are skipped, so it is written as 2. With keepBook its file
  // name stands in the brackets instead.
  const struct {
    std::int32_t entry;
    bool xlsx, keepBook, bare;
    std::u16string want;
  } cases[] = {
      {local, false, false, false, u"'Data:Two'!"},
      {x, false, false, false, u"'C:\\dir\\[Book.xls]Data'!"},
      {x, true, false, false, u"[1]Data!"},
      {y, true, false, false, u"[2]S!"},  // the local and add-in books are no external links
      {y, true, true, false, u"[Y.xls]S!"},
      {whole, false, false, false, u"Y.xls!"},
      {whole, true, false, true, u"!"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(r.GetSheetName(c.entry, f.globals, c.xlsx, c.keepBook, c.bare), c.want) << c.entry;
  EXPECT_EQ(r.GetSheetName(0, u"", true), u"[0]!");
  EXPECT_EQ(r.GetSheetName(0, u"", false), u"");

  TRefsFakeNames names;
  // The sheet number counts from 1, so 2 leads to Two in the fixture, and 0 means a workbook-wide
  // name with no sheet to report. A name with a space comes back quoted.
  names.names = {{u"Total", 2}, {u"My Name", 0}};
  EXPECT_EQ(r.GetName(-1, 0, &names, false), u"Total");
  EXPECT_EQ(r.GetName(-1, 1, &names, false), u"'My Name'");
  EXPECT_EQ(r.GetSheetFromName(-1, 0, &names, f.globals), u"Two");
  EXPECT_EQ(r.GetSheetFromName(-1, 1, &names, f.globals), u"");
}

// ---------------------------------------------------------------- SUPBOOK

TEST(SupBook, FileNamesEncodeAndDecode) {
  // In the stored form 0x01 opens an encoded path and 0x03 separates folders. After the opening
  // mark, 0x01 precedes a drive letter, or an at sign for a network share, 0x02 starts at the root
  // and 0x04 goes up one folder. Forward slashes are treated as backslashes, so that path decodes
  // to a different spelling than it came in with. Leading spaces and the backslash after them are
  // dropped.
  const struct {
    std::u16string path, stored, decoded;
  } cases[] = {
      {u"C:\\dir\\sub\\Book.xls",
       u"\x01\x01"
       u"Cdir\x03sub\x03"
       u"Book.xls",
       u"C:\\dir\\sub\\Book.xls"},
      {u"\\\\server\\share\\Book.xls",
       u"\x01\x01@server\x03share\x03"
       u"Book.xls",
       u"\\\\server\\share\\Book.xls"},
      {u"..\\Book.xls",
       u"\x01\x04"
       u"Book.xls",
       u"..\\Book.xls"},
      {u"\\top\\Book.xls",
       u"\x01\x02top\x03"
       u"Book.xls",
       u"\\top\\Book.xls"},
      {u"C:/dir/Book.xls",
       u"\x01\x01"
       u"Cdir\x03"
       u"Book.xls",
       u"C:\\dir\\Book.xls"},
      {u"Book.xls",
       u"\x01"
       u"Book.xls",
       u"Book.xls"},
      {u"  \\Book.xls",
       u"\x01"
       u"Book.xls",
       u"Book.xls"},
      {u" ", std::u16string(1, u'\0'), u""},
      {u"#REF!", u"#REF!", u"#REF!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TSupBookRecord::EncodeFileName(c.path), c.stored) << std::string(c.path.begin(), c.path.end());
    // DecodeFileName expects the text after the opening 0x01, so that mark is cut off first. The
    // blank path and #REF! are stored without the mark and are checked for encoding alone.
    if (c.stored[0] == u'\x01') {
      EXPECT_EQ(TSupBookRecord::DecodeFileName(std::u16string_view(c.stored).substr(1)), c.decoded);
    }
  }
  // A URL is stored whole after 0x05 and its length; a length past the text takes what is there.
  const struct {
    std::u16string stored, decoded;
  } urls[] = {{u"\x05\x12http://a.org/b.xls", u"http://a.org/b.xls"},
              {u"\x05\x12http://a.org/b.xls\x03"
               u"c",
               u"http://a.org/b.xls\\c"},
              {u"\x05\x40http://a", u"http://a"},
              {u"\x05", u""}};
  for (const auto& u : urls) EXPECT_EQ(TSupBookRecord::DecodeFileName(u.stored), u.decoded);
}

TEST(SupBook, KindsAndBookNames) {
  // The sheet count is stored in 16 bits, so 0x10003 leaves 3. The two bytes after the count tell
  // a local book from an add-in one.
  EXPECT_EQ(TSupBookRecord::CreateLocal(0x10003)->Data, (Bytes{3, 0, 0x01, 0x04}));
  EXPECT_EQ(TSupBookRecord::CreateAddin()->Data, (Bytes{0x01, 0x00, 0x01, 0x3A}));
  EXPECT_TRUE(TSupBookRecord::CreateLocal(2)->Get_IsLocal());
  EXPECT_TRUE(TSupBookRecord::CreateAddin()->Get_IsAddin());
  EXPECT_EQ(ExternalBook(u"\x01\x01"
                         u"Cdir\x03"
                         u"Book.xls",
                         {})
                ->BookName(),
            u"C:\\dir\\Book.xls");
  // Without the opening 0x01 the path is not decoded: a leading 0x02 gives an empty name, while
  // the plain text below is returned as it stands.
  EXPECT_EQ(ExternalBook(u"\x02top\x03"
                         u"Book.xls",
                         {})
                ->BookName(),
            u"");
  EXPECT_EQ(ExternalBook(u"Plain", {})->BookName(), u"Plain");

  auto noSheet = TSupBookRecord::CreateExternalRef(u"Book.xls", u"");
  EXPECT_EQ(noSheet->SheetCount(), 0);
  TWorkbookGlobals globals(nullptr);
  EXPECT_EQ(noSheet->SheetName(0, globals), u"#REF!");
  // Returns the position of the sheet, adding it when it is missing and ignoring letter case. The
  // slash is stored as an underscore, and an empty name gives kNoSheet without adding anything, so
  // the count ends at 2.
  EXPECT_EQ(noSheet->EnsureExternalSheet(u"Data"), 0);
  EXPECT_EQ(noSheet->EnsureExternalSheet(u"DATA"), 0);
  EXPECT_EQ(noSheet->EnsureExternalSheet(u"a/b"), 1);
  EXPECT_EQ(noSheet->EnsureExternalSheet(u""), kNoSheet);
  EXPECT_EQ(noSheet->SheetCount(), 2);
  EXPECT_EQ(noSheet->SheetName(1, globals), u"a_b");
  EXPECT_EQ(noSheet->SheetName(-1, globals), u"#REF!");
}

TEST(SupBook, OleAndDdeLinks) {
  auto link = std::make_unique<TSupBookRecord>(kSupBookId, Bytes{0, 0});
  for (std::uint8_t b : Text8(u"Server\x03\x01\x01"
                              u"Cdir\x03"
                              u"f.doc"))
    link->Data.push_back(b);
  EXPECT_EQ(link->Get_OleOrDdeLink(),
            u"Server\x03"
            u"file:///C:\\dir\\f.doc");
  // A link is its items: one without any has nothing a package could hold.
  EXPECT_FALSE(link->NeedsSavingXlsx());
  link->AddExternName(TExternNameRecord::CreateDdeLink(u"Item", false, false, false));
  EXPECT_TRUE(link->NeedsSavingXlsx());
  EXPECT_EQ(TSupBookRecord::CreateOleOrDdeLink(u"Excel", u"topic")->Get_OleOrDdeLink(), u"Excel\x03topic");
  EXPECT_FALSE(TSupBookRecord::CreateAddin()->NeedsSavingXlsx());
  EXPECT_FALSE(TSupBookRecord::CreateLocal(1)->NeedsSavingXlsx());
}

TEST(SupBook, SetBookNameKeepsTheSheetsAndChecksTheName) {
  auto book = ExternalBook(u"\x01Old.xls", {u"A", u"B"});
  // The new path has a different length from the old one, so the sheet names behind it in the body
  // have to move; reading B afterwards shows that they arrived whole.
  book->SetBookName(u"D:\\New.xls");
  EXPECT_EQ(book->BookName(), u"D:\\New.xls");
  TWorkbookGlobals globals(nullptr);
  EXPECT_EQ(book->SheetName(1, globals), u"B");

  auto local = TSupBookRecord::CreateLocal(2);
  // A local book has no path, so the call leaves its four bytes alone.
  local->SetBookName(u"X.xls");
  EXPECT_EQ(local->Data, (Bytes{2, 0, 0x01, 0x04}));
  std::u16string message;
  EXPECT_EQ(XlsErrorOf([&] { book->SetBookName(u""); }, &message), 61);
  EXPECT_EQ(message, u"The string in method \"SetLink\" can't be null or empty");
  EXPECT_EQ(XlsErrorOf([&] { book->SetBookName(std::u16string(300, u'x')); }), 60);
  // Both rejected names must leave the earlier one in place, so the checks have to come before the
  // body is changed.
  EXPECT_EQ(book->BookName(), u"D:\\New.xls");
  // Shifting sheets applies to the local book; on an external one it raises error 4.
  EXPECT_EQ(XlsErrorOf([&] { book->InsertSheets(1); }), 4);
}

TEST(SupBook, DamagedSheetNamesAnswerInvalidAndReport) {
  auto book = ExternalBook(
      u"\x01"
      u"Book.xls",
      {u"Good"});
  book->Data[0] = 2;  // two sheets counted, one stored
  std::vector<std::int32_t> reported;
  // Kept in an optional so that the handler can be removed before the results are compared. It
  // holds a reference to the reported vector, which is declared first and so outlives it.
  std::optional<morvane::testing::TErrorHandlerScope> listening(
      std::in_place, [&](const TTabulonErrorInfo& e) {
        if (const auto* n = dynamic_cast<const TRecoveryInvalidNameError*>(&e)) reported.push_back(n->Index);
      });
  TWorkbookGlobals globals(nullptr);
  EXPECT_EQ(book->SheetName(0, globals), u"Good");
  EXPECT_EQ(book->SheetName(1, globals), u"INVALID");
  listening.reset();
  // The sheet at zero-based position 1 is reported as 2, and reading the intact sheet reports
  // nothing.
  EXPECT_EQ(reported, std::vector<std::int32_t>{2});
}

TEST(SupBook, CachedSheetsGrowToTheIndexAsked) {
  auto book = TSupBookRecord::CreateExternalRef(u"Book.xls", u"S");
  EXPECT_EQ(book->GetSheet(-1), nullptr);
  // With at most 65531 sheets the highest zero-based position is 65530, so this one is refused
  // with null and nothing grows.
  EXPECT_EQ(book->GetSheet(65531), nullptr);
  // The book has a single sheet, yet asking for position 3 creates its data. Asking again must
  // return the same object, because callers hold plain pointers.
  TExternalSheetData* three = book->GetSheet(3);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(book->GetSheet(3), three);
  EXPECT_NE(book->GetSheet(0), three);
}

TEST(SupBook, CopiesCarryTheirOwnNames) {
  auto book = TSupBookRecord::CreateExternalRef(u"Book.xls", u"S");
  book->AddExternName(TExternNameRecord::CreateExternName(1, u"N"));
  auto copy = book->DoCopyTo(nullptr);
  auto* c = static_cast<TSupBookRecord*>(copy.get());
  // Deleting the name from the original shows that the copy owns its own record. The size check
  // then covers the book together with its name.
  book->ExternNames.Delete(0);
  ASSERT_EQ(c->ExternNames.Get_Count(), 1);
  EXPECT_EQ(c->ExternNames.Get_Item(0)->Get_Name(), u"N");
  TSaveData sd;
  const Bytes out = Capture([&](IDataStream& s) { c->SaveToStream(s, sd, 0); });
  EXPECT_EQ(static_cast<std::int32_t>(out.size()), c->TotalSize());
}

// ---------------------------------------------------------------- EXTERNNAME

TEST(ExternName, BodiesOfTheFourKinds) {
  const auto addin = TExternNameRecord::CreateAddin(u"EDATE");
  // The name starts at byte 8, after the length at byte 6 and the character-width flag at byte 7.
  // Behind it come a 16-bit formula length, here 2, and the formula bytes. The external name below
  // has the sheet index 3 at byte 2 and a formula length of zero.
  EXPECT_EQ(addin->Data, (Bytes{0, 0, 0, 0, 0, 0, 5, 0, 'E', 'D', 'A', 'T', 'E', 0x02, 0x00, 0x1C, 0x17}));
  const auto name = TExternNameRecord::CreateExternName(3, u"N");
  EXPECT_EQ(name->Data, (Bytes{0, 0, 3, 0, 0, 0, 1, 0, 'N', 0, 0}));
  EXPECT_EQ(TExternNameRecord::CreateExternName(0, u"N")->Get_SheetIndexInOtherFile(), 0);
  // The three switches change exactly three bits: 0x8006 for an OLE link and 0x000E for a DDE
  // link. Bit 0x10 is set in both OLE values and clear in both DDE ones.
  const struct {
    std::unique_ptr<TExternNameRecord> rec;
    std::int32_t flags;
    bool dde;
  } cases[] = {
      {TExternNameRecord::CreateOleLink(u"x", false, false, false), 0x7FF0, false},
      {TExternNameRecord::CreateOleLink(u"x", true, true, true), 0xFFF6, false},
      {TExternNameRecord::CreateDdeLink(u"x", false, false, false), 0x7FE0, true},
      {TExternNameRecord::CreateDdeLink(u"x", true, true, true), 0x7FEE, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.rec->Get_OptionFlags(), c.flags);
    EXPECT_EQ(c.rec->Get_IsDdeLink(), c.dde);
    EXPECT_EQ(c.rec->Data.size(), 9u);  // no formula after the name
  }
}

TEST(ExternName, WideNamesRoundTrip) {
  // One character above U+00FF makes the whole name two bytes per character, marked by 1 in byte
  // 7. The length still counts characters, so it is 3 and not 6.
  const auto rec = TExternNameRecord::CreateExternName(0, u"\u0416\u00e9x");
  EXPECT_EQ(rec->Data[7], 1);
  EXPECT_EQ(rec->Get_NameLength(), 3);
  EXPECT_EQ(rec->Get_Name(), u"\u0416\u00e9x");
  // The length has a single byte, which makes 255 the longest name; 256 raises error 15.
  EXPECT_EQ(XlsErrorOf([] { TExternNameRecord::CreateAddin(std::u16string(256, u'a')); }), 15);
}

TEST(SupBook, SheetNamesPastOneRecordGoOnInContinueRecords) {
  auto book = TSupBookRecord::CreateExternalRef(u"C:\\data\\book.xls", u"First");
  std::vector<std::u16string> names;
  // The wide character makes each name 29 characters of two bytes plus 3 bytes in front, 61 in
  // all, so 400 names take 24400 bytes. The letters repeat after 26 names, so the size check below
  // also needs AddExternalSheets to keep duplicates.
  for (int i = 0; i < 400; ++i)
    names.push_back(u"A long sheet name \u540d number " + std::u16string(1, u'a' + i % 26) + u"x");
  book->AddExternalSheets(names);
  ASSERT_GT(book->Data.size(), 8224u * 2);
  MemOle2 out;
  TSaveData sd;
  book->SaveToStream(out, sd, 0);
  const std::vector<std::uint8_t> bytes = out.GetBytes();
  EXPECT_EQ(static_cast<std::int32_t>(bytes.size()), book->TotalSize());
  // The pieces, put together again, are the body, and each fits its record.
  std::vector<std::uint8_t> body;
  std::size_t pieces = 0;
  // Takes the output apart by its record headers and joins the bodies. The first record must carry
  // the SUPBOOK id and the others the CONTINUE id.
  for (std::size_t p = 0; p + 4 <= bytes.size(); ++pieces) {
    const std::int32_t id = bytes[p] | (bytes[p + 1] << 8);
    const std::size_t len = bytes[p + 2] | (bytes[p + 3] << 8);
    EXPECT_EQ(id, pieces == 0 ? kSupBookId : 0x003C);
    EXPECT_LE(len, 8224u);
    body.insert(body.end(), bytes.begin() + static_cast<std::ptrdiff_t>(p + 4),
                bytes.begin() + static_cast<std::ptrdiff_t>(p + 4 + len));
    p += 4 + len;
  }
  // More than two full bodies of 8224 bytes cannot fit in two records.
  EXPECT_GE(pieces, 3u);
  EXPECT_EQ(body, book->Data);
}

}  // namespace referencestest
