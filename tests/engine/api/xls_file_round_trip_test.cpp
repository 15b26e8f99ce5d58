// What real workbooks keep on their way through the workbook object: files other programs wrote
// open, and a save in either format neither loses nor invents what the original held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/condfmt/cf_public.h"
#include "engine/core/cell_value.h"
#include "engine/core/excel_color.h"
#include "engine/core/formula_holders.h"
#include "engine/core/warning_listener.h"
#include "engine/package/zip.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/left_out_reports.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/storage/cfb_builder.h"
#include "tests/engine/xls/expected_workbooks.h"
#include "tests/support/process_slots.h"

namespace apitest {
namespace {

using namespace tabulon;

// A compound file whose "Workbook" stream holds the records.
Bytes BookOf(const Bytes& records) { return CompoundFileWith(u"Workbook", records); }

// The workbook records with more records put in after the first record of the id; the sheet
// offsets of the globals move with what comes before them.
Bytes InsertAfter(const Bytes& records, std::uint16_t afterId, const Bytes& inserted) {
  // Records lie end to end, each a two-byte id and a two-byte body length, low byte first, and
  // then the body. The walk stops at the first record of the id, and `at` becomes the offset just
  // past its body. An id that occurs in each sheet therefore gets the insertion in the first sheet
  // only.
  std::size_t at = std::string::npos;
  for (std::size_t p = 0; p + 4 <= records.size();) {
    const std::uint16_t id = static_cast<std::uint16_t>(records[p] | (records[p + 1] << 8));
    const std::size_t next = p + 4 + (records[p + 2] | (records[p + 3] << 8));
    if (id == afterId) {
      at = next;
      break;
    }
    p = next;
  }
  // An id that is not in the stream fails the test here, since there is no place to put the new
  // records.
  EXPECT_NE(at, std::string::npos);
  Bytes out(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), inserted.begin(), inserted.end());
  out.insert(out.end(), records.begin() + static_cast<std::ptrdiff_t>(at), records.end());
  // The second walk goes over the finished stream, inserted records included, so `p` steps by the
  // new layout, while `at` still marks the place in the old one.
  for (std::size_t p = 0; p + 4 <= out.size();) {
    const std::uint16_t id = static_cast<std::uint16_t>(out[p] | (out[p + 1] << 8));
    const std::size_t len = out[p + 2] | (out[p + 3] << 8);
    // Record 0x0085 holds a sheet's name and, in its first four body bytes, the offset where that
    // sheet starts in the stream. A reader jumps there, so an offset left as it was would point
    // into the middle of some other record.
    if (id == 0x0085 && p + 8 <= out.size()) {
      std::uint32_t pos =
          out[p + 4] | (out[p + 5] << 8) | (out[p + 6] << 16) | (std::uint32_t{out[p + 7]} << 24);
      // Offsets before the insertion stay as they are. With six bytes put in at 100, a sheet at
      // 500 moves to 506 and one at 80 keeps its place. When the insertion goes inside a sheet,
      // that sheet's own start is below `at` and does not move.
      if (pos >= at) pos += static_cast<std::uint32_t>(inserted.size());
      for (int i = 0; i < 4; ++i)
        out[p + 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(pos >> (8 * i));
    }
    p += 4 + len;
  }
  return out;
}

// Saves a fresh workbook in the binary format and takes its record stream out, so tests can add
// records to it and wrap the result again with BookOf.
Bytes NewBookRecords(std::int32_t sheets) {
  TXlsFile xls;
  xls.NewFile(sheets);
  return StreamOf(SaveToBytes(xls, TFileFormats::Xls), u"Workbook");
}

// Every start tag of that name in the text.
std::vector<std::string> StartTags(const std::string& xml, const std::string& name) {
  std::vector<std::string> tags;
  // The blank after the name keeps longer names out: "pageSetup" does not match "<pageSetupPr ".
  // It also means that a tag without attributes is not found. The text runs up to the first '>',
  // which closes the start tag.
  for (std::size_t at = xml.find("<" + name + " "); at != std::string::npos;
       at = xml.find("<" + name + " ", at + 1))
    tags.push_back(xml.substr(at, xml.find('>', at) - at + 1));
  return tags;
}

// Opens a shared sample into the workbook and returns the file's bytes. An absent file gives empty
// bytes and leaves the workbook unopened, and callers take that as the sign to skip, so the result
// has to be looked at before the workbook is used.
Bytes OpenShared(TXlsFile& xls, const char* name) {
  const fs::path path = xlstest::kFolder / name;
  if (!fs::exists(path)) return {};
  xls.Open(U16(path));
  return ReadFile(path);
}

// Saves each sample as a package and checks the page setup tags of its sheets from two sides:
// attributes the sample held must still be there, and values it did not hold must not turn up.
TEST(XlsFileRoundTrip, PageSetupOfSharedPackagesKeepsWhatTheyHold) {
  struct Case {
    const char* file;
    std::vector<const char*> present;
  };
  const Case cases[] = {
      {"DateFormatTests.xlsx", {"orientation=\"portrait\""}},
      {"ElapsedFormatTests.xlsx", {}},
      {"GeneralFormatTests.xlsx", {}},
      {"NumberFormatTests.xlsx", {}},
      {"TextFormatTests.xlsx", {}},
      {"commentTest.xlsx", {}},
      // Written without printer defaults: the A4 paper stays.
      {"55640.xlsx", {"paperSize=\"9\"", "orientation=\"portrait\"", "usePrinterDefaults=\"0\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TXlsFile xls;
    // A skip leaves the whole test, so one absent sample also drops the cases after it and the
    // paper size check at the end.
    if (OpenShared(xls, c.file).empty()) GTEST_SKIP() << "shared testdata not present";
    const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);
    std::string all;
    for (std::int32_t i = 1; i <= xls.Get_SheetCount(); ++i) {
      const std::string digits = std::to_string(i);
      const std::string sheet = apitest::PartText(
          saved, u"xl/worksheets/sheet" + std::u16string(digits.begin(), digits.end()) + u".xml");
      for (const std::string& setup : StartTags(sheet, "pageSetup")) {
        // These must not appear in the page setup of any sheet in any of the samples, whatever
        // else the case expects.
        for (const char* never : {"scale=\"255\"", "paperSize=\"0\"", "horizontalDpi=\"256\""})
          EXPECT_EQ(setup.find(never), std::string::npos) << setup;
        // The tags of all sheets are gathered into one text, so an expected attribute may stand on
        // any sheet of the workbook.
        all += setup;
      }
      for (const std::string& hf : StartTags(sheet, "headerFooter"))
        EXPECT_EQ(hf.find("alignWithMargins=\"0\""), std::string::npos) << hf;
    }
    for (const char* p : c.present) EXPECT_NE(all.find(p), std::string::npos) << all;
  }
  // The same sample seen through the workbook object: the paper size has to be read into the
  // model, not merely copied from one package to the other. The loop above has already skipped the
  // test if the file is absent.
  TXlsFile xls;
  OpenShared(xls, "55640.xlsx");
  EXPECT_EQ(xls.Get_PrintPaperSize(), 9);
}

// Builds a book with the extra record among its globals, opens it, changes a cell and saves. The
// changed value read from the copy shows that both the sheet offsets and the written stream still
// hold together.
TEST(XlsFileRoundTrip, ObjectProtectionInTheGlobalsOpens) {
  // Some writers put OBJPROTECT among the workbook protection records.
  const Bytes records = InsertAfter(NewBookRecords(1), 0x0042, RecordBytes(0x0063, {1, 0}));
  TXlsFile xls;
  auto in = MemoryStream(BookOf(records));
  xls.Open(*in);
  EXPECT_EQ(xls.Get_SheetCount(), 1);
  xls.SetCellValue(1, 1, 2.0, -1);
  // The copy opens again.
  const Bytes copy = SaveToBytes(xls, TFileFormats::Xls);
  TXlsFile again;
  auto copyIn = MemoryStream(copy);
  again.Open(*copyIn);
  std::int32_t xf = -1;
  EXPECT_EQ(again.GetCellValue(1, 1, xf).AsNumber(), 2);
}

// A ZIP package of the named entries, each holding its text.
Bytes ZipOf(const std::vector<std::pair<std::u16string, std::string>>& entries) {
  // The stream is declared outside the block because the writer puts the package into it and must
  // be closed before the bytes are taken. Closing writes the ZIP directory at the end, without
  // which a reader finds no entries.
  rtl::TMemoryStream out;
  {
    TZippyWriter zip;
    zip.CreateZip(out, false);
    for (const auto& [name, text] : entries) {
      rtl::TStream& entry = zip.Add(name, 0);
      // An empty text still makes an entry, one of length zero, since the entry is added before
      // anything is written.
      if (!text.empty()) entry.Write(text.data(), static_cast<std::int32_t>(text.size()));
    }
    zip.Close();
  }
  return {out.Bytes().begin(), out.Bytes().end()};
}

// Gives the workbook ZIP packages that hold only a few telling entries of another format. The
// refusal must name the format by its extension and say that it is not supported, rather than fail
// later on some part that is not there.
TEST(XlsFileRoundTrip, PackagesOfOtherSpreadsheetFormatsAreRefusedByName) {
  struct Case {
    std::vector<std::pair<std::u16string, std::string>> entries;
    const char* named;
  };
  const Case cases[] = {
      {{{u"[Content_Types].xml", "<Types/>"}, {u"xl/workbook.bin", "\x83\x01"}}, ".xlsb"},
      {{{u"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {u"content.xml", "<x/>"}}, ".ods"},
      {{{u"Index/Document.iwa", "\x01"}, {u"Metadata/Properties.plist", "x"}}, ".numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    // The caller may leave the format to be detected or insist on Xlsx. Both ways must lead to the
    // same kind of message.
    for (const TFileFormats format : {TFileFormats::Automatic, TFileFormats::Xlsx}) {
      TXlsFile xls;
      auto in = MemoryStream(ZipOf(c.entries));
      const std::string message = MessageOf([&] { xls.Open(*in, format, u'\t', 1, 1, {}); });
      EXPECT_NE(message.find(c.named), std::string::npos) << message;
      EXPECT_NE(message.find("not supported"), std::string::npos) << message;
    }
  }
}

TEST(XlsFileRoundTrip, AnObjectWithoutItsDrawingRecordIsKept) {
  // After the sheet's DIMENSIONS: an OBJ (a group, id 1) whose drawing record a writer left out.
  const Bytes obj = RecordBytes(0x005D, {0x15, 0, 0x12, 0, 0, 0, 1, 0, 0x11, 0x60, 0, 0, 0, 0, 0,
                                         0,    0, 0,    0, 0, 0, 0, 0, 0,    0,    0, 0, 0, 0, 0});
  // Record 0x0200 belongs to a sheet and not to the globals, so the object lands inside the only
  // sheet. That sheet starts before the insertion, and its offset in the globals stays unchanged.
  const Bytes records = InsertAfter(NewBookRecords(1), 0x0200, obj);
  TXlsFile xls;
  auto in = MemoryStream(BookOf(records));
  xls.Open(*in);
  // A cell is changed before the save, so the object has to come through a workbook that was
  // edited and not just read.
  xls.SetCellValue(1, 1, 5.0, -1);
  const Bytes copy = StreamOf(SaveToBytes(xls, TFileFormats::Xls), u"Workbook");
  const std::size_t body = FindRecordBody(copy, 0x005D);
  ASSERT_NE(body, std::string::npos);
  // The first four bytes of `obj` are its id and length. FindRecordBody gives the place after
  // those in the copy, so the comparison starts at the body on both sides.
  EXPECT_TRUE(std::equal(obj.begin() + 4, obj.end(), copy.begin() + static_cast<std::ptrdiff_t>(body)));
}

// The bodies of every record of the id in a record stream, in order.
std::vector<Bytes> RecordsOf(const Bytes& records, std::uint16_t wanted) {
  // Bodies are taken as they are stored: a record continued in a following one gives only its own
  // part, because the continuation has an id of its own. An id that does not occur gives an empty
  // list.
  std::vector<Bytes> found;
  for (std::size_t p = 0; p + 4 <= records.size();) {
    const std::uint16_t id = static_cast<std::uint16_t>(records[p] | (records[p + 1] << 8));
    const std::size_t len = records[p + 2] | (records[p + 3] << 8);
    if (id == wanted)
      found.emplace_back(records.begin() + static_cast<std::ptrdiff_t>(p + 4),
                         records.begin() + static_cast<std::ptrdiff_t>(p + 4 + len));
    p += 4 + len;
  }
  return found;
}

// Compares the 0x0059 and 0x005A records, which hold the cached cell values of other workbooks,
// before and after a binary save. Number, order and bytes must all agree.
TEST(XlsFileRoundTrip, ExternalReferenceCachesSurviveABinaryCopy) {
  for (const char* file : {"ContinueRecordProblem.xls", "StringContinueRecords.xls"}) {
    SCOPED_TRACE(file);
    TXlsFile xls;
    const Bytes original = OpenShared(xls, file);
    if (original.empty()) GTEST_SKIP() << "shared testdata not present";
    const Bytes before = StreamOf(original, u"Workbook");
    const Bytes after = StreamOf(SaveToBytes(xls, TFileFormats::Xls), u"Workbook");
    for (const std::uint16_t id : {std::uint16_t{0x0059}, std::uint16_t{0x005A}}) {
      const std::vector<Bytes> read = RecordsOf(before, id);
      // Without this, a sample that holds no such records would pass by comparing two empty lists.
      EXPECT_FALSE(read.empty());
      EXPECT_EQ(RecordsOf(after, id), read) << id;
    }
  }
}

// The package with the named parts' texts replaced (other parts as they were); a named part the
// package does not hold is added.
Bytes WithParts(const Bytes& package, const std::vector<std::pair<std::u16string, std::string>>& replaced) {
  // The reader serves only to list the entries; the texts are fetched by name from the package
  // bytes. Everything is then packed anew in the old order, with added parts at the end.
  auto in = MemoryStream(package);
  TZippyReader zip;
  zip.Open(*in, false);
  std::vector<std::pair<std::u16string, std::string>> entries;
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
    const std::u16string name = zip.Files().Item(i).Name;
    std::string text = apitest::PartText(package, name);
    // No break here, so if a name is given twice for a part the package holds, the last text wins.
    for (const auto& [n, t] : replaced)
      if (n == name) text = t;
    entries.emplace_back(name, text);
  }
  // Looks at `entries` as it grows, so a new part named twice is added once, with its first text.
  for (const auto& [n, t] : replaced)
    if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == n; }))
      entries.emplace_back(n, t);
  return ZipOf(entries);
}

// A workbook opened from the bytes, saved in the format and opened again.
void SaveAndOpenAgain(const Bytes& file, TFileFormats format, TXlsFile& again) {
  // Both streams and the first workbook are gone when this returns, and the caller goes on using
  // `again`. Opening must therefore have taken in all it needs. A failure in any of the three
  // steps reaches the caller as an exception.
  TXlsFile xls;
  auto in = MemoryStream(file);
  xls.Open(*in);
  const Bytes copy = SaveToBytes(xls, format);
  auto copyIn = MemoryStream(copy);
  again.Open(*copyIn);
}

// Replaces the styles part of a good package with one that has gaps, then saves and reopens it in
// both formats. The cell's value shows that the book still reads; the package text at the end
// shows how the gaps were filled.
TEST(XlsFileRoundTrip, CopiesOfUnusualStylesOpenAgain) {
  TXlsFile made;
  made.NewFile(1);
  made.SetCellValue(1, 1, 1.5, -1);
  const Bytes base = SaveToBytes(made, TFileFormats::Xlsx);
  // No style formats, and a number format without its code.
  const std::string styles =
      R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<numFmts count="1"><numFmt numFmtId="164" formatCode=""/></numFmts><fonts count="1"><font><sz val="10"/>)"
      R"(<name val="Arial"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill><fill>)"
      R"(<patternFill patternType="gray125"/></fill></fills><borders count="1"><border/></borders>)"
      R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="164" )"
      R"(fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs></styleSheet>)";
  // In the new part the formats in cellXfs point at style format 0 through xfId, yet there is no
  // cellStyleXfs list. The second of them uses number format 164, whose code is empty.
  const Bytes file = WithParts(base, {{u"xl/styles.xml", styles}});
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(static_cast<int>(format));
    TXlsFile again;
    SaveAndOpenAgain(file, format, again);
    std::int32_t xf = -1;
    EXPECT_EQ(again.GetCellValue(1, 1, xf).AsNumber(), 1.5);
  }
  TXlsFile xls;
  auto in = MemoryStream(file);
  xls.Open(*in);
  const std::string written = apitest::PartText(SaveToBytes(xls, TFileFormats::Xlsx), u"xl/styles.xml");
  // The save has to write the one style format that the cell formats refer to, and the empty
  // number format code comes out as General.
  EXPECT_NE(written.find("<cellStyleXfs count=\"1\">"), std::string::npos) << written;
  EXPECT_NE(written.find("formatCode=\"General\""), std::string::npos) << written;
}

// Two binary files, each with something odd in it, must open, save in both formats and open again
// without an error. The odd stream of the second must also come through a binary save unchanged.
TEST(XlsFileRoundTrip, BinaryFilesSaveWhatTheyHoldAgain) {
  // A FILESHARING whose user name is counted but left out.
  const Bytes sharing = InsertAfter(NewBookRecords(1), 0x0042, RecordBytes(0x005B, {0, 0, 0, 0, 3, 0}));
  // A summary property set this reader cannot follow.
  std::vector<cfbtest::Entry> entries(3);
  // The entries form a tree by index: the root's child is entry 1, the workbook stream, and that
  // entry's right neighbour is entry 2. An entry that no link reaches would not be found by name.
  entries[0].name = u"Root Entry";
  entries[0].type = 5;
  entries[0].child = 1;
  entries[1].name = u"Workbook";
  entries[1].data = NewBookRecords(1);
  entries[1].right = 2;
  entries[2].name = std::u16string(1, u'\x05') + u"SummaryInformation";
  // Forty equal bytes do not have the header of a property set, so nothing can be read from the
  // stream, and it can only be kept as raw bytes.
  entries[2].data = Bytes(40, 0xEE);
  const Bytes damaged = cfbtest::Build(entries).bytes;
  for (const Bytes& file : {BookOf(sharing), damaged}) {
    for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
      SCOPED_TRACE(static_cast<int>(format));
      TXlsFile again;
      // MessageOf gives the text of the exception thrown, so an empty text means that the save and
      // the second opening both went through. The file and its copy are made anew in each round.
      EXPECT_EQ(MessageOf([&] { SaveAndOpenAgain(file, format, again); }), "");
    }
  }
  TXlsFile xls;
  auto in = MemoryStream(damaged);
  xls.Open(*in);
  EXPECT_EQ(StreamOf(SaveToBytes(xls, TFileFormats::Xls), entries[2].name), entries[2].data);
}

// Listens while packages are saved in the binary format and looks for the kind of content that the
// copy cannot hold. Only the expected kind is looked for; other reports may come along with it.
TEST(XlsFileRoundTrip, BinarySaveReportsWhatItLeavesOutOfAPackage) {
  struct Case {
    const char* file;
    const char16_t* kind;
  };
  const Case cases[] = {
      {"WithTable.xlsx", u"the tables"},
      // The drawing itself goes into the binary copy; its Open XML chart cannot.
      {"WithChart.xlsx", u"charts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TXlsFile xls;
    if (OpenShared(xls, c.file).empty()) GTEST_SKIP() << "shared testdata not present";
    std::vector<std::u16string> kinds;
    {
      // The listener is set up after the opening and ends with the block, so only what the save
      // itself reports is gathered.
      const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
        if (const auto* left = dynamic_cast<const TXlsxContentLeftOutError*>(&e)) {
          EXPECT_EQ(e.ErrorKind(), TabulonError::XlsxContentLeftOut);
          kinds.push_back(left->Kind);
        }
      });
      SaveToBytes(xls, TFileFormats::Xls);
    }
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), c.kind), kinds.end());
  }
  // A workbook with nothing of the kind says nothing.
  TXlsFile plain;
  plain.NewFile(1);
  std::int32_t heard = 0;
  {
    // Counts every report, not just those about left-out content, so the plain save has to be
    // silent altogether.
    const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo&) { ++heard; });
    SaveToBytes(plain, TFileFormats::Xls);
  }
  EXPECT_EQ(heard, 0);
}

// The driver data of the first sheet is read through the workbook object and must turn up, byte
// for byte, as a part of the package. The part's content type must be declared too, and the save
// must not report the settings as left out.
TEST(XlsFileRoundTrip, PackageSaveWritesThePrinterSettingsAsAPart) {
  for (const char* file : {"SimpleWithPageBreaks.xls", "SimpleWithPrintArea.xls"}) {
    TXlsFile xls;
    if (OpenShared(xls, file).empty()) GTEST_SKIP() << "shared testdata not present";
    // The settings are asked for without naming a sheet, so the active sheet decides whose they
    // are.
    xls.Set_ActiveSheet(1);
    const TPrinterDriverSettings settings = xls.GetPrinterDriverSettings();
    // Stops here if the sample has no settings, since the comparison below would then have nothing
    // to show.
    ASSERT_FALSE(settings.IsNull()) << file;
    std::vector<std::u16string> kinds;
    // Held in an optional so that reset() can end the listening right after the save, while the
    // package and the kinds stay in scope for the checks.
    std::optional<morvane::testing::TErrorHandlerScope> listening(
        std::in_place, [&](const TTabulonErrorInfo& e) {
          if (const auto* left = dynamic_cast<const TXlsxContentLeftOutError*>(&e))
            kinds.push_back(left->Kind);
        });
    const Bytes package = SaveToBytes(xls, TFileFormats::Xlsx);
    listening.reset();
    EXPECT_EQ(std::find(kinds.begin(), kinds.end(), u"the printer settings"), kinds.end()) << file;
    const std::string part = apitest::PartText(package, u"xl/printerSettings/printerSettings1.bin");
    const std::vector<std::uint8_t> expected(settings.GetData().begin(), settings.GetData().end());
    EXPECT_EQ(Bytes(part.begin(), part.end()), expected) << file;
    EXPECT_NE(apitest::PartText(package, u"[Content_Types].xml")
                  .find("application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings"),
              std::string::npos)
        << file;
  }
}

// A chart sheet cannot bring its Open XML chart into the binary copy, but its place among the
// sheets must remain. The copy has to be well formed, report the loss and open with the same
// number of sheets.
TEST(XlsFileRoundTrip, ChartSheetOfAPackageLeavesABinaryCopyWhole) {
  TXlsFile xls;
  const Bytes original = OpenShared(xls, "WithChartSheet.xlsx");
  if (original.empty()) GTEST_SKIP() << "shared testdata not present";
  const std::int32_t sheets = xls.Get_SheetCount();
  std::vector<std::u16string> kinds;
  std::optional<morvane::testing::TErrorHandlerScope> listening(
      std::in_place, [&](const TTabulonErrorInfo& e) {
        if (const auto* left = dynamic_cast<const TXlsxContentLeftOutError*>(&e)) kinds.push_back(left->Kind);
      });
  const Bytes copy = SaveToBytes(xls, TFileFormats::Xls);
  listening.reset();
  // The chart sheet goes into the copy without its chart, which is reported.
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), u"charts"), kinds.end());
  // Every substream the copy starts is ended, so the copy opens with all its sheets.
  const std::vector<Bytes> bofs = RecordsOf(StreamOf(copy, u"Workbook"), 0x0809);
  // Each substream starts with a 0x0809 record and ends with a 0x000A record. Equal counts mean
  // that none was left open, the empty chart sheet's included.
  EXPECT_EQ(RecordsOf(StreamOf(copy, u"Workbook"), 0x000A).size(), bofs.size());
  TXlsFile again;
  auto in = MemoryStream(copy);
  again.Open(*in);
  EXPECT_EQ(again.Get_SheetCount(), sheets);
}

TEST(XlsFileRoundTrip, TabColoursAndOutlineSettingsCrossBothFormats) {
  TXlsFile xls;
  if (OpenShared(xls, "SheetTabColors.xlsx").empty()) GTEST_SKIP() << "shared testdata not present";
  const std::int32_t sheets = xls.Get_SheetCount();
  // The colour of each sheet, 0 for none.
  const auto colours = [&](TXlsFile& book) {
    // The colour is read from the active sheet, so each sheet is made active in turn and the last
    // one stays active afterwards. Colours are resolved to ARGB against the book they came from,
    // so that books which store the same colour differently can still be compared.
    std::vector<std::int32_t> argb;
    for (std::int32_t i = 1; i <= sheets; ++i) {
      book.Set_ActiveSheet(i);
      const TExcelColor c = book.Get_SheetTabColor();
      argb.push_back(c.IsAutomatic() ? 0 : c.ToColor(&book).ToArgb());
    }
    return argb;
  };
  const std::vector<std::int32_t> argb = colours(xls);
  // Exactly two sheets of the sample have a tab colour. This keeps the later comparison from
  // passing on lists that are all zero.
  EXPECT_EQ(std::count(argb.begin(), argb.end(), 0), sheets - 2);
  // Through a binary copy and a package copy of that.
  TXlsFile viaXls;
  // The colours pass from the package to a binary copy and from there to a second package, so one
  // that either format lost or changed would show in the final list.
  auto in = MemoryStream(SaveToBytes(xls, TFileFormats::Xls));
  viaXls.Open(*in);
  const Bytes package = SaveToBytes(viaXls, TFileFormats::Xlsx);
  TXlsFile back;
  auto packageIn = MemoryStream(package);
  back.Open(*packageIn);
  EXPECT_EQ(colours(back), argb);
  // Settings made through the interface reach the package.
  TXlsFile made;
  made.NewFile(1);
  // The value is above the largest signed 32-bit number, hence the cast. Its eight hexadecimal
  // digits are what the sheet's XML must show, alpha first.
  made.Set_SheetTabColor(TExcelColor::FromArgb(static_cast<std::int32_t>(0xFF00B050)));
  made.Set_OutlineSummaryRowsBelowDetail(false);
  made.Set_PrintToFit(true);
  const std::string sheet =
      apitest::PartText(SaveToBytes(made, TFileFormats::Xlsx), u"xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<tabColor rgb=\"FF00B050\""), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("summaryBelow=\"0\""), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("fitToPage=\"1\""), std::string::npos) << sheet;
}

// Puts names whose references have no sheet into a package and uses them from a sheet other than
// the ones they mean. Here is local to one sheet and Span belongs to the workbook; the two find
// their sheet in different ways.
TEST(XlsFileRoundTrip, NamesWithoutSheetsReferToTheSheetTheyWereWrittenFor) {
  TXlsFile made;
  made.NewFile(3);
  // Every cell tells its sheet: 1 on the first, 200 on the second, 300 on the third, with B1 of
  // the second set to 20 afterwards. A name read on the wrong sheet gives a different number.
  for (std::int32_t sheet = 1; sheet <= 3; ++sheet) {
    made.Set_ActiveSheet(sheet);
    for (std::int32_t col = 1; col <= 3; ++col)
      made.SetCellValue(1, col, sheet == 1 ? 1.0 : 100.0 * sheet, -1);
  }
  made.Set_ActiveSheet(2);
  made.SetCellValue(1, 2, 20.0, -1);
  const Bytes base = SaveToBytes(made, TFileFormats::Xlsx);
  std::string workbook = apitest::PartText(base, u"xl/workbook.xml");
  const std::size_t sheetsEnd = workbook.find("</sheets>");
  ASSERT_NE(sheetsEnd, std::string::npos);
  // Nine is the length of "</sheets>", so the names go right after the sheet list. localSheetId
  // counts from 0, which makes 1 the second sheet.
  workbook.insert(sheetsEnd + 9,
                  "<definedNames><definedName name=\"Broken\">#REF!</definedName>"
                  "<definedName name=\"Here\" localSheetId=\"1\">$B$1</definedName>"
                  "<definedName name=\"Span\">$A$1:$C$1</definedName></definedNames>");
  TXlsFile xls;
  auto in = MemoryStream(WithParts(base, {{u"xl/workbook.xml", workbook}}));
  xls.Open(*in);
  // Used on the third sheet, they still mean the second sheet's cell and the first sheet's cells.
  EXPECT_EQ(xls.RecalcRelativeFormula(3, 5, 5, u"=Sheet2!Here").AsNumber(), 20);
  // Three cells of 1 on the first sheet give 3. Taken on the sheet where the formula stands, the
  // sum would be 900.
  EXPECT_EQ(xls.RecalcRelativeFormula(3, 5, 5, u"=SUM(Span)").AsNumber(), 3);
  // A name that holds only an error must not stop the opening; it gives its error when it is used.
  EXPECT_EQ(xls.RecalcRelativeFormula(3, 5, 5, u"=ISERROR(Broken)").AsBoolean(), true);
  // A cell's reference to another sheet's name keeps the sheet in a package copy.
  xls.Set_ActiveSheet(3);
  xls.SetCellValue(2, 1, TCellValue(TFormula::Create(u"=Sheet2!Here*2")), -1);
  const std::string third =
      apitest::PartText(SaveToBytes(xls, TFileFormats::Xlsx), u"xl/worksheets/sheet3.xml");
  EXPECT_NE(third.find("<f>Sheet2!Here*2</f>"), std::string::npos) << third;
}

// Follows one row break and one column break from a binary file to a package and back to a binary
// file, and checks the stored position at each stop.
TEST(XlsFileRoundTrip, PageBreaksOfABinaryFileReachAPackage) {
  TXlsFile xls;
  if (OpenShared(xls, "SimpleWithPageBreaks.xls").empty()) GTEST_SKIP() << "shared testdata not present";
  const Bytes package = SaveToBytes(xls, TFileFormats::Xlsx);
  const std::string sheet = apitest::PartText(package, u"xl/worksheets/sheet1.xml");
  // The row breaks are written before the column breaks, so the text between the two positions
  // holds the row breaks alone. Both kinds use the same "brk" tag and could not be told apart
  // otherwise.
  const std::size_t rows = sheet.find("<rowBreaks"), cols = sheet.find("<colBreaks");
  ASSERT_NE(rows, std::string::npos) << sheet;
  ASSERT_NE(cols, std::string::npos) << sheet;
  // A break above row 24 and one left of column F.
  const std::vector<std::string> rowBreaks = StartTags(sheet.substr(rows, cols - rows), "brk");
  const std::vector<std::string> colBreaks = StartTags(sheet.substr(cols), "brk");
  ASSERT_EQ(rowBreaks.size(), 1u);
  ASSERT_EQ(colBreaks.size(), 1u);
  EXPECT_NE(rowBreaks[0].find("id=\"23\""), std::string::npos) << rowBreaks[0];
  EXPECT_NE(colBreaks[0].find("id=\"5\""), std::string::npos) << colBreaks[0];
  // And back into a binary copy.
  TXlsFile back;
  auto in = MemoryStream(package);
  back.Open(*in);
  const Bytes copy = StreamOf(SaveToBytes(back, TFileFormats::Xls), u"Workbook");
  ASSERT_EQ(RecordsOf(copy, 0x001B).size(), 1u);
  ASSERT_EQ(RecordsOf(copy, 0x001A).size(), 1u);
  // The body starts with a two-byte count, so byte 2 is the low byte of the first break's
  // position. Both 23 and 5 fit into that one byte.
  EXPECT_EQ(RecordsOf(copy, 0x001B)[0][2], 23);
  EXPECT_EQ(RecordsOf(copy, 0x001A)[0][2], 5);
}

// Builds the validation record by hand, opens and saves the book, and expects the same record back
// to the last byte. Values dropped after the expression would make it shorter.
TEST(XlsFileRoundTrip, ValidationFormulaKeepsItsArrayConstant) {
  // A custom validation A1={1,2} on A1 (the reference an offset from the validated cell): the array
  // constant's values follow the expression.
  const Bytes formula = {0x4C, 0, 0, 0, 0xC0, 0x60, 0, 0, 0, 0, 0, 0, 0, 0x0B};
  const Bytes extra = {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 1, 0, 0, 0, 0, 0, 0, 0, 0x40};
  Bytes dv = {0x07, 0, 0, 0};
  for (int i = 0; i < 4; ++i) dv.insert(dv.end(), {1, 0, 0, 0});
  // The size given here counts only the 14 bytes of the expression. The 21 bytes of the array's
  // values follow uncounted, so a reader that goes by the size alone would take them for the next
  // field.
  dv.insert(dv.end(), {static_cast<std::uint8_t>(formula.size()), 0, 0, 0});
  dv.insert(dv.end(), formula.begin(), formula.end());
  dv.insert(dv.end(), extra.begin(), extra.end());
  dv.insert(dv.end(), {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const Bytes dval = RecordBytes(0x01B2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0});
  // The record that opens the list of validations must come before the validation itself, so it
  // goes in first.
  Bytes added = dval;
  const Bytes dvRecord = RecordBytes(0x01BE, dv);
  added.insert(added.end(), dvRecord.begin(), dvRecord.end());
  TXlsFile xls;
  auto in = MemoryStream(BookOf(InsertAfter(NewBookRecords(1), 0x023E, added)));
  xls.Open(*in);
  const std::vector<Bytes> written =
      RecordsOf(StreamOf(SaveToBytes(xls, TFileFormats::Xls), u"Workbook"), 0x01BE);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0], dv);
}

// Adds a picture fill to the theme of a package and saves the package again. A picture that can be
// read must come out with its bytes and content type; one whose part is absent must be reported
// and leave no relationship behind.
TEST(XlsFileRoundTrip, ThemePictureIsSavedWithItsBytesAndType) {
  TXlsFile made;
  made.NewFile(1);
  const Bytes base = SaveToBytes(made, TFileFormats::Xlsx);
  std::string theme = apitest::PartText(base, u"xl/theme/theme1.xml");
  std::string types = apitest::PartText(base, u"[Content_Types].xml");
  const std::size_t fillsEnd = theme.find("</a:bgFillStyleLst>");
  // Finds the end of the Types start tag, attributes included, so that the new entry becomes its
  // first child.
  const std::size_t typesStart = types.find('>', types.find("<Types")) + 1;
  ASSERT_NE(fillsEnd, std::string::npos) << theme;
  theme.insert(fillsEnd,
               "<a:blipFill><a:blip xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
               "relationships\" r:embed=\"rId1\"/><a:stretch><a:fillRect/></a:stretch></a:blipFill>");
  types.insert(typesStart, "<Default Extension=\"png\" ContentType=\"image/png\"/>");
  const auto rels = [](const char* target) {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas."
               "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://"
               "schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"") +
           target + "\"/></Relationships>";
  };
  const std::string png = "\x89PNG\r\n\x1a\n-picture-";
  struct Case {
    const char* target;
    bool kept;
  };
  // The picture's part, and a relationship to a part the package does not hold.
  for (const Case c : {Case{"../media/image1.png", true}, Case{"../media/gone.png", false}}) {
    SCOPED_TRACE(c.target);
    TXlsFile xls;
    auto in = MemoryStream(WithParts(base, {{u"xl/theme/theme1.xml", theme},
                                            {u"[Content_Types].xml", types},
                                            {u"xl/theme/_rels/theme1.xml.rels", rels(c.target)},
                                            {u"xl/media/image1.png", png}}));
    xls.Open(*in);
    std::vector<std::u16string> kinds;
    std::optional<morvane::testing::TErrorHandlerScope> listening(
        std::in_place, [&](const TTabulonErrorInfo& e) {
          if (const auto* left = dynamic_cast<const TXlsxContentLeftOutError*>(&e))
            kinds.push_back(left->Kind);
        });
    const Bytes copy = SaveToBytes(xls, TFileFormats::Xlsx);
    listening.reset();
    const std::string copyRels = apitest::PartText(copy, u"xl/theme/_rels/theme1.xml.rels");
    const std::string copyTypes = apitest::PartText(copy, u"[Content_Types].xml");
    // Holds for both cases: a picture without data must not leave a content type entry with an
    // empty type.
    EXPECT_EQ(copyTypes.find("ContentType=\"\""), std::string::npos) << copyTypes;
    const bool reported =
        std::find(kinds.begin(), kinds.end(), u"a picture whose data was not read") != kinds.end();
    EXPECT_EQ(reported, !c.kept);
    if (!c.kept) {
      // The relationship type ends in /image, so finding that would mean that the copy still
      // points at a picture it does not hold.
      EXPECT_EQ(copyRels.find("/image\""), std::string::npos) << copyRels;
      continue;
    }
    const std::size_t at = copyRels.find("Target=\"../media/");
    ASSERT_NE(at, std::string::npos) << copyRels;
    // The save may choose its own file name, so the name is read from the relationship. Seventeen
    // is the length of the text searched for, and the name runs to the next quote:
    // Target="../media/image1.png" gives image1.png.
    const std::string file = copyRels.substr(at + 17, copyRels.find('"', at + 17) - at - 17);
    EXPECT_EQ(apitest::PartText(copy, u"xl/media/" + std::u16string(file.begin(), file.end())), png) << file;
    EXPECT_NE(copyTypes.find("image/png"), std::string::npos) << copyTypes;
  }
}

TEST(XlsFileRoundTrip, ReadReferenceToAnotherSheetsNameKeepsItsSheet) {
  TXlsFile made;
  made.NewFile(3);
  made.Set_ActiveSheet(3);
  // A plain formula that makes the save write an <f> element in A2 of the third sheet; its text is
  // exchanged below for the reference under test.
  made.SetCellValue(2, 1, TCellValue(TFormula::Create(u"=1+1")), -1);
  const Bytes base = SaveToBytes(made, TFileFormats::Xlsx);
  // A workbook name of the same spelling: a copy that lost the sheet would mean that one.
  std::string workbook = apitest::PartText(base, u"xl/workbook.xml");
  std::string third = apitest::PartText(base, u"xl/worksheets/sheet3.xml");
  const std::size_t sheetsEnd = workbook.find("</sheets>");
  const std::size_t cell = third.find("<f>1+1</f>");
  ASSERT_NE(sheetsEnd, std::string::npos);
  ASSERT_NE(cell, std::string::npos) << third;
  // Alias stands before the names it could mean, so it is read before Here is known. Here exists
  // twice, for the second sheet and for the workbook, and Later belongs to the third sheet.
  workbook.insert(sheetsEnd + 9,
                  "<definedNames><definedName name=\"Alias\">Sheet2!Here</definedName>"
                  "<definedName name=\"Here\" localSheetId=\"1\">Sheet2!$B$1</definedName>"
                  "<definedName name=\"Here\">Sheet1!$C$1</definedName>"
                  "<definedName name=\"Later\" localSheetId=\"2\">Sheet2!Here+1</definedName>"
                  "</definedNames>");
  // Ten is the length of "<f>1+1</f>", so the whole element is exchanged.
  third.replace(cell, 10, "<f>Sheet2!Here*2</f>");
  TXlsFile xls;
  auto in =
      MemoryStream(WithParts(base, {{u"xl/workbook.xml", workbook}, {u"xl/worksheets/sheet3.xml", third}}));
  xls.Open(*in);
  const Bytes saved = SaveToBytes(xls, TFileFormats::Xlsx);
  const std::string copy = apitest::PartText(saved, u"xl/worksheets/sheet3.xml");
  EXPECT_NE(copy.find("<f>Sheet2!Here*2</f>"), std::string::npos) << copy;
  // Names that use it, one written before it, keep the sheet too.
  const std::string names = apitest::PartText(saved, u"xl/workbook.xml");
  EXPECT_NE(names.find(">Sheet2!Here<"), std::string::npos) << names;
  EXPECT_NE(names.find(">Sheet2!Here+1<"), std::string::npos) << names;
}

// A relationship whose part the package lacks names that part in the missing-part error, which says
// the package came from a stream. A workbook opens without its properties, saying so in the same
// words; with that error action cleared too, but not without a sheet.
TEST(XlsFileRoundTrip, LinkToAMissingPartNamesThePart) {
  // The last field does double duty. An empty text means that the book opens in spite of the gap,
  // also with default error actions; any other text means that opening is refused in both
  // settings.
  struct Case {
    const char16_t* rels;
    std::string target;
    std::string missing;
    std::string lenient;  // the message with the error action cleared
  };
  const Case cases[] = {
      {u"_rels/.rels", "docProps/core.xml", "/docProps/gone.xml", ""},
      {u"_rels/.rels", "docProps/app.xml", "/docProps/gone.xml", ""},
      {u"xl/_rels/workbook.xml.rels", "worksheets/sheet1.xml", "/xl/worksheets/gone.xml",
       "Error reading Excel records. File invalid"},
  };
  TXlsFile made;
  made.NewFile(1);
  made.SetCellValue(1, 1, 5.0, -1);
  const Bytes base = SaveToBytes(made, TFileFormats::Xlsx);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Bytes broken = PackageWithPartsChanged(base, [&](const std::u16string& name, std::string& text) {
      // The function is called with the parts of the package, and only the relationships part is
      // changed. The part that was linked stays in place under its old name.
      if (name != c.rels) return;
      const std::size_t at = text.find(c.target);
      ASSERT_NE(at, std::string::npos) << text;
      const std::size_t slash = c.target.rfind('/');
      text.replace(at + slash + 1, c.target.size() - slash - 1, "gone.xml");
    });
    // The properties are reported and the open goes on; a sheet refuses it.
    const auto expectSaid = [&](const std::function<void()>& open, const std::string& said) {
      std::vector<std::string> heard;
      std::string refused;
      {
        const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
          if (e.ErrorKind() == TabulonError::XlsxMissingPart) heard.push_back(rtl::Utf16ToUtf8(e.Message()));
        });
        refused = MessageOf(open);
      }
      // A refused opening must give the message itself. What was reported before the refusal is
      // not looked at.
      if (!c.lenient.empty()) {
        EXPECT_EQ(refused, said);
        return;
      }
      EXPECT_EQ(refused, "");
      // The part the relationship led to is still in the package, and nothing leads to it: said too.
      ASSERT_EQ(heard.size(), 2u);
      // Only the start is compared, since the report may go on after the words that both ways of
      // opening share.
      EXPECT_EQ(heard[0].substr(0, said.size()), said) << heard[0];
      EXPECT_NE(heard[1].find("No relationship leads to the part \"/" + c.target + "\""), std::string::npos)
          << heard[1];
    };
    TXlsFile xls;
    auto in = MemoryStream(broken);
    expectSaid([&] { xls.Open(*in); }, "The stream doesn't contain the part \"" + c.missing + "\".");
    // Opened by its name, the file is named.
    const TScratch scratch;
    WriteFile(scratch / "broken.xlsx", broken);
    const std::string fileName = (scratch / "broken.xlsx").string();
    TXlsFile named;
    expectSaid([&] { named.Open(rtl::Utf8ToUtf16(fileName)); },
               "The file \"" + fileName + "\" doesn't contain the part \"" + c.missing + "\".");
    TXlsFile lenient;
    lenient.ErrorActions = 0;
    // The first opening has already read from this stream, so it is set back to the start before
    // it is used again.
    in->SetPosition(0);
    EXPECT_EQ(MessageOf([&] { lenient.Open(*in); }), c.lenient);
    if (c.lenient.empty()) {
      // Without its properties the book must still have its cells.
      EXPECT_EQ(lenient.GetCellValue(1, 1).AsNumber(), 5.0);
    }
  }
}

// Spreadsheets write intersections whose second reference is absolute, in cells and in the rules of
// conditional formats and validations. Such a package opens whole, and a save in either format keeps
// the cell's formula and result; the binary format holds no intersection in a rule's formula, so that
// save writes error values there and says so.
TEST(XlsFileRoundTrip, IntersectionsWithAnAbsoluteSecondReferenceOpenAndSaveWhole) {
  // The workbook is made with the relative form, and the absolute form is then put into the
  // package text, so the reader meets it as another program would have written it.
  const std::string typed = "SUM(A1:B2 B1:C2)";
  const std::string read = "SUM($A$1:$B$2 $B$1:$C$2)";
  const std::u16string rule = u"=" + rtl::Utf8ToUtf16(typed) + u">0";
  TXlsFile made;
  made.NewFile(1);
  // Fills A1:C2 with 1 to 6, row by row. The two ranges of the formula share B1:B2, which hold 2
  // and 5, so each result below must be 7.
  for (std::int32_t k = 0; k < 6; ++k) made.SetCellValue(1 + k / 3, 1 + k % 3, TCellValue(k + 1.0), -1);
  made.SetCellValue(1, 4, TCellValue(TFormula::Create(u"=" + rtl::Utf8ToUtf16(typed))), -1);
  made.AddConditionalFormat(TConditionalFormat::Create(
      {TXlsCellRange::Create(1, 1, 2, 3)}, {TConditionalExpressionRule::Create(1, false, rule)}, false));
  TDataValidationInfo validation;
  validation.ValidationType = TDataValidationDataType::Custom;
  validation.FirstFormula = rule;
  made.AddDataValidation(TXlsCellRange::Create(1, 6, 1, 6), validation);
  // Calculated before the save, so the package carries the result 7 next to the formula.
  made.Recalc(true);
  int replaced = 0;
  const Bytes package = PackageWithPartsChanged(
      SaveToBytes(made, TFileFormats::Xlsx), [&](const std::u16string& name, std::string& text) {
        if (name != u"xl/worksheets/sheet1.xml") return;
        // The search goes on from the place just changed. The new text has dollar signs and does
        // not contain the old one, so the loop comes to an end.
        for (std::size_t at = text.find(typed); at != std::string::npos; at = text.find(typed, at)) {
          text.replace(at, typed.size(), read);
          ++replaced;
        }
      });
  // One replacement each for the cell, the conditional format and the validation. A smaller count
  // would mean that one of them was written in another form and goes untested.
  ASSERT_EQ(replaced, 3) << FirstSheetXml(package);

  TXlsFile xls;
  auto in = MemoryStream(package);
  ASSERT_NO_THROW(xls.Open(*in));
  Bytes binary;
  std::vector<std::u16string> leftOut =
      apitest::LeftOutKinds([&] { binary = SaveToBytes(xls, TFileFormats::Xls); });
  // Sorted because the order in which the save reports the two kinds does not matter here.
  std::sort(leftOut.begin(), leftOut.end());
  EXPECT_EQ(leftOut, (std::vector<std::u16string>{u"parts of conditional format formulas",
                                                  u"parts of data validation formulas"}));
  TXlsFile viaXlsx;
  // Saved from the same workbook after the binary save, so it also shows that the error values of
  // that save went only into the copy and not back into the model.
  auto xlsxIn = MemoryStream(SaveToBytes(xls, TFileFormats::Xlsx));
  ASSERT_NO_THROW(viaXlsx.Open(*xlsxIn));
  TXlsFile viaXls;
  auto xlsIn = MemoryStream(binary);
  ASSERT_NO_THROW(viaXls.Open(*xlsIn));
  for (TXlsFile* book : {&xls, &viaXlsx, &viaXls}) {
    SCOPED_TRACE(book == &xls ? "read" : book == &viaXlsx ? "xlsx" : "xls");
    const TCellValue cell = book->GetCellValue(1, 4);
    ASSERT_TRUE(cell.IsFormula());
    EXPECT_EQ(rtl::Utf16ToUtf8(cell.AsFormula().Text), "=" + read);
    // The stored result comes first, as the file gave it, and the recalculated one after it. The
    // other way round, the recalculation could hide a stored result that was lost.
    EXPECT_EQ(cell.AsFormula().Result.AsNumber(), 7);
    EXPECT_EQ(book->RecalcCell(1, 1, 4, true).AsNumber(), 7);
    ASSERT_EQ(book->Get_ConditionalFormatCount(), 1);
    ASSERT_EQ(book->Get_DataValidationCount(), 1);
    // In the binary copy the rule and the validation are still there, as counted above, but their
    // formulas hold error values, so their text is compared only for the other two books.
    if (book == &viaXls) continue;
    const TConditionalFormat format = book->GetConditionalFormat(1);
    const auto* expression = dynamic_cast<const TConditionalExpressionRule*>(format.Rules.at(0).get());
    ASSERT_NE(expression, nullptr);
    EXPECT_EQ(rtl::Utf16ToUtf8(expression->Formula), "=" + read + ">0");
    EXPECT_EQ(rtl::Utf16ToUtf8(book->GetDataValidation(1, 6).FirstFormula), "=" + read + ">0");
  }
}

}  // namespace
}  // namespace apitest
