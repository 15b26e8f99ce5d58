#pragma once
// The 144 built-in table and pivot styles, read once from the embedded resource
// "PresetTableStyles_xml" into a dictionary that is only read afterwards.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/styles/dxf_records.h"
#include "engine/styles/table_styles.h"

namespace rtl {
class TStream;
}

namespace tabulon {

// One built-in style: its one table-style record, whose elements index the style's own DXFs.
class TBuiltinTableStyle {
 public:
  TXlsxTableStyleRecordList Styles;
  TDXFRecordList Dxfs;
};

class TOpenXmlReader;

// Reads one built-in style from the reader standing on its "dxfs" element: the DXFs, then the
// "tableStyles" element after them, as the Open XML styles part reads them (core error 0 when they
// end early). The Open XML layer installs it; until then reading the styles is not supported.
using TBuiltinTableStyleReader = void (*)(TOpenXmlReader& r, TBuiltinTableStyle& style);
void InstallBuiltinTableStyleReader(TBuiltinTableStyleReader reader);

class BuiltinTableStyles {
 public:
  BuiltinTableStyles() = delete;

  // Ignoring case; false (both outputs null) for a name that is no built-in style.
  static bool TryGetValue(const std::u16string& name, const TXlsxTableStyleRecord*& style,
                          const TDXFRecordList*& dxfs);
  static std::int32_t Count();
  static std::unique_ptr<rtl::TStream> GetPresetStream();
  // Keys are upper-cased names. Core error 0 when the document ends early.
  static std::unique_ptr<std::unordered_map<std::u16string, std::unique_ptr<TBuiltinTableStyle>>>
  ReadTableStyles(rtl::TStream& stream);
};

}  // namespace tabulon
