// Pocket Excel files rebuilt into the workbook stream the binary loader reads: records with their
// texts and tokens, the sheets' offsets, and what makes a file unreadable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/xls/pxl_record_loader.h"
#include "tests/engine/xls/xls_test_support.h"

namespace xlstest {
namespace {

using namespace tabulon;

// A Pocket Excel file, record by record: an id, then the body and any texts.
class TPxlBuilder {
 public:
  TPxlBuilder() = default;
  explicit TPxlBuilder(Bytes start) : bytes_(std::move(start)) {}
  TPxlBuilder& Add(std::uint8_t id, Bytes body) {
    bytes_.push_back(id);
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    return *this;
  }
  const Bytes& Get() const { return bytes_; }

 private:
  Bytes bytes_;
};

Bytes W16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Utf16(const std::u16string& text) {
  Bytes out;
  for (char16_t c : text)
    out.insert(out.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
  return out;
}

Bytes Bof(std::uint16_t version, std::uint16_t type) { return Join({W16(version), W16(type)}); }

// The records of the rebuilt stream: id and body.
std::vector<std::pair<std::uint16_t, Bytes>> Records(const Bytes& stream) {
  std::vector<std::pair<std::uint16_t, Bytes>> out;
  for (std::size_t at = 0; at + 4 <= stream.size();) {
    const std::uint16_t id = static_cast<std::uint16_t>(stream[at] | (stream[at + 1] << 8));
    const std::size_t size = stream[at + 2] | (stream[at + 3] << 8);
    out.emplace_back(id, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               stream.begin() + static_cast<std::ptrdiff_t>(at + 4 + size)));
    at += 4 + size;
  }
  return out;
}

Bytes Rebuilt(const Bytes& file) {
  TRecordLoaderContext context;
  TPxlRecordLoader loader(file, context, nullptr, nullptr, 0, 36.0, u"f.pxl");
  return loader.Get_RebuiltStream();
}

TEST(PxlRecordLoader, RebuildsRecordsWithTheirTextsAndTokens) {
  const Bytes file = TPxlBuilder()
                         .Add(0x09, Bof(0x010F, 5))
                         .Add(0x1E, Join({{2}, Utf16(u"0%")}))
                         .Add(0x1E, Join({{1}, Utf16(u"@")}))
                         .Add(0x18, Join({W16(1), {2}, W16(3), W16(0xFFFF), Utf16(u"Ab"), {0x1E, 7, 0}}))
                         .Add(0x18, Join({W16(0), {1}, W16(0), W16(1), Utf16(u"\u0100")}))
                         .Add(0x85, Join({{0, 1}, Utf16(u"S")}))
                         .Add(0x0A, {})
                         .Add(0x09, Bof(0x010F, 0x10))
                         .Add(0x04, Join({W16(2), {1}, W16(3), W16(2), Utf16(u"hi")}))
                         .Add(0x0A, {})
                         .Get();
  const Bytes stream = Rebuilt(file);
  const auto records = Records(stream);
  ASSERT_EQ(records.size(), 10u);
  // Formats count on from 233 whatever they hold.
  EXPECT_EQ(records[1].second, (Bytes{233, 0, 2, 0, 0, '0', '%'}));
  EXPECT_EQ(records[2].second, (Bytes{234, 0, 1, 0, 0, '@'}));
  // A workbook name: hidden, one byte a character; a sheet name needing two bytes a character.
  EXPECT_EQ(records[3].second, (Bytes{1, 0, 0, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 'b', 0x1E, 7, 0}));
  EXPECT_EQ(records[4].second, (Bytes{0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0x00, 0x01}));
  // The sheet's stream offset is where its BOF now stands.
  const std::size_t bof = 4 * 7 + records[0].second.size() + records[1].second.size() +
                          records[2].second.size() + records[3].second.size() + records[4].second.size() +
                          records[5].second.size();
  EXPECT_EQ(records[5].second, (Bytes{static_cast<std::uint8_t>(bof), static_cast<std::uint8_t>(bof >> 8), 0,
                                      0, 0, 0, 1, 0, 'S'}));
  EXPECT_EQ(records[7].first, 0x0809);
  EXPECT_EQ(stream[bof], 0x09);
  // A cell with its format number after the workbook's (offset 0 here).
  EXPECT_EQ(records[8].second, (Bytes{2, 0, 1, 0, 3, 0, 2, 0, 0, 'h', 'i'}));
}

TEST(PxlRecordLoader, VersionOneTextsAndSizes) {
  const Bytes file = TPxlBuilder()
                         .Add(0x09, Bof(9, 5))
                         .Add(0x0A, {})
                         .Add(0x09, Bof(9, 0x10))
                         .Add(0x08, Join({W16(4), W16(20), {1, 0}, W16(0)}))
                         .Add(0x04, Join({W16(0), {0}, W16(0), W16(2), {'o', 'k'}}))
                         .Add(0x0A, {})
                         .Get();
  const auto records = Records(Rebuilt(file));
  ASSERT_EQ(records.size(), 6u);
  // 20 pixels are 300 twips; hidden.
  EXPECT_EQ(records[3].second[6] | (records[3].second[7] << 8), 300);
  EXPECT_EQ(records[3].second[12], 0xE0);
  EXPECT_EQ(records[4].second, (Bytes{0, 0, 0, 0, 0, 0, 2, 0, 0, 'o', 'k'}));
}

TEST(PxlRecordLoader, RefusesWhatIsNoPocketExcelItCanRead) {
  const Bytes start = TPxlBuilder().Add(0x09, Bof(0x010F, 5)).Get();
  struct Case {
    const char* what;
    Bytes file;
    int error;
  } cases[] = {
      {"unknown record", TPxlBuilder(start).Add(0x77, {}).Get(), 59},
      {"sheet of version 3", TPxlBuilder(start).Add(0x0A, {}).Add(0x09, Bof(3, 0x10)).Get(), 58},
      {"chart", TPxlBuilder(start).Add(0x0A, {}).Add(0x09, Bof(0x010F, 0x20)).Get(), 58},
      {"password", TPxlBuilder(start).Add(0x2F, Zeros(14)).Get(), 5},
      {"cut short", TPxlBuilder(start).Add(0x04, Join({Zeros(5), W16(4), {'a', 0}})).Get(), 13},
      {"bad formula token", TPxlBuilder(start).Add(0x06, Join({Zeros(14), W16(1), {0x18}})).Get(), 10},
      {"first record of version 3", TPxlBuilder().Add(0x09, Bof(3, 5)).Get(), 58},
  };
  for (const Case& c : cases) EXPECT_EQ(XlsErrorOf([&] { Rebuilt(c.file); }), c.error) << c.what;
  EXPECT_FALSE(TPxlRecordLoader::CheckHeader(TPxlBuilder().Add(0x09, Bof(3, 5)).Get()));
  EXPECT_FALSE(TPxlRecordLoader::CheckHeader(TPxlBuilder().Add(0x09, Bof(9, 0x10)).Get()));
  EXPECT_TRUE(TPxlRecordLoader::CheckHeader(start));
}

}  // namespace
}  // namespace xlstest
