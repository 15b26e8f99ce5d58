/*
 * Covers the byte-level helpers for record data and the limit checks of the older, smaller grid.
 * The first tests read, write, count and compare little-endian values in byte arrays. The next
 * ones follow ReadMem as it moves a record pointer and a position through a chain of
 * continuations, or pulls further records from a loader. The last ones check that rows, columns,
 * formats and chart positions are refused, contracted or clamped at their limits.
 */
#include "engine/core/bit_ops.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/records/base_record.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs f and turns an adapter exception into its error code, so a test can compare codes directly.
// It returns -1 when nothing was raised and leaves message untouched in that case. Exceptions of
// other types pass through and fail the calling test.
std::int32_t AdapterCode(const std::function<void()>& f, std::u16string* message = nullptr) {
  try {
    f();
  } catch (const ETabulonXlsAdapterException& e) {
    if (message) *message = e.Message();
    return e.ErrorCode();
  }
  return -1;
}

TEST(BitOpsTest, LittleEndianAccessors) {
  const Bytes w = {0x34, 0x12};
  EXPECT_EQ(BitOps::GetWord(w, 0), 0x1234);
  const Bytes ff = {0xFF, 0xFF, 0xFF, 0xFF};
  // The same four bytes give 4294967295 unsigned and -1 signed, which is why the unsigned result
  // needs a type wider than 32 bits.
  EXPECT_EQ(BitOps::GetCardinal(ff, 0), 4294967295LL);
  EXPECT_EQ(BitOps::GetInt32(ff, 0), -1);

  Bytes d(6);
  // The two writes overlap on purpose: the word puts CD AB at 1 and 2, then the cardinal starts at
  // 2 and replaces AB with 89.
  BitOps::SetWord(d, 1, 0xABCD);
  BitOps::SetCardinal(d, 2, 0x1'2345'6789LL);  // only the low 32 bits are kept
  EXPECT_EQ(d, (Bytes{0x00, 0xCD, 0x89, 0x67, 0x45, 0x23}));
}

TEST(BitOpsTest, SpansOutsideTheArrayRaiseRangeError) {
  Bytes d(3);
  EXPECT_THROW(BitOps::GetWord(d, 2), rtl::ERangeError);
  EXPECT_THROW(BitOps::GetCardinal(d, 0), rtl::ERangeError);
  EXPECT_THROW(BitOps::SetWord(d, -1, 1), rtl::ERangeError);
  EXPECT_THROW(BitOps::SetCardinal(d, 0, 1), rtl::ERangeError);
  // The refused writes must leave each byte at zero, so the range has to be checked before the
  // first byte is stored.
  EXPECT_EQ(d, Bytes(3));
}

TEST(BitOpsTest, IncWordRaisesTheGivenErrorAndLeavesTheCounter) {
  Bytes d = {0xFA, 0xFF};  // 65,530
  std::u16string msg;
  // 65530 + 1 exceeds the maximum of 65530. The message shows both figures one higher than the
  // stored ones, 65532 and 65531.
  EXPECT_EQ(AdapterCode([&] { BitOps::IncWord(d, 0, 1, 65530, XlsErr{51}); }, &msg), 51);
  EXPECT_EQ(msg, u"Too many sheets in the file (65532): Maximum is 65531.");
  EXPECT_EQ(d, (Bytes{0xFA, 0xFF}));
  BitOps::IncWord(d, 0, -10, 65530, XlsErr{51});
  EXPECT_EQ(BitOps::GetWord(d, 0), 65520);

  std::int32_t v = 0;
  // The counter may not fall below zero either, and a refused change leaves it as it was. Reaching
  // the maximum exactly, as below, is allowed.
  EXPECT_EQ(AdapterCode([&] { BitOps::IncWord(v, -1, 10, XlsErr{50}); }), 50);
  EXPECT_EQ(v, 0);
  BitOps::IncWord(v, 10, 10, XlsErr{50});
  EXPECT_EQ(v, 10);

  Bytes c = {0xFF, 0xFF, 0xFF, 0xFF};
  // Unlike IncWord, this one takes no limit and wraps: 0xFFFFFFFF + 2 becomes 1.
  BitOps::IncCardinal(c, 0, 2);
  EXPECT_EQ(c, (Bytes{1, 0, 0, 0}));
}

TEST(BitOpsTest, SmallHelpers) {
  // The maximum comes before the minimum: 10 + 5 = 15 is cut to 12, and 3 - 5 = -2 is raised to 0.
  EXPECT_EQ(BitOps::GetIncMaxMin(10, 5, 12, 0), 12);
  EXPECT_EQ(BitOps::GetIncMaxMin(3, -5, 12, 0), 0);
  // The first flag goes to bit 0, so true, false, true gives 1 + 4 = 5.
  EXPECT_EQ(BitOps::GetBool({true, false, true}), 5);
  EXPECT_EQ(BitOps::BoolToBit(true, 3), 8);
  EXPECT_EQ(BitOps::BoolToBit(false, 3), 0);
}

TEST(BitOpsTest, CompareMem) {
  const Bytes a = {1, 2}, b = {1, 2}, c = {0, 1, 2, 3};
  EXPECT_TRUE(BitOps::CompareMem(a, b));
  EXPECT_TRUE(BitOps::CompareMem(Bytes{}, Bytes{}));
  EXPECT_FALSE(BitOps::CompareMem(a, c));
  // The last argument is an offset into the second array, and bytes beyond the compared span are
  // ignored: c from index 1 starts with 1, 2.
  EXPECT_TRUE(BitOps::CompareMem(a, c, 1));
  EXPECT_FALSE(BitOps::CompareMem(a, c, 3));  // c too short from there
  EXPECT_TRUE(BitOps::CompareMem(nullptr, 0, nullptr, 0));
  EXPECT_FALSE(BitOps::CompareMem(a.data(), 2, c.data(), 4));

  const Bytes ff = {0xFF}, zz = {0x00, 0x00}, x7f = {0x7F};
  // Length decides before content, so one byte of 0xFF sorts below two zero bytes. At equal length
  // the bytes compare as unsigned, which puts 0xFF above 0x7F.
  EXPECT_EQ(BitOps::CompareMemOrdinal(ff.data(), 1, zz.data(), 2), -1);
  EXPECT_EQ(BitOps::CompareMemOrdinal(ff.data(), 1, x7f.data(), 1), 1);
  EXPECT_EQ(BitOps::CompareMemOrdinal(nullptr, 5, nullptr, 0), 0);
  EXPECT_EQ(BitOps::CompareMemOrdinal(ff.data(), 1, ff.data(), 1), 0);
}

// Builds a record from the first piece and links each further piece as a continuation, with the
// returned record owning the whole chain. tail points at the empty link to fill next and moves on
// after each piece. pieces must hold at least one element.
std::unique_ptr<TxBaseRecord> Chain(std::int32_t id, std::vector<Bytes> pieces) {
  auto rec = std::make_unique<TxBaseRecord>(id, pieces[0]);
  std::unique_ptr<TContinueRecord>* tail = &rec->Continue;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    *tail = std::make_unique<TContinueRecord>(0x3C, pieces[i]);
    tail = &(*tail)->Continue;
  }
  return rec;
}

TEST(BitOpsTest, ReadMemCrossesIntoTheContinuation) {
  Bytes second(20);
  for (int i = 0; i < 20; ++i) second[i] = static_cast<std::uint8_t>(100 + i);
  auto rec = Chain(0xFC, {{0, 0, 0, 0, 1, 2, 3, 4}, second});
  TxBaseRecord* cur = rec.get();
  std::int32_t pos = 4;
  Bytes target(10);
  // Starting at 4, the first piece supplies its last four bytes and the second supplies six more.
  // cur and pos are changed by the call, so they end on the second piece at 6, and later reads
  // carry on from there.
  BitOps::ReadMem(cur, pos, target, 0, 10, nullptr);
  EXPECT_EQ(target, (Bytes{1, 2, 3, 4, 100, 101, 102, 103, 104, 105}));
  EXPECT_EQ(cur, rec->Continue.get());
  EXPECT_EQ(pos, 6);

  // A null target skips; reading past the last piece raises "Error reading record".
  BitOps::ReadMem(cur, pos, nullptr, 0, 14, nullptr);
  // 6 + 14 uses up the 20 bytes exactly. Ending on the last byte is not an error; the next byte
  // asked for is.
  EXPECT_EQ(pos, 20);
  std::u16string msg;
  EXPECT_EQ(AdapterCode([&] { BitOps::ReadMem(cur, pos, target, 0, 1, nullptr); }, &msg), 14);
  EXPECT_EQ(msg, u"Error reading record");

  // A position beyond the piece raises too.
  TxBaseRecord* first = rec.get();
  // The first piece has 8 bytes, so 9 is already past its end. The continuation that follows does
  // not rescue such a position.
  std::int32_t beyond = 9;
  EXPECT_EQ(AdapterCode([&] { BitOps::ReadMem(first, beyond, target, 0, 1, nullptr); }), 14);
}

// Stands in for a file reader by handing over prepared records in order, ownership included. A
// record must be queued before each load, because taking the front of an empty vector is
// undefined.
class QueueLoader : public TCoreBaseRecordLoader {
 public:
  std::vector<std::unique_ptr<TxBaseRecord>> queue;
  std::unique_ptr<TxBaseRecord> LoadxBaseRecord() override {
    auto r = std::move(queue.front());
    queue.erase(queue.begin());
    return r;
  }
};

TEST(BitOpsTest, ReadMemFetchesTheNextRecordThroughTheLoader) {
  auto rec = Chain(0xEC, {{1, 2}});
  QueueLoader loader;
  loader.queue.push_back(std::make_unique<TxBaseRecord>(0xEC, Bytes{3, 4, 5}));
  TxBaseRecord* cur = rec.get();
  std::int32_t pos = 0;
  Bytes target(4);
  // Two bytes come from the first record and the other two from the loaded one, which is then
  // attached as the continuation. The unused byte 5 stays there for a later read.
  BitOps::ReadMem(cur, pos, target, 0, 4, &loader);
  EXPECT_EQ(target, (Bytes{1, 2, 3, 4}));
  ASSERT_NE(rec->Continue, nullptr);
  EXPECT_EQ(rec->Continue->Id, 0xEC);
  EXPECT_EQ(cur, rec->Continue.get());

  // The header-picture record skips the fixed part every piece repeats.
  Bytes hf(16, 0);
  // The first 14 bytes are the skipped part, so the payload starts at index 14 and the three bytes
  // read are 9, 0xAA and 0xBB.
  hf[14] = 0xAA;
  hf[15] = 0xBB;
  auto pic = Chain(0x866, {{9}});
  loader.queue.push_back(std::make_unique<TxBaseRecord>(0x866, hf));
  cur = pic.get();
  pos = 0;
  BitOps::ReadMem(cur, pos, target, 0, 3, &loader);
  EXPECT_EQ(target[0], 9);
  EXPECT_EQ(target[1], 0xAA);
  EXPECT_EQ(target[2], 0xBB);

  // Another identifier is refused and nothing is attached.
  auto other = Chain(0xEC, {{1}});
  loader.queue.push_back(std::make_unique<TxBaseRecord>(0x3C, Bytes{7}));
  cur = other.get();
  pos = 0;
  EXPECT_EQ(AdapterCode([&] { BitOps::ReadMem(cur, pos, target, 0, 2, &loader); }), 14);
  // The identifier must be checked before linking, so that a refused record does not end up in the
  // chain.
  EXPECT_EQ(other->Continue, nullptr);
}

// One limit check with the error it must raise. An empty message means that just the code is
// compared.
struct GridCase {
  std::function<void()> call;
  std::int32_t code;
  std::u16string message;
};

TEST(Biff8UtilsTest, LimitChecksRaiseTheirErrors) {
  // Rows and columns count from zero, so row 65536 is reported as 65537, while the relative check
  // reports its offset of 32767 unchanged. Row 70000 fails because it is neither inside the small
  // grid nor the last row of the large one.
  const std::vector<GridCase> cases = {
      {[] { Biff8Utils::CheckRow(65536); }, 49,
       u"Too many rows (65537): The maximum number of rows supported by this file format is 65536."},
      {[] { Biff8Utils::CheckRow(-1); }, 49, {}},
      {[] { Biff8Utils::CheckCol(256); }, 50,
       u"Too many columns (257): The maximum number of columns supported by this file format is 256."},
      {[] { Biff8Utils::CheckAndContractBiff8Row(70000); }, 49, {}},
      {[] { Biff8Utils::CheckAndContractBiff8Col(300); }, 50, {}},
      {[] { Biff8Utils::CheckAndContractRelativeBiff8Row(32767); }, 49,
       u"Too many rows (32767): The maximum number of rows supported by this file format is 65536."},
      {[] { Biff8Utils::CheckAndContractRelativeBiff8Row(-32769); }, 49, {}},
      {[] { Biff8Utils::CheckAndContractRelativeBiff8Col(127); }, 50, {}},
      {[] { Biff8Utils::CheckXF(4001); }, 72, u"There are too many cell formats in this file. "},
      {[] { Biff8Utils::CheckXF(-1); }, 72, {}},
  };
  for (const auto& c : cases) {
    std::u16string msg;
    EXPECT_EQ(AdapterCode(c.call, &msg), c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(msg, c.message);
    }
  }
}

TEST(Biff8UtilsTest, ContractAndExpand) {
  // The last row of the large grid maps to the last row of the small one, so whole-column ranges
  // survive. Rows 1048575 and 65535 both become 65535, which expands back to 1048575.
  EXPECT_EQ(Biff8Utils::CheckAndContractBiff8Row(1048575), 65535);
  EXPECT_EQ(Biff8Utils::CheckAndContractBiff8Row(65535), 65535);
  EXPECT_EQ(Biff8Utils::CheckAndContractBiff8Col(16383), 255);
  // Negative offsets are stored as two's complement in 16 bits for rows and 8 bits for columns, so
  // -1 becomes 65535 or 255 and -32768 becomes 0x8000.
  EXPECT_EQ(Biff8Utils::CheckAndContractRelativeBiff8Row(-1), 65535);
  EXPECT_EQ(Biff8Utils::CheckAndContractRelativeBiff8Row(-32768), 0x8000);
  EXPECT_EQ(Biff8Utils::CheckAndContractRelativeBiff8Col(-1), 255);
  EXPECT_EQ(Biff8Utils::CheckAndContractRelativeBiff8Col(126), 126);
  EXPECT_EQ(Biff8Utils::ExpandBiff8Row(65535), 1048575);
  EXPECT_EQ(Biff8Utils::ExpandBiff8Row(65534), 65534);
  EXPECT_EQ(Biff8Utils::ExpandBiff8Col(255), 16383);
  // The largest accepted value: the test fails here if the call throws, as it does for 4001.
  Biff8Utils::CheckXF(4000);

  struct ChartCase {
    std::int32_t pos, off, wantPos, wantOff;
  };
  // Both arguments are changed in place. A position outside 0 to 4000 is clamped and its offset
  // cleared, so (4200, 9) becomes (4000, 0), while (2000, 9) is left alone.
  for (const ChartCase c : {ChartCase{-3, 7, 0, 0}, {4200, 9, 4000, 0}, {2000, 9, 2000, 9}}) {
    std::int32_t p = c.pos, o = c.off;
    Biff8Utils::CheckChart(p, o);
    EXPECT_EQ(p, c.wantPos);
    EXPECT_EQ(o, c.wantOff);
  }
}

}  // namespace
}  // namespace tabulon
