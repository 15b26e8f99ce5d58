#pragma once
// Packages made by the engine and then changed by hand, for the tests of what the readers make of
// elements the engine does not write itself.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/package/zip.h"
#include "platform/rtl/stream.h"
#include "tests/engine/api/api_test_support.h"

namespace apitest {

// A package's part as text; "" when the package has no such part.
inline std::string PartText(const Bytes& package, const std::u16string& name) {
  auto in = MemoryStream(package);
  tabulon::TZippyReader zip;
  zip.Open(*in, false);
  if (!zip.FileExists(name)) return {};
  std::unique_ptr<rtl::TStream> part = zip.GetFile(name);
  std::string text(static_cast<std::size_t>(part->Size()), '\0');
  part->SetPosition(0);
  if (!text.empty()) part->Read(text.data(), static_cast<std::int32_t>(text.size()));
  return text;
}

inline std::string FirstSheetXml(const Bytes& package) {
  return PartText(package, u"xl/worksheets/sheet1.xml");
}

// The names of the package's parts, in the order the package lists them.
inline std::vector<std::u16string> PartNames(const Bytes& package) {
  auto in = MemoryStream(package);
  tabulon::TZippyReader zip;
  zip.Open(*in, false);
  std::vector<std::u16string> names;
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i) names.push_back(zip.Files().Item(i).Name);
  return names;
}

// The package again, each part's text passed through change (name, text) on the way, the parts
// added (name, text) after its own, and without the parts removed.
inline Bytes PackageWithPartsChanged(const Bytes& original,
                                     const std::function<void(const std::u16string&, std::string&)>& change,
                                     const std::vector<std::pair<std::u16string, std::string>>& added = {},
                                     const std::vector<std::u16string>& removed = {}) {
  auto in = MemoryStream(original);
  tabulon::TZippyReader reader;
  reader.Open(*in, false);
  rtl::TMemoryStream out;
  {
    tabulon::TZippyWriter writer;
    writer.CreateZip(out, false);
    const auto write = [&](const std::u16string& name, const std::string& text) {
      rtl::TStream& entry = writer.Add(name, 0);
      if (!text.empty()) entry.Write(text.data(), static_cast<std::int32_t>(text.size()));
    };
    for (std::int32_t i = 0; i < reader.Files().Count(); ++i) {
      const std::u16string name = reader.Files().Item(i).Name;
      if (std::find(removed.begin(), removed.end(), name) != removed.end()) continue;
      std::string text = PartText(original, name);
      change(name, text);
      write(name, text);
    }
    for (const auto& [name, text] : added) write(name, text);
    writer.Close();
  }
  return {out.Bytes().begin(), out.Bytes().end()};
}

// The package of a new one-sheet workbook whose sheet part got the element before pageMargins.
inline Bytes PackageWithSheetElement(const std::string& element) {
  tabulon::TXlsFile xls(true);
  xls.NewFile(1);
  return PackageWithPartsChanged(SaveToBytes(xls, tabulon::TFileFormats::Xlsx),
                                 [&](const std::u16string& name, std::string& text) {
                                   if (name == u"xl/worksheets/sheet1.xml")
                                     text.insert(text.find("<pageMargins"), element);
                                 });
}

}  // namespace apitest
