// The FONT, FORMAT, XF, XFCRC, XFEXT, STYLE and STYLEEX records of the shared binary workbooks load
// into the formatting lists and write back: XF bodies as read (apart from the bits written 0 and
// the renumbering), the same formats and styles, and a second load gives the same cell formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/core/bit_ops.h"
#include "engine/records/mem_ole2.h"
#include "engine/storage/ole2_file.h"
#include "engine/styles/xf_ext_records.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/styles/style_globals_fixture.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using testing::TTestStyleGlobals;
using Bytes = std::vector<std::uint8_t>;

// One record cut out of a stream: the id from its header, and the body without the 4-byte header.
struct TFormatRec {
  std::int32_t Id;
  Bytes Body;
};

constexpr std::int32_t kBof = 0x0809;
constexpr std::int32_t kEof = 0x000A;
// This record marks an encrypted workbook, whose later record bodies cannot be compared as plain
// bytes.
constexpr std::int32_t kFilePass = 0x002F;

// The records of the globals section, or nothing for a file that is not a plain BIFF8 workbook.
std::vector<TFormatRec> GlobalsRecords(const Bytes& stream) {
  std::vector<TFormatRec> out;
  // Each step needs a whole 4-byte header; up to three stray bytes at the end just stop the loop.
  for (std::size_t p = 0; p + 4 <= stream.size();) {
    const std::int32_t id = BitOps::GetWord(stream, static_cast<std::int32_t>(p));
    const std::size_t size =
        static_cast<std::size_t>(BitOps::GetWord(stream, static_cast<std::int32_t>(p + 2)));
    // A body that would run past the end means a damaged stream. The whole file is given up, not
    // only its last record.
    if (p + 4 + size > stream.size()) return {};
    out.push_back({id, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(p + 4),
                             stream.begin() + static_cast<std::ptrdiff_t>(p + 4 + size))});
    p += 4 + size;
    // Leaves after the first EOF, which closes the globals section, so sheet records are never
    // collected. The EOF record itself is already in the result.
    if (id == kEof) break;
    if (id == kFilePass) return {};
  }
  // The size is tested before the version word is read, as an empty or one-byte BOF body would be
  // read out of bounds. Version 0x0600 is BIFF8.
  if (out.empty() || out[0].Id != kBof || out[0].Body.size() < 2 || BitOps::GetWord(out[0].Body, 0) != 0x0600)
    return {};
  return out;
}

// A workbook's formatting loaded into the style lists, next to the raw bodies it came from. The
// test uses the raw parts as the expected values when it looks at what the lists wrote.
struct TLoaded {
  TTestStyleGlobals G;
  std::vector<Bytes> XFBodies;
  std::vector<TFormatRec> Styles;
  std::vector<Bytes> StyleExs;
  // Keyed by id, so when a file repeats an id the last text counts, in step with SetBucket
  // replacing the earlier record.
  std::map<std::int32_t, std::u16string> Formats;
  std::vector<Bytes> Fonts;
  bool ExtApplied = false;

  // Feeds the records to the lists in file order. The XF map is filled as the XF records arrive
  // and is then handed to the STYLE records, so XFs must come before the styles that name them.
  // Extensions are only collected in the loop and applied after it.
  void Load(const std::vector<TFormatRec>& records) {
    TBiff8XFMap map(G.StyleXFs, G.CellXFs);
    TXFExtRecordList exts;
    // Minus one can never equal the number of XF bodies, so a file without an XFCRC record gets no
    // extensions applied.
    std::int32_t expectedCount = -1;
    std::uint32_t expectedCrc = 0, crc = 0;
    for (const TFormatRec& r : records) {
      switch (r.Id) {
        case kFontRecordId:
          Fonts.push_back(r.Body);
          G.Fonts.Add(std::make_unique<TFontRecord>(r.Id, r.Body, nullptr));
          break;
        case kFormatRecordId: {
          auto f = std::make_unique<TFormatRecord>(r.Body);
          Formats[f->FormatId] = f->FormatString;
          G.Formats.SetBucket(std::move(f));
          break;
        }
        case kXFRecordId:
          XFBodies.push_back(r.Body);
          // The checksum runs over the raw bodies in file order and must see each XF exactly once
          // to match the stored value.
          TXFCRCRecord::UpdateCRC(r.Body, crc);
          map.Add(TXFRecord::CreateFromBiff8(r.Id, r.Body, G.Borders, G.Patterns, &map));
          break;
        case kXFCRCRecordId: {
          const TXFCRCRecord c(r.Body);
          expectedCount = c.XFCount;
          expectedCrc = c.Crc;
          break;
        }
        case kXFExtRecordId:
          exts.Add(std::make_unique<TXFExtRecord>(r.Id, r.Body));
          break;
        case kStyleRecordId:
          Styles.push_back(r);
          G.Styles.Add(std::make_unique<TStyleRecord>(r.Body, &map, nullptr));
          break;
        case kStyleExRecordId:
          StyleExs.push_back(r.Body);
          G.Styles.AddStyleEx(TStyleExRecord(r.Id, r.Body));
          break;
        default:
          break;
      }
    }
    G.Styles.AddBiff8Outlines();
    // XFEXT data is trusted only if the XFCRC record agrees with the XFs really read, in number
    // and in checksum. A program that edits the XFs but does not know the extensions leaves a
    // mismatch, and its outdated extensions are then ignored.
    ExtApplied =
        expectedCount == static_cast<std::int32_t>(XFBodies.size()) && expectedCrc == crc && exts.Count() > 0;
    if (ExtApplied) map.AddExt(exts, G);
  }

  // FORMAT, FONT, XF (with XFCRC and XFEXT) and STYLE records, as the globals write them.
  Bytes Save(TSaveData& save) {
    MemOle2 out;
    // Handed back to the caller, because the test needs StyleXFMap and CellXFOffsets from it to
    // work out where each XF was written.
    save = G.SaveData();
    G.Formats.SaveToStream(out, save);
    G.Fonts.SaveToStream(out, save, 0);
    G.StyleXFs.SaveAllToStream(out, save, G.CellXFs, G);
    G.Styles.SaveToStream(out, save, 0);
    return out.GetBytes();
  }
};

// Cuts a stream made by Save into records. It needs no BOF and does not stop at an EOF, and it
// expects whole records, as body lengths are not checked against the end.
std::vector<TFormatRec> SplitFormatStream(const Bytes& stream) {
  std::vector<TFormatRec> out;
  for (std::size_t p = 0; p + 4 <= stream.size();) {
    const std::size_t size =
        static_cast<std::size_t>(BitOps::GetWord(stream, static_cast<std::int32_t>(p + 2)));
    out.push_back({BitOps::GetWord(stream, static_cast<std::int32_t>(p)),
                   Bytes(stream.begin() + static_cast<std::ptrdiff_t>(p + 4),
                         stream.begin() + static_cast<std::ptrdiff_t>(p + 4 + size))});
    p += 4 + size;
  }
  return out;
}

// Keeps the stream order, which the test relies on when it compares fonts and styles by position.
std::vector<Bytes> OfId(const std::vector<TFormatRec>& recs, std::int32_t id) {
  std::vector<Bytes> out;
  for (const TFormatRec& r : recs)
    if (r.Id == id) out.push_back(r.Body);
  return out;
}

// Parts the lists do not tell apart are brought to one form: colours of unstyled border sides and
// of unused fill colours, automatic colours of any kind, bits written 0, the parent (compared
// translated) and the XFEXT flag.
Bytes Masked(Bytes body) {
  // Indexes from 64 up are automatic colours of one kind or another; they all become 64, so 65 and
  // 127 compare as equal.
  const auto autoAsOne = [](std::uint32_t index) { return index >= 64 ? 64u : index; };
  std::uint32_t o12 = static_cast<std::uint32_t>(BitOps::GetWord(body, 12));
  std::uint32_t o14 = static_cast<std::uint32_t>(BitOps::GetCardinal(body, 14));
  std::uint32_t o18 = static_cast<std::uint32_t>(BitOps::GetWord(body, 18));
  // Border styles are four bits each: left and right share byte 10, top and bottom share byte 11.
  const std::uint32_t left = body[10] & 0xF, right = body[10] >> 4, top = body[11] & 0xF,
                      bottom = body[11] >> 4;
  // The 32-bit value at offset 14 holds three 7-bit colours, then the diagonal style from bit 21
  // and the fill pattern from bit 26. Bit 25 is left out when the value is put together again,
  // which removes the XFEXT flag.
  const std::uint32_t diagStyle = (o14 >> 21) & 0xF, pattern = o14 >> 26;
  // Takes a 7-bit colour out at the given shift and puts its normal form back in the same place. A
  // right side with colour 65 and style 1 gives 64 << 7 = 0x2000; with style 0 it gives 0.
  const auto color = [&](std::uint32_t value, int shift, std::uint32_t style) {
    return style == 0 ? 0u : autoAsOne((value >> shift) & 0x7F) << shift;
  };
  o12 = color(o12, 0, left) | color(o12, 7, right) | (o12 & 0xC000);
  o14 = color(o14, 0, top) | color(o14, 7, bottom) | color(o14, 14, diagStyle) | (diagStyle << 21) |
        (pattern << 26);
  // Pattern 0 paints nothing and pattern 1 is a solid fill that shows only the foreground, so the
  // background colour counts from pattern 2 on.
  const std::uint32_t fg = pattern == 0 ? 0 : autoAsOne(o18 & 0x7F);
  const std::uint32_t bg = pattern <= 1 ? 0 : autoAsOne((o18 >> 7) & 0x7F);
  o18 = fg | (bg << 7) | (o18 & 0x4000);
  BitOps::SetWord(body, 12, static_cast<std::uint16_t>(o12));
  BitOps::SetCardinal(body, 14, o14);
  BitOps::SetWord(body, 18, static_cast<std::uint16_t>(o18));
  // The parent is the upper 12 bits of the word at offset 4. Clearing it here keeps the low four
  // bits, among them the style bit, in the comparison.
  body[4] &= 0x0F;
  body[5] = 0;
  body[8] &= static_cast<std::uint8_t>(~0x20);
  body[9] &= static_cast<std::uint8_t>(~0x03);
  return body;
}

TEST(FormatWorkbooks, FormattingRecordsLoadAndWriteBack) {
  const fs::path folder = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";
  // The workbooks are not part of each checkout, so their absence skips the test instead of
  // failing it.
  if (!fs::exists(folder)) GTEST_SKIP() << "shared testdata not present";
  int files = 0, withExt = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".xls") continue;
    const std::string name = entry.path().filename().string();
    Bytes stream;
    try {
      rtl::TFileStream file(rtl::Utf8ToUtf16(entry.path().string()), rtl::TFileMode::OpenRead);
      TOle2File ole(file, true);
      if (ole.NotOle2() || !ole.SelectStream(u"Workbook", true)) continue;
      stream.resize(static_cast<std::size_t>(ole.Get_Length()));
      ole.Read(stream.data(), static_cast<std::int32_t>(stream.size()));
    } catch (const std::exception&) {
      continue;  // not a compound file this test can read
    }
    const std::vector<TFormatRec> records = GlobalsRecords(stream);
    // An empty result stands for an encrypted, damaged or older workbook; it is neither tested nor
    // counted in files.
    if (records.empty()) continue;
    SCOPED_TRACE(name);
    ++files;

    TLoaded first;
    first.Load(records);
    if (first.ExtApplied) ++withExt;
    TSaveData save;
    const Bytes written = first.Save(save);
    const std::vector<TFormatRec> out = SplitFormatStream(written);

    // FORMAT: the same ids and texts, in ascending id order.
    std::map<std::int32_t, std::u16string> formats;
    for (const Bytes& b : OfId(out, kFormatRecordId)) {
      const TFormatRecord f(b);
      formats[f.FormatId] = f.FormatString;
    }
    EXPECT_EQ(formats, first.Formats);

    // FONT: the same fonts (names are always written in 16-bit characters).
    const std::vector<Bytes> fonts = OfId(out, kFontRecordId);
    // Must stop the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(fonts.size(), first.Fonts.size());
    for (std::size_t i = 0; i < fonts.size(); ++i) {
      // Both bodies go through the same reader, so an 8-bit name from the file equals its 16-bit
      // form in the output.
      const TFontRecord was(kFontRecordId, first.Fonts[i], nullptr), is(kFontRecordId, fonts[i], nullptr);
      EXPECT_TRUE(was.SameFont(is)) << "font " << i;
    }

    // XF: each body where the renumbering puts it, parents translated.
    const std::vector<Bytes> xfs = OfId(out, kXFRecordId);
    const std::int32_t styleCount = first.G.StyleXFs.Get_Count();
    // The offset of the first cell XF group; it is the number of extra XFs written between the
    // styles and the cells, and it shifts the cell numbers.
    const std::int32_t outlines = save.CellXFOffsets.at(0);
    ASSERT_EQ(static_cast<std::int32_t>(xfs.size()), first.G.CellXFs.Get_Count() + styleCount + outlines);
    std::int32_t styleSeen = 0, cellSeen = 0;
    // Maps an XF number in the file to its position among the style XFs, with -1 for a cell XF. It
    // is filled as the loop goes on.
    std::vector<std::int32_t> fileStyle(first.XFBodies.size(), -1);
    for (std::size_t n = 0; n < first.XFBodies.size(); ++n) {
      const Bytes& body = first.XFBodies[n];
      // Bit 2 of byte 4 tells a style XF from a cell XF.
      const bool isStyle = (body[4] & 0x04) != 0;
      std::int32_t number = 0;
      if (isStyle) {
        fileStyle[n] = styleSeen;
        number = save.StyleXFMap.at(static_cast<std::size_t>(styleSeen++));
      } else {
        const std::int32_t c = cellSeen++;
        // The first cell XF always gets the fixed number 15, and the others follow all styles and
        // outlines. With 20 styles and no outlines, cell XF 0 is written as 15 and cell XF 1 as
        // 21, since the styles fill 0 to 20 around the gap.
        number = c == 0 ? 15 : c + styleCount + outlines;
      }
      const Bytes& again = xfs.at(static_cast<std::size_t>(number));
      EXPECT_EQ(Masked(again), Masked(body)) << "file XF " << n << " written as " << number;
      if (!isStyle) {
        const std::int32_t parent = BitOps::GetWord(body, 4) >> 4;
        // A parent number beyond the XFs, or one that is not known as a style XF at this point, is
        // expected to become style position 0.
        const std::int32_t position = parent < static_cast<std::int32_t>(fileStyle.size()) &&
                                              fileStyle[static_cast<std::size_t>(parent)] >= 0
                                          ? fileStyle[static_cast<std::size_t>(parent)]
                                          : 0;
        EXPECT_EQ(BitOps::GetWord(again, 4) >> 4, save.StyleXFMap.at(static_cast<std::size_t>(position)));
      }
    }

    // STYLE and STYLEEX: the same styles, each naming its XF's new number.
    const std::vector<Bytes> styles = OfId(out, kStyleRecordId);
    ASSERT_EQ(styles.size(), first.Styles.size());
    for (std::size_t i = 0; i < styles.size(); ++i) {
      // Without an XF map the records keep the XF number as it stands in the body, so the file's
      // number and the written one can be compared through StyleXFMap.
      const TStyleRecord was(first.Styles[i].Body, nullptr, nullptr);
      const TStyleRecord is(styles[i], nullptr, nullptr);
      EXPECT_EQ(is.Get_Name(), was.Get_Name());
      EXPECT_EQ(is.BuiltInId, was.BuiltInId);
      const std::int32_t fileXF = was.XF;
      // Guards the index in the next check. A style that names a cell XF has -1 there, which
      // std::max turns into style position 0.
      ASSERT_LT(fileXF, static_cast<std::int32_t>(fileStyle.size()));
      EXPECT_EQ(is.XF, save.StyleXFMap.at(static_cast<std::size_t>(std::max(fileStyle[fileXF], 0))));
    }
    std::vector<std::u16string> exNames, exNamesAgain;
    // A STYLEEX whose name is spelt otherwise than its STYLE record's (a translated built-in name)
    // is dropped.
    for (const Bytes& b : first.StyleExs) {
      const std::u16string exName = TStyleExRecord(kStyleExRecordId, b).Get_Name();
      for (const TFormatRec& st : first.Styles)
        if (TStyleRecord(st.Body, nullptr, nullptr).Get_Name() == exName) exNames.push_back(exName);
    }
    for (const Bytes& b : OfId(out, kStyleExRecordId))
      exNamesAgain.push_back(TStyleExRecord(kStyleExRecordId, b).Get_Name());
    // Sorted on both sides because the order of STYLEEX records may change on writing; the number
    // of times a name occurs still has to match.
    std::sort(exNames.begin(), exNames.end());
    std::sort(exNamesAgain.begin(), exNamesAgain.end());
    EXPECT_EQ(exNamesAgain, exNames);

    // Loading what was written gives the same cell formats.
    TLoaded second;
    second.Load(out);
    // Holds only if the written XFCRC record has the right count and checksum, so this also tests
    // the writer's own checksum.
    EXPECT_EQ(second.ExtApplied, !OfId(out, kXFExtRecordId).empty());
    ASSERT_EQ(second.G.CellXFs.Get_Count(), first.G.CellXFs.Get_Count());
    for (std::int32_t i = 0; i < first.G.CellXFs.Get_Count(); ++i) {
      const auto fmt = [](TLoaded& l, std::int32_t p) {
        TTbnFormat f =
            l.G.CellXFs.Get_Item(p)->TbnFormat(l.G.Styles, l.G.Fonts, l.G.Patterns, l.G.Borders, l.G.Formats);
        return f;
      };
      const TTbnFormat a = fmt(first, i), b = fmt(second, i);
      EXPECT_EQ(a.Font, b.Font) << i;
      EXPECT_EQ(a.Format, b.Format) << i;
      EXPECT_EQ(a.Borders, b.Borders) << i;
      EXPECT_EQ(a.FillPattern, b.FillPattern) << i;
      EXPECT_EQ(a.ParentStyle, b.ParentStyle) << i;
      EXPECT_EQ(a.Indent, b.Indent) << i;
    }
  }
  // Without this check the test would pass even if every workbook had been skipped by one of the
  // continue statements above.
  EXPECT_GT(files, 10);
  RecordProperty("files", files);
  RecordProperty("withExtensions", withExt);
}

}  // namespace
}  // namespace tabulon
