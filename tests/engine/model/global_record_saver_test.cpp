// The single records of the workbook globals that have rules for their absence: COUNTRY is always
// written, RECALCID follows the recalculation-version option.
#include <gtest/gtest.h>

#include "engine/model/global_record_saver.h"
#include "engine/records/calc_option_records.h"
#include "engine/records/carried_records.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
using namespace modeltest;

namespace globalsavertest {

TEST(GlobalRecordSaver, CountryIsWrittenEvenWhenNoneWasRead) {
  TSaveData sd;
  EXPECT_EQ(Capture([&](IDataStream& s) { TGlobalRecordSaver(s, sd).SaveCountry(nullptr); }),
            (Bytes{0x8C, 0, 4, 0, 1, 0, 1, 0}));
  EXPECT_EQ(TGlobalRecordSaver::CountrySize(nullptr), 8);
  const TCountryRecord kept(0x008C, {34, 0, 34, 0});
  EXPECT_EQ(Capture([&](IDataStream& s) { TGlobalRecordSaver(s, sd).SaveCountry(&kept); }),
            (Bytes{0x8C, 0, 4, 0, 34, 0, 34, 0}));
}

TEST(GlobalRecordSaver, RecalcIdFollowsTheOption) {
  TSaveData sd;
  const TRecalcIdRecord kept(0x01C1, {0xC1, 0x01, 0, 0, 1, 2, 3, 0});
  const struct {
    std::int32_t option;
    const TBaseRecord* kept;
    std::size_t size;
  } cases[] = {{0, &kept, 0},   {0, nullptr, 0},  {1, &kept, 12},
               {1, nullptr, 0}, {2, nullptr, 12}, {3, &kept, 12}};
  for (const auto& c : cases) {
    const Bytes out =
        Capture([&](IDataStream& s) { TGlobalRecordSaver(s, sd).SaveRecalcId(c.option, c.kept); });
    EXPECT_EQ(out.size(), c.size) << c.option;
    EXPECT_EQ(TGlobalRecordSaver::RecalcIdSize(c.option, c.kept), static_cast<std::int64_t>(c.size));
    if (c.option == 1 && c.kept != nullptr) {
      EXPECT_EQ(Bytes(out.begin() + 4, out.end()), kept.Data);
    }
    if (c.option > 1) {
      // A new record: its own id again, 2 zero bytes, the build of that version.
      EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), (Bytes{0xC1, 0x01, 8, 0, 0xC1, 0x01, 0, 0}));
      const std::int64_t build =
          out[8] | out[9] << 8 | out[10] << 16 | static_cast<std::int64_t>(out[11]) << 24;
      EXPECT_EQ(build, TRecalcIdRecord::GetBuildId(c.option));
    }
  }
}

}  // namespace globalsavertest
