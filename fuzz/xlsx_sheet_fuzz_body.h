#pragma once
// The steps of the worksheet part fuzz target, shared with the test that replays its corpus: any
// bytes read as a worksheet part into a sheet may raise only the engine's errors, and must not
// crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/rich_string.h"
#include "engine/core/xls_messages.h"
#include "engine/model/cell_formulas.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/merged_cells.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/open_xml_reader.h"
#include "engine/xlsx/xlsx_sheet_reader.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"

namespace fuzz_xlsx_sheet {

// Two shared strings; positions past them are the part's fault.
class TTwoStrings : public tabulon::IXlsxCellStrings {
 public:
  explicit TTwoStrings(tabulon::TSST& sst) : sst_(sst) {}
  tabulon::TSSTEntry* Attach(std::int64_t index) override {
    if (index < 0 || index > 1) tabulon::XlsMessages::ThrowException(tabulon::XlsErr{4});
    return sst_.AddString(tabulon::TRichString(index == 0 ? u"a" : u"b"), nullptr);
  }
  tabulon::TSSTEntry* Add(const tabulon::TRichString& text) override { return sst_.AddString(text, nullptr); }

 private:
  tabulon::TSST& sst_;
};

inline void Steps(const std::uint8_t* data, std::size_t size) {
  rtl::TMemoryStream stream;
  stream.Write(data, static_cast<std::int32_t>(size));
  stream.SetPosition(0);
  tabulon::TWorkbookGlobals globals(nullptr);
  tabulon::TWorkSheet sheet(&globals, tabulon::TGuid());
  sheet.Cells = std::make_unique<tabulon::TCellList>(&globals, sheet.Columns.get(), &sheet,
                                                     std::make_unique<tabulon::TCellFormulas>());
  TTwoStrings strings(globals.Get_SST());
  tabulon::TMergedCellsList merged;
  tabulon::THLinkList links;
  tabulon::TXlsxSheetLoadContext context;
  context.Strings = &strings;
  context.MergedCells = &merged;
  context.Hyperlinks = &links;
  context.CellXFCount = 4;
  try {
    sheet.EnsureRequiredRecords();
    tabulon::TOpenXmlReader reader(stream);
    while (reader.NextTag() && reader.AtEndElement()) {
    }
    if (!reader.Get_Eof()) tabulon::TXlsxSheetReader::ReadSheet(reader, sheet, context);
  } catch (const rtl::Exception&) {
  }
}

inline void Steps(const std::string& bytes) {
  Steps(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace fuzz_xlsx_sheet
