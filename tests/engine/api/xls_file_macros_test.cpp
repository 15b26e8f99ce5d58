// The macro project through the workbook interface: a binary file's project storage handed out
// and saved into a macro-enabled package, kept from a package, and removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/warning_listener.h"
#include "engine/package/zip.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace {

using namespace tabulon;
namespace fs = std::filesystem;

const fs::path kMacroShared = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";

void OpenBytes(TXlsFile& xls, const std::vector<std::uint8_t>& bytes) {
  rtl::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.SetPosition(0);
  xls.Open(in);
}

std::vector<std::uint8_t> Saved(TXlsFile& xls, TFileFormats format) {
  rtl::TMemoryStream out;
  xls.Save(out, format);
  return out.Bytes();
}

// The stream names of a compound file, each the last component of its path.
std::vector<std::string> StreamNames(const std::vector<std::uint8_t>& bytes) {
  rtl::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.SetPosition(0);
  TOle2File file(in);
  std::vector<std::string> names;
  for (const std::u16string& path : file.ListStreams()) {
    // Components follow a U+0000 each: keep the last two.
    const std::size_t last = path.rfind(u'\0');
    const std::size_t before = last == 0 ? std::u16string::npos : path.rfind(u'\0', last - 1);
    names.push_back(rtl::Utf16ToUtf8(path.substr(before == std::u16string::npos ? 0 : before + 1)));
  }
  for (std::string& n : names) std::replace(n.begin(), n.end(), '\0', '/');
  return names;
}

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The part's bytes, empty when absent.
std::vector<std::uint8_t> PackagePart(const std::vector<std::uint8_t>& package, std::u16string_view name) {
  rtl::TMemoryStream in;
  in.Write(package.data(), static_cast<std::int32_t>(package.size()));
  in.SetPosition(0);
  TZippyReader zip;
  zip.Open(in, false);
  if (!zip.FileExists(name)) return {};
  auto s = zip.GetFile(name);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(s->GetSize()));
  if (!bytes.empty()) s->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

std::string TextPart(const std::vector<std::uint8_t>& package, std::u16string_view name) {
  const std::vector<std::uint8_t> bytes = PackagePart(package, name);
  return std::string(bytes.begin(), bytes.end());
}

TEST(XlsFileMacros, ABinaryProjectGoesIntoAMacroEnabledPackageAndComesBack) {
  const fs::path source = kMacroShared / "SimpleMacro.xls";
  if (!fs::exists(source)) GTEST_SKIP() << "shared test files absent";
  std::ifstream file(source, std::ios::binary);
  const std::vector<std::uint8_t> original((std::istreambuf_iterator<char>(file)), {});
  TXlsFile xls;
  OpenBytes(xls, original);
  EXPECT_TRUE(xls.HasMacros());
  EXPECT_FALSE(xls.HasMacroXlsm());
  const std::vector<std::uint8_t> project = xls.GetMacroData();
  ASSERT_FALSE(project.empty());
  EXPECT_TRUE(Holds(StreamNames(project), "VBA/dir"));

  const std::vector<std::uint8_t> xlsm = Saved(xls, TFileFormats::Xlsm);
  EXPECT_EQ(PackagePart(xlsm, u"xl/vbaProject.bin"), project);
  // One sheet-count-dependent number: N + S + 5.
  const std::string rels = TextPart(xlsm, u"xl/_rels/workbook.xml.rels");
  const std::size_t at = rels.find("relationships/vbaProject");
  ASSERT_NE(at, std::string::npos) << rels;
  const std::string types = TextPart(xlsm, u"[Content_Types].xml");
  EXPECT_NE(types.find("application/vnd.ms-excel.sheet.macroEnabled.main+xml"), std::string::npos);
  EXPECT_NE(types.find("application/vnd.ms-office.vbaProject"), std::string::npos);
  // Not into a package that cannot hold macros.
  EXPECT_TRUE(PackagePart(Saved(xls, TFileFormats::Xlsx), u"xl/vbaProject.bin").empty());

  TXlsFile again;
  OpenBytes(again, xlsm);
  EXPECT_TRUE(again.HasMacroXlsm());
  EXPECT_TRUE(again.HasMacros());
  EXPECT_EQ(again.GetMacroData(), project);
  EXPECT_EQ(PackagePart(Saved(again, TFileFormats::Xlsm), u"xl/vbaProject.bin"), project);
  // A binary save of the package leaves its project out, and says so.
  std::vector<std::u16string> reports;
  TTabulonTrace::SetErrorHandler([&](const TTabulonErrorInfo& e) {
    if (e.ErrorKind() != TabulonError::XlsxContentLeftOut) return;
    const auto& left = static_cast<const TXlsxContentLeftOutError&>(e);
    reports.push_back(left.SheetName + u"/" + left.Kind);
  });
  try {
    Saved(again, TFileFormats::Xls);
  } catch (...) {
    TTabulonTrace::SetErrorHandler(nullptr);
    throw;
  }
  TTabulonTrace::SetErrorHandler(nullptr);
  EXPECT_NE(std::find(reports.begin(), reports.end(), u"/the macros"), reports.end());
}

TEST(XlsFileMacros, RemovedMacrosLeaveTheBinaryFileAndItsCells) {
  const fs::path source = kMacroShared / "SimpleMacro.xls";
  if (!fs::exists(source)) GTEST_SKIP() << "shared test files absent";
  std::ifstream file(source, std::ios::binary);
  const std::vector<std::uint8_t> original((std::istreambuf_iterator<char>(file)), {});
  TXlsFile xls;
  OpenBytes(xls, original);
  const TCellValue a1 = xls.GetCellValue(1, 1);
  ASSERT_TRUE(Holds(StreamNames(original), "_VBA_PROJECT_CUR/PROJECT") ||
              Holds(StreamNames(original), "VBA/dir"));
  xls.RemoveMacros();
  EXPECT_FALSE(xls.HasMacros());
  EXPECT_TRUE(xls.GetMacroData().empty());
  const std::vector<std::uint8_t> xlsBytes = Saved(xls, TFileFormats::Xls);
  for (const std::string& name : StreamNames(xlsBytes)) {
    EXPECT_EQ(name.find("VBA"), std::string::npos) << name;
    EXPECT_EQ(name.find("PROJECT"), std::string::npos) << name;
  }
  TXlsFile again;
  OpenBytes(again, xlsBytes);
  EXPECT_FALSE(again.HasMacros());
  EXPECT_EQ(again.GetCellValue(1, 1), a1);
  // Empty bytes change nothing.
  again.SetMacrodata({});
  EXPECT_FALSE(again.HasMacros());
}

}  // namespace
