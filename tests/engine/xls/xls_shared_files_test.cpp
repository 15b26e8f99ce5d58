// The shared workbooks written by other programs, read section by section through the loader: every
// record loads, the sheet names and the plain cell values are what an independent reader sees, and
// the two encrypted files decrypt with their passwords.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/core/tbn_streams.h"
#include "engine/model/label_records.h"
#include "engine/model/shared_string_table.h"
#include "engine/records/stream_records.h"
#include "engine/storage/encryption_factory.h"
#include "engine/storage/ole2_file.h"
#include "engine/storage/protection.h"
#include "engine/styles/xf_records.h"
#include "platform/rtl/stream.h"
#include "tests/engine/formula/parser_workbook.h"
#include "tests/engine/xls/expected_workbooks.h"
#include "tests/engine/xls/xls_test_support.h"

namespace tabulon {
namespace {

using namespace xlstest;
namespace fs = std::filesystem;

// ---- a dispatcher that keeps what the comparison needs

struct TLoadedCell {
  // Sheet, Row and Col count from zero, so D5 of the first sheet is 0, 4, 3. IsText tells which of
  // Number and Text was filled; the other keeps its default of 0 or empty.
  std::int32_t Sheet, Row, Col;
  bool IsText;
  double Number;
  std::u16string Text;
};

// Feeds the shared strings and the cell formats into the same TSST and XF map that the loader's
// context points to, so they fill up while the stream is still being read. Cells are copied out
// into Cells for the comparison, and the records themselves stay owned in kept_ until the
// dispatcher goes.
class TCollectingDispatcher final : public IRecordDispatcher {
 public:
  TCollectingDispatcher(TSST& sst, TBiff8XFMap& xfMap) : sst_(sst), xfMap_(xfMap) {}
  ~TCollectingDispatcher() override {
    for (auto& r : kept_) TBaseRecord::ReleaseRec(std::move(r));
  }

  std::vector<std::u16string> SheetNames;
  std::vector<TLoadedCell> Cells;
  // Index stamped on each cell. LoadAll raises it before it reads a sheet, so starting at -1 gives
  // the first sheet 0.
  std::int32_t Sheet = -1;

  void PushCurrentSheet(TSheet*) override {}
  void PopCurrentSheet() override {}
  void EndReadingConditionalFormats() override {}
  void SetWorkbookLoader(TCoreWorkbookLoader*) override {}
  void SetLastId(std::int32_t) override {}
  void LoadIntoWorkbook(std::unique_ptr<TBaseRecord> record) override {
    // The table is filled from the record here, and the record still goes into kept_ below.
    if (auto* sst = dynamic_cast<TSSTRecord*>(record.get())) sst_.Load(*sst);
    if (auto* sheet = dynamic_cast<TBoundSheetRecord*>(record.get()))
      SheetNames.push_back(sheet->Get_SheetName());
    if (dynamic_cast<TXFRecord*>(record.get()) != nullptr) {
      // The map takes ownership, so the method returns at once. Falling through would put an empty
      // pointer into kept_, which the destructor hands to ReleaseRec.
      xfMap_.Add(std::unique_ptr<TXFRecord>(static_cast<TXFRecord*>(record.release())));
      return;
    }
    kept_.push_back(std::move(record));
  }
  void LoadIntoSheet(std::unique_ptr<TBaseRecord> record, TRCX*) override {
    kept_.push_back(std::move(record));
  }
  void LoadCellIntoSheet(TRCX& rcx, std::unique_ptr<TBaseRowColRecord> value) override {
    TLoadedCell cell{Sheet, rcx.Row, rcx.Col, false, 0, {}};
    if (auto* entry = dynamic_cast<TSSTEntry*>(value.get())) {
      cell.IsText = true;
      cell.Text = entry->Value.Data;
    } else if (auto* number = dynamic_cast<TNumberRecord*>(value.get())) {
      cell.Number = number->Value;
    } else if (auto* rk = dynamic_cast<TRKRecord*>(value.get())) {
      cell.Number = TRKRecord::GetValue(rk->RK);
    } else {
      // A value that is neither shared text nor a number gets row -1 as a mark: it is kept below
      // but not listed in Cells.
      cell.Row = -1;
    }
    if (cell.Row >= 0) Cells.push_back(cell);
    kept_.push_back(std::move(value));
  }
  void LoadMulCellIntoSheet(TRCX& rcx, std::unique_ptr<TMultipleValueRecord> record) override {
    if (record->Id == 0x00BD) {
      const auto& d = record->Data;
      // The data holds 4 leading bytes, then 6 bytes per cell, then 2 trailing bytes that the
      // bound leaves out. With 18 bytes, at takes the values 4 and 10 and stops at 16, giving two
      // cells at rcx.Col and rcx.Col + 1.
      for (std::size_t at = 4, col = static_cast<std::size_t>(rcx.Col); at + 6 <= d.size() - 2;
           at += 6, ++col) {
        // The first two bytes of an entry are passed over and the other four are a little-endian
        // number: 00 00 F0 3F gives 0x3FF00000. The top byte is widened to unsigned before the
        // shift, because a byte of 0x80 or more would not fit a signed int there.
        const std::int32_t rk = static_cast<std::int32_t>(d[at + 2] | (d[at + 3] << 8) | (d[at + 4] << 16) |
                                                          (static_cast<std::uint32_t>(d[at + 5]) << 24));
        Cells.push_back({Sheet, rcx.Row, static_cast<std::int32_t>(col), false, TRKRecord::GetValue(rk), {}});
      }
    }
    kept_.push_back(std::move(record));
  }
  void LoadValueIntoWorkbook(std::int32_t, std::span<const std::uint8_t>) override {}
  void LoadValueIntoSheet(std::int32_t, std::span<const std::uint8_t>, TRCX*) override {}
  void LoadBaseRecordIntoWorkbook(std::unique_ptr<TxBaseRecord> record) override {
    kept_.push_back(std::move(record));
  }
  void LoadBaseRecordIntoSheet(std::unique_ptr<TxBaseRecord> record) override {
    kept_.push_back(std::move(record));
  }
  void LoadDrawingIntoSheet(std::vector<std::unique_ptr<TxBaseRecord>> run) override {
    for (auto& r : run) kept_.push_back(std::move(r));
  }

 private:
  TSST& sst_;
  TBiff8XFMap& xfMap_;
  std::vector<std::unique_ptr<TBaseRecord>> kept_;
};

// Everything one file needs for a load, in the order it must be freed.
struct TFileLoad {
  testing::TParserWorkbook Xls;
  TSST SST;
  TXFRecordList StyleXFs, CellXFs;
  // Refers to both XF lists, so it is declared after them and goes before them.
  TBiff8XFMap XFMap{StyleXFs, CellXFs};
  TBorderList Borders;
  TPatternList Fills;
  Bytes FileBytes;
  // From here down each object works on the one above it: File on FileStream, Records on File,
  // Loader on Records. Members are destroyed in reverse, so moving a line breaks that chain.
  std::unique_ptr<rtl::TMemoryStream> FileStream;
  std::unique_ptr<TOle2File> File;
  std::unique_ptr<TOle2RecordStream> Records;
  std::unique_ptr<TXlsRecordLoader> Loader;
  // Not owned: the loader holds the dispatcher, so this pointer is good only while Loader lives.
  TCollectingDispatcher* Dispatcher = nullptr;

  TFileLoad(const fs::path& path, std::unique_ptr<TEncryptionData> encryption) {
    FileBytes = ReadBytes(path);
    FileStream = TMemoryStream_Create(FileBytes);
    File = std::make_unique<TOle2File>(*FileStream);
    // The stream is chosen before the record stream is built over the file.
    File->SelectStream(u"Workbook");
    Records = std::make_unique<TOle2RecordStream>(*File);
    TRecordLoaderContext context;
    context.SST = &SST;
    context.Xls = &Xls;
    context.XFMap = &XFMap;
    context.FunctionCache = &Xls.Cache;
    Loader = std::make_unique<TXlsRecordLoader>(*Records, context, std::move(encryption), &Borders, &Fills);
    auto dispatcher = std::make_unique<TCollectingDispatcher>(SST, XFMap);
    // Taken before the move below, which leaves the local pointer empty.
    Dispatcher = dispatcher.get();
    Loader->AttachDispatcher(std::move(dispatcher));
  }
  // The loader and its dispatcher go first, so the kept records are released while SST, XFMap and
  // the streams still exist.
  ~TFileLoad() { Loader.reset(); }

  // The sections in stream order: the globals, then each sheet until its EOF; sheets other than
  // worksheets and macro sheets are read raw, as a kept sheet is.
  void LoadAll() {
    TXlsRecordLoader& l = *Loader;
    l.ReadHeader();
    // A record id of 0 ends the walk as the end of the stream does, so zero bytes after the last
    // section are not taken for another one.
    while (!l.Get_Eof() && l.Get_RecordHeader().Id != 0) {
      std::unique_ptr<TBOFRecord> bof = l.LoadBOFRecord();
      if (bof == nullptr) continue;
      const std::int32_t kind = bof->Get_BOFType();
      if (kind == 5) {
        for (std::int32_t id = 0; id != 0x000A;) {
          // The id is read before the load, since loading moves on to the next header. The EOF
          // record is therefore loaded too, and only then does the loop end.
          id = l.Get_RecordHeader().Id;
          l.LoadRecord(true);
        }
      } else if (kind == 0x10 || kind == 0x40) {
        ++Dispatcher->Sheet;
        // One position per sheet, passed to each of its records, so nothing carries over from the
        // sheet before.
        TRCX rcx;
        for (std::int32_t id = 0; id != 0x000A;) {
          id = l.Get_RecordHeader().Id;
          l.LoadRecord(&rcx, false);
        }
      } else {
        // Sheets read raw are counted too; otherwise later cells would carry an index that no
        // longer matches the expected list.
        ++Dispatcher->Sheet;
        TMiscRecordList kept;
        // Depth starts at 1 for the BOF already read. The call updates it, and the section is
        // finished when it falls to 0.
        for (std::int32_t depth = 1; depth > 0;) l.LoadUnsupportedRecord(kept, depth);
      }
    }
  }
};

// The check runs one way: each loaded cell in the window must exist in the reader's list with the
// same value, but a cell that only the reader lists is not reported.
TEST(XlsSharedFiles, EveryRecordLoadsAndPlainCellsMatchTheIndependentReader) {
  if (!fs::exists(kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  int files = 0;
  int compared = 0;
  for (const auto& [file, expected] : Expected()) {
    if (!IsPlainBiff8(file, expected)) continue;
    SCOPED_TRACE(file);
    ++files;
    TFileLoad load(kFolder / file, nullptr);
    ASSERT_EQ(XlsErrorOf([&] { load.LoadAll(); }), -1);

    const auto& sheets = expected["xlrd"].Items;
    std::vector<std::u16string> names;
    for (const TJson& s : sheets) names.push_back(s["name"].Str);
    EXPECT_EQ(load.Dispatcher->SheetNames, names);

    // Every number and text cell the loader hands over in the compared window is the reader's.
    std::map<std::tuple<int, int, int>, const TJson*> byCell;
    for (std::size_t s = 0; s < sheets.size(); ++s)
      for (const TJson& c : sheets[s]["cells"].Items)
        byCell[{static_cast<int>(s), static_cast<int>(c.Items[0].Num), static_cast<int>(c.Items[1].Num)}] =
            &c;
    for (const TLoadedCell& cell : load.Dispatcher->Cells) {
      // Only rows 0 to 59 and columns 0 to 29 are compared.
      if (cell.Row >= 60 || cell.Col >= 30) continue;
      auto it = byCell.find({cell.Sheet, cell.Row, cell.Col});
      ASSERT_NE(it, byCell.end()) << "sheet " << cell.Sheet << " row " << cell.Row << " col " << cell.Col;
      const TJson& c = *it->second;
      ++compared;
      if (cell.IsText) {
        EXPECT_EQ(c.Items[3].Str, cell.Text) << cell.Row << "," << cell.Col;
      } else {
        // The tolerance grows with the value: 1000 may differ by 1e-12, while 0 must match
        // exactly.
        EXPECT_NEAR(c.Items[3].Num, cell.Number, std::abs(cell.Number) * 1e-15)
            << cell.Row << "," << cell.Col;
      }
    }
  }
  // These totals keep the test from passing when the filter lets too few files through or hardly
  // any cell is compared.
  EXPECT_EQ(files, 46);
  EXPECT_GT(compared, 1000);
}

TEST(XlsSharedFiles, EncryptedFilesOpenWithTheirPasswords) {
  if (!fs::exists(kFolder / "password.xls")) GTEST_SKIP() << "no shared workbooks";
  // Installed before any load, as the loader needs it to open an encrypted stream.
  InstallEncryptionFactory();
  struct Case {
    const char* file;
    std::u16string password;
    // What XlsErrorOf must return: -1 for the right password, 52 when the file is tried with the
    // other file's password.
    int error;
  } cases[] = {
      {"password.xls", u"password", -1},
      {"xor-encryption-abc.xls", u"abc", -1},
      {"password.xls", u"abc", 52},
      {"xor-encryption-abc.xls", u"password", 52},
  };
  for (const Case& c : cases) {
    // Copying each char16_t into a char is enough for the label because the passwords are plain
    // ASCII.
    SCOPED_TRACE(std::string(c.file) + " " + std::string(c.password.begin(), c.password.end()));
    auto encryption = std::make_unique<TEncryptionData>();
    encryption->Password = c.password;
    TFileLoad load(kFolder / c.file, std::move(encryption));
    ASSERT_EQ(XlsErrorOf([&] { load.LoadAll(); }), c.error);
    // A refused password ends the case here, since there is no complete load to look into.
    if (c.error != -1) continue;
    const auto& cells = load.Dispatcher->Cells;
    if (std::string(c.file) == "password.xls") {
      EXPECT_EQ(load.Dispatcher->SheetNames.at(0), u"\u041B\u0438\u0441\u04421");
      auto d5 = std::find_if(cells.begin(), cells.end(),
                             [](const TLoadedCell& x) { return x.Sheet == 0 && x.Row == 4 && x.Col == 3; });
      ASSERT_NE(d5, cells.end());
      EXPECT_EQ(d5->Text.size(), 1040u);
    } else {
      // Collects A1 to A3 in load order. A text cell among them would add 0 and fail the
      // comparison.
      std::vector<double> a;
      for (const TLoadedCell& x : cells)
        if (x.Sheet == 0 && x.Col == 0 && x.Row < 3) a.push_back(x.Number);
      EXPECT_EQ(a, (std::vector<double>{1, 2, 3}));
    }
  }
}

}  // namespace
}  // namespace tabulon
