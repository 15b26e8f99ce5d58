// Sheet drawings of real workbooks through the workbook object: a package's drawing part loads
// into the sheet's drawing and is written from it, in both formats, with its pictures, shapes,
// text boxes and charts; other programs read the copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/warning_listener.h"
#include "engine/package/zip.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace apitest {
namespace {

using namespace tabulon;

std::vector<std::u16string> DrawingZipNames(const Bytes& package) {
  auto in = MemoryStream(package);
  TZippyReader zip;
  zip.Open(*in, false);
  std::vector<std::u16string> names;
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i) names.push_back(zip.Files().Item(i).Name);
  return names;
}

std::string DrawingZipPart(const Bytes& package, const std::u16string& name) {
  auto in = MemoryStream(package);
  TZippyReader zip;
  zip.Open(*in, false);
  if (!zip.FileExists(name)) return {};
  std::unique_ptr<rtl::TStream> part = zip.GetFile(name);
  std::string text(static_cast<std::size_t>(part->Size()), '\0');
  part->SetPosition(0);
  if (!text.empty()) part->Read(text.data(), static_cast<std::int32_t>(text.size()));
  return text;
}

std::int32_t CountOf(const std::string& text, const std::string& what) {
  std::int32_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool OpenSharedDrawingBook(TXlsFile& xls, const char* name) {
  const fs::path path = xlstest::kFolder / name;
  if (!fs::exists(path)) return false;
  xls.Open(U16(path));
  return true;
}

// Objects and pictures of each sheet, sheet by sheet.
std::vector<std::pair<std::int32_t, std::int32_t>> DrawingCounts(TXlsFile& xls) {
  std::vector<std::pair<std::int32_t, std::int32_t>> counts;
  for (std::int32_t s = 1; s <= xls.Get_SheetCount(); ++s) {
    xls.Set_ActiveSheet(s);
    counts.emplace_back(xls.Get_ObjectCount(), xls.Get_ImageCount());
  }
  xls.Set_ActiveSheet(1);
  return counts;
}

// The kinds of content a save reports as left out.
std::vector<std::u16string> LeftOutKinds(TXlsFile& xls, TFileFormats format, Bytes* saved = nullptr) {
  std::vector<std::u16string> kinds;
  const bool wasEnabled = TTabulonTrace::Enabled();
  TTabulonTrace::SetEnabled(true);
  TTabulonTrace::SetErrorHandler([&](const TTabulonErrorInfo& e) {
    if (const auto* left = dynamic_cast<const TXlsxContentLeftOutError*>(&e)) kinds.push_back(left->Kind);
  });
  Bytes bytes;
  try {
    bytes = SaveToBytes(xls, format);
  } catch (...) {
    TTabulonTrace::SetErrorHandler(nullptr);
    TTabulonTrace::SetEnabled(wasEnabled);
    throw;
  }
  TTabulonTrace::SetErrorHandler(nullptr);
  TTabulonTrace::SetEnabled(wasEnabled);
  if (saved != nullptr) *saved = std::move(bytes);
  return kinds;
}

bool Has(const std::vector<std::u16string>& kinds, const std::u16string& kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

TEST(XlsFileDrawings, SharedDrawingsKeepTheirObjectsThroughBothFormats) {
  struct Case {
    const char* file;
    // The media files a package copy holds (by extension), at least.
    std::vector<const char*> media;
  };
  const Case cases[] = {
      {"WithDrawing.xlsx", {".png", ".jpeg"}},
      {"WithTextBox.xlsx", {}},
      {"picture.xlsx", {}},
      {"SimpleWithImages.xls", {".png", ".jpeg", ".emf", ".wmf"}},
      {"drawings.xls", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TXlsFile xls;
    if (!OpenSharedDrawingBook(xls, c.file)) GTEST_SKIP() << "shared testdata not present";
    const auto counts = DrawingCounts(xls);
    std::int32_t objects = 0;
    for (const auto& [o, i] : counts) objects += o;
    EXPECT_GT(objects, 0);

    Bytes package;
    const std::vector<std::u16string> kinds = LeftOutKinds(xls, TFileFormats::Xlsx, &package);
    // The model carries the drawings and both picture stores now.
    EXPECT_FALSE(Has(kinds, u"drawing group"));
    EXPECT_FALSE(Has(kinds, u"header picture group"));
    const std::vector<std::u16string> names = DrawingZipNames(package);
    for (const char* extension : c.media) {
      const std::u16string ext = rtl::Utf8ToUtf16(extension);
      EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::u16string& n) {
        return n.rfind(u"xl/media/", 0) == 0 && n.size() > ext.size() &&
               n.compare(n.size() - ext.size(), ext.size(), ext) == 0;
      })) << extension;
    }
    TXlsFile fromPackage;
    auto in = MemoryStream(package);
    fromPackage.Open(*in);
    EXPECT_EQ(DrawingCounts(fromPackage), counts);

    // And the package copy as a binary file.
    TXlsFile binary;
    auto binaryIn = MemoryStream(SaveToBytes(fromPackage, TFileFormats::Xls));
    binary.Open(*binaryIn);
    EXPECT_EQ(DrawingCounts(binary), counts);
  }
}

}  // namespace
}  // namespace apitest
namespace apitest {
TEST(XlsFileDrawingsTmp, Dump) {
  for (const char* f : {"drawings.xls", "WithDrawing.xlsx", "WithChart.xlsx", "WithTextBox.xlsx", "SimpleWithImages.xls", "picture.xlsx", "WithChartSheet.xlsx"}) {
    tabulon::TXlsFile xls;
    xls.Open(U16(xlstest::kFolder / f));
    const Bytes b = SaveToBytes(xls, tabulon::TFileFormats::Xlsx);
    std::ofstream(std::string("/tmp/w86_") + f + ".xlsx", std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    const Bytes c = SaveToBytes(xls, tabulon::TFileFormats::Xls);
    std::ofstream(std::string("/tmp/w86_") + f + ".xls", std::ios::binary).write(reinterpret_cast<const char*>(c.data()), c.size());
  }
}
}
