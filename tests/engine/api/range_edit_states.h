#pragma once
// What the range-edit tests compare: whether an edit was made or the engine's error that refused it,
// and the state a refused edit must leave, as the repeatable save and as lines that tell where it
// differs.
#include <functional>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "fuzz/range_edit_fuzz_body.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/cell_edits.h"

namespace apitest {

inline int LastRow() { return tabulon::TTbnConsts::Max_Rows() + 1; }
inline int LastCol() { return tabulon::TTbnConsts::Max_Columns() + 1; }

// 1-based, as the workbook object takes ranges.
inline tabulon::TXlsCellRange Cells1(int top, int left, int bottom, int right) {
  return tabulon::TXlsCellRange::Create(top, left, bottom, right);
}

inline std::string Ref(const tabulon::TXlsCellRange& r) {
  return CellName(TCell{r.Top, r.Left}) + ":" + CellName(TCell{r.Bottom, r.Right});
}

// The active sheet's objects (notes' boxes among them) as the cells they lie over.
inline std::vector<std::string> ObjectRefs(tabulon::TXlsFile& xls) {
  std::vector<std::string> refs;
  for (int i = 1; i <= xls.Get_ObjectCount(); ++i) {
    const tabulon::TClientAnchor a = xls.GetObjectAnchor(i, u"");
    refs.push_back("object " + Ref(Cells1(a.Row1, a.Col1, a.Row2, a.Col2)));
  }
  return refs;
}

inline std::string CellText(tabulon::TXlsFile& xls, int sheet, int row, int col) {
  std::int32_t xf = -1;
  const tabulon::TCellValue v = xls.GetCellValue(sheet, row, col, xf);
  if (v.IsFormula()) return rtl::Utf16ToUtf8(v.AsFormula().Text);
  if (v.IsNumber()) return std::to_string(v.AsNumber());
  return rtl::Utf16ToUtf8(v.ToStringInvariant().Value());
}

// What a refused edit must leave: the repeatable save and, to tell where it differs, each sheet's
// cells and notes among the first and the last rows and columns, merged ranges and rule ranges.
struct TBookState {
  Bytes Saved;
  std::vector<std::string> Lines;
};

inline TBookState StateOf(tabulon::TXlsFile& xls) {
  TBookState state;
  state.Saved = fuzz_range_edit::RepeatableBytes(xls).value_or(Bytes{});
  const int active = xls.Get_ActiveSheet();
  for (int s = 1; s <= xls.Get_SheetCount(); ++s) {
    xls.Set_ActiveSheet(s);
    const std::string sheet = std::to_string(s) + "!";
    const auto cell = [&](int r, int c) {
      const std::string text = CellText(xls, s, r, c);
      const std::string at = sheet + CellName(TCell{r, c});
      if (!text.empty()) state.Lines.push_back(at + " " + text);
      const std::u16string note = xls.GetComment(r, c).ToString();
      if (!note.empty()) state.Lines.push_back(at + " note " + rtl::Utf16ToUtf8(note));
    };
    for (int r = 1; r <= 20; ++r)
      for (int c = 1; c <= 12; ++c) cell(r, c);
    for (int r = LastRow() - 20; r <= LastRow(); ++r)
      for (int c = 1; c <= 12; ++c) cell(r, c);
    for (int r = 1; r <= 20; ++r)
      for (int c = LastCol() - 12; c <= LastCol(); ++c) cell(r, c);
    state.Lines.push_back(sheet + "rows " + std::to_string(xls.Get_RowCount()) + " last height " +
                          std::to_string(xls.GetRowHeight(LastRow())));
    for (int i = 1; i <= xls.Get_CellMergedListCount(); ++i)
      state.Lines.push_back(sheet + "merged " + Ref(xls.CellMergedList(i)));
    for (const std::string& object : ObjectRefs(xls)) state.Lines.push_back(sheet + object);
    for (int i = 1; i <= xls.Get_ConditionalFormatCount(); ++i)
      for (const tabulon::TXlsCellRange& r : xls.GetConditionalFormat(i).Ranges)
        state.Lines.push_back(sheet + "format " + Ref(r));
    for (int i = 1; i <= xls.Get_DataValidationCount(); ++i)
      for (const tabulon::TXlsCellRange& r : xls.GetDataValidationRanges(i))
        state.Lines.push_back(sheet + "validation " + Ref(r));
  }
  xls.Set_ActiveSheet(active);
  return state;
}

// "xls N" or "core N" for the engine's coded errors, else the message; "made" when nothing is raised.
// With the message asked for, a coded error is followed by ": " and its text.
inline std::string Outcome(const std::function<void()>& edit, bool withMessage = false) {
  const auto coded = [withMessage](const char* kind, int code, const rtl::Exception& e) {
    std::string text = std::string(kind) + " " + std::to_string(code);
    if (withMessage) text += ": " + rtl::Utf16ToUtf8(e.Message());
    return text;
  };
  try {
    edit();
  } catch (const tabulon::ETabulonXlsAdapterException& e) {
    return coded("xls", e.ErrorCode(), e);
  } catch (const tabulon::ETabulonCoreException& e) {
    return coded("core", e.ErrorCode(), e);
  } catch (const rtl::Exception& e) {
    return rtl::Utf16ToUtf8(e.Message());
  }
  return "made";
}

}  // namespace apitest
