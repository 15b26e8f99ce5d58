#pragma once
// One fuzz input as a whole package read into a workbook model and saved again. The first byte picks
// the form: a raw ZIP archive, or parts separated by NUL bytes (workbook, first sheet, styles, shared
// strings, theme, second sheet) packed into a package with the usual relationships, so the mutations
// reach the XML rather than the archive. Only the engine's errors may come out. Shared by the fuzz
// target and its corpus replay test.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/workbook.h"
#include "engine/package/opc_package.h"
#include "engine/xlsx/xlsx_theme_package.h"
#include "engine/xlsx/xlsx_workbook_load.h"
#include "engine/xlsx/xlsx_workbook_save.h"
#include "fuzz/package_input.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"
#include "tests/engine/xlsx/book_interface.h"

namespace fuzz_xlsx_load {

struct TPiece {
  const char16_t* Name;
  const char16_t* Target;
  const char16_t* Type;
  const char16_t* Source;
  const char16_t* ContentType;
};

inline void Pack(std::string_view body, rtl::TMemoryStream& package) {
  static const TPiece pieces[] = {
      {u"/xl/workbook.xml", u"xl/workbook.xml",
       u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument", u"",
       u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
      {u"/xl/worksheets/sheet1.xml", u"worksheets/sheet1.xml",
       u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet", u"/xl/workbook.xml",
       u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"},
      {u"/xl/styles.xml", u"styles.xml",
       u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles", u"/xl/workbook.xml",
       u"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"},
      {u"/xl/sharedStrings.xml", u"sharedStrings.xml",
       u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings",
       u"/xl/workbook.xml", u"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"},
      {u"/xl/theme/theme1.xml", u"theme/theme1.xml",
       u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme", u"/xl/workbook.xml",
       u"application/vnd.openxmlformats-officedocument.theme+xml"},
      {u"/xl/worksheets/sheet2.xml", u"worksheets/sheet2.xml",
       u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet", u"/xl/workbook.xml",
       u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"}};
  tabulon::TPackageWriter w(package);
  std::size_t start = 0;
  for (std::size_t i = 0; i < std::size(pieces) && start <= body.size(); ++i) {
    const std::size_t end = std::min(body.find('\0', start), body.size());
    const std::string_view text = body.substr(start, end - start);
    const TPiece& p = pieces[i];
    w.CreatePart(p.Name, p.ContentType)
        ->GetStream()
        .Write(text.data(), static_cast<std::int32_t>(text.size()));
    const std::u16string id = u"rId" + std::u16string(1, static_cast<char16_t>(u'1' + i));
    w.CreateRelationship(p.Source, p.Target, 0, p.Type, id);
    start = end + 1;
  }
  w.Close();
}

inline void Run(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  rtl::TMemoryStream package;
  const std::uint8_t mode = fuzz_support::PackageOfInput(data, size, package, Pack);
  tabulon::testing::TBookInterface xls;
  tabulon::TWorkbook book(&xls, nullptr);
  xls.Book = &book;
  book.NewFile();
  try {
    package.SetPosition(0);
    tabulon::LoadWorkbookFromXlsx(book, package);
  } catch (const rtl::Exception&) {
    return;
  }
  if ((mode & 2) == 0) return;
  try {
    tabulon::InstallThemePackageHandlers();
    tabulon::TXlsxSaveOptions options;
    options.Clock = [] { return std::chrono::system_clock::time_point{}; };
    rtl::TMemoryStream out;
    tabulon::SaveWorkbookAsXlsx(book, out, options);
  } catch (const rtl::Exception&) {
    // What a file may hold but a save refuses (external links, say).
  }
}

inline void Run(const std::string& bytes) {
  Run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace fuzz_xlsx_load
