// Every formula of the shared Open XML workbooks reads into tokens and writes back to its own
// text, against a workbook that knows each package's sheets, defined names and tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_to_text.h"
#include "engine/package/xml_reader.h"
#include "engine/package/zip.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/formula/parser_workbook.h"

namespace tabulon::testing {
namespace {

namespace fs = std::filesystem;

struct TFormulaCell {
  int Sheet = 0;
  std::u16string Text;
};

// Calls onElement for every start tag of the part; the reader stands on it.
template <class F>
void ForEachElement(const TZippyReader& zip, const std::u16string& part, F&& onElement) {
  std::unique_ptr<rtl::TStream> stream = zip.GetFile(part);
  if (stream == nullptr) return;
  TXmlReader xml(*stream);
  while (xml.Read()) {
    if (!xml.IsEndTag) onElement(xml);
  }
}

bool IsCompoundFile(const fs::path& path) {
  static constexpr unsigned char kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::ifstream in(path, std::ios::binary);
  unsigned char head[sizeof kSignature] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  return in.gcount() == sizeof head && std::equal(std::begin(head), std::end(head), std::begin(kSignature));
}

std::vector<TFormulaCell> LoadPackage(const fs::path& path, TParserWorkbook& xls) {
  rtl::TFileStream file(rtl::Utf8ToUtf16(path.string()), rtl::TFileMode::OpenRead);
  TZippyReader zip;
  zip.Open(file, false);
  xls.Sheets.clear();
  std::vector<std::pair<std::u16string, int>> names;
  ForEachElement(zip, u"xl/workbook.xml", [&](TXmlReader& xml) {
    if (xml.LocalName == u"sheet") xls.Sheets.push_back(xml.GetAttribute(u"name"));
    if (xml.LocalName == u"definedName") {
      const std::u16string local = xml.GetAttribute(u"localSheetId");
      xls.AddNameText(xml.GetAttribute(u"name"), local.empty() ? 0 : std::stoi(rtl::Utf16ToUtf8(local)) + 1);
    }
  });
  std::vector<TFormulaCell> formulas;
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
    const TZipFileInfo& entry = zip.Files().Item(i);
    const std::string name = rtl::Utf16ToUtf8(entry.Name);
    if (name.rfind("xl/tables/", 0) == 0 && name.find(".xml") != std::string::npos &&
        name.find("_rels") == std::string::npos) {
      std::u16string table;
      std::u16string ref;
      std::vector<std::u16string> columns;
      bool root = true;
      ForEachElement(zip, entry.Name, [&](TXmlReader& xml) {
        // Only the part's root: extensions may hold a table element of their own.
        if (root && xml.LocalName == u"table") {
          table = xml.GetAttribute(u"displayName");
          ref = xml.GetAttribute(u"ref");
        }
        root = false;
        if (xml.LocalName == u"tableColumn") columns.push_back(xml.GetAttribute(u"name"));
      });
      const TXlsCellRange range = TXlsCellRange::Create(ref);
      xls.AddTable(table, 1, range.Top + 1, range.Left + 1, range.Bottom + 1, range.Right + 1, columns);
    }
    if (name.rfind("xl/worksheets/sheet", 0) == 0 && name.size() > 4 &&
        name.substr(name.size() - 4) == ".xml") {
      const int sheet = std::stoi(name.substr(19, name.size() - 23));
      ForEachElement(zip, entry.Name, [&](TXmlReader& xml) {
        if (xml.Name != u"f" || xml.IsEmptyElement) return;  // not the xm:f of extensions
        std::u16string text;
        if (xml.TryReadElementContentAsString(text) && !text.empty())
          formulas.push_back(TFormulaCell{sheet, text});
      });
    }
  }
  return formulas;
}

// Reads every formula of the package and prints it back; the count of formulas checked. A package
// that raises while loading fails the calling test.
int CheckPackage(const fs::path& path) {
  TParserWorkbook xls;
  std::vector<TFormulaCell> formulas;
  try {
    formulas = LoadPackage(path, xls);
  } catch (const rtl::Exception& e) {
    ADD_FAILURE() << "the package did not load: " << rtl::Utf16ToUtf8(e.Message());
    return 0;
  }
  int checked = 0;
  for (const TFormulaCell& f : formulas) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(f.Text));
    try {
      auto list = ParseFormulaText(&xls, f.Sheet, u"=" + f.Text, true);
      TFormulaTextOptions options;
      options.ForXlsx = true;
      EXPECT_EQ(rtl::Utf16ToUtf8(TFormulaConvertInternalToText::AsString(*list, 0, 0, &xls, options)),
                rtl::Utf16ToUtf8(f.Text));
    } catch (const rtl::Exception& e) {
      ADD_FAILURE() << rtl::Utf16ToUtf8(e.Message());
    }
    ++checked;
  }
  return checked;
}

// The table part's extension holds a table element of its own; the table is the part's root, and
// its structured reference must read.
TEST(FormulaTextWorkbooksTest, ATableExtensionLeavesTheTableAsWritten) {
  EXPECT_EQ(CheckPackage(fs::path(MORVANE_FIXTURES) / "formula" / "table_with_extension.xlsx"), 1);
}

TEST(FormulaTextWorkbooksTest, EveryFormulaOfTheSharedWorkbooksPrintsBackTheSame) {
  const fs::path folder = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no shared workbooks";
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".xlsx") continue;
    SCOPED_TRACE(entry.path().filename().string());
    if (IsCompoundFile(entry.path())) continue;  // an encrypted package: no parts without its password
    checked += CheckPackage(entry.path());
  }
  EXPECT_EQ(checked, 142);
}

}  // namespace
}  // namespace tabulon::testing
