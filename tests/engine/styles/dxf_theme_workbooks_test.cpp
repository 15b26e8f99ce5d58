// The THEME, table-style and DXF records of the shared binary workbooks: THEME and table-style
// records write back byte for byte; DXF records read back to equal formats and are written with
// their fixed field as 3, without the property types that are never written, and with colours
// resolved through the workbook.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/core/bit_ops.h"
#include "engine/records/mem_ole2.h"
#include "engine/storage/ole2_file.h"
#include "engine/styles/dxf_records.h"
#include "engine/styles/table_styles.h"
#include "engine/styles/theme_record.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/styles/palette_workbook.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::TPaletteWorkbook;

// Body is what the record constructors take. Whole keeps the original bytes, so a written record
// can be compared without rebuilding its header.
struct TBookRec {
  std::int32_t Id;
  Bytes Body;
  Bytes Whole;  // with its header
};

constexpr std::int32_t kBofId = 0x0809;
constexpr std::int32_t kEofId = 0x000A;
constexpr std::int32_t kFilePassId = 0x002F;

// Walks the stream by each record's header, an id word and a body length word, so a record at 0
// with a body of 2 bytes puts the next one at 6. With globalsOnly the list ends with the first EOF
// record, itself included. A record that runs past the end of the stream discards the whole list
// rather than giving a partial one, and callers take an empty list as a book to skip. One to three
// bytes left at the end are ignored.
std::vector<TBookRec> SplitBook(const Bytes& s, bool globalsOnly) {
  std::vector<TBookRec> out;
  for (std::size_t p = 0; p + 4 <= s.size();) {
    const std::int32_t id = BitOps::GetWord(s, static_cast<std::int32_t>(p));
    const auto size = static_cast<std::size_t>(BitOps::GetWord(s, static_cast<std::int32_t>(p + 2)));
    if (p + 4 + size > s.size()) return {};
    out.push_back({id,
                   Bytes(s.begin() + static_cast<std::ptrdiff_t>(p + 4),
                         s.begin() + static_cast<std::ptrdiff_t>(p + 4 + size)),
                   Bytes(s.begin() + static_cast<std::ptrdiff_t>(p),
                         s.begin() + static_cast<std::ptrdiff_t>(p + 4 + size))});
    p += 4 + size;
    if (globalsOnly && id == kEofId) break;
    // FILEPASS marks an encrypted book, whose record bodies could not be compared or parsed.
    if (id == kFilePassId) return {};
  }
  return out;
}

// The workbook stream of a plain BIFF8 file, or nothing.
Bytes WorkbookStream(const fs::path& path) {
  // A file that can't be opened or parsed gives an empty stream, so one bad file in the folder
  // doesn't stop the test.
  try {
    rtl::TFileStream file(rtl::Utf8ToUtf16(path.string()), rtl::TFileMode::OpenRead);
    TOle2File ole(file, true);
    if (ole.NotOle2() || !ole.SelectStream(u"Workbook", true)) return {};
    Bytes stream(static_cast<std::size_t>(ole.Get_Length()));
    ole.Read(stream.data(), static_cast<std::int32_t>(stream.size()));
    // The id is at 0 and the version is the first body word, at 4, so six bytes are needed before
    // both can be read.
    if (stream.size() < 6 || BitOps::GetWord(stream, 0) != kBofId || BitOps::GetWord(stream, 4) != 0x0600)
      return {};
    return stream;
  } catch (const std::exception&) {
    return {};
  }
}

// The range is half open: the record at `to` is left out.
Bytes Concat(const std::vector<TBookRec>& recs, std::size_t from, std::size_t to) {
  Bytes out;
  for (std::size_t i = from; i < to; ++i) out.insert(out.end(), recs[i].Whole.begin(), recs[i].Whole.end());
  return out;
}

// The result starts with the four-byte record header, which callers strip when they need the body.
// The workbook may be null for records that don't need one to save, as with THEME.
template <typename R>
Bytes SaveRecord(const R& r, TExcelFile* workbook) {
  MemOle2 out;
  TSaveData save;
  save.ExcelFile = workbook;
  r.SaveToStream(out, save, 0);
  return out.GetBytes();
}

struct TExtProp {
  std::int32_t Type;
  Bytes Data;
};
// Lists the extended properties of a DXF body: the count is the word at 16 and the first property
// starts at 18. Each has a type word and a length word that counts these four bytes too, so a
// length of 8 means four bytes of data and the next property 8 bytes on.
std::vector<TExtProp> ExtProps(const Bytes& body) {
  std::vector<TExtProp> out;
  const std::int32_t count = BitOps::GetWord(body, 16);
  std::int32_t p = 18;
  for (std::int32_t i = 0; i < count && p + 4 <= static_cast<std::int32_t>(body.size()); ++i) {
    const std::int32_t len = BitOps::GetWord(body, p + 2);
    // The end is clipped to the body, and the max below keeps the range from running backwards
    // when the length is under 4; such a property gets empty data.
    const std::int32_t end = std::min<std::int32_t>(p + len, static_cast<std::int32_t>(body.size()));
    out.push_back(
        {BitOps::GetWord(body, p), Bytes(body.begin() + p + 4, body.begin() + std::max(p + 4, end))});
    p += len;
  }
  return out;
}

// Used only on the properties as read, so that a type from this set showing up in the written
// record makes the two counts differ.
bool NeverWritten(std::int32_t type) {
  return type == 0x0D || type == 0x0E || type == 0x17 || type == 0x27 || type == 0x28 || type > 0x2C;
}
// These types hold a colour whose value is worked out again on saving, so their data can't be
// compared as plain bytes.
bool IsColour(std::int32_t type) { return type == 0x01 || type == 0x02 || type == 0x05; }

fs::path Folder() { return fs::path(MORVANE_SHARED_TESTDATA) / "workbooks"; }

// Rebuilds each THEME record with its continuations and saves it at once, while the table-style
// records of a book are gathered in one list and saved together after the loop.
TEST(DxfThemeWorkbooks, ThemeAndTableStyleRecordsWriteBackByteForByte) {
  if (!fs::exists(Folder())) GTEST_SKIP() << "shared testdata not present";
  int themes = 0, tableStyles = 0;
  for (const auto& entry : fs::directory_iterator(Folder())) {
    if (entry.path().extension() != ".xls") continue;
    const Bytes stream = WorkbookStream(entry.path());
    const std::vector<TBookRec> recs = SplitBook(stream, true);
    if (recs.empty()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    TTableStyleRecordList styles;
    Bytes styleBytes;
    for (std::size_t i = 0; i < recs.size(); ++i) {
      const std::int32_t id = recs[i].Id;
      if (id == kThemeRecordId) {
        std::size_t end = i + 1;
        // The chain owns its first piece and each piece is handed to the one before it; `last`
        // only points at the tail.
        std::unique_ptr<TContinueRecord> chain;
        TContinueRecord* last = nullptr;
        for (; end < recs.size() && recs[end].Id == kContinueFrt12RecordId; ++end) {
          auto piece = std::make_unique<TContinueRecord>(recs[end].Id, recs[end].Body);
          // Taken before the move, which leaves `piece` empty.
          TContinueRecord* p = piece.get();
          if (last == nullptr)
            chain = std::move(piece);
          else
            last->AddContinue(std::move(piece));
          last = p;
        }
        const TThemeRecord theme(recs[i].Body, nullptr, std::move(chain));
        const Bytes written = SaveRecord(theme, nullptr);
        EXPECT_EQ(written, Concat(recs, i, end));
        // The total has to include the headers of the THEME record and of every continuation,
        // since the written bytes do.
        EXPECT_EQ(theme.TotalSize(), static_cast<std::int32_t>(written.size()));
        if (theme.Body()->size() > 18) {
          EXPECT_EQ((*theme.Body())[16], 'P');  // a ZIP package follows the header
          EXPECT_EQ((*theme.Body())[17], 'K');
        }
        ++themes;
        // The loop's own increment then lands on `end`, the first record after the continuations.
        // With none, i is unchanged.
        i = end - 1;
      } else if (id == kTableStylesRecordId) {
        styles.Add(std::make_unique<TTableStylesRecord>(id, recs[i].Body));
      } else if (id == kTableStyleRecordId) {
        styles.Add(std::make_unique<TTableStyleRecord>(id, recs[i].Body));
      } else if (id == kTableStyleElementRecordId) {
        styles.Add(std::make_unique<TTableStyleElementRecord>(id, recs[i].Body));
      }
      // Collected in file order, which the list must keep when it saves.
      if (id == kTableStylesRecordId || id == kTableStyleRecordId || id == kTableStyleElementRecordId)
        styleBytes.insert(styleBytes.end(), recs[i].Whole.begin(), recs[i].Whole.end());
    }
    if (styles.Get_Count() > 0) {
      ++tableStyles;
      MemOle2 out;
      TSaveData save;
      styles.SaveToStream(out, save, 0);
      EXPECT_EQ(out.GetBytes(), styleBytes);
      TTableStyleRecordList copy;
      copy.CopyFrom(&styles, nullptr);
      for (std::int32_t k = 0; k < copy.Get_Count(); ++k)  // copies keep their classes
        EXPECT_EQ(typeid(*copy.Get_Item(k)), typeid(*styles.Get_Item(k)));
    }
  }
  // Without these two checks the test would pass with nothing compared, for instance if every file
  // failed to open.
  EXPECT_GT(themes, 0);
  EXPECT_GT(tableStyles, 0);
}

// Saves each record, reads the result back and saves it again. The first save may change the
// bytes, but the second must not.
TEST(DxfThemeWorkbooks, DxfRecordsReadBackAndWriteAsPrescribed) {
  if (!fs::exists(Folder())) GTEST_SKIP() << "shared testdata not present";
  int dxfs = 0;
  for (const char* name : {"Themes2.xls", "WithConditionalFormatting.xls"}) {
    const fs::path path = Folder() / name;
    if (!fs::exists(path)) continue;
    SCOPED_TRACE(name);
    const std::vector<TBookRec> recs = SplitBook(WorkbookStream(path), true);
    // Colours resolve against this workbook and not the palette of the file, so the expected
    // values below must use it too.
    TPaletteWorkbook wb;
    for (const TBookRec& rec : recs) {
      if (rec.Id != kDXFRecordId) continue;
      ++dxfs;
      const TDXFRecord r(rec.Id, rec.Body);
      const Bytes written = SaveRecord(r, &wb);
      // An assertion, because the slices that follow rely on the size.
      ASSERT_EQ(static_cast<std::int32_t>(written.size()), r.TotalSize());
      const Bytes body(written.begin() + 4, written.end());
      EXPECT_EQ(BitOps::GetWord(body, 12), 3);
      EXPECT_EQ(Bytes(body.begin(), body.begin() + 12), Bytes(rec.Body.begin(), rec.Body.begin() + 12));

      const TDXFRecord back(kDXFRecordId, body);
      EXPECT_TRUE(back.Equals(&r));
      EXPECT_EQ(back.GetHashCode(), r.GetHashCode());
      EXPECT_EQ(SaveRecord(back, &wb), written);

      // The properties written are those read, less the types never written, by type.
      std::multimap<std::int32_t, Bytes> was, is;
      // Sorting by type makes the order of different types irrelevant, while properties of the
      // same type stay in the order they were read.
      for (const TExtProp& p : ExtProps(rec.Body))
        if (!NeverWritten(p.Type)) was.emplace(p.Type, p.Data);
      for (const TExtProp& p : ExtProps(body)) is.emplace(p.Type, p.Data);
      // The loop below steps both maps together and tests only the end of one, so the sizes must
      // match first.
      ASSERT_EQ(is.size(), was.size());
      for (auto a = was.begin(), b = is.begin(); a != was.end(); ++a, ++b) {
        EXPECT_EQ(a->first, b->first);
        if (!IsColour(a->first)) {
          EXPECT_EQ(a->second, b->second) << "type " << a->first;
          continue;
        }
        // Colours: kind, index and tint as read; the value from the workbook.
        const std::int32_t kind = a->second[0] >> 1;
        // The low bit is set on writing and the kind sits in the bits above it: 0x06 is kind 3 and
        // is written as 0x07.
        EXPECT_EQ(b->second[0], a->second[0] | 1);
        if (kind != 0) {
          EXPECT_EQ(Bytes(b->second.begin() + 1, b->second.begin() + 4),
                    Bytes(a->second.begin() + 1, a->second.begin() + 4));
        }
        // The kind and the positions are passed explicitly because this layout differs from the
        // default one: the kind is shifted by one bit, the index is in byte 1, the tint starts at
        // 2 and the value at 4. Kinds other than 1 to 3 are passed as 0.
        const TExcelColor c = TExcelColor::FromBiff8(a->second, 0, 2,
                                                     kind == 1   ? 1
                                                     : kind == 2 ? 2
                                                     : kind == 3 ? 3
                                                                 : 0,
                                                     true, 1, 4);
        const TUIColor ui = c.ToColor(&wb);
        EXPECT_EQ(Bytes(b->second.begin() + 4, b->second.begin() + 7), (Bytes{ui.R(), ui.G(), ui.B()}));
      }
    }
  }
  if (dxfs == 0) GTEST_SKIP() << "the DXF workbooks are not present";
}

}  // namespace
}  // namespace tabulon
