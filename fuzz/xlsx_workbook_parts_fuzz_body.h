#pragma once
// One fuzz input as one part of a small package (the first byte picks the workbook part, shared
// strings or one of the three property parts), read by the workbook-level readers and written back.
// Only the engine's errors may come out. Shared by the fuzz target and its corpus replay test.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/kept_package_parts.h"
#include "engine/model/shared_string_table.h"
#include "engine/package/opc_package.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/encryption_data.h"
#include "engine/storage/file_props.h"
#include "engine/xlsx/xlsx_doc_props.h"
#include "engine/xlsx/xlsx_kept_parts.h"
#include "engine/xlsx/xlsx_shared_strings.h"
#include "engine/xlsx/xlsx_workbook_part.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"

namespace fuzz_xlsx_workbook_parts {

// Run properties are read over: the fuzz target is about the item structure.
class TSkipFonts final : public tabulon::TXlsxRunFontReader {
 public:
  bool ReadRunFont(tabulon::TOpenXmlReader& reader, tabulon::TTbnFont&) override {
    reader.FinishTagAndIgnoreChildren();
    return false;
  }
};

struct TTarget {
  const char16_t* Name;
  const char16_t* Target;
  const char16_t* Type;
  const char16_t* Source;
};

inline void Run(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  static const TTarget targets[] = {
      {u"/xl/workbook.xml", u"xl/workbook.xml",
       u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument", u""},
      {u"/xl/sharedStrings.xml", u"sharedStrings.xml",
       u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings",
       u"/xl/workbook.xml"},
      {u"/docProps/core.xml", u"docProps/core.xml",
       u"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties", u""},
      {u"/docProps/app.xml", u"docProps/app.xml",
       u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties", u""},
      {u"/docProps/custom.xml", u"docProps/custom.xml",
       u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties", u""}};
  const TTarget& target = targets[data[0] % 5];
  const std::string minimalWorkbook =
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>";

  rtl::TMemoryStream package;
  {
    tabulon::TPackageWriter w(package);
    const auto write = [&](std::u16string_view name, const void* bytes, std::size_t n) {
      w.CreatePart(name, u"application/xml")->GetStream().Write(bytes, static_cast<std::int32_t>(n));
    };
    if (target.Name != targets[0].Name) {
      write(targets[0].Name, minimalWorkbook.data(), minimalWorkbook.size());
      w.CreateRelationship(u"", targets[0].Target, 0, targets[0].Type, u"rId1");
    }
    write(target.Name, data + 1, size - 1);
    w.CreateRelationship(target.Source, target.Target, 0, target.Type, u"rId2");
    w.Close();
  }

  tabulon::TXlsxWorkbookPart part;
  tabulon::TFileProps props;
  tabulon::TKeptPackageParts kept;
  tabulon::TSST sst;
  try {
    package.SetPosition(0);
    bool strict = false;
    tabulon::TOpenXmlReader reader(package, false, nullptr, u"fuzz.xlsx", 16, true, true, strict);
    bool macro = false, isTemplate = false;
    tabulon::ReadWorkbookPart(reader, part, macro, isTemplate);
    tabulon::ReadCoreFileProperties(reader, props);
    tabulon::ReadExtendedFileProperties(reader, props);
    tabulon::ReadCustomFileProperties(reader, props);
    tabulon::ReadUnknownParts(reader, kept);
    TSkipFonts fonts;
    tabulon::TXlsxSharedStringsReader(fonts, tabulon::TTbnFont::Create()).ReadSST(reader, sst, nullptr);
  } catch (const rtl::Exception&) {
    return;
  }
  try {
    rtl::TMemoryStream output;
    tabulon::TOpenXmlWriter writer(&output, true, tabulon::TOpenXmlNamespaces::GetNamespaces(false));
    tabulon::WriteWorkbookPart(writer, part, false, false);
    tabulon::WriteCustomFileProperties(writer, props);
    tabulon::WriteUnknownParts(writer, kept);
    writer.Close();
  } catch (const rtl::Exception&) {
    // Values a file may hold but a save refuses (a custom property id below 2, say).
  }
}

inline void Run(const std::string& bytes) {
  Run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace fuzz_xlsx_workbook_parts
