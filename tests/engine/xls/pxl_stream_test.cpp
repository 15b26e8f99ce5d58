// The Pocket Excel output stream: little-endian words, short and long counted UTF-16 texts, byte
// runs checked against their array; and the save context's cell-format numbers and palette.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/model/pxl_save_data.h"
#include "engine/model/workbook_globals.h"
#include "engine/styles/xf_records.h"
#include "engine/xls/pxl_stream_writer.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/stream.h"
#include "tests/engine/styles/palette_workbook.h"

using namespace tabulon;

namespace pxlstreamtest {

using Bytes = std::vector<std::uint8_t>;

Bytes Written(const std::function<void(TPxlStream&)>& write) {
  rtl::TMemoryStream out;
  TPxlStreamWriter stream(out);
  write(stream);
  return Bytes(out.Bytes().begin(), out.Bytes().end());
}

TEST(PxlStream, WordsTextsAndByteRuns) {
  const Bytes run = {1, 2, 3, 4, 5};
  struct Case {
    const char* name;
    std::function<void(TPxlStream&)> write;
    Bytes bytes;
  };
  const Case cases[] = {
      {"a word, low byte first", [](TPxlStream& s) { s.Write16(0x1234); }, {0x34, 0x12}},
      {"a short text", [](TPxlStream& s) { s.WriteString8(u"abc"); }, {3, 'a', 0, 'b', 0, 'c', 0}},
      {"a long text", [](TPxlStream& s) { s.WriteString16(u"abc"); }, {3, 0, 'a', 0, 'b', 0, 'c', 0}},
      {"an empty short text", [](TPxlStream& s) { s.WriteString8(u""); }, {0}},
      {"an empty long text", [](TPxlStream& s) { s.WriteString16(u""); }, {0, 0}},
      {"a character outside the basic plane counts two units",
       [](TPxlStream& s) { s.WriteString8(u"\U0001F600"); },
       {2, 0x3D, 0xD8, 0x00, 0xDE}},
      {"a run from an offset", [&](TPxlStream& s) { s.Write(run, 1, 3); }, {2, 3, 4}},
      {"a run of nothing, wherever it starts", [&](TPxlStream& s) { s.Write(run, 9, 0); }, {}},
      {"a byte", [](TPxlStream& s) { s.WriteByte(0xE0); }, {0xE0}},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(c.write), c.bytes) << c.name;
}

TEST(PxlStream, ARunOutsideItsArrayIsARangeErrorWithNothingWritten) {
  const Bytes run = {1, 2, 3};
  for (const auto& [offset, count] : std::vector<std::pair<int, int>>{{2, 2}, {-1, 1}, {4, 1}, {0, -1}}) {
    rtl::TMemoryStream out;
    TPxlStreamWriter stream(out);
    EXPECT_THROW(stream.Write(run, offset, count), rtl::ERangeError) << offset << "," << count;
    EXPECT_EQ(out.Bytes().size(), 0u);
  }
}

TEST(PxlSaveData, CellFormatNumbersAndPalette) {
  tabulon::testing::TPaletteWorkbook owner;
  TWorkbookGlobals globals(&owner);
  globals.EnsureRequiredRecords(true);
  const std::int32_t count = globals.Get_CellXFs().Get_Count();
  ASSERT_GT(count, 0);
  TPxlSaveData sd(&globals);
  EXPECT_EQ(sd.GetBiff8FromCellXF(-1), 0);
  EXPECT_EQ(sd.GetBiff8FromCellXF(0), 0);
  EXPECT_EQ(sd.GetBiff8FromCellXF(count), count);
  EXPECT_EQ(sd.GetBiff8FromCellXF(count + 1), 0);
  EXPECT_EQ(sd.Get_Palette(), nullptr);
  globals.SetColorPalette(8, TUIColor::FromArgb(255, 0x12, 0x34, 0x56));
  ASSERT_NE(globals.Palette, nullptr);
  EXPECT_EQ(sd.Get_Palette(), globals.Palette.get());

  TPxlSaveData none(nullptr);
  EXPECT_EQ(none.Get_Palette(), nullptr);
  EXPECT_EQ(none.GetBiff8FromCellXF(3), 0);
}

}  // namespace pxlstreamtest
