// The Open XML halves of the cell value records: what each writes inside its "c" element.
#include <cmath>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/formula_messages.h"
#include "engine/core/rich_string.h"
#include "engine/core/xls_messages.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/label_records.h"
#include "engine/model/packed_cell.h"
#include "engine/model/shared_string_table.h"
#include "engine/package/open_xml_writer.h"
#include "engine/package/xlsx_rich_string_writer.h"

namespace tabulon {

namespace {

constexpr std::size_t kMaxCellText = 32767;

void CheckTextLength(std::u16string_view text) {
  if (text.size() <= kMaxCellText) return;
  // The message names the text by its start only, not by all of its 32 KB and more.
  constexpr std::size_t kShown = 40;
  XlsMessages::ThrowException(
      XlsErr{60}, {std::u16string(text.substr(0, kShown)) + u"...", static_cast<std::int64_t>(kMaxCellText)});
}

void WriteNumber(TOpenXmlWriter& writer, double value) {
  if (!std::isfinite(value)) {
    writer.WriteAtt(u"t", u"e");
    writer.WriteElement(u"v", TFormulaMessages::ErrString(TTbnFormulaErrorValue::ErrNum));
    return;
  }
  writer.WriteElement(u"v", value);
}

}  // namespace

void TBlankRecord::SaveToXlsx(TOpenXmlWriter& /*writer*/, std::int32_t /*row*/, const ICellList& /*cells*/,
                              TExcelFile* /*xls*/, bool /*dates1904*/) const {}

void TNumberRecord::SaveToXlsx(TOpenXmlWriter& writer, std::int32_t /*row*/, const ICellList& /*cells*/,
                               TExcelFile* /*xls*/, bool /*dates1904*/) const {
  WriteNumber(writer, Value);
}

void TRKRecord::SaveToXlsx(TOpenXmlWriter& writer, std::int32_t /*row*/, const ICellList& /*cells*/,
                           TExcelFile* /*xls*/, bool /*dates1904*/) const {
  WriteNumber(writer, GetValue(RK));
}

void TBoolErrRecord::SaveToXlsx(TOpenXmlWriter& writer, std::int32_t /*row*/, const ICellList& /*cells*/,
                                TExcelFile* /*xls*/, bool /*dates1904*/) const {
  if (IsError != 0) {
    writer.WriteAtt(u"t", u"e");
    writer.WriteElement(u"v", TFormulaMessages::ErrString(ErrCodeToTbnFormulaErrorValue(Value)));
  } else {
    writer.WriteAtt(u"t", u"b");
    writer.WriteElement(u"v", Value != 0);
  }
}

void TSSTEntry::SaveToXlsx(TOpenXmlWriter& writer, std::int32_t /*row*/, const ICellList& /*cells*/,
                           TExcelFile* /*xls*/, bool /*dates1904*/) const {
  CheckTextLength(Value.Data);
  writer.WriteAtt(u"t", u"s");
  writer.WriteElement(u"v", PosInTable);
}

void TLabelRecord::SaveToXlsx(TOpenXmlWriter& writer, std::int32_t /*row*/, const ICellList& cells,
                              TExcelFile* /*xls*/, bool /*dates1904*/) const {
  const TCellValue value = GetValue(const_cast<ICellList*>(&cells), nullptr);
  const TRichString& text = value.Text;
  CheckTextLength(text.Value());
  writer.WriteAtt(u"t", u"inlineStr");
  writer.WriteStartElement(u"is", false);
  std::vector<TRichTextRun> runs;
  for (const TRTFRun& r : text.Runs()) runs.push_back({r.FirstChar, r.Font});
  TXlsxRichStringWriter::WriteRichText(writer, runs, text.Value());
  writer.WriteEndElement();
}

void TCell::SaveToXlsx(const TCellRecordTable& table, TOpenXmlWriter& writer, std::int32_t row,
                       const ICellList& cells, TExcelFile* xls, bool dates1904) const {
  if (IsRK()) {
    WriteNumber(writer, TRKRecord::GetValue(Get_RK()));
    return;
  }
  TCellRecord* record = Get_AsCell(table);
  // A position without a value record (a note's) has no content.
  if (record != nullptr) record->SaveToXlsx(writer, row, cells, xls, dates1904);
}

}  // namespace tabulon
