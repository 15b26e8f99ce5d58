/*
 * Arbitrary bytes go to the styles reader as bare XML, with no package around them, so a mutation
 * changes the markup directly. The reader fills a set of lists, and the writer then takes its
 * content from that same set. The lists are locals of the run, so nothing read from one input
 * carries over to the next. A read that raises an engine error ends the run before anything is
 * written.
 */
#pragma once
// One fuzz input read as a styles part into empty formatting lists, and what was read written back.
// Only the engine's errors may come out. Shared by the fuzz target and its corpus replay test.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/future_storage.h"
#include "engine/styles/dxf_records.h"
#include "engine/styles/font_records.h"
#include "engine/styles/format_records.h"
#include "engine/styles/style_records.h"
#include "engine/styles/table_styles.h"
#include "engine/styles/xf_records.h"
#include "engine/xlsx/xlsx_styles_part.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"

namespace fuzz_xlsx_styles {

class TLists : public tabulon::TStyleGlobals {
 public:
  // There is no workbook behind these lists, so code reached through this interface gets null
  // here.
  tabulon::TExcelFile* Get_Workbook() override { return nullptr; }
  std::int32_t Get_XlsWriterVersion() override { return 0; }
  tabulon::TFontRecordList& Get_Fonts() override { return Fonts; }
  tabulon::TFormatRecordList& Get_Formats() override { return Formats; }
  tabulon::TStyleRecordList& Get_Styles() override { return Styles; }
  tabulon::TXFRecordList& Get_StyleXFs() override { return StyleXFs; }
  tabulon::TXFRecordList& Get_CellXFs() override { return CellXFs; }
  tabulon::TBorderList& Get_Borders() override { return Borders; }
  tabulon::TPatternList& Get_Patterns() override { return Patterns; }
  // Adds nothing and gives -1 for every format; palette changes below are dropped likewise.
  std::int32_t AddStyleFormat(const tabulon::TTbnFormat&, const std::u16string&) override { return -1; }
  void SetColorPalette(std::int32_t, tabulon::TUIColor) override {}

  tabulon::TFontRecordList Fonts;
  tabulon::TFormatRecordList Formats;
  tabulon::TStyleRecordList Styles;
  tabulon::TXFRecordList StyleXFs;
  tabulon::TXFRecordList CellXFs;
  tabulon::TBorderList Borders;
  tabulon::TPatternList Patterns;
};

inline void Run(const std::uint8_t* data, std::size_t size) {
  TLists globals;
  tabulon::TDXFRecordList dxfs;
  tabulon::TXlsxTableStyleRecordList tableStyles;
  std::unique_ptr<tabulon::TFutureStorage> mruColors, kept;
  // Holds references to the locals above, so they have to be declared first and outlive it.
  tabulon::TXlsxStyleLists lists{globals, dxfs, tableStyles, nullptr, mruColors, kept};
  try {
    rtl::TMemoryStream input;
    input.Write(data, static_cast<std::int32_t>(size));
    input.SetPosition(0);
    tabulon::TOpenXmlReader reader(input);
    // Tags before the first styleSheet start tag are passed over. Input without one leaves the
    // lists empty, and they are still written.
    while (reader.NextTag()) {
      if (reader.AtEndElement()) continue;
      if (reader.RecordLocalName() == u"styleSheet") {
        tabulon::TXlsxStylesPartReader(reader, lists).ReadActualStyles();
        break;
      }
    }
  } catch (const rtl::Exception&) {
    // Lists left half filled by a failed read are not written.
    return;
  }
  // Writing stands outside the try, so even an engine error raised from here on leaves Run.
  rtl::TMemoryStream output;
  tabulon::TOpenXmlWriter writer(nullptr, true, tabulon::TOpenXmlNamespaces::GetNamespaces(false));
  writer.CreatePart(output, false);
  writer.WriteStartDocument(u"styleSheet", false);
  tabulon::TXlsxStylesPartWriter(writer, lists).WriteActualStyles();
  writer.WriteEndDocument();
  writer.Close();
}

inline void Run(const std::string& bytes) {
  Run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace fuzz_xlsx_styles
