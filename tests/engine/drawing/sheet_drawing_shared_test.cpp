// The sheet drawings of the shared workbooks opened and saved through the workbook object: every
// sheet's OfficeArt bytes come back as read but for the picture numbers, which follow the store's
// sorted order.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/tbn_streams.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"

using namespace tabulon;

namespace {

namespace fs = std::filesystem;
using TArtBytes = std::vector<std::uint8_t>;

const fs::path kArtWorkbooks = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";

struct TArtRecord {
  std::uint16_t Id;
  TArtBytes Body;
};

// Pulls the Workbook stream out of the OLE2 container, so the comparison sees record bytes and not
// how the container lays out its sectors.
TArtBytes ArtWorkbookStream(const TArtBytes& file) {
  auto stream = TMemoryStream_Create(file);
  TOle2File ole(*stream);
  ole.SelectStream(u"Workbook");
  TArtBytes out(static_cast<std::size_t>(ole.Get_Length()));
  if (!out.empty()) ole.Read(out.data(), static_cast<std::int32_t>(out.size()));
  return out;
}

// Cuts the stream into records: a two-byte id and a two-byte body length, both little-endian, then
// the body. A body that runs past the end of the data is clipped, and fewer than four leftover
// bytes are dropped.
std::vector<TArtRecord> ArtRecords(const TArtBytes& data) {
  std::vector<TArtRecord> out;
  for (std::size_t pos = 0; pos + 4 <= data.size();) {
    const std::uint16_t id = static_cast<std::uint16_t>(data[pos] | (data[pos + 1] << 8));
    const std::size_t len = static_cast<std::size_t>(data[pos + 2] | (data[pos + 3] << 8));
    const std::size_t end = std::min(pos + 4 + len, data.size());
    out.push_back({id, TArtBytes(data.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                 data.begin() + static_cast<std::ptrdiff_t>(end))});
    pos = end;
  }
  return out;
}

// A TXO's own CONTINUE records: its text, then its formatting runs.
std::size_t ArtTxoPieces(const std::vector<TArtRecord>& recs, std::size_t txo) {
  const TArtBytes& b = recs[txo].Body;
  // The character count sits at offset 10 and the byte count of the formatting runs at offset 12,
  // so a body under 14 bytes claims no pieces.
  if (b.size() < 14) return 0;
  std::size_t chars = b[10] | (b[11] << 8);
  std::size_t runs = b[12] | (b[13] << 8);
  std::size_t i = txo + 1, n = 0;
  while (chars > 0 && i < recs.size() && recs[i].Id == 0x003C && !recs[i].Body.empty()) {
    // Each text piece opens with a flag byte whose low bit says two bytes per character. With 5
    // characters due, an 11-byte piece with the bit set holds (11 - 1) / 2 = 5 and ends the text.
    const std::size_t width = (recs[i].Body[0] & 1) ? 2 : 1;
    chars -= std::min(chars, (recs[i].Body.size() - 1) / width);
    ++i, ++n;
  }
  while (runs > 0 && i < recs.size() && recs[i].Id == 0x003C) {
    runs -= std::min(runs, recs[i].Body.size());
    ++i, ++n;
  }
  return n;
}

// Each sheet's object drawing bytes and header-picture drawing bytes, in sheet order. Embedded
// chart substreams are skipped: their drawings are kept for the chart model.
struct TSheetArt {
  TArtBytes Objects;
  TArtBytes Headers;
};

std::vector<TSheetArt> SheetArt(const std::vector<TArtRecord>& recs) {
  std::vector<TSheetArt> sheets;
  // The depth counts nested BOF and EOF records and the section counts top-level substreams.
  // Section 0 is the workbook globals, so the first sheet is section 1.
  int depth = 0, section = -1;
  bool drawingGoesOn = false;
  std::size_t skip = 0;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const TArtRecord& r = recs[i];
    if (r.Id == 0x0809) {
      // The section rises only when a BOF opens at depth 1; a chart's BOF inside a sheet takes the
      // depth to 2 and adds no entry.
      if (++depth == 1 && ++section > 0) sheets.emplace_back();
      continue;
    }
    if (r.Id == 0x000A) {
      --depth;
      continue;
    }
    if (depth != 1 || section < 1) continue;
    TSheetArt& art = sheets.back();
    // The TXO's text and run pieces must be passed over before the switch, or the CONTINUE case
    // would append them to the drawing.
    if (skip > 0 && r.Id == 0x003C) {
      --skip;
      continue;
    }
    switch (r.Id) {
      case 0x00EC:
        art.Objects.insert(art.Objects.end(), r.Body.begin(), r.Body.end());
        drawingGoesOn = true;
        break;
      case 0x003C:
        // Drawing data can carry on in a CONTINUE after a drawing, OBJ or TXO record. After other
        // records a CONTINUE belongs to something else and is ignored.
        if (drawingGoesOn) art.Objects.insert(art.Objects.end(), r.Body.begin(), r.Body.end());
        break;
      case 0x005D:
        drawingGoesOn = true;
        break;
      case 0x01B6:
        skip = ArtTxoPieces(recs, i);
        drawingGoesOn = true;
        break;
      case 0x0866:
        // The first 14 bytes are the record's own header; what follows is joined across records
        // into one run of drawing bytes.
        if (r.Body.size() >= 14) art.Headers.insert(art.Headers.end(), r.Body.begin() + 14, r.Body.end());
        drawingGoesOn = false;
        break;
      default:
        drawingGoesOn = false;
    }
  }
  return sheets;
}

// Reads a little-endian number of up to four bytes; the caller must make sure they lie inside the
// buffer.
std::uint32_t ArtLe(const TArtBytes& b, std::size_t at, int width) {
  std::uint32_t v = 0;
  for (int k = 0; k < width; ++k)
    v |= static_cast<std::uint32_t>(b[at + static_cast<std::size_t>(k)]) << (8 * k);
  return v;
}

// The picture numbers of every property table between from and to renumbered by moved.
void RenumberPictures(TArtBytes& b, std::size_t from, std::size_t to,
                      const std::map<std::uint32_t, std::uint32_t>& moved) {
  for (std::size_t pos = from; pos + 8 <= to;) {
    const std::uint32_t pre = ArtLe(b, pos, 2), id = ArtLe(b, pos + 2, 2), size = ArtLe(b, pos + 4, 4);
    const std::size_t body = pos + 8, end = std::min<std::size_t>(body + size, to);
    // A low nibble of 0xF marks a container, whose body is again a list of records, so it is
    // walked recursively.
    if ((pre & 0xF) == 0xF) {
      RenumberPictures(b, body, end, moved);
    } else if (id == 0xF00B) {
      // In a property table the upper 12 bits hold the entry count: 0x0023 gives 2 entries, at
      // body and body + 6. Each is a two-byte id and a four-byte value.
      const std::uint32_t count = pre >> 4;
      for (std::uint32_t k = 0; k < count && body + 6 * k + 6 <= end; ++k) {
        const std::size_t e = body + 6 * k;
        const std::uint32_t pid = ArtLe(b, e, 2);
        // Only entries with the picture bit 0x4000 set and the complex bit 0x8000 clear hold a
        // picture number; a complex entry's value is a data length.
        if ((pid & 0xC000) != 0x4000) continue;
        // Each entry is looked up once by the number read, so a swap such as 2 to 3 and 3 to 2
        // does not chain. Numbers absent from the map stay.
        const auto it = moved.find(ArtLe(b, e + 2, 4));
        if (it == moved.end()) continue;
        for (int w = 0; w < 4; ++w)
          b[e + 2 + static_cast<std::size_t>(w)] = static_cast<std::uint8_t>(it->second >> (8 * w));
      }
    }
    pos = end;
  }
}

TArtBytes ArtFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return TArtBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TArtBytes ArtSavedThroughWorkbook(const TArtBytes& file) {
  TXlsFile xls;
  auto in = TMemoryStream_Create(file);
  xls.Open(*in);
  rtl::TMemoryStream out;
  xls.Save(out, TFileFormats::Xls);
  return {out.Bytes().begin(), out.Bytes().end()};
}

}  // namespace

TEST(SheetDrawingSharedFiles, DrawingsComeBackAsReadButForPictureNumbers) {
  if (!fs::exists(kArtWorkbooks / "drawings.xls")) GTEST_SKIP() << "no shared workbooks";
  struct TCase {
    const char* File;
    std::map<std::uint32_t, std::uint32_t> Moved;  // picture number read -> written
  };
  // An empty map expects every picture number back unchanged. For drawings.xls, a shape that
  // showed picture 2 must refer to picture 3 once saved.
  const TCase cases[] = {
      {"45538_classic_Header.xls", {}},
      {"53972.xls", {}},
      {"ContinueRecordProblem.xls", {}},
      {"DrawingContinue.xls", {}},
      {"SimpleChart.xls", {}},
      {"SimpleWithAutofilter.xls", {}},
      {"SimpleWithComments.xls", {}},
      {"SimpleWithImages-mac.xls", {{1, 3}, {2, 1}, {3, 5}, {4, 2}, {5, 4}}},
      {"SimpleWithImages.xls", {{1, 3}, {2, 1}, {3, 4}, {4, 2}}},
      {"StringContinueRecords.xls", {}},
      {"WithCheckBoxes.xls", {}},
      {"WithExtendedStyles.xls", {}},
      {"WithTwoCharts.xls", {}},
      {"comments.xls", {}},
      {"drawings.xls", {{1, 1}, {2, 3}, {3, 2}}},
      {"empty.xls", {}},
      {"unicodeNameRecord.xls", {}},
  };
  int drawings = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const TArtBytes file = ArtFile(kArtWorkbooks / c.File);
    TArtBytes saved;
    ASSERT_NO_THROW(saved = ArtSavedThroughWorkbook(file));
    std::vector<TSheetArt> read = SheetArt(ArtRecords(ArtWorkbookStream(file)));
    const std::vector<TSheetArt> written = SheetArt(ArtRecords(ArtWorkbookStream(saved)));
    // The loop below indexes both lists by the same sheet number, so a differing count has to stop
    // the test here.
    ASSERT_EQ(written.size(), read.size());
    for (std::size_t s = 0; s < read.size(); ++s) {
      SCOPED_TRACE(s);
      // Only the object drawings of the read side are renumbered; header pictures must match
      // without any mapping.
      RenumberPictures(read[s].Objects, 0, read[s].Objects.size(), c.Moved);
      EXPECT_TRUE(written[s].Objects == read[s].Objects);
      EXPECT_TRUE(written[s].Headers == read[s].Headers);
      drawings += !read[s].Objects.empty() + !read[s].Headers.empty();
    }
    // A second round changes nothing more.
    const std::vector<TSheetArt> again =
        SheetArt(ArtRecords(ArtWorkbookStream(ArtSavedThroughWorkbook(saved))));
    ASSERT_EQ(again.size(), written.size());
    for (std::size_t s = 0; s < again.size(); ++s) {
      // No renumbering here: the first save already put the pictures in sorted order, so the
      // numbers must now hold still.
      EXPECT_TRUE(again[s].Objects == written[s].Objects);
      EXPECT_TRUE(again[s].Headers == written[s].Headers);
    }
  }
  // Two empty drawings compare equal, so this total of non-empty ones proves that the comparisons
  // above had bytes to work on.
  EXPECT_EQ(drawings, 36);
}
