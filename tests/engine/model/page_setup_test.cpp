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

std::vector<int> Ids(const Bytes& bytes) {
  std::vector<int> ids;
  for (std::size_t p = 0; p + 4 <= bytes.size(); p += 4 + (bytes[p + 2] | bytes[p + 3] << 8))
    ids.push_back(bytes[p] | bytes[p + 1] << 8);
  return ids;
}

Bytes Save(const TPageSetup& setup) {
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
  const Bytes bytes = Save(setup);
  EXPECT_EQ(Ids(bytes), (std::vector<int>{0x0014, 0x0015, 0x0083, 0x0084, 0x00A1}));
  EXPECT_EQ(setup.TotalSize(), static_cast<int>(bytes.size()));
}

TEST(PageSetup, MarginsAboveFortyNineAreCappedAndNegativeOnesAreNotWritten) {
  TPageSetup setup;
  TXlsMargins m;
  m.Left = 60;
  m.Right = -1;
  m.Top = 0.5;
  m.Bottom = 0;
  m.Header = 0.3;
  setup.Set_Margins(m);
  setup.PrintSize = 3;
  setup.Pls = std::make_unique<TPlsRecord>(kPlsId, Bytes{1, 2, 3});
  const Bytes bytes = Save(setup);
  EXPECT_EQ(Ids(bytes), (std::vector<int>{0x0014, 0x0015, 0x0083, 0x0084, 0x0026, 0x0028, 0x0029, 0x004D,
                                          0x00A1, 0x0033}));
  EXPECT_EQ(setup.TotalSize(), static_cast<int>(bytes.size()));
  std::size_t at = 0;
  while (bytes[at] != 0x26) at += 4 + (bytes[at + 2] | bytes[at + 3] << 8);
  double left = 0;
  std::memcpy(&left, bytes.data() + at + 4, 8);
  EXPECT_EQ(left, 49.0);
  EXPECT_EQ(setup.Get_Margins().Right, 0.7480314960629921);
  EXPECT_EQ(setup.Get_Margins().Left, 60);
  EXPECT_EQ(setup.Get_Margins().Header, 0.3);

  const auto copy = setup.Clone();
  EXPECT_EQ(Save(*copy), bytes);
}

TEST(PageSetup, PrintOptionsOutsideSixteenBitsRaise) {
  TPageSetup setup;
  for (const int bad : {65536, -1}) {
    std::u16string message;
    EXPECT_EQ(XlsErrorOf([&] { setup.Set_PrintOptions(bad); }, &message), 31);
    EXPECT_NE(message.find(u"PrintOptions"), std::u16string::npos);
  }
  setup.Set_PrintOptions(0x0002);
  EXPECT_EQ(setup.Get_PrintOptions(false) & 0x0002, 0x0002);

  TPageSetup chart;
  chart.EnsureRequiredRecords(true);
  EXPECT_EQ(chart.PrintSize, 3);
}
