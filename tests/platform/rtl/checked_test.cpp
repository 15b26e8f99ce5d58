/*
 * Pins the edges of the checked integer helpers: the last value that still fits must come back
 * unchanged, and the first that doesn't must raise. Arithmetic overflow, narrowing, indexing and
 * byte spans report through different exception classes, so the cases are grouped by the error
 * they expect. ExpectOverflow serves both arithmetic groups; narrowing has its own local helper.
 */
#include "platform/rtl/checked.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace {

using I32 = std::int32_t;
using I64 = std::int64_t;
constexpr I32 kMin32 = std::numeric_limits<I32>::min();
constexpr I32 kMax32 = std::numeric_limits<I32>::max();
constexpr I64 kMin64 = std::numeric_limits<I64>::min();
constexpr I64 kMax64 = std::numeric_limits<I64>::max();

template <class F>
void ExpectOverflow(F f) {
  // A missing exception is recorded as a test failure, which does not throw and so cannot land in
  // the handler. An exception of an unrelated type passes through and fails the test that called.
  try {
    f();
    ADD_FAILURE() << "no error";
  } catch (const rtl::EIntOverflow& e) {
    EXPECT_EQ(e.Message(), u"Integer overflow");
    EXPECT_STREQ(e.ClassName(), "EIntOverflow");
  }
}

TEST(Checked, Int32Boundaries) {
  EXPECT_EQ(rtl::CheckedAdd<I32>(kMax32 - 1, 1), kMax32);
  EXPECT_EQ(rtl::CheckedAdd<I32>(kMin32, -0), kMin32);
  EXPECT_EQ(rtl::CheckedSub<I32>(kMin32 + 1, 1), kMin32);
  // 46340 squared is 2147395600, below the limit of 2147483647; 46341 squared is 2147488281, just
  // above it.
  EXPECT_EQ(rtl::CheckedMul<I32>(46340, 46340), 2147395600);
  EXPECT_EQ(rtl::CheckedMul<I32>(kMin32, 1), kMin32);
  ExpectOverflow([] { rtl::CheckedAdd<I32>(kMax32, 1); });
  ExpectOverflow([] { rtl::CheckedAdd<I32>(kMin32, -1); });
  ExpectOverflow([] { rtl::CheckedSub<I32>(kMin32, 1); });
  // Negating the minimum has no 32-bit result: 0 - (-2147483648) would be 2147483648, one past the
  // maximum.
  ExpectOverflow([] { rtl::CheckedSub<I32>(0, kMin32); });
  ExpectOverflow([] { rtl::CheckedMul<I32>(46341, 46341); });
  ExpectOverflow([] { rtl::CheckedMul<I32>(kMin32, -1); });
  ExpectOverflow([] { rtl::CheckedNeg<I32>(kMin32); });
}

TEST(Checked, Int64Boundaries) {
  EXPECT_EQ(rtl::CheckedAdd<I64>(kMax64 - 1, 1), kMax64);
  // -1 - (2^63 - 1) is exactly -2^63, so this lands on the minimum without passing it.
  EXPECT_EQ(rtl::CheckedSub<I64>(-1, kMax64), kMin64);
  EXPECT_EQ(rtl::CheckedMul<I64>(I64{1} << 31, I64{1} << 31), I64{1} << 62);
  ExpectOverflow([] { rtl::CheckedAdd<I64>(kMax64, 1); });
  ExpectOverflow([] { rtl::CheckedSub<I64>(kMin64, 1); });
  ExpectOverflow([] { rtl::CheckedMul<I64>(I64{1} << 32, I64{1} << 31); });
  ExpectOverflow([] { rtl::CheckedMul<I64>(kMin64, -1); });
}

TEST(Checked, Narrowing) {
  EXPECT_EQ((rtl::CheckedNarrow<I32, I64>(kMax32)), kMax32);
  EXPECT_EQ((rtl::CheckedNarrow<I32, I64>(kMin32)), kMin32);
  EXPECT_EQ((rtl::CheckedNarrow<std::uint8_t, int>(255)), 255);
  EXPECT_EQ((rtl::CheckedNarrow<I64, std::uint64_t>(kMax64)), kMax64);
  // Range errors are a separate class from overflow, hence a second helper.
  const auto range = [](auto f) {
    try {
      f();
      ADD_FAILURE() << "no error";
    } catch (const rtl::ERangeError& e) {
      EXPECT_EQ(e.Message(), u"Range check error");
    }
  };
  range([] { rtl::CheckedNarrow<I32, I64>(I64{kMax32} + 1); });
  range([] { rtl::CheckedNarrow<I32, I64>(I64{kMin32} - 1); });
  range([] { rtl::CheckedNarrow<std::uint8_t, int>(256); });
  // A sign change counts as out of range even though both types are 32 bits wide.
  range([] { rtl::CheckedNarrow<std::uint32_t, int>(-1); });
  range([] { rtl::CheckedNarrow<I64, std::uint64_t>(std::uint64_t{1} << 63); });
}

TEST(Checked, Indexing) {
  std::vector<std::u16string> v = {u"a", u"b"};
  EXPECT_EQ(rtl::CheckedAt(v, 0), u"a");
  rtl::CheckedAt(v, std::size_t{1}) = u"c";
  EXPECT_EQ(v[1], u"c");
  // With two elements, 2 is the first index past the end.
  for (I64 bad : {I64{-1}, I64{2}, kMin64, kMax64}) {
    try {
      rtl::CheckedAt(v, bad);
      ADD_FAILURE() << bad;
    } catch (const rtl::EArgumentOutOfRangeException& e) {
      EXPECT_EQ(e.Message(), u"Index out of bounds");
    }
  }
  const std::vector<int> empty;
  EXPECT_THROW(rtl::CheckedAt(empty, 0), rtl::EArgumentOutOfRangeException);
  EXPECT_THROW(rtl::CheckIndex(0, -1), rtl::EArgumentOutOfRangeException);
}

TEST(Checked, ByteSpans) {
  EXPECT_NO_THROW(rtl::CheckSpan(10, 0, 10));
  // An empty span may start right at the end, but not beyond it, as the 11, 0 case shows.
  EXPECT_NO_THROW(rtl::CheckSpan(10, 10, 0));
  EXPECT_NO_THROW(rtl::CheckSpan(10, 6, 4));
  EXPECT_THROW(rtl::CheckSpan(10, 7, 4), rtl::ERangeError);
  EXPECT_THROW(rtl::CheckSpan(10, 11, 0), rtl::ERangeError);
  EXPECT_THROW(rtl::CheckSpan(10, -1, 1), rtl::ERangeError);
  EXPECT_THROW(rtl::CheckSpan(10, 0, -1), rtl::ERangeError);
  EXPECT_THROW(rtl::CheckSpan(10, 5, kMax64), rtl::ERangeError);  // no wrap-around
}

}  // namespace
