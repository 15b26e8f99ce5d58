// A sheet's printing settings: margins and their defaults, print options, save order and size.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/model/page_setup.h"
#include "engine/records/base_record.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;
using modeltest::XlsErrorOf;

namespace {

// Steps from header to header: two bytes of id, two of length, then the body, so each step is 4
// plus the length. The ids come out in save order, which the tests compare as well.
std::vector<int> SetupIds(const Bytes& bytes) {
  std::vector<int> ids;
  for (std::size_t p = 0; p + 4 <= bytes.size(); p += 4 + (bytes[p + 2] | bytes[p + 3] << 8))
    ids.push_back(bytes[p] | bytes[p + 1] << 8);
  return ids;
}

// Each call starts from a fresh TSaveData and a default TGuid, so two results can be compared byte
// for byte.
Bytes SavePageSetup(const TPageSetup& setup) {
  TSaveData sd;
  return Capture([&](IDataStream& s) { setup.SaveToStream(s, sd, TGuid()); });
}

}  // namespace

TEST(PageSetup, NewSetupReadsDefaultMarginsAndWritesNone) {
  TPageSetup setup;
  const TXlsMargins m = setup.Get_Margins();
  EXPECT_EQ(m.Left, 0.7480314960629921);
  EXPECT_EQ(m.Right, 0.7480314960629921);
  EXPECT_EQ(m.Top, 0.984251968503937);
  EXPECT_EQ(m.Bottom, 0.984251968503937);
  const Bytes bytes = SavePageSetup(setup);
  // None of the margin records 0x0026 to 0x0029 is here: the defaults come from the getter and are
  // not stored, so reading them does not change what is saved.
  EXPECT_EQ(SetupIds(bytes), (std::vector<int>{0x0014, 0x0015, 0x0083, 0x0084, 0x00A1}));
  EXPECT_EQ(setup.TotalSize(), static_cast<int>(bytes.size()));
}

TEST(PageSetup, MarginsAboveFortyNineAreCappedAndNegativeOnesAreNotWritten) {
  TPageSetup setup;
  TXlsMargins m;
  // 60 is above the cap, -1 stands for a margin that is not set, and 0 is a real value that must
  // be written.
  m.Left = 60;
  m.Right = -1;
  m.Top = 0.5;
  m.Bottom = 0;
  m.Header = 0.3;
  setup.Set_Margins(m);
  setup.PrintSize = 3;
  setup.Pls = std::make_unique<TPlsRecord>(kPlsId, Bytes{1, 2, 3});
  const Bytes bytes = SavePageSetup(setup);
  // 0x0027 is missing because the right margin is negative, while 0x0029 is there for a bottom
  // margin of 0. The printer settings, 0x004D, come before 0x00A1, and the print size, 0x0033,
  // comes last.
  EXPECT_EQ(SetupIds(bytes), (std::vector<int>{0x0014, 0x0015, 0x0083, 0x0084, 0x0026, 0x0028, 0x0029, 0x004D,
                                               0x00A1, 0x0033}));
  EXPECT_EQ(setup.TotalSize(), static_cast<int>(bytes.size()));
  std::size_t at = 0;
  while (bytes[at] != 0x26) at += 4 + (bytes[at + 2] | bytes[at + 3] << 8);
  double left = 0;
  // The value may start at any byte of the buffer, so it is copied out instead of being read
  // through a double pointer.
  std::memcpy(&left, bytes.data() + at + 4, 8);
  EXPECT_EQ(left, 49.0);
  EXPECT_EQ(setup.Get_Margins().Right, 0.7480314960629921);
  // The cap applies only to the saved bytes; the setup itself still returns 60. The negative right
  // margin reads as the default.
  EXPECT_EQ(setup.Get_Margins().Left, 60);
  EXPECT_EQ(setup.Get_Margins().Header, 0.3);

  // Equal bytes show that the clone also carries the printer settings and the print size.
  const auto copy = setup.Clone();
  EXPECT_EQ(SavePageSetup(*copy), bytes);
}

TEST(PageSetup, PrintOptionsOutsideSixteenBitsRaise) {
  TPageSetup setup;
  // The two values lie just outside 0 to 65535 on either side, and the message must name the
  // property that refused them.
  for (const int bad : {65536, -1}) {
    std::u16string message;
    EXPECT_EQ(XlsErrorOf([&] { setup.Set_PrintOptions(bad); }, &message), 31);
    EXPECT_NE(message.find(u"PrintOptions"), std::u16string::npos);
  }
  setup.Set_PrintOptions(0x0002);
  EXPECT_EQ(setup.Get_PrintOptions(false) & 0x0002, 0x0002);

  TPageSetup chart;
  // For a chart sheet this call fills in a print size that nobody has set.
  chart.EnsureRequiredRecords(true);
  EXPECT_EQ(chart.PrintSize, 3);
}

namespace pagesetuptest {

// The records of a stream, CONTINUE pieces chained to the record before them, as a reader hands them.
std::vector<std::unique_ptr<TxBaseRecord>> SplitRecords(const Bytes& bytes) {
  std::vector<std::unique_ptr<TxBaseRecord>> records;
  for (std::size_t p = 0; p + 4 <= bytes.size();) {
    const int id = bytes[p] | bytes[p + 1] << 8;
    const std::size_t len = bytes[p + 2] | bytes[p + 3] << 8;
    Bytes body(bytes.begin() + static_cast<std::ptrdiff_t>(p + 4),
               bytes.begin() + static_cast<std::ptrdiff_t>(p + 4 + len));
    // With no record before it, a CONTINUE has nothing to hang on and is kept as a record of its
    // own.
    if (id == 0x003C && !records.empty()) {
      // Follows the chain to its empty end, so several pieces for one record keep their order in
      // the stream.
      std::unique_ptr<TContinueRecord>* tail = &records.back()->Continue;
      while (*tail) tail = &(*tail)->Continue;
      *tail = std::make_unique<TContinueRecord>(id, std::move(body));
    } else {
      records.push_back(std::make_unique<TxBaseRecord>(id, std::move(body)));
    }
    p += 4 + len;
  }
  return records;
}

Bytes Filled(std::size_t n) {
  Bytes b(n);
  // The bytes step by 7 and wrap at 256, so neighbours differ and lost or shifted data shows in a
  // comparison.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return b;
}

TEST(PageSetup, PrinterDriverSettingsReplaceThePlsAndMarkPrinterSettingsPresent) {
  struct Case {
    const char* name;
    bool chart;
    std::size_t size;
    bool landscape;
  };
  // Without any settings a sheet reads as portrait and a chart sheet as landscape. Storing driver
  // data must not change that, so the orientation is checked before and after.
  const Case cases[] = {
      {"sheet", false, 3, false},
      {"chart sheet", true, 3, true},
      // Longer than one record: CONTINUE pieces that copies must keep.
      {"long", false, 20000, false},
  };
  for (const Case& c : cases) {
    TPageSetup setup;
    EXPECT_TRUE(setup.Get_PrinterDriverSettings().IsNull()) << c.name;
    EXPECT_EQ(setup.Get_PrintLandscape(c.chart), c.landscape) << c.name;
    const Bytes data = Filled(c.size);
    setup.Set_PrinterDriverSettings(TPrinterDriverSettings::Create(data), c.chart);
    ASSERT_NE(setup.Pls, nullptr) << c.name;
    EXPECT_EQ(setup.Get_PrinterDriverSettings().GetData(), data) << c.name;
    // Bit 0x0004 says that there are no printer settings. While it is set the other SETUP values
    // do not count, so it has to be cleared when real data arrives.
    EXPECT_EQ(setup.Get_PrintOptions(c.chart) & 0x0004, 0) << c.name;
    EXPECT_EQ(setup.Get_PrintLandscape(c.chart), c.landscape) << c.name;
    // Real settings rather than the placeholders of a SETUP without printer settings.
    EXPECT_EQ(setup.Setup->Get_Scale(), 100) << c.name;
    EXPECT_EQ(setup.Setup->Get_PaperSize(), 1) << c.name;
    const auto copy = setup.Clone();
    EXPECT_EQ(copy->Get_PrinterDriverSettings().GetData(), data) << c.name;
    // Comparing the saved bytes also covers the CONTINUE pieces, which a copy of the first record
    // alone would lose.
    EXPECT_EQ(SavePageSetup(*copy), SavePageSetup(setup)) << c.name;
    EXPECT_EQ(setup.TotalSize(), static_cast<int>(SavePageSetup(setup).size())) << c.name;
  }
}

TEST(PageSetup, NullPrinterSettingsRemoveThePlsOnly) {
  TPageSetup setup;
  setup.Set_PrinterDriverSettings(TPrinterDriverSettings::Create(Bytes{1, 2}), false);
  setup.Set_PrintLandscape(true);
  // Taken after the orientation was set, so the comparisons below show that removing the data
  // leaves all option bits alone, with 0x0004 still clear.
  const int options = setup.Get_PrintOptions(false);
  setup.Set_PrinterDriverSettings(TPrinterDriverSettings::Null(), false);
  EXPECT_EQ(setup.Pls, nullptr);
  EXPECT_EQ(setup.Get_PrintOptions(false), options);
  EXPECT_TRUE(setup.Get_PrintLandscape(false));

  setup.Set_PrinterDriverSettings(TPrinterDriverSettings::Create(Bytes{1, 2}), false);
  // A reset drops the printer data in the same way and also keeps the options.
  setup.ResetSheetSettings();
  EXPECT_EQ(setup.Pls, nullptr);
  EXPECT_EQ(setup.Get_PrintOptions(false), options);
}

TEST(PageSetup, InitXlsxAlignsHeadersWithMarginsAndTakesOpenXmlDefaults) {
  TPageSetup setup;
  setup.InitXlsx();
  EXPECT_TRUE(setup.HeaderFooter.AlignWithMargins);
  // The arguments are byte offsets into the SETUP body: the paper size is at 0 and the two print
  // resolutions are at 12 and 14.
  EXPECT_EQ(setup.Setup->GetWord(0), 1);
  EXPECT_EQ(setup.Setup->GetWord(12), 600);
  EXPECT_EQ(setup.Setup->GetWord(14), 600);
  // The flag is only stored in HEADERFOOTER.
  EXPECT_EQ(SetupIds(SavePageSetup(setup)).back(), 0x089C);
}

TEST(PageSetup, RecordsReadBackSaveTheSameBytes) {
  TPageSetup source;
  source.HeaderFooter.DefaultHeader = u"&LLeft&RRight";
  source.HeaderFooter.DefaultFooter = u"Page &P";
  source.HCenter = true;
  TXlsMargins m = source.Get_Margins();
  m.Left = 0.25;
  m.Bottom = 1.5;
  source.Set_Margins(m);
  // 9000 bytes do not fit in one BIFF8 record, so loading has to put the data together from a
  // CONTINUE piece too.
  source.Set_PrinterDriverSettings(TPrinterDriverSettings::Create(Filled(9000)), false);
  source.Set_PrintLandscape(true);
  source.PrintSize = 2;
  const Bytes bytes = SavePageSetup(source);

  TPageSetup loaded;
  for (std::unique_ptr<TxBaseRecord>& record : SplitRecords(bytes)) {
    // LoadRecord empties the pointer when it takes a record. The id is streamed only if the check
    // fails, and then the record is still with the caller and can be read.
    EXPECT_TRUE(loaded.LoadRecord(record)) << record->Id;
    EXPECT_EQ(record, nullptr);
  }
  EXPECT_EQ(SavePageSetup(loaded), bytes);
  EXPECT_EQ(loaded.Get_PrinterDriverSettings().GetData(), Filled(9000));
  EXPECT_TRUE(loaded.Get_PrintLandscape(false));

  // Short bodies read as 0; records of other kinds stay with the caller.
  std::unique_ptr<TxBaseRecord> shortMargin = std::make_unique<TxBaseRecord>(0x0026, Bytes{1, 2, 3});
  // A margin needs 8 bytes. With only 3 the record is still accepted and the margin becomes 0,
  // which is not the same as unset.
  EXPECT_TRUE(loaded.LoadRecord(shortMargin));
  EXPECT_EQ(loaded.LeftMargin, 0);
  std::unique_ptr<TxBaseRecord> other = std::make_unique<TxBaseRecord>(0x089C, Bytes{1});
  EXPECT_FALSE(loaded.LoadRecord(other));
  EXPECT_NE(other, nullptr);
}

TEST(PageSetup, SeveralPrinterSettingsRecordsAreAllKept) {
  TPageSetup setup;
  for (const Bytes& body : {Bytes{1, 1, 1}, Bytes{2, 2}}) {
    std::unique_ptr<TxBaseRecord> pls = std::make_unique<TxBaseRecord>(kPlsId, body);
    ASSERT_TRUE(setup.LoadRecord(pls));
  }
  const Bytes bytes = SavePageSetup(setup);
  // Both 0x004D records are written again, in the order they were read, although only the last one
  // is in force.
  EXPECT_EQ(SetupIds(bytes), (std::vector<int>{0x0014, 0x0015, 0x0083, 0x0084, 0x004D, 0x004D, 0x00A1}));
  EXPECT_EQ(setup.TotalSize(), static_cast<int>(bytes.size()));
  EXPECT_EQ(SavePageSetup(*setup.Clone()), bytes);
  // The last one read is the one in force.
  EXPECT_EQ(setup.Get_PrinterDriverSettings().GetData(), (Bytes{2, 2}));
  // The reset must remove the whole list of printer records, not just the one in force.
  setup.ResetSheetSettings();
  EXPECT_EQ(SetupIds(SavePageSetup(setup)), (std::vector<int>{0x0014, 0x0015, 0x0083, 0x0084, 0x00A1}));
}

}  // namespace pagesetuptest
