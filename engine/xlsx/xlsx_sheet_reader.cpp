#include "engine/xlsx/xlsx_sheet_reader.h"
#include "engine/xlsx/xlsx_cond_formats.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "engine/charts/tbn_chart.h"
#include "engine/condfmt/cf_list.h"
#include "engine/core/cell_range.h"
#include "engine/core/cell_value.h"
#include "engine/core/excel_color.h"
#include "engine/core/formula_messages.h"
#include "engine/core/formula_value.h"
#include "engine/core/hyperlink.h"
#include "engine/core/object_records.h"
#include "engine/core/parts_and_relationships.h"
#include "engine/core/protection_options.h"
#include "engine/core/rich_string.h"
#include "engine/core/sheet_records.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/drawing_notes.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/formula/array_record.h"
#include "engine/formula/attribute_tokens.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/table_record.h"
#include "engine/formula/table_tokens.h"
#include "engine/model/auto_filter.h"
#include "engine/model/cell_list.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/col_info.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/merged_cells.h"
#include "engine/model/packed_cell.h"
#include "engine/model/page_breaks.h"
#include "engine/model/page_setup.h"
#include "engine/model/row_col_size.h"
#include "engine/model/row_record.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_globals.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/package/kept_relationship_ids.h"
#include "engine/package/opc_package.h"
#include "engine/package/open_xml_reader.h"
#include "engine/records/bg_pic_record.h"
#include "engine/records/future_storage.h"
#include "engine/records/page_setup_records.h"
#include "engine/records/window_records.h"
#include "engine/storage/protection.h"
#include "engine/storage/protection_records.h"
#include "engine/tables/xlsx_pivot.h"
#include "engine/xlsx/xlsx_auto_filter.h"
#include "engine/xlsx/xlsx_chart_part.h"
#include "engine/xlsx/xlsx_data_validation.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "engine/xlsx/xlsx_drawing_objects.h"
#include "engine/xlsx/xlsx_external_links.h"
#include "engine/xlsx/xlsx_fragment_reader.h"
#include "engine/xlsx/xlsx_left_out.h"
#include "engine/xlsx/xlsx_legacy_drawing.h"
#include "engine/xlsx/xlsx_media.h"
#include "engine/xlsx/xlsx_print_elements.h"
#include "engine/xlsx/xlsx_slicers.h"
#include "engine/xlsx/xlsx_style_elements.h"
#include "engine/xlsx/xlsx_table_part.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

constexpr std::int32_t kMaxRows = 1048576;
constexpr std::int32_t kMaxCols = 16384;
constexpr char16_t kReaderMacroNamespace[] = u"http://schemas.microsoft.com/office/excel/2006/main";

[[noreturn]] void FileInvalid() { XlsMessages::ThrowException(XlsErr{4}); }

// A number of the file: text that is none makes the part invalid.
double FileDouble(std::u16string_view text) {
  try {
    return Convert::ToDouble(text, 0);
  } catch (const rtl::Exception&) {
    FileInvalid();
  }
}

double AttDouble(const TOpenXmlReader& r, std::u16string_view name, double defaultValue) {
  const std::u16string text = r.GetAttribute(name);
  return text.empty() ? defaultValue : FileDouble(text);
}

// Enters the element the reader stands on: false (and moved past it) for an empty element.
bool EnterSheetElement(TOpenXmlReader& r, std::u16string& end) {
  end = r.RecordRawName();
  if (r.Get_IsSimpleTag()) {
    r.NextTag();
    return false;
  }
  r.NextTag();
  return true;
}

// A whole number made of a double attribute, checked against its range.
std::int64_t CheckedWhole(double value, double low, double high) {
  if (std::isnan(value) || value < low || value > high) FileInvalid();
  return static_cast<std::int64_t>(value);
}

// A width outside what a column may hold is read as the nearest it may.
std::int64_t NearestWhole(double value, double low, double high) {
  if (std::isnan(value)) FileInvalid();
  return static_cast<std::int64_t>(std::clamp(value, low, high));
}

// A cell format index past those the book read (its styles part missing, or short) reads as the
// default format, so that no save writes an index its own table lacks.
std::int32_t ReadXF(const TOpenXmlReader& r, const TXlsxSheetLoadContext& c,
                    std::u16string_view name = u"s") {
  const std::int64_t xf = r.GetAttributeAsLong(name, 0);
  if (xf < 0 || xf > 0xFFFF || (c.CellXFCount >= 0 && xf >= c.CellXFCount)) return 0;
  return static_cast<std::int32_t>(xf);
}

// The 0-based column of a cell reference's letters; the row digits are not looked at.
std::int32_t ReadSheetColumn(const std::u16string& ref) {
  std::int64_t col = 0;
  std::size_t i = 0;
  while (i < ref.size()) {
    char16_t ch = ref[i];
    if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - u'a' + u'A');
    if (ch < u'A' || ch > u'Z') break;
    col = col * 26 + (ch - u'A' + 1);
    if (col > kMaxCols) FileInvalid();
    ++i;
  }
  if (i == 0) TTbnMessages::ThrowException(TbnErr{26}, {ref});
  return static_cast<std::int32_t>(col - 1);
}

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 1899-12-30 of a proleptic Gregorian date.
std::int64_t DaysFromEpoch(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;
}

}  // namespace

double IsoToSerial(const std::u16string& text, bool dates1904) {
  std::size_t p = 0;
  const auto number = [&](std::size_t digits) -> std::int64_t {
    if (p + digits > text.size()) FileInvalid();
    std::int64_t v = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      const char16_t ch = text[p + i];
      if (ch < u'0' || ch > u'9') FileInvalid();
      v = v * 10 + (ch - u'0');
    }
    p += digits;
    return v;
  };
  const auto expect = [&](char16_t ch) {
    if (p >= text.size() || text[p] != ch) FileInvalid();
    ++p;
  };
  double serial = 0;
  const bool hasDate = text.size() >= 10 && text[4] == u'-';
  if (hasDate) {
    const std::int64_t y = number(4);
    expect(u'-');
    const std::int64_t m = number(2);
    expect(u'-');
    const std::int64_t d = number(2);
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0)) FileInvalid();
    serial = static_cast<double>(DaysFromEpoch(y, m, d));
    // The 1900 system counts a 29 February 1900 that never was.
    if (!dates1904 && serial < 61) serial -= 1;
    if (dates1904) serial -= 1462;
    if (p < text.size()) expect(u'T');
  }
  if (p < text.size()) {
    const std::int64_t h = number(2);
    expect(u':');
    const std::int64_t mi = number(2);
    double s = 0;
    if (p < text.size() && text[p] == u':') {
      ++p;
      s = static_cast<double>(number(2));
      if (p < text.size() && text[p] == u'.') {
        double scale = 0.1;
        ++p;
        while (p < text.size() && text[p] >= u'0' && text[p] <= u'9') {
          s += (text[p] - u'0') * scale;
          scale /= 10;
          ++p;
        }
      }
    }
    if (h > 24 || mi > 59 || s >= 60) FileInvalid();
    serial += (static_cast<double>(h) * 3600 + static_cast<double>(mi) * 60 + s) / 86400.0;
  }
  // A zone designator is not part of what a cell stores.
  return serial;
}

namespace {

std::unique_ptr<TParsedTokenList> ParseText(const TXlsxSheetLoadContext& c, bool macro, std::u16string text,
                                            std::int32_t row, std::int32_t col, bool relativeN) {
  if (!text.empty() && text[0] == u'=') text.erase(0, 1);
  TFormulaConvertTextToInternal parser(c.Workbook, c.SheetIndex, u"=" + text, true, relativeN);
  parser.SetStartForRelativeRefs(row, col);
  parser.SetReadingXlsx();
  if (macro) parser.SetInMacroSheet();
  parser.Parse();
  return parser.GetTokens();
}

std::unique_ptr<TParsedTokenList> ExpTokens(std::int32_t row, std::int32_t col) {
  std::vector<TTokenPtr> tokens;
  tokens.push_back(MakeToken<TExp_Token>(row, col));
  return std::make_unique<TParsedTokenList>(std::move(tokens));
}

std::unique_ptr<TParsedTokenList> TableTokens(std::int32_t row, std::int32_t col) {
  std::vector<TTokenPtr> tokens;
  tokens.push_back(MakeToken<TTableToken>(row, col));
  return std::make_unique<TParsedTokenList>(std::move(tokens));
}

struct TSharedFmlaData {
  std::unique_ptr<TParsedTokenList> Tokens;
  std::int32_t Row = 0;
  std::int32_t Col = 0;
};

// The f element of one cell.
struct TFormulaInput {
  bool Present = false;
  std::u16string Type;
  std::int64_t SharedIndex = -1;
  bool Ca = false, Aca = false, Bx = false;
  TXlsCellRange Range = TXlsCellRange::Null();
  std::u16string Text;
  // Data tables.
  bool Dtr = false, Dt2D = false, Del1 = false, Del2 = false;
  std::u16string R1, R2;
};

// The range of a reference text; the null range for text that is no range.
TXlsCellRange RangeOrNull(const std::u16string& text) {
  try {
    return TOpenXmlReader::GetOneRangeAtt(text, false);
  } catch (const ETabulonException&) {
    return TXlsCellRange::Null();
  }
}

TXlsCellRange ReadRef(const TOpenXmlReader& r) {
  TXlsCellRange range = RangeOrNull(r.GetAttribute(u"ref"));
  if (range.IsNull() || range.Top < 0 || range.Left < 0 || range.Bottom >= kMaxRows ||
      range.Right >= kMaxCols || range.Bottom < range.Top || range.Right < range.Left)
    FileInvalid();
  // Expanding a range means one record per cell: past the grid's count of rows it is no formula
  // range a file can mean.
  const std::int64_t cells =
      (std::int64_t{range.Bottom} - range.Top + 1) * (std::int64_t{range.Right} - range.Left + 1);
  if (cells > kMaxRows) FileInvalid();
  return range;
}

class TCellReading {
 public:
  TCellReading(TOpenXmlReader& r, TSheet& sheet, const TXlsxSheetLoadContext& c)
      : r_(r), sheet_(sheet), c_(c), cells_(*sheet.Cells), macro_(sheet.Get_SheetType() == kMacroSheetKind) {}

  // The reader stands on sheetData.
  void Read() {
    std::u16string end;
    if (!EnterSheetElement(r_, end)) return;
    std::int32_t row = -1;
    while (!r_.AtEndElement(end)) {
      if (r_.RecordLocalName() != u"row") {
        r_.FinishTagAndIgnoreChildren();
        continue;
      }
      ReadRow(row);
      if (c_.Virtual != nullptr && c_.Virtual->Get_StopReading()) return;
    }
  }

 private:
  void ReadRow(std::int32_t& row) {
    if (r_.HasAttribute(u"r")) {
      const std::int64_t r = r_.GetAttributeAsLong(u"r", 0);
      if (r < 1 || r > kMaxRows) FileInvalid();
      row = static_cast<std::int32_t>(r - 1);
    } else {
      if (row + 1 >= kMaxRows) FileInvalid();
      ++row;
    }
    const std::int32_t xf = ReadXF(r_, c_);
    const bool customFormat = r_.GetAttributeAsBool(u"customFormat", false);
    const double defaultHeight = sheet_.DefaultRowHeight() / 20.0;
    const std::int32_t height = static_cast<std::int32_t>(
        CheckedWhole(std::round(AttDouble(r_, u"ht", defaultHeight) * 20), 0, 0xFFFF));
    const std::int64_t level = r_.GetAttributeAsLong(u"outlineLevel", 0);
    auto record = std::make_unique<TRowRecord>(
        xf, customFormat, height, r_.GetAttributeAsBool(u"customHeight", false),
        r_.GetAttributeAsBool(u"collapsed", false), r_.GetAttributeAsBool(u"hidden", false),
        static_cast<std::int32_t>(level < 0 || level > 7 ? 0 : level), r_.GetAttributeAsBool(u"ph", false),
        r_.GetAttributeAsBool(u"thickTop", false), r_.GetAttributeAsBool(u"thickBot", false));
    TRowRecord* kept = record.get();
    if (c_.Virtual == nullptr) cells_.AddRowRecord(row, std::move(record));
    // A row the store already had keeps its own record; its kept children go there.
    if (c_.Virtual == nullptr) kept = cells_.CellsConst(row).Get_RowRecord();
    std::u16string end;
    if (!EnterSheetElement(r_, end)) return;
    std::int32_t col = -1;
    while (!r_.AtEndElement(end)) {
      if (r_.RecordLocalName() == u"c") {
        ReadCell(row, col);
      } else if (kept != nullptr && c_.Virtual == nullptr) {
        kept->AddFutureStorage(std::make_unique<TFutureStorageRecord>(r_.GetXml()));
      } else {
        r_.FinishTagAndIgnoreChildren();
      }
    }
  }

  void ReadCell(std::int32_t row, std::int32_t& col) {
    const std::u16string ref = r_.GetAttribute(u"r");
    bool blankRef = true;
    for (char16_t ch : ref)
      if (ch != u' ') blankRef = false;
    if (!blankRef) {
      col = ReadSheetColumn(ref);
    } else {
      if (col + 1 >= kMaxCols) FileInvalid();
      ++col;
    }
    const std::int32_t xf = ReadXF(r_, c_);
    const std::u16string type = r_.GetAttribute(u"t");
    TCellRecordTable& table = Table();
    if (r_.Get_IsSimpleTag()) {
      r_.NextTag();
      Add(row, TCell::CreateBlank(col, xf), true);
      return;
    }
    std::u16string end;
    EnterSheetElement(r_, end);
    TFormulaInput f;
    bool hasValue = false;
    std::u16string value;
    std::unique_ptr<TRichString> inlineText;
    while (!r_.AtEndElement(end)) {
      const std::u16string& name = r_.RecordLocalName();
      if (name == u"f") {
        ReadFormula(f);
      } else if (name == u"v") {
        hasValue = true;
        value = r_.ReadValueAsString();
      } else if (name == u"is") {
        inlineText = std::make_unique<TRichString>(ReadInlineString());
      } else {
        // Cell records have nowhere to keep unknown children.
        r_.FinishTagAndIgnoreChildren();
      }
    }
    if (f.Present && f.Type != u"dataTable" && f.Type != u"shared" && f.Text.empty()) f.Present = false;
    if (f.Present && f.Type == u"shared" && f.SharedIndex >= 0 && shared_.count(f.SharedIndex) == 0 &&
        f.Text.empty())
      f.Present = false;
    if (!f.Present) {
      // Most numbers fit the packed form: no record is made only to be dropped again.
      std::int32_t rk;
      if (type.empty() && hasValue && !value.empty()) {
        const double v = FileDouble(value);
        if (std::isfinite(v) && TRKRecord::EncodeRK(rk, v)) {
          Add(row, TCell::CreateRK(col, xf, rk), true);
          return;
        }
      }
      Add(row, TCell::Create(col, xf, SimpleRecord(type, hasValue, value, inlineText.get()), table), true);
      return;
    }
    const TSingleFormulaValue result = FormulaValue(type, hasValue, value, inlineText.get());
    try {
      AddFormula(row, col, xf, f, result);
    } catch (const ETabulonCoreException& e) {
      // One formula the parser cannot read must not cost the workbook: the cell keeps its last
      // value, and the listener hears which formula was lost.
      if (TTabulonTrace::HasListeners())
        TTabulonTrace::Write(std::make_unique<TRecoveryInvalidFormulaTokens>(
            u"The formula in cell " + CellName(row, col) + u" cannot be read; its last value was kept. " +
                e.Message(),
            f.Text));
      Add(row, TCell::Create(col, xf, SimpleRecord(type, hasValue, value, inlineText.get()), table), true);
    }
  }

  static std::u16string CellName(std::int32_t row, std::int32_t col) {
    std::u16string letters;
    for (std::int32_t c = col + 1; c > 0; c = (c - 1) / 26)
      letters.insert(letters.begin(), static_cast<char16_t>(u'A' + (c - 1) % 26));
    const std::string digits = std::to_string(row + 1);
    return letters + std::u16string(digits.begin(), digits.end());
  }

  TCellRecordTable& Table() { return cells_.Get_Records(); }

  void ReadFormula(TFormulaInput& f) {
    f.Present = true;
    f.Type = r_.GetAttribute(u"t");
    f.SharedIndex = r_.GetAttributeAsLong(u"si", -1);
    f.Ca = r_.GetAttributeAsBool(u"ca", false);
    f.Aca = r_.GetAttributeAsBool(u"aca", false);
    f.Bx = r_.GetAttributeAsBool(u"bx", false);
    if (f.Type == u"array" || f.Type == u"dataTable") f.Range = ReadRef(r_);
    if (f.Type == u"dataTable") {
      f.Dtr = r_.GetAttributeAsBool(u"dtr", false);
      f.Dt2D = r_.GetAttributeAsBool(u"dt2D", false);
      f.Del1 = r_.GetAttributeAsBool(u"del1", false);
      f.Del2 = r_.GetAttributeAsBool(u"del2", false);
      f.R1 = r_.GetAttribute(u"r1");
      f.R2 = r_.GetAttribute(u"r2");
      r_.FinishTagAndIgnoreChildren();
      return;
    }
    if (f.Type == u"shared" && f.SharedIndex >= 0 && shared_.count(f.SharedIndex) != 0) {
      r_.FinishTagAndIgnoreChildren();
      return;
    }
    f.Text = r_.ReadValueAsString();
  }

  TRichString ReadInlineString() {
    TRichString result;
    if (c_.RichText != nullptr) {
      // The run reader stands on the is element itself, as on an si.
      c_.RichText->LoadRichStringFromXml(r_, result);
      return result;
    }
    // Without the run reader the text of the plain part and of every run is read.
    std::u16string text;
    std::u16string end;
    if (!EnterSheetElement(r_, end)) return result;
    while (!r_.AtEndElement(end)) {
      if (r_.RecordLocalName() == u"t") {
        text += r_.ReadValueAsString();
      } else if (r_.RecordLocalName() == u"r") {
        std::u16string runEnd;
        if (!EnterSheetElement(r_, runEnd)) continue;
        while (!r_.AtEndElement(runEnd)) {
          if (r_.RecordLocalName() == u"t")
            text += r_.ReadValueAsString();
          else
            r_.FinishTagAndIgnoreChildren();
        }
      } else {
        r_.FinishTagAndIgnoreChildren();
      }
    }
    return TRichString(text);
  }

  IXlsxCellStrings& Strings() {
    if (c_.Strings == nullptr)
      throw ETabulonException(u"Reading cell text needs the workbook's shared strings.");
    return *c_.Strings;
  }

  std::unique_ptr<TBaseRowColRecord> Number(double v) {
    if (!std::isfinite(v)) FileInvalid();
    if (TRKRecord::IsRK(v)) return std::make_unique<TRKRecord>(v);
    return std::make_unique<TNumberRecord>(v);
  }

  std::unique_ptr<TBaseRowColRecord> Shared(TSSTEntry* entry) {
    // The store takes the reference the table gave; a copy stands for it.
    return std::unique_ptr<TBaseRowColRecord>(entry);
  }

  std::unique_ptr<TBaseRowColRecord> SimpleRecord(const std::u16string& type, bool hasValue,
                                                  const std::u16string& value,
                                                  const TRichString* inlineText) {
    if (type == u"inlineStr")
      return Shared(Strings().Add(inlineText != nullptr ? *inlineText : TRichString()));
    if (!hasValue || value.empty()) return nullptr;
    if (type == u"b") return std::make_unique<TBoolErrRecord>(FileDouble(value) != 0);
    if (type == u"e") {
      const TTbnFormulaErrorValue code = TFormulaMessages::StringToErrCode(value, false);
      return TBoolErrRecord::CreateError(static_cast<std::uint8_t>(code));
    }
    if (type == u"s") {
      const double index = FileDouble(value);
      return Shared(Strings().Attach(CheckedWhole(index, 0, 2147483647.0)));
    }
    // No save writes a text label: the text goes to the shared strings as inline text does.
    if (type == u"str") return Shared(Strings().Add(TRichString(value)));
    if (type == u"d") return Number(IsoToSerial(value, c_.Dates1904));
    return Number(FileDouble(value));
  }

  TSingleFormulaValue FormulaValue(const std::u16string& type, bool hasValue, const std::u16string& value,
                                   const TRichString* inlineText) {
    // A text result some writers put inline, empty ones included.
    if (type == u"inlineStr") return TSingleFormulaValue(inlineText != nullptr ? inlineText->Value() : u"");
    if (!hasValue) return type == u"str" ? TSingleFormulaValue(std::u16string()) : TSingleFormulaValue();
    if (type == u"b") return TSingleFormulaValue(FileDouble(value) != 0);
    if (type == u"e") return TSingleFormulaValue(TFormulaMessages::StringToErrCode(value, false));
    if (type == u"str") return TSingleFormulaValue(value);
    if (type == u"s") FileInvalid();
    if (value.empty()) return TSingleFormulaValue(std::u16string());
    const double v = FileDouble(value);
    if (!std::isfinite(v)) return TSingleFormulaValue(TTbnFormulaErrorValue::ErrNum);
    return TSingleFormulaValue(v);
  }

  void AddFormula(std::int32_t row, std::int32_t col, std::int32_t xf, const TFormulaInput& f,
                  const TSingleFormulaValue& result) {
    const std::uint16_t options = f.Ca ? 1 : 0;
    std::unique_ptr<TFormulaRecord> record;
    if (f.Type == u"array") {
      record = TFormulaRecord::Create(row, col, f.Range, ExpTokens(row, col),
                                      ParseText(c_, macro_, f.Text, row, col, false), result, options,
                                      f.Aca ? 1 : 0, f.Bx);
    } else if (f.Type == u"dataTable") {
      record = TFormulaRecord::Create(row, col, TableTokens(row, col), result, options, f.Bx);
      std::int32_t flags = 0;
      if (f.Dtr) flags |= TTableRecord::kInputIsRow;
      if (f.Dt2D) flags |= TTableRecord::kTwoInputs;
      // A deleted or missing input cell is stored off the sheet.
      const TCellAddress in1 = f.Del1 ? TCellAddress::Create(0, 0) : InputCell(f.R1);
      const TCellAddress in2 = f.Del2 || !f.Dt2D ? TCellAddress::Create(0, 0) : InputCell(f.R2);
      record->Set_TableRecord(TTableRecord::Create(TTableRecord::kId, flags, f.Range.Top, f.Range.Left,
                                                   f.Range.Bottom, f.Range.Right, in1.Row - 1, in1.Col - 1,
                                                   in2.Row - 1, in2.Col - 1));
    } else if (f.Type == u"shared" && f.SharedIndex >= 0 && shared_.count(f.SharedIndex) != 0) {
      const TSharedFmlaData& master = shared_[f.SharedIndex];
      record = TFormulaRecord::Create(row, col, nullptr, result, options, f.Bx);
      record->MixShared(*master.Tokens, row, col, TGridSize::Current);
    } else {
      record = TFormulaRecord::Create(row, col, ParseText(c_, macro_, f.Text, row, col, false), result,
                                      options, f.Bx);
      if (f.Type == u"shared" && f.SharedIndex >= 0)
        shared_[f.SharedIndex] = {ParseText(c_, macro_, f.Text, row, col, true), row, col};
    }
    // A formula stored without its value has no result yet, not the 0 the record would make of it.
    if (result.IsEmpty()) record->ClearResult();
    TFormulaRecord* anchor = record.get();
    Add(row, TCell::Create(col, xf, std::move(record), Table()), false);
    if (f.Type == u"array" || f.Type == u"dataTable") Populate(row, col, xf, f, *anchor);
  }

  // 1-based; an empty address for none.
  static TCellAddress InputCell(const std::u16string& text) {
    if (text.empty()) return TCellAddress::Create(0, 0);
    const TXlsCellRange range = RangeOrNull(text);
    if (range.IsNull()) FileInvalid();
    return TCellAddress::Create(range.Top + 1, range.Left + 1);
  }

  // Every other cell of the range becomes a member pointing at the anchor.
  void Populate(std::int32_t row, std::int32_t col, std::int32_t xf, const TFormulaInput& f,
                TFormulaRecord& anchor) {
    const bool array = f.Type == u"array";
    if (c_.Virtual != nullptr) {
      if (array)
        c_.Virtual->AddArray(row, col, anchor);
      else
        c_.Virtual->AddTable(row, col, anchor);
      return;
    }
    for (std::int32_t rr = f.Range.Top; rr <= f.Range.Bottom; ++rr)
      for (std::int32_t cc = f.Range.Left; cc <= f.Range.Right; ++cc) {
        if (rr == row && cc == col) continue;
        auto member = TFormulaRecord::Create(rr, cc, array ? ExpTokens(row, col) : TableTokens(row, col),
                                             TSingleFormulaValue(), 0, f.Bx);
        // Its own value, when the file has one, comes with its cell; until then it has none.
        if (array) member->ClearResult();
        cells_.AddRecord(TCell::Create(cc, xf, std::move(member), Table()), rr, nullptr, false);
      }
  }

  void Add(std::int32_t row, TCell cell, bool merge) { cells_.AddRecord(cell, row, c_.Virtual, merge); }

  TOpenXmlReader& r_;
  TSheet& sheet_;
  const TXlsxSheetLoadContext& c_;
  TCellList& cells_;
  bool macro_;
  std::map<std::int64_t, TSharedFmlaData> shared_;
};

}  // namespace

void TXlsxCellReader::ReadSheetData(TOpenXmlReader& reader, TSheet& sheet,
                                    const TXlsxSheetLoadContext& context) {
  TCellReading(reader, sheet, context).Read();
}

// --- the sheet part

namespace {

struct TSlotName {
  const char16_t* Name;
  TXlsxSheetSlot Slot;
};

// Children kept whole at their place until their readers come.
constexpr TSlotName kKeptChildren[] = {
    {u"dataValidations", TXlsxSheetSlot::DataValidations},
    // Only a page setup that names a printer-settings part.
    {u"pageSetup", TXlsxSheetSlot::PageSetup},
    {u"drawing", TXlsxSheetSlot::Drawing},
    {u"legacyDrawing", TXlsxSheetSlot::LegacyDrawing},
    {u"legacyDrawingHF", TXlsxSheetSlot::LegacyDrawingHF},
    {u"picture", TXlsxSheetSlot::Picture},
    {u"oleObjects", TXlsxSheetSlot::OleObjects},
    {u"controls", TXlsxSheetSlot::Controls},
    {u"tableParts", TXlsxSheetSlot::TableParts},
};

constexpr const char16_t* kDroppedChildren[] = {u"dimension",     u"sheetCalcPr",      u"scenarios",
                                                u"sortState",     u"dataConsolidate",  u"customSheetViews",
                                                u"phoneticPr",    u"customProperties", u"cellWatches",
                                                u"ignoredErrors", u"smartTags",        u"webPublishItems"};

// The sheet's autofilter: its criteria, and as many arrows as its range has columns. The range
// itself is the workbook's _FilterDatabase name.
TXlsCellRange ReadAutoFilter(TOpenXmlReader& r, TSheet& sheet) {
  const TXlsCellRange range = RangeOrNull(r.GetAttribute(u"ref"));
  if (range.IsNull()) {
    r.FinishTagAndIgnoreChildren();
    return range;
  }
  TAutoFilter& filter = *sheet.SortAndFilter->AutoFilter;
  filter.Clear();
  filter.ArrowCount = range.ColCount();
  ReadXlsxAutoFilter(r, filter);
  return range;
}

// The part the current part relates under id, handed to read on its root when that is the one
// named; nothing for a relationship without its part.
template <typename F>
void ReadRelatedPart(TOpenXmlReader& r, const std::u16string& id, const char16_t* root, F&& read) {
  if (r.ReportUnreachablePart(id) || !r.HasRelatedPart(id)) return;
  r.SelectFromCurrentPartAndPush(id, u"");
  try {
    while (r.NextTag() && r.AtEndElement()) {
    }
    if (!r.Get_Eof() && r.RecordLocalName() == root) read();
  } catch (...) {
    r.PopPart();
    throw;
  }
  r.PopPart();
}

bool IsStrict(const TOpenXmlReader& r) {
  return r.Namespaces().MainNamespace == TOpenXmlNamespaces::GetNamespaces(true).MainNamespace;
}

// A strict sheet's comments, by the shape id of their boxes in the DrawingML drawing; the
// relationship ids of the comments parts.
std::vector<std::u16string> ReadStrictComments(TOpenXmlReader& r, TSheet& sheet,
                                               const TXlsxSheetLoadContext& c,
                                               TFVDictionary<std::int32_t, TXlsxCommentInfo>& pending) {
  std::vector<std::u16string> ids;
  const TVmlNoteBoxes noBoxes;
  for (const TRelationship& rel : r.CurrentPart()->GetRelationshipsByType(r.Namespaces().CommentsRelType)) {
    ReadRelatedPart(r, rel.Id, u"comments", [&] {
      TXlsxCommentsReader::ReadActualComments(r, sheet, noBoxes, true, pending, c.RichText);
    });
    ids.push_back(rel.Id);
  }
  return ids;
}

// The comments no box of the drawing took get the standard box.
void AddCommentsWithoutBox(TSheet& sheet, const TFVDictionary<std::int32_t, TXlsxCommentInfo>& pending) {
  std::vector<std::int32_t> shapeIds = pending.Keys().ToArray();
  std::sort(shapeIds.begin(), shapeIds.end());
  for (const std::int32_t shapeId : shapeIds) {
    const TXlsxCommentInfo* comment = pending.GetItem(shapeId);
    const std::int32_t row = comment->Cell.Row - 1;
    const std::int32_t col = comment->Cell.Col - 1;
    if (sheet.Notes.FindNote(row, col) == nullptr)
      sheet.Notes.AddNewComment(row, col, TNoteBoxLayout{}, comment->Author, comment->Text);
  }
}

// Camera pictures that name a legacy shape go aside until it is known whether the legacy drawing
// builds them; everything else goes to the drawing.
class TCameraCopiesAside final : public IDrawingObjects {
 public:
  TCameraCopiesAside(IDrawingObjects& drawing, std::vector<TXlsxDrawingObjectPtr>& aside)
      : drawing_(drawing), aside_(aside) {}
  std::int32_t SheetKind() const override { return drawing_.SheetKind(); }
  std::u16string SheetName() const override { return drawing_.SheetName(); }
  IRowColSize& RowColSize() override { return drawing_.RowColSize(); }
  std::int32_t ObjectCount() const override { return drawing_.ObjectCount(); }
  const TXlsxDrawingObject& Object(std::int32_t index) const override { return drawing_.Object(index); }
  std::int32_t NoteBoxCount() const override { return drawing_.NoteBoxCount(); }
  const TXlsxDrawingObject& NoteBox(std::int32_t index) const override { return drawing_.NoteBox(index); }
  bool AddObject(TXlsxDrawingObjectPtr object) override {
    if (object == nullptr || !object->IsCamera || object->CameraShapeId.empty())
      return drawing_.AddObject(std::move(object));
    aside_.push_back(std::move(object));
    return true;
  }
  void AddNote(const TXlsxCommentInfo& comment, TXlsxDrawingObjectPtr box) override {
    drawing_.AddNote(comment, std::move(box));
  }
  void SetShapeLink(std::int64_t shapeId, const std::u16string& formula) override {
    drawing_.SetShapeLink(shapeId, formula);
  }

 private:
  IDrawingObjects& drawing_;
  std::vector<TXlsxDrawingObjectPtr>& aside_;
};

// The camera pictures set aside while the drawing part was read, once the legacy drawing that
// names their shapes is known to stay as read: they are pictures of the drawing then, which keep
// their camera extension. A legacy drawing read into the model built them already.
void AddKeptCameraCopies(TSheet& sheet, std::vector<TXlsxDrawingObjectPtr>& copies) {
  IDrawingObjectsSource* source = IDrawingObjectsSource::Installed();
  if (copies.empty() || source == nullptr || sheet.XlsxKeep == nullptr ||
      sheet.XlsxKeep->Slot(TXlsxSheetSlot::LegacyDrawing) == nullptr)
    return;
  std::unique_ptr<IDrawingObjects> drawing = source->ForSheet(sheet);
  if (drawing == nullptr) return;
  for (TXlsxDrawingObjectPtr& copy : copies) {
    copy->KeptCamera = true;
    drawing->AddObject(std::move(copy));
  }
  copies.clear();
}

// With a drawing layer installed the drawing part is read into the sheet's drawing; without one
// the element and its part are kept as they came. A strict sheet's comments are read first: their
// boxes are shapes of the drawing.
bool ReadDrawingPart(TOpenXmlReader& r, TSheet& sheet, const TXlsxSheetLoadContext& c) {
  IDrawingObjectsSource* source = IDrawingObjectsSource::Installed();
  if (source == nullptr || r.Package() == nullptr) return false;
  const std::u16string id = r.GetRelationship(u"id");
  if (id.empty()) return false;
  // An id the part does not list is told when its element is dropped; a missing part here.
  if (r.CurrentPart() != nullptr && r.CurrentPart()->HasRelationship(id) && r.ReportUnreachablePart(id))
    return false;
  if (!r.HasRelatedPart(id)) return false;
  std::unique_ptr<IDrawingObjects> drawing = source->ForSheet(sheet);
  if (drawing == nullptr) return false;
  TFVDictionary<std::int32_t, TXlsxCommentInfo> pending;
  const bool strictNotes =
      IsStrict(r) && sheet.Notes.Get_Shapes() != nullptr && c.StrictCommentsRead != nullptr;
  std::vector<std::u16string> commentIds;
  if (strictNotes) commentIds = ReadStrictComments(r, sheet, c, pending);
  TXlsxDrawingLoader loader(r);
  loader.SetChartParts(&source->ChartParts());
  loader.ErrorOnInvalidHyperlink = c.InvalidHyperlinkRaises;
  if (c.CameraCopies != nullptr) {
    TCameraCopiesAside aside(*drawing, *c.CameraCopies);
    loader.ReadDrawing(id, aside, strictNotes ? &pending : nullptr);
  } else {
    loader.ReadDrawing(id, *drawing, strictNotes ? &pending : nullptr);
  }
  if (strictNotes) {
    AddCommentsWithoutBox(sheet, pending);
    c.StrictCommentsRead->insert(c.StrictCommentsRead->end(), commentIds.begin(), commentIds.end());
  }
  r.FinishTagAndIgnoreChildren();
  return true;
}

// Each control and OLE object sits in a choice without a fallback: resolved, the kept element would
// come back empty. It is kept as read.
class TKeptChoicesRecord final : public TFutureStorageRecord {
 public:
  explicit TKeptChoicesRecord(std::u16string xml) : TFutureStorageRecord(TKeepText{}, std::move(xml)) {}
};

// Each part the kept element names that the package lacks is told once, as the element's objects
// are read or saved without it; an id the part does not list, with what goes (lost).
void ReportUnreachableParts(TOpenXmlReader& r, const std::u16string& xml, std::u16string_view lost) {
  std::vector<std::u16string> told;
  for (const TNamedId& id : NamedRelationshipIds(xml)) {
    if (std::find(told.begin(), told.end(), id.Id) != told.end()) continue;
    told.push_back(id.Id);
    r.ReportUnreachablePart(id.Id, lost);
  }
}

TXlsxSheetKeep& Keep(TSheet& sheet) {
  if (sheet.XlsxKeep == nullptr) sheet.XlsxKeep = std::make_unique<TXlsxSheetKeep>();
  return *sheet.XlsxKeep;
}

// The sheet's extension record (tab colour, published and conditional-format flags), made on
// first use with an automatic colour.
TSheetExtRecord& SheetExt(TSheet& sheet) {
  if (auto* ext = dynamic_cast<TSheetExtRecord*>(sheet.SheetExt.get())) return *ext;
  sheet.SheetExt = std::make_unique<TSheetExtRecord>(TExcelColor::Automatic());
  return static_cast<TSheetExtRecord&>(*sheet.SheetExt);
}

void ReadSheetPr(TOpenXmlReader& r, TSheet& sheet) {
  if (sheet.Get_SheetType() != kDialogSheetKind) sheet.Set_CodeName(r.GetAttribute(u"codeName"));
  TSheetGlobals* g = sheet.SheetGlobals.get();
  if (g != nullptr) {
    g->WsBool.SyncHoriz = r.GetAttributeAsBool(u"syncHorizontal", false);
    g->WsBool.SyncVert = r.GetAttributeAsBool(u"syncVertical", false);
    g->WsBool.AltExprEval = r.GetAttributeAsBool(u"transitionEvaluation", false);
    g->WsBool.AltFormulaEntry = r.GetAttributeAsBool(u"transitionEntry", false);
    const TXlsCellRange sync = RangeOrNull(r.GetAttribute(u"syncRef"));
    if (!sync.IsNull()) g->Sync = std::make_unique<TSyncRecord>(sync.Top, sync.Left);
  }
  if (!r.GetAttributeAsBool(u"published", true)) SheetExt(sheet).NotPublished = true;
  if (!r.GetAttributeAsBool(u"enableFormatConditionsCalculation", true)) SheetExt(sheet).CondFmtCalc = false;
  if (sheet.SortAndFilter != nullptr)
    sheet.SortAndFilter->FilterMode = r.GetAttributeAsBool(u"filterMode", false);
  std::u16string end;
  if (!EnterSheetElement(r, end)) return;
  while (!r.AtEndElement(end)) {
    const std::u16string name = r.RecordLocalName();
    if (name == u"tabColor") {
      SheetExt(sheet).TabColor = TXlsxColorReaderWriter::GetColor(r, TAutomaticColor::Index127);
    } else if (name == u"outlinePr" && g != nullptr) {
      g->WsBool.ApplyStyles = r.GetAttributeAsBool(u"applyStyles", false);
      g->WsBool.RowSumsBelow = r.GetAttributeAsBool(u"summaryBelow", true);
      g->WsBool.ColSumsRight = r.GetAttributeAsBool(u"summaryRight", true);
      g->WsBool.DisplayGuts = r.GetAttributeAsBool(u"showOutlineSymbols", true);
    } else if (name == u"pageSetUpPr" && g != nullptr) {
      g->WsBool.ShowAutoBreaks = r.GetAttributeAsBool(u"autoPageBreaks", true);
      g->WsBool.FitToPage = r.GetAttributeAsBool(u"fitToPage", false);
    }
    r.FinishTagAndIgnoreChildren();
  }
}

// 0..3 as the binary panes number them; anything else is the top-left pane.
std::int32_t PaneIndex(const std::u16string& name) {
  if (name == u"bottomRight") return 0;
  if (name == u"topRight") return 1;
  if (name == u"bottomLeft") return 2;
  return 3;
}

// Views are shown as best they can be: values out of range are brought within it, never refused.
std::int32_t AttClamped(const TOpenXmlReader& r, const char16_t* name, double high) {
  const double value = AttDouble(r, name, 0);
  return std::isnan(value) ? 0 : static_cast<std::int32_t>(std::round(std::clamp(value, 0.0, high)));
}

std::int32_t AttZoom(const TOpenXmlReader& r, const char16_t* name) { return AttClamped(r, name, 400); }

void ReadPane(TOpenXmlReader& r, TWindow& window) {
  auto pane = std::make_unique<TPaneRecord>();
  pane->X = AttClamped(r, u"xSplit", 65535);
  pane->Y = AttClamped(r, u"ySplit", 65535);
  const TXlsCellRange topLeft = RangeOrNull(r.GetAttribute(u"topLeftCell"));
  if (!topLeft.IsNull()) {
    pane->FirstRow = topLeft.Top;
    pane->FirstCol = topLeft.Left;
  }
  pane->ActivePane = PaneIndex(r.GetAttribute(u"activePane"));
  const std::u16string state = r.GetAttribute(u"state");
  window.Window2->Set_IsFrozen(state == u"frozen" || state == u"frozenSplit");
  window.Window2->Set_IsFrozenButNoSplit(state == u"frozen");
  window.Pane = std::move(pane);
  r.FinishTagAndIgnoreChildren();
}

void ReadSelection(TOpenXmlReader& r, TWindow& window) {
  std::vector<TXlsCellRange> ranges;
  const std::u16string sqref = r.GetAttribute(u"sqref");
  std::size_t start = 0;
  while (start < sqref.size()) {
    std::size_t stop = sqref.find(u' ', start);
    if (stop == std::u16string::npos) stop = sqref.size();
    const TXlsCellRange range = RangeOrNull(sqref.substr(start, stop - start));
    if (!range.IsNull()) ranges.push_back(range);
    start = stop + 1;
  }
  const TXlsCellRange active = RangeOrNull(r.GetAttribute(u"activeCell"));
  if (ranges.empty() && !active.IsNull()) ranges.push_back(active);
  const std::int32_t activeId = AttClamped(r, u"activeCellId", 65535);
  window.Selection.Select(PaneIndex(r.GetAttribute(u"pane")), ranges, active.IsNull() ? -1 : active.Top,
                          active.IsNull() ? -1 : active.Left, activeId);
  r.FinishTagAndIgnoreChildren();
}

// The model holds one window: the first view is read into it, the others are dropped.
void ReadSheetViews(TOpenXmlReader& r, TSheet& sheet) {
  std::u16string end;
  if (!EnterSheetElement(r, end)) return;
  bool first = true;
  while (!r.AtEndElement(end)) {
    if (!first || r.RecordLocalName() != u"sheetView") {
      r.FinishTagAndIgnoreChildren();
      continue;
    }
    first = false;
    if (sheet.Window == nullptr) sheet.Window = std::make_unique<TWindow>();
    TWindow& window = *sheet.Window;
    window.EnsureRequiredRecords(sheet.Get_SheetType());
    TWindow2Record& w2 = *window.Window2;
    std::int32_t flags = w2.Get_Flags() & ~0x0BFF;
    if (r.GetAttributeAsBool(u"showFormulas", false)) flags |= 0x0001;
    if (r.GetAttributeAsBool(u"showGridLines", true)) flags |= 0x0002;
    if (r.GetAttributeAsBool(u"showRowColHeaders", true)) flags |= 0x0004;
    if (r.GetAttributeAsBool(u"showZeros", true)) flags |= 0x0010;
    const bool defaultGridColor = r.GetAttributeAsBool(u"defaultGridColor", true);
    if (defaultGridColor) flags |= 0x0020;
    if (r.GetAttributeAsBool(u"rightToLeft", false)) flags |= 0x0040;
    if (r.GetAttributeAsBool(u"showOutlineSymbols", true)) flags |= 0x0080;
    if (r.GetAttributeAsBool(u"tabSelected", false)) flags |= 0x0600;
    const std::u16string view = r.GetAttribute(u"view");
    if (view == u"pageBreakPreview") flags |= 0x0800;
    w2.Flags = flags;
    if (!defaultGridColor)
      w2.GridLinesColor = TExcelColor::FromBiff8ColorIndex(r.GetAttributeAsLong(u"colorId", 64));
    const TXlsCellRange topLeft = RangeOrNull(r.GetAttribute(u"topLeftCell"));
    if (!topLeft.IsNull()) {
      w2.FirstRow = topLeft.Top;
      w2.FirstCol = topLeft.Left;
    }
    w2.Set_SheetZoomNormalView(AttZoom(r, u"zoomScaleNormal"));
    w2.Set_SheetZoomPageBreakPreview(AttZoom(r, u"zoomScaleSheetLayoutView"));
    const std::int32_t zoom = AttZoom(r, u"zoomScale");
    window.Scl = zoom > 0 && zoom != 100 ? std::make_unique<TSCLRecord>(zoom) : nullptr;
    if (view == u"pageLayout" || r.HasAttribute(u"showRuler") || r.HasAttribute(u"showWhiteSpace") ||
        r.HasAttribute(u"zoomScalePageLayoutView"))
      window.Plv = std::make_unique<TPlvRecord>(AttZoom(r, u"zoomScalePageLayoutView"), view == u"pageLayout",
                                                r.GetAttributeAsBool(u"showRuler", true),
                                                !r.GetAttributeAsBool(u"showWhiteSpace", true));
    window.Pane = nullptr;
    window.Selection = TSheetSelection();
    std::u16string viewEnd;
    if (!EnterSheetElement(r, viewEnd)) continue;
    while (!r.AtEndElement(viewEnd)) {
      const std::u16string name = r.RecordLocalName();
      if (name == u"pane")
        ReadPane(r, window);
      else if (name == u"selection")
        ReadSelection(r, window);
      else
        r.FinishTagAndIgnoreChildren();
    }
  }
}

// The default width of columns without an entry when the file gives none, from the widest digit.
double DefaultColumnWidth(double w, double baseColWidth) {
  const double a = (std::trunc((w + 3) / 16) + 1) * 8;
  const double b = std::fmod(std::round(baseColWidth), 8) * (4 - std::fmod(std::round(w) + 4, 8));
  double x = a + b;
  const double upper = std::trunc((w - 1) / 4) * 2 + 10;
  const double lower = upper - 7;
  while (x < lower) x += 8;
  while (x > upper) x -= 8;
  return std::trunc((baseColWidth * w + x) / w * 256) / 256;
}

void ReadSheetFormatPr(TOpenXmlReader& r, TSheet& sheet, const TXlsxSheetLoadContext& c) {
  const double base = static_cast<double>(NearestWhole(AttDouble(r, u"baseColWidth", 8), 0, 255));
  const double width = AttDouble(r, u"defaultColWidth", DefaultColumnWidth(c.DigitWidth, base));
  sheet.Columns->Set_DefColWidth(
      static_cast<std::int32_t>(NearestWhole(width * 256, 0, TColInfoList::kMaxWidth)));
  std::int32_t height = c.DefaultRowHeight;
  if (r.HasAttribute(u"defaultRowHeight"))
    height = static_cast<std::int32_t>(CheckedWhole(AttDouble(r, u"defaultRowHeight", 0) * 20, 0, 65535));
  std::int32_t flags = 0;
  if (r.GetAttributeAsBool(u"customHeight", false)) flags |= 1;
  if (r.GetAttributeAsBool(u"zeroHeight", false)) flags |= 2;
  if (r.GetAttributeAsBool(u"thickTop", false)) flags |= 4;
  if (r.GetAttributeAsBool(u"thickBottom", false)) flags |= 8;
  sheet.SheetGlobals->DefRowHeight = std::make_unique<TDefaultRowHeightRecord>();
  sheet.SheetGlobals->DefRowHeight->Set_Height(height);
  sheet.SheetGlobals->DefRowHeight->Set_Flags(flags);
  r.FinishTagAndIgnoreChildren();
}

void ReadCols(TOpenXmlReader& r, TSheet& sheet, const TXlsxSheetLoadContext& c) {
  std::u16string end;
  if (!EnterSheetElement(r, end)) return;
  while (!r.AtEndElement(end)) {
    if (r.RecordLocalName() != u"col") {
      r.FinishTagAndIgnoreChildren();
      continue;
    }
    const std::int64_t min = r.GetAttributeAsLong(u"min", 0);
    // Past the last column the entry is cut there.
    const std::int64_t max = std::min<std::int64_t>(r.GetAttributeAsLong(u"max", 0), kMaxCols);
    if (min > 0 && max > 0 && min <= max) {
      const bool hasWidth = r.HasAttribute(u"width");
      const double width = AttDouble(r, u"width", 2158.0 / 256);
      const auto w256 =
          static_cast<std::int32_t>(NearestWhole(std::round(width * 256), 0, TColInfoList::kMaxWidth));
      const std::int32_t xf = ReadXF(r, c, u"style");
      std::int32_t options = 0;
      if (r.GetAttributeAsBool(u"hidden", false)) options |= 0x0001;
      if (hasWidth && r.GetAttributeAsBool(u"customWidth", false)) options |= 0x0002;
      if (r.GetAttributeAsBool(u"bestFit", false)) options |= 0x0004;
      if (r.GetAttributeAsBool(u"phonetic", false)) options |= 0x0008;
      options |= static_cast<std::int32_t>(r.GetAttributeAsLong(u"outlineLevel", 0) & 7) << 8;
      if (r.GetAttributeAsBool(u"collapsed", false)) options |= 0x1000;
      sheet.Columns->AddCol(std::make_unique<TColInfo>(
          static_cast<std::int32_t>(min - 1), static_cast<std::int32_t>(max - 1), w256, xf, options, true));
    }
    r.FinishTagAndIgnoreChildren();
  }
}

// False, the sheet unchanged, when the list refuses a range (a name it does not take, or one taken
// twice): the element is then kept as it was read.
bool ReadProtectedRanges(const std::u16string& xml, TSheet& sheet) {
  TXmlFragmentReader fragment(xml);
  TOpenXmlReader& r = fragment.Reader();
  std::unique_ptr<TProtectedRangeList> staged = sheet.SheetProtection->ProtectedRanges->Clone();
  std::u16string end;
  if (!EnterSheetElement(r, end)) return true;
  try {
    while (!r.AtEndElement(end)) {
      if (r.RecordLocalName() == u"protectedRange") {
        TProtectedRange range = TProtectedRange::Create();
        std::vector<TXlsCellRange> cells;
        const std::u16string sqref = r.GetAttribute(u"sqref");
        std::size_t start = 0;
        while (start < sqref.size()) {
          std::size_t stop = sqref.find(u' ', start);
          if (stop == std::u16string::npos) stop = sqref.size();
          const TXlsCellRange cellRange = RangeOrNull(sqref.substr(start, stop - start));
          if (!cellRange.IsNull()) cells.push_back(cellRange);
          start = stop + 1;
        }
        range.Set_Ranges(cells);
        range.Name = r.GetAttribute(u"name");
        const std::u16string hash = r.GetAttribute(u"password");
        if (!hash.empty()) range.Set_PasswordHash(hash);
        range.SecurityDescriptor = r.GetAttribute(u"securityDescriptor");
        staged->Add(range);
      }
      r.FinishTagAndIgnoreChildren();
    }
  } catch (const ETabulonException&) {
    return false;
  }
  sheet.SheetProtection->ProtectedRanges = std::move(staged);
  return true;
}

void ReadSheetProtection(TOpenXmlReader& r, TSheet& sheet) {
  TSheetProtectionOptions o;
  o.Contents = r.GetAttributeAsBool(u"sheet", false);
  o.Objects = r.GetAttributeAsBool(u"objects", false);
  o.Scenarios = r.GetAttributeAsBool(u"scenarios", false);
  // The attributes say what is locked, the model what a user may still do.
  o.FormatCells = !r.GetAttributeAsBool(u"formatCells", true);
  o.FormatColumns = !r.GetAttributeAsBool(u"formatColumns", true);
  o.FormatRows = !r.GetAttributeAsBool(u"formatRows", true);
  o.InsertColumns = !r.GetAttributeAsBool(u"insertColumns", true);
  o.InsertRows = !r.GetAttributeAsBool(u"insertRows", true);
  o.InsertHyperlinks = !r.GetAttributeAsBool(u"insertHyperlinks", true);
  o.DeleteColumns = !r.GetAttributeAsBool(u"deleteColumns", true);
  o.DeleteRows = !r.GetAttributeAsBool(u"deleteRows", true);
  o.SelectLockedCells = !r.GetAttributeAsBool(u"selectLockedCells", false);
  o.SortCellRange = !r.GetAttributeAsBool(u"sort", true);
  o.EditAutoFilters = !r.GetAttributeAsBool(u"autoFilter", true);
  o.EditPivotTables = !r.GetAttributeAsBool(u"pivotTables", true);
  o.SelectUnlockedCells = !r.GetAttributeAsBool(u"selectUnlockedCells", false);
  const std::int64_t hash = r.GetAttributeAsHex(u"password", 0);
  if (hash != 0)
    sheet.SheetProtection->Password = std::make_unique<TPasswordRecord>(static_cast<std::uint16_t>(hash));
  sheet.SetSheetProtectionOptions(o);
  r.FinishTagAndIgnoreChildren();
}

TPageSetup& PrintSettings(TSheet& sheet) {
  if (sheet.PageSetup == nullptr) sheet.PageSetup = std::make_unique<TPageSetup>();
  sheet.PageSetup->EnsureRequiredRecords(false);
  return *sheet.PageSetup;
}

void ReadPrintOptions(TOpenXmlReader& r, TSheet& sheet) {
  TPageSetup& setup = PrintSettings(sheet);
  setup.HCenter = r.GetAttributeAsBool(u"horizontalCentered", false);
  setup.VCenter = r.GetAttributeAsBool(u"verticalCentered", false);
  if (sheet.SheetGlobals != nullptr) {
    sheet.SheetGlobals->PrintHeaders = r.GetAttributeAsBool(u"headings", false);
    sheet.SheetGlobals->PrintGridLines = r.GetAttributeAsBool(u"gridLines", false);
    sheet.SheetGlobals->GridSet = r.GetAttributeAsBool(u"gridLinesSet", true);
  }
  r.FinishTagAndIgnoreChildren();
}

void ReadPageMargins(TOpenXmlReader& r, TSheet& sheet) {
  PrintSettings(sheet).Set_Margins(ReadMarginsElement(r, TMarginNames::Sheet));
  r.FinishTagAndIgnoreChildren();
}

// The printer-settings part of the page setup becomes the sheet's printer settings. False, with
// nothing read, for a relationship to anything else or to a part that is missing or empty: that
// one stays kept whole with its part. A missing one is reported; a save leaves its id out.
bool ReadPageSetup(TOpenXmlReader& r, TSheet& sheet) {
  const std::u16string relId = r.GetRelationship(u"id");
  std::vector<std::uint8_t> printerSettings;
  if (!relId.empty()) {
    if (r.ReportUnreachablePart(relId, u"the page setup goes without its printer settings") ||
        !r.HasRelatedPart(relId) || r.GetRelationshipType(relId) != r.Namespaces().PrinterSettingsRelType)
      return false;
    std::u16string contentType;
    std::u16string target;
    r.GetRelationshipData(u"id", 0, 0, contentType, target, printerSettings);
    if (printerSettings.empty()) return false;
  }
  TPageSetup& pageSetup = PrintSettings(sheet);
  if (!printerSettings.empty()) {
    pageSetup.EarlierPls.clear();
    pageSetup.Pls = TPlsRecord::FromLongData(printerSettings);
  }
  TSetupRecord& setup = *pageSetup.Setup;
  // Values the record cannot hold keep its own.
  const auto word = [&](std::u16string_view name, std::int32_t low, std::int32_t high, auto set) {
    const std::u16string text = rtl::Trim(r.GetAttribute(name));
    if (text.empty() || text.size() > 11) return;
    std::int64_t v = 0;
    std::size_t i = text[0] == u'-' ? 1 : 0;
    if (i == text.size()) return;
    for (; i < text.size(); ++i) {
      if (text[i] < u'0' || text[i] > u'9') return;
      v = v * 10 + (text[i] - u'0');
    }
    if (text[0] == u'-') v = -v;
    if (v >= low && v <= high) set(static_cast<std::int32_t>(v));
  };
  // What the element leaves out takes the format's defaults, never the binary template's bytes.
  setup.Set_PaperSize(1);
  setup.Set_Scale(100);
  setup.Set_FitWidth(1);
  setup.Set_FitHeight(1);
  setup.Set_HPrintRes(600);
  setup.Set_VPrintRes(600);
  setup.Set_Copies(1);
  setup.SetWord(4, 1);
  word(u"paperSize", 0, 65535, [&](std::int32_t v) { setup.Set_PaperSize(v); });
  word(u"scale", 0, 65535, [&](std::int32_t v) { setup.Set_Scale(v); });
  word(u"fitToWidth", 0, 65535, [&](std::int32_t v) { setup.Set_FitWidth(v); });
  word(u"fitToHeight", 0, 65535, [&](std::int32_t v) { setup.Set_FitHeight(v); });
  word(u"horizontalDpi", 0, 65535, [&](std::int32_t v) { setup.Set_HPrintRes(v); });
  word(u"verticalDpi", 0, 65535, [&](std::int32_t v) { setup.Set_VPrintRes(v); });
  word(u"copies", 0, 65535, [&](std::int32_t v) { setup.Set_Copies(v); });
  word(u"firstPageNumber", -32768, 32767, [&](std::int32_t v) { setup.SetWord(4, v); });
  std::int32_t o = 0;
  if (r.GetAttribute(u"pageOrder") == u"overThenDown") o |= 0x0001;
  // Without an orientation the page prints upright, as with "default".
  const std::u16string orientation = r.GetAttribute(u"orientation");
  if (orientation != u"landscape") o |= 0x0002;
  if (orientation == u"default") o |= 0x0040;
  // Without printer defaults, a page setup that still names its paper or orientation keeps them
  // (the flag goes beside them, so that no save drops them); one naming neither has none.
  const bool printerDefaults = r.GetAttributeAsBool(u"usePrinterDefaults", true);
  bool named = false;
  for (const char16_t* a :
       {u"paperSize", u"scale", u"orientation", u"horizontalDpi", u"verticalDpi", u"copies"})
    named = named || r.HasAttribute(a);
  PrintSettings(sheet).UsePrinterDefaults = printerDefaults || !named;
  if (!printerDefaults && !named) o |= 0x0004;
  if (r.GetAttributeAsBool(u"blackAndWhite", false)) o |= 0x0008;
  if (r.GetAttributeAsBool(u"draft", false)) o |= 0x0010;
  const std::u16string comments = r.GetAttribute(u"cellComments");
  if (!comments.empty() && comments != u"none") o |= 0x0020;
  if (comments == u"atEnd") o |= 0x0200;
  if (r.GetAttributeAsBool(u"useFirstPageNumber", false)) o |= 0x0080;
  const std::u16string errors = r.GetAttribute(u"errors");
  if (errors == u"blank") o |= 1 << 10;
  if (errors == u"dash") o |= 2 << 10;
  if (errors == u"NA") o |= 3 << 10;
  setup.SetPrintOptions(o);
  r.FinishTagAndIgnoreChildren();
  return true;
}

void ReadHeaderFooter(TOpenXmlReader& r, TSheet& sheet) {
  THeaderAndFooter& hf = PrintSettings(sheet).HeaderFooter;
  hf.DifferentOddEven = r.GetAttributeAsBool(u"differentOddEven", false);
  hf.DifferentFirst = r.GetAttributeAsBool(u"differentFirst", false);
  hf.ScaleWithDoc = r.GetAttributeAsBool(u"scaleWithDoc", true);
  hf.AlignWithMargins = r.GetAttributeAsBool(u"alignWithMargins", true);
  std::u16string end;
  if (!EnterSheetElement(r, end)) return;
  while (!r.AtEndElement(end)) {
    const std::u16string name = r.RecordLocalName();
    std::u16string* text = HeaderFooterText(hf, name);
    if (text != nullptr) {
      *text = r.ReadValueAsString();
    } else {
      r.FinishTagAndIgnoreChildren();
    }
  }
}

// Manual breaks go to the sheet's list; automatic ones are the printer's to find again.
void ReadBreaks(TOpenXmlReader& r, TPageBreakList& list) {
  std::u16string end;
  if (!EnterSheetElement(r, end)) return;
  while (!r.AtEndElement(end)) {
    if (r.RecordLocalName() == u"brk" && r.GetAttributeAsBool(u"man", false)) {
      const auto number = [&](std::u16string_view name) {
        const std::int64_t v = r.GetAttributeAsLong(name, 0);
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, kMaxRows));
      };
      list.AddBreak(number(u"id"), number(u"min"), number(u"max"), false);
    }
    r.FinishTagAndIgnoreChildren();
  }
}

void ReadMergeCells(TOpenXmlReader& r, const TXlsxSheetLoadContext& c) {
  std::u16string end;
  if (!EnterSheetElement(r, end)) return;
  while (!r.AtEndElement(end)) {
    if (r.RecordLocalName() == u"mergeCell" && c.MergedCells != nullptr) {
      const TXlsCellRange range = RangeOrNull(r.GetAttribute(u"ref"));
      if (!range.IsNull()) {
        TMergedCellsList& list = *c.MergedCells;
        // One entry holds what one binary record can.
        constexpr std::int32_t kPerEntry = 1026;
        if (list.Count() == 0 || list.Item(list.Count() - 1).MergedCount() >= kPerEntry)
          list.Add(std::make_unique<TMergedCells>());
        list.Item(list.Count() - 1).MergeCells(range.Top, range.Left, range.Bottom, range.Right);
      }
    }
    r.FinishTagAndIgnoreChildren();
  }
}

std::u16string SheetNameForReports(const TXlsxSheetLoadContext& c) {
  std::u16string name;
  if (c.Workbook != nullptr) {
    try {
      name = c.Workbook->GetSheetName(c.SheetIndex);
    } catch (...) {
      // Only warnings use the name.
    }
  }
  return name;
}

void ReadHyperlinks(TOpenXmlReader& r, const TXlsxSheetLoadContext& c) {
  std::u16string end;
  if (!EnterSheetElement(r, end)) return;
  while (!r.AtEndElement(end)) {
    if (r.RecordLocalName() != u"hyperlink" || c.Hyperlinks == nullptr) {
      r.FinishTagAndIgnoreChildren();
      continue;
    }
    const std::u16string ref = r.GetAttribute(u"ref");
    if (ref == u"#REF!") {
      ReportRefRangeLeftOut(SheetNameForReports(c), u"a hyperlink");
      r.FinishTagAndIgnoreChildren();
      continue;
    }
    const TXlsCellRange range = RangeOrNull(ref);
    const std::u16string id = r.GetRelationship(u"id");
    if (id.empty() && c.InvalidHyperlinkRaises) XlsMessages::ThrowException(XlsErr{77});
    THyperLink link;
    // An id the part does not list leaves the link without a target, as a part read alone does.
    r.ReportUnlistedRelationship(id, u"the hyperlink of " + ref + u" is kept without its target");
    link.Text = r.GetExternalLink(id);
    link.TextMark = r.GetAttribute(u"location");
    link.ScreenTip = r.GetAttribute(u"tooltip");
    link.Description = r.GetAttribute(u"display");
    const std::u16string& t = link.Text;
    const bool absolute = t.find(u"://", 1) != std::u16string::npos || t.rfind(u"mailto:", 0) == 0;
    if (t.empty()) {
      link.LinkType = THyperLinkType::CurrentWorkbook;
    } else if (t.rfind(u"file:///", 0) == 0) {
      link.LinkType = THyperLinkType::Unc;
      link.Text = t.substr(8);
    } else if (absolute) {
      link.LinkType = THyperLinkType::Url;
    } else {
      link.LinkType = THyperLinkType::LocalFile;
    }
    if (!range.IsNull()) c.Hyperlinks->Add(THLinkRecord::CreateNew(range, link));
    r.FinishTagAndIgnoreChildren();
  }
}

// The image the relationship names becomes the sheet's background picture, and its id is given
// back. False, with nothing read, for a missing, external or unknown image: the element then stays
// kept with its part, as any element no reader models.
bool ReadPicture(TOpenXmlReader& r, TSheet& sheet, std::u16string& pictureId) {
  const std::u16string id = r.GetRelationship(u"id");
  const TPackagePartReader* part = r.CurrentPart();
  if (id.empty() || part == nullptr || r.Package() == nullptr ||
      r.ReportUnreachablePart(id, u"the sheet's background picture is left out"))
    return false;
  TRelationship rel;
  if (!part->Relationships().TryGetValue(id, rel) || rel.TargetMode != 0 || rel.Target == u"NULL")
    return false;
  if (!r.Package()->PartExists(TOpenXmlManager::ResolvePartUri(part->Uri(), rel.Target))) return false;
  std::u16string contentType;
  std::vector<std::uint8_t> data;
  r.GetRelationshipData(0, 0, part->Uri(), rel.Target, contentType, data);
  TXlsImgType type = TImageUtils::GetImageType(data);
  if (type == TXlsImgType::Unknown) type = GetImageTypeOfContentType(contentType);
  if (type == TXlsImgType::Unknown || data.empty()) return false;
  sheet.Set_BgPic(std::make_unique<TBgPicRecord>(type, std::move(data)));
  pictureId = id;
  r.FinishTagAndIgnoreChildren();
  return true;
}

// With the sheet part current: each related pivot table part, in relationship order; a part whose
// root is no pivot table definition adds nothing.
void ReadPivotTableParts(TOpenXmlReader& r, TXlsxPivotTableList& list, const TXlsxPivotCacheList* caches) {
  for (const std::u16string& partUri :
       r.GetUrisForCurrentPartRelationship(r.Namespaces().PivotTableRelType)) {
    r.PushPart();
    try {
      r.SelectMasterPartFromUri(partUri, r.Namespaces().MainNamespace);
      while (r.NextTag() && r.AtEndElement()) {
      }
      if (!r.AtEndElement() && r.RecordLocalName() == u"pivotTableDefinition")
        list.Add().ReadPivotTable(r, caches);
    } catch (...) {
      r.PopPart();
      throw;
    }
    r.PopPart();
  }
}

TXlsxConditionalFormatReader CondFmtReader(TOpenXmlReader& r, TSheet& sheet, const TXlsxSheetLoadContext& c) {
  const std::u16string name = SheetNameForReports(c);
  return TXlsxConditionalFormatReader(r, *sheet.ConditionalFormatList, c.Workbook, sheet.Globals,
                                      c.SheetIndex, name, c.DxfCount);
}

void ReadExtLst(TOpenXmlReader& r, TSheet& sheet, const TXlsxSheetLoadContext& c) {
  std::u16string end;
  if (!EnterSheetElement(r, end)) return;
  while (!r.AtEndElement(end)) {
    const std::u16string uri = r.GetAttribute(u"uri");
    if (String_ToUpperInvariant(uri) == String_ToUpperInvariant(kCondFmt2010ExtUri)) {
      CondFmtReader(r, sheet, c).ReadConditionalFormatting2010();
      continue;
    }
    // Without a package there are no parts to load: the list is kept as it came.
    if (IsSheetSlicerExt(uri) && r.Package() != nullptr && r.CurrentPart() != nullptr) {
      ReadSheetSlicerExt(r, sheet);
      continue;
    }
    const bool bound = IsBoundExtension(uri);
    std::u16string xml = r.GetXml();
    if (uri == TXlsxDataValidations::kExtUri &&
        TXlsxDataValidations::Read(xml, sheet, true, c.Workbook, SheetNameForReports(c)))
      continue;
    TXlsxSheetKeep& keep = Keep(sheet);
    TFutureStorage::Add(bound ? keep.BoundExtensions : keep.Extensions,
                        std::make_unique<TFutureStorageRecord>(std::move(xml)));
  }
}

// A drawing, legacyDrawing or legacyDrawingHF element naming a relationship the sheet part does
// not list names nothing: it is left out, so that a save does not write a reference to nothing,
// and the listener hears of it. The part is optional; the sheet is read without it.
void DropElementsWithoutRelationship(const TOpenXmlReader& r, TSheet& sheet) {
  if (sheet.XlsxKeep == nullptr || r.CurrentPart() == nullptr) return;
  TXlsxSheetKeep& keep = *sheet.XlsxKeep;
  const auto& listed = r.CurrentPart()->Relationships();
  for (const TXlsxSheetSlot slot :
       {TXlsxSheetSlot::Drawing, TXlsxSheetSlot::LegacyDrawing, TXlsxSheetSlot::LegacyDrawingHF}) {
    const TFutureStorage* kept = keep.Slot(slot);
    if (kept == nullptr) continue;
    std::vector<std::unique_ptr<TFutureStorageRecord>> named;
    bool dropped = false;
    for (std::int32_t i = 0; i < kept->Get_Count(); ++i) {
      TXlsxSheetKeep one;
      one.Add(slot, std::unique_ptr<TFutureStorageRecord>(
                        static_cast<TFutureStorageRecord*>(kept->Get_Item(i)->MemberwiseClone().release())));
      TRelationship rel;
      bool known = true;
      for (const std::u16string& id : one.RelationshipIds(slot)) {
        if (listed.TryGetValue(id, rel)) continue;
        known = false;
        if (TTabulonTrace::HasListeners())
          TTabulonTrace::Write(std::make_unique<TXlsxMissingPartError>(
              NoRelationshipText(r.CurrentPart()->Uri(), id) + u"; the element naming it was left out.", u"",
              id));
      }
      if (known)
        named.emplace_back(
            static_cast<TFutureStorageRecord*>(kept->Get_Item(i)->MemberwiseClone().release()));
      else
        dropped = true;
    }
    if (!dropped) continue;
    keep.Remove(slot);
    for (auto& record : named) keep.Add(slot, std::move(record));
  }
}

// The VML parts the legacyDrawing (or legacyDrawingHF) elements name.
std::vector<std::u16string> LegacyDrawingIds(const TSheet& sheet,
                                             TXlsxSheetSlot slot = TXlsxSheetSlot::LegacyDrawing) {
  return sheet.XlsxKeep == nullptr ? std::vector<std::u16string>() : sheet.XlsxKeep->RelationshipIds(slot);
}

// Collects what a reader hands over, so that the objects can be looked at before any is added.
class TCollectedLegacyObjects final : public ILegacyObjects {
 public:
  std::optional<TLegacyObject> NoteBox(std::int32_t) const override { return std::nullopt; }
  std::vector<TLegacyObject> Objects() const override { return objects_; }
  std::vector<TLegacyHeaderPicture> HeaderPictures() const override { return {}; }
  void AddObject(const TLegacyObject& object) override { objects_.push_back(object); }

 private:
  std::vector<TLegacyObject> objects_;
};

void ReadKeptControls(TSheet& sheet, TXlsxSheetSlot slot, TXlsxControlDefinitions& definitions) {
  RowColSize sizes(100, 1.0, 1.0, sheet);
  const bool ole = slot == TXlsxSheetSlot::OleObjects;
  const TFutureStorage* kept = sheet.XlsxKeep == nullptr ? nullptr : sheet.XlsxKeep->Slot(slot);
  for (std::int32_t i = 0; kept != nullptr && i < kept->Get_Count(); ++i) {
    // The element as read declares every prefix it uses.
    rtl::TMemoryStream stream;
    const std::string bytes = rtl::Utf16ToUtf8(kept->Get_Item(i)->Xml);
    stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    stream.SetPosition(0);
    TOpenXmlReader xml(stream);
    xml.NextTag();
    if (ole)
      TXlsxControlsReader::ReadOleObjects(xml, definitions, &sizes);
    else
      TXlsxControlsReader::ReadControls(xml, definitions, &sizes);
  }
}

// The relationship relId of the current part when it leads outside the package (a linked OLE
// object's source), kept alone so that a save writes it back; null for any other.
std::unique_ptr<TPartsAndRelationships> ExternalSource(TOpenXmlReader& r, const std::u16string& relId) {
  TRelationship rel;
  if (relId.empty() || r.CurrentPart() == nullptr ||
      !r.CurrentPart()->Relationships().TryGetValue(relId, rel) || rel.TargetMode == 0)
    return nullptr;
  auto source = std::make_unique<TPartsAndRelationships>();
  source->Relationship = std::move(rel);
  return source;
}

// The legacy drawings' objects other than note boxes become objects of the sheet drawing when every
// one of them is a form control, an ActiveX control or OLE object with parts of its own, a linked
// OLE object (by a source outside the package, a link text or DDE) or a camera picture, that the
// drawing builds; the relationship ids of the parts they take go to consumed. False (nothing added) when any
// must stay as read: pictures, objects without their parts, or a formula that does not parse.
bool ReadLegacyObjects(TOpenXmlReader& r, TSheet& sheet, const TXlsxSheetLoadContext& c,
                       std::vector<TLegacyObject>& objects, std::vector<TUntypedLegacyShape>& untyped,
                       std::vector<std::u16string>& consumed) {
  // Controls go to the drawing the notes' boxes go to.
  auto* shapes = dynamic_cast<TDrawingNoteShapes*>(sheet.Notes.Get_Shapes());
  if (shapes == nullptr || sheet.XlsxKeep == nullptr) return false;
  shapes->Set_SheetIndex(c.SheetIndex);
  TXlsxControlDefinitions definitions;
  // The OLE objects first: a control of the same shape id is the one read.
  ReadKeptControls(sheet, TXlsxSheetSlot::OleObjects, definitions);
  ReadKeptControls(sheet, TXlsxSheetSlot::Controls, definitions);
  TXlsxControlsReader::ReadCtrlProps(r, definitions);
  // A control without form-control properties is an ActiveX one; it and each OLE object take
  // their parts with them.
  std::map<std::int32_t, std::unique_ptr<TPartsAndRelationships>> ownParts;
  std::vector<std::int32_t> partless;
  for (const auto& [shapeId, d] : definitions) {
    if (d.HasFormControlPr && !d.OleObject) continue;
    // A linked object has no part: its link text or its DDE link names it.
    if (d.OleObject && d.RelationshipId.empty() && (!d.Link.empty() || d.Dde)) continue;
    if (d.OleObject) {
      if (std::unique_ptr<TPartsAndRelationships> linked = ExternalSource(r, d.RelationshipId)) {
        ownParts[shapeId] = std::move(linked);
        continue;
      }
    }
    if (d.RelationshipId.empty()) return false;
    if (!r.HasRelatedPart(d.RelationshipId)) {
      partless.push_back(shapeId);
      continue;
    }
    ownParts[shapeId] = r.ReadAllParts(d.RelationshipId);
  }
  // An object whose own part the package lacks goes with its shape (the part was reported when its
  // element was read); the others stay.
  std::vector<std::u16string> partlessIds;
  for (const std::int32_t shapeId : partless) {
    const TXlsxControlDefinition& d = definitions.at(shapeId);
    for (const std::u16string* id : {&d.RelationshipId, &d.PictureRelationshipId})
      if (!id->empty()) partlessIds.push_back(*id);
    definitions.erase(shapeId);
    std::erase_if(objects, [&](const TLegacyObject& o) { return o.ShapeId == shapeId; });
    std::erase_if(untyped, [&](const TUntypedLegacyShape& u) { return u.Shape.ShapeId == shapeId; });
  }
  // A shape without an object type is what its control or object says it is; it keeps its place
  // among the others (the last first, so that the earlier places stay right).
  for (auto u = untyped.rbegin(); u != untyped.rend(); ++u) {
    const auto d = definitions.find(u->Shape.ShapeId);
    if (d == definitions.end() || std::any_of(objects.begin(), objects.end(), [&](const TLegacyObject& o) {
          return o.ShapeId == u->Shape.ShapeId;
        }))
      continue;
    TLegacyObject typed = u->Shape;
    if (TXlsxControlsReader::TypeUntypedShape(d->second, typed))
      objects.insert(objects.begin() + static_cast<std::ptrdiff_t>(std::min(u->Place, objects.size())),
                     std::move(typed));
  }
  // A control or object whose shape the legacy drawing did not give (none of that id, or one without
  // a type from either) cannot be built: all stays as read rather than losing its parts.
  for (const auto& [shapeId, d] : definitions)
    if (std::none_of(objects.begin(), objects.end(),
                     [id = shapeId](const TLegacyObject& o) { return o.ShapeId == id; }))
      return false;
  TCollectedLegacyObjects merged;
  TXlsxControlsReader::AddObjects(objects, definitions, merged);
  std::vector<TLegacyObject> read = merged.Objects();
  for (TLegacyObject& o : read) {
    // The controls element tells an ActiveX control by its parts; one the drawing marks as such
    // but without them stays as read.
    const auto parts = ownParts.find(o.ShapeId);
    if (parts != ownParts.end()) {
      o.RelatedParts = parts->second.get();
      if (!o.OleObject) o.ActiveXWithData = true;
      if (o.OleObject && o.OleLink.empty() && IsExternalSource(*o.RelatedParts))
        o.OleLink = ExternalLinkFileName(o.RelatedParts->Relationship.Target);
    } else if (o.ActiveXWithData || (o.OleObject && o.OleLink.empty() && !o.Dde)) {
      return false;
    }
    if (!shapes->CanAddObject(o)) return false;
  }
  for (const TLegacyObject& o : read) shapes->AddObject(o);
  for (const auto& [shapeId, d] : definitions)
    for (const std::u16string* id : {&d.RelationshipId, &d.PictureRelationshipId})
      if (!id->empty()) consumed.push_back(*id);
  consumed.insert(consumed.end(), partlessIds.begin(), partlessIds.end());
  sheet.XlsxKeep->Remove(TXlsxSheetSlot::Controls);
  sheet.XlsxKeep->Remove(TXlsxSheetSlot::OleObjects);
  return true;
}

// Reads the sheet's notes and form controls from its legacy drawings, comments and control-property
// parts when its notes have a drawing; while the drawings hold objects the sheet drawing cannot
// build, everything stays kept as read, the notes too. The relationship ids of the parts read into
// the model.
std::vector<std::u16string> ReadNotes(TOpenXmlReader& r, TSheet& sheet, const TXlsxSheetLoadContext& c) {
  std::vector<std::u16string> consumed;
  if (sheet.Notes.Get_Shapes() == nullptr || r.CurrentPart() == nullptr) return consumed;
  // Strict comments have their boxes in the DrawingML drawing, read with it when the sheet has one.
  if (IsStrict(r)) {
    if (c.StrictCommentsRead != nullptr && !c.StrictCommentsRead->empty()) return *c.StrictCommentsRead;
    TFVDictionary<std::int32_t, TXlsxCommentInfo> pending;
    consumed = ReadStrictComments(r, sheet, c, pending);
    AddCommentsWithoutBox(sheet, pending);
    return consumed;
  }
  const std::vector<TRelationship> comments =
      r.CurrentPart()->GetRelationshipsByType(r.Namespaces().CommentsRelType);
  const std::vector<std::u16string> legacyIds = LegacyDrawingIds(sheet);
  if (comments.empty() && legacyIds.empty()) return consumed;
  TVmlNoteBoxes boxes;
  std::vector<TLegacyObject> objects;
  std::vector<TUntypedLegacyShape> untyped;
  const auto readPart = [&](const std::u16string& id, const char16_t* root, auto&& read) {
    ReadRelatedPart(r, id, root, read);
  };
  for (const std::u16string& id : legacyIds)
    readPart(id, u"xml",
             [&] { TXlsxLegacyDrawingReader::ReadLegacyDrawingXml(r, sheet, boxes, objects, &untyped); });
  if ((!objects.empty() || !untyped.empty()) && !ReadLegacyObjects(r, sheet, c, objects, untyped, consumed))
    return consumed;
  if (objects.empty() && comments.empty()) return consumed;
  TFVDictionary<std::int32_t, TXlsxCommentInfo> pending;
  bool notesMissing = false;
  for (const TRelationship& rel : comments) {
    notesMissing = notesMissing || !r.HasRelatedPart(rel.Id);
    readPart(rel.Id, u"comments",
             [&] { TXlsxCommentsReader::ReadActualComments(r, sheet, boxes, false, pending, c.RichText); });
    consumed.push_back(rel.Id);
  }
  // The drawing's shapes that the model took no place for are said to be left out; the boxes of
  // notes whose part is missing went with the part, which was reported.
  const bool boxWithoutNote = !notesMissing && std::any_of(boxes.begin(), boxes.end(), [&](const auto& box) {
    return sheet.Notes.FindNote(box.first.first, box.first.second) == nullptr;
  });
  const bool shapeOfNoKind = std::any_of(untyped.begin(), untyped.end(), [&](const TUntypedLegacyShape& u) {
    return std::none_of(objects.begin(), objects.end(),
                        [&](const TLegacyObject& o) { return o.ShapeId == u.Shape.ShapeId; });
  });
  if (boxWithoutNote || shapeOfNoKind) ReportLegacyShapesLeftOut(SheetNameForReports(c));
  consumed.insert(consumed.end(), legacyIds.begin(), legacyIds.end());
  if (sheet.XlsxKeep != nullptr) sheet.XlsxKeep->Remove(TXlsxSheetSlot::LegacyDrawing);
  return consumed;
}

// The pictures of the sheet's header and footer VML parts go to its header drawing, all of them or,
// when one cannot be read, none: the parts then stay as read. The ids of the parts read go to
// consumed.
void ReadHeaderImages(TOpenXmlReader& r, TSheet& sheet, std::vector<std::u16string>& consumed) {
  if (sheet.HeaderDrawing == nullptr || r.CurrentPart() == nullptr) return;
  const std::vector<std::u16string> ids = LegacyDrawingIds(sheet, TXlsxSheetSlot::LegacyDrawingHF);
  if (ids.empty()) return;
  std::vector<TXlsxHeaderPicture> pictures;
  for (const std::u16string& id : ids) {
    if (!r.HasRelatedPart(id)) return;
    r.SelectFromCurrentPartAndPush(id, u"");
    bool sound = true;
    try {
      while (r.NextTag() && r.AtEndElement()) {
      }
      if (!r.Get_Eof() && r.RecordLocalName() == u"xml")
        sound = TXlsxLegacyDrawingReader::ReadLegacyDrawingHFXml(r, pictures);
    } catch (...) {
      r.PopPart();
      throw;
    }
    r.PopPart();
    if (!sound) return;
  }
  for (const TXlsxHeaderPicture& p : pictures)
    sheet.HeaderDrawing->AssignHeaderOrFooterDrawing(p.PageKind, p.Section, p.Props, p.ImageType, p.Data);
  consumed.insert(consumed.end(), ids.begin(), ids.end());
  sheet.XlsxKeep->Remove(TXlsxSheetSlot::LegacyDrawingHF);
}

}  // namespace

void TXlsxSheetReader::ReadSheet(TOpenXmlReader& r, TSheet& sheet, const TXlsxSheetLoadContext& context) {
  std::u16string pictureId;
  ReadSheet(r, sheet, context, pictureId);
}

void TXlsxSheetReader::ReadSheet(TOpenXmlReader& r, TSheet& sheet, const TXlsxSheetLoadContext& context,
                                 std::u16string& pictureId, std::vector<std::u16string>* tableIds) {
  TXlsxSheetLoadContext c = context;
  if (c.MergedCells == nullptr) c.MergedCells = sheet.MergedCells.get();
  if (c.Hyperlinks == nullptr) c.Hyperlinks = sheet.HLinks.get();
  sheet.InitXlsx();
  std::u16string end;
  if (!EnterSheetElement(r, end)) return;
  TXlsCellRange filterRange = TXlsCellRange::Null();
  r.PushAlternateContent(TExcelFileFormat::v2010);
  while (!r.AtEndElementAndPopAlternateContent(end)) {
    const std::u16string name = r.RecordLocalName();
    if (name == u"sheetPr") {
      ReadSheetPr(r, sheet);
    } else if (name == u"sheetViews") {
      ReadSheetViews(r, sheet);
    } else if (name == u"sheetFormatPr") {
      ReadSheetFormatPr(r, sheet, c);
    } else if (name == u"cols") {
      ReadCols(r, sheet, c);
    } else if (name == u"sheetData") {
      TXlsxCellReader::ReadSheetData(r, sheet, c);
      if (c.Virtual != nullptr && c.Virtual->Get_StopReading()) {
        sheet.ConditionalFormatList->ClearIds();
        return;
      }
    } else if (name == u"sheetProtection") {
      ReadSheetProtection(r, sheet);
    } else if (name == u"protectedRanges") {
      std::u16string xml = r.GetXml();
      if (!ReadProtectedRanges(xml, sheet)) Keep(sheet).Add(TXlsxSheetSlot::ProtectedRanges, std::move(xml));
    } else if (name == u"mergeCells") {
      ReadMergeCells(r, c);
    } else if (name == u"hyperlinks") {
      ReadHyperlinks(r, c);
    } else if (name == u"extLst") {
      ReadExtLst(r, sheet, c);
    } else if (name == u"conditionalFormatting") {
      CondFmtReader(r, sheet, c).ReadConditionalFormatting(false);
    } else if (name == u"dataValidations") {
      // A validation the model refuses keeps the whole element as it was read.
      std::u16string xml = r.GetXml();
      if (!TXlsxDataValidations::Read(xml, sheet, false, c.Workbook, SheetNameForReports(c)))
        Keep(sheet).Add(TXlsxSheetSlot::DataValidations, std::move(xml));
    } else if (name == u"autoFilter") {
      filterRange = ReadAutoFilter(r, sheet);
    } else if (name == u"printOptions") {
      ReadPrintOptions(r, sheet);
    } else if (name == u"pageMargins") {
      ReadPageMargins(r, sheet);
    } else if (name == u"pageSetup" && ReadPageSetup(r, sheet)) {
    } else if (name == u"headerFooter") {
      ReadHeaderFooter(r, sheet);
    } else if ((name == u"rowBreaks" || name == u"colBreaks") && sheet.SheetGlobals != nullptr) {
      ReadBreaks(r, name == u"rowBreaks" ? static_cast<TPageBreakList&>(sheet.SheetGlobals->HPageBreaks)
                                         : static_cast<TPageBreakList&>(sheet.SheetGlobals->VPageBreaks));
    } else if (name == u"picture" && ReadPicture(r, sheet, pictureId)) {
    } else if (name == u"drawing" && sheet.Get_SheetType() == kChartSheetKind &&
               ReadChartSheetDrawing(r, sheet, c.Workbook)) {
    } else if (name == u"drawing" && ReadDrawingPart(r, sheet, c)) {
    } else if (name == u"tableParts" && tableIds != nullptr) {
      *tableIds = TXlsxTablePartReader::ReadTablePartList(r);
    } else {
      bool done = false;
      for (const TSlotName& k : kKeptChildren)
        if (name == k.Name) {
          if (k.Slot == TXlsxSheetSlot::Controls || k.Slot == TXlsxSheetSlot::OleObjects) {
            std::u16string xml = r.GetXml();
            ReportUnreachableParts(r, xml, u"the objects that name it are left out");
            Keep(sheet).Add(k.Slot, std::make_unique<TKeptChoicesRecord>(std::move(xml)));
          } else {
            Keep(sheet).Add(k.Slot, r.GetXml());
          }
          done = true;
          break;
        }
      for (const char16_t* d : kDroppedChildren)
        if (!done && name == d) {
          r.FinishTagAndIgnoreChildren();
          done = true;
        }
      if (!done) sheet.AddFutureStorage(std::make_unique<TFutureStorageRecord>(r.GetXml()));
    }
  }
  // The buttons sit on the header's merged cells, which come after the filter.
  if (!filterRange.IsNull() && sheet.ObjectDrawing != nullptr)
    sheet.SortAndFilter->LoadAutoFilterButtons(sheet, *sheet.ObjectDrawing, filterRange);
  if (c.AutoFilterRange != nullptr) *c.AutoFilterRange = filterRange;
  // Base data bars without a 2010 block keep their ids only while the sheet is read.
  sheet.ConditionalFormatList->ClearIds();
}

std::unique_ptr<TSheet> TXlsxSheetReader::ReadSheetPart(TOpenXmlReader& r, const std::u16string& relId,
                                                        TWorkbookGlobals* globals, const TGuid& guid,
                                                        const TXlsxSheetLoadContext& c) {
  std::unique_ptr<TSheet> sheet;
  if (rtl::Trim(relId).empty()) {
    sheet = std::make_unique<TWorkSheet>(globals, guid);
    sheet->EnsureRequiredRecords();
    return sheet;
  }
  r.SelectSheet(relId);
  while (r.NextTag() && r.AtEndElement()) {
  }
  if (r.Get_Eof()) FileInvalid();
  const std::u16string root = r.RecordLocalName();
  const std::u16string ns = r.RecordNamespace();
  if (root == u"worksheet" || root == u"dialogsheet") {
    sheet = std::make_unique<TWorkSheet>(globals, guid);
    sheet->EnsureRequiredRecords();
    if (root == u"dialogsheet") {
      sheet->SheetGlobals->WsBool.Dialog = true;
      sheet->Columns->UsesStandardWidth = false;
    }
  } else if (root == u"chartsheet") {
    sheet = std::make_unique<TTbnChart>(globals, std::make_unique<TChartDef>(globals), guid);
  } else if (root == u"macrosheet" && ns == kReaderMacroNamespace) {
    sheet = std::make_unique<TMacroSheet>(globals, guid);
    sheet->EnsureRequiredRecords();
  } else {
    sheet = std::make_unique<TTbnUnsupportedSheet>(globals, guid);
  }
  if (c.SheetMade) c.SheetMade(*sheet);
  const std::u16string uri = r.CurrentPart() != nullptr ? r.CurrentPart()->Uri() : std::u16string();
  std::u16string pictureId;
  std::vector<std::u16string> tableIds;
  std::vector<std::u16string> strictComments;
  std::vector<TXlsxDrawingObjectPtr> cameraCopies;
  TXlsxSheetLoadContext sheetContext = c;
  sheetContext.StrictCommentsRead = &strictComments;
  sheetContext.CameraCopies = &cameraCopies;
  if (sheet->Get_SheetType() == kUnsupportedSheetKind)
    sheet->AddFutureStorage(std::make_unique<TFutureStorageRecord>(r.GetXml()));
  else
    ReadSheet(r, *sheet, sheetContext, pictureId, &tableIds);
  if (sheet->Get_SheetType() == kChartSheetKind && ChartSheetSpace(*sheet) == nullptr) {
    // A chart sheet whose drawing is not one chart frame stays whole, as sheets of kinds not
    // modelled do.
    r.SelectSheet(relId);
    while (r.NextTag() && r.AtEndElement()) {
    }
    if (r.Get_Eof()) FileInvalid();
    sheet = std::make_unique<TTbnUnsupportedSheet>(globals, guid);
    std::u16string xml = r.GetXml();
    // What it names that the package lacks is said, as for the elements other sheets keep.
    ReportUnreachableParts(r, xml, u"the sheet goes without what it names");
    sheet->AddFutureStorage(std::make_unique<TFutureStorageRecord>(std::move(xml)));
  }
  if (!uri.empty()) DropElementsWithoutRelationship(r, *sheet);
  std::vector<std::u16string> notesIds;
  if (!uri.empty() && r.Package() != nullptr) notesIds = ReadNotes(r, *sheet, sheetContext);
  AddKeptCameraCopies(*sheet, cameraCopies);
  if (!uri.empty() && r.Package() != nullptr) ReadHeaderImages(r, *sheet, notesIds);
  if (!tableIds.empty() && r.Package() != nullptr) {
    // The globals name every sheet before the sheets load; the workbook object answers only after.
    const bool named = globals != nullptr && c.SheetIndex >= 1 && c.SheetIndex <= globals->Get_SheetCount();
    TXlsxTablePartReader::ReadTableParts(
        r, *sheet, tableIds, c.Workbook, c.SheetIndex,
        named ? globals->GetSheetName(c.SheetIndex - 1) : SheetNameForReports(c), c.DxfCount, c.TableNames);
  }
  if (!uri.empty() && r.Package() != nullptr) TXlsxTablePartReader::ReadSheetQueryTables(r, *sheet);
  if (!uri.empty() && r.Package() != nullptr && sheet->PivotTables != nullptr)
    ReadPivotTableParts(r, *sheet->PivotTables,
                        globals != nullptr ? globals->XlsxPivotCaches.get() : nullptr);
  if (!uri.empty() && r.Package() != nullptr) {
    // Hyperlink targets were read into the links, tables into the table list, pivot tables into
    // theirs and the background picture into the sheet; every other relationship goes back as it
    // came.
    // A chart sheet's drawing was read into its chart when it held one.
    const bool chartRead = ChartSheetSpace(*sheet) != nullptr;
    const std::u16string excluded[] = {r.Namespaces().HyperlinkRelType,
                                       r.Namespaces().TableRelType,
                                       r.Namespaces().PivotTableRelType,
                                       r.Namespaces().QueryTableRelType,
                                       SlicerRelType(),
                                       TimelineRelType(),
                                       chartRead ? r.Namespaces().DrawingRelType : std::u16string()};
    for (auto& tree : r.GetAllParts(uri, excluded)) {
      if (tree == nullptr || tree->IsEmpty()) continue;
      if (!pictureId.empty() && tree->Relationship.Id == pictureId) continue;
      // A drawing part read into the sheet's drawing (its element was not kept).
      if (tree->Relationship.Type == r.Namespaces().DrawingRelType &&
          IDrawingObjectsSource::Installed() != nullptr &&
          (sheet->XlsxKeep == nullptr || sheet->XlsxKeep->Slot(TXlsxSheetSlot::Drawing) == nullptr))
        continue;
      if (std::find(notesIds.begin(), notesIds.end(), tree->Relationship.Id) != notesIds.end()) continue;
      // Printer settings read into the page setup (its element was not kept).
      if (tree->Relationship.Type == r.Namespaces().PrinterSettingsRelType && sheet->PageSetup != nullptr &&
          sheet->PageSetup->Pls != nullptr &&
          (sheet->XlsxKeep == nullptr || sheet->XlsxKeep->Slot(TXlsxSheetSlot::PageSetup) == nullptr))
        continue;
      TXlsxSheetKeep& keep = Keep(*sheet);
      (BoundPartKind(tree->Relationship.Type).empty() ? keep.Parts : keep.BoundParts)
          .push_back(std::move(tree));
    }
  }
  return sheet;
}

}  // namespace tabulon
