#include "app/excel_export.h"

#include <array>
#include <cstdint>

#include "app/csv_helper.h"
#include "app/parsed_transaction_view.h"
#include "app/statement/parsed_columns.h"
#include "engine/api/xls_file.h"
#include "engine/core/excel_file.h"
#include "engine/core/rich_string.h"
#include "engine/core/tbn_encoding.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/files.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"

namespace {

constexpr std::u16string_view kNumberColumns[] = {colRowNumber, colAmount,   colDeposit,    colWithdrawal,
                                                  colPrice,     colQuantity, colCommission, colBalance};
constexpr std::size_t kXlsRowCount = 65536;
constexpr std::u16string_view kDateColumns[] = {colDate, colInitiated, colSettleDate, colTradeDate};

// Letters outside the quoted literals go through map.
template <class Map>
std::u16string MapPatternLetters(std::u16string_view pattern, Map map) {
  std::u16string r;
  r.reserve(pattern.size());
  bool quoted = false;
  for (char16_t c : pattern) {
    if (c == u'"') quoted = !quoted;
    r.push_back(quoted || c == u'"' ? c : map(c));
  }
  return r;
}

std::int32_t AddNumberFormat(tabulon::TExcelFile& xls, const std::u16string& format) {
  tabulon::TTbnFormat f = xls.GetFormat(0);
  f.Format = format;
  return xls.AddFormat(f);
}

}  // namespace

TExcelColumnKind ExcelColumnKind(std::u16string_view columnName) {
  for (std::u16string_view n : kNumberColumns)
    if (n == columnName) return TExcelColumnKind::Number;
  for (std::u16string_view n : kDateColumns)
    if (n == columnName) return TExcelColumnKind::Date;
  return TExcelColumnKind::Text;
}

std::u16string SpreadsheetDateFormat(std::u16string_view outputDateFormat) {
  return MapPatternLetters(outputDateFormat, [](char16_t c) -> char16_t {
    return c == u'Y' || c == u'M' || c == u'D' ? static_cast<char16_t>(c + 32) : c;
  });
}

std::u16string DateReadingPattern(std::u16string_view outputDateFormat) {
  // The reader takes "M" for months and "m" for minutes.
  return MapPatternLetters(outputDateFormat, [](char16_t c) -> char16_t {
    if (c == u'Y' || c == u'D') return static_cast<char16_t>(c + 32);
    return c == u'm' ? u'M' : c;
  });
}

void WriteRegularLayout(tabulon::TExcelFile& xls, const std::vector<TParsedTransaction*>& tlist) {
  xls.NewFile(1);
  const TViewFormats& formats = TParsedTransactionView::OutputFormats();
  const TTextList& header = TParsedTransactionView::Header();

  // Per column: its kind and the XF its numbers or dates are stored with (-1: general).
  const std::int32_t amountXF = AddNumberFormat(xls, formats.Amount);
  const std::int32_t priceXF = AddNumberFormat(xls, formats.Price);
  const std::int32_t quantityXF = AddNumberFormat(xls, formats.Quantity);
  const std::int32_t dateXF = AddNumberFormat(xls, SpreadsheetDateFormat(formats.Date));
  const std::vector<std::u16string> datePatterns{DateReadingPattern(formats.Date)};
  // The CSV shows a date the transaction lacks as day 0.
  const std::u16string missingDate = rtl::FormatDateTime(formats.Date, 0.0);

  std::vector<TExcelColumnKind> kinds;
  std::vector<std::int32_t> XFs;
  for (std::size_t c = 0; c < header.size(); ++c) {
    const std::u16string& name = header[c];
    kinds.push_back(ExcelColumnKind(name));
    std::int32_t XF = -1;
    if (name == colPrice) {
      XF = priceXF;
    } else if (name == colQuantity) {
      XF = quantityXF;
    } else if (kinds.back() == TExcelColumnKind::Date) {
      XF = dateXF;
    } else if (kinds.back() == TExcelColumnKind::Number && name != colRowNumber) {
      XF = amountXF;
    }
    XFs.push_back(XF);
  }

  for (std::size_t c = 0; c < header.size(); ++c) {
    xls.SetCellValue(1, static_cast<std::int32_t>(c + 1), header[c], -1);
  }
  TTextList row;
  std::int32_t r = 1;
  for (const TParsedTransaction* T : tlist) {
    ++r;
    TParsedTransactionView::Row(*T, true, row);
    for (std::size_t c = 0; c < row.size() && c < kinds.size(); ++c) {
      const std::u16string& text = row[c];
      if (text.empty()) continue;
      const auto col = static_cast<std::int32_t>(c + 1);
      switch (kinds[c]) {
        case TExcelColumnKind::Text:
          // Never converted: a memo such as =HYPERLINK(...) or 00123 stays exactly that text.
          xls.SetCellValue(r, col, text, -1);
          break;
        case TExcelColumnKind::Number:
          xls.SetCellFromString(r, col, tabulon::TRichString(text), XFs[c], {});
          break;
        case TExcelColumnKind::Date:
          if (text != missingDate)
            xls.SetCellFromString(r, col, tabulon::TRichString(text), XFs[c], datePatterns);
          break;
      }
    }
  }
}

bool TCSVWriter::CreateExcel(std::uint8_t, const TTransactionRefs& tlist, const std::u16string& filename) {
  // The number and date texts are read back in the engine's culture, which follows the process
  // settings: "." as decimal separator and "," apart from it, so that 1234.50 is never read as
  // 123450 or as text. Restored on every way out.
  rtl::TFormatSettings pointDecimal = rtl::FormatSettings();
  pointDecimal.DecimalSeparator = u'.';
  pointDecimal.ThousandSeparator = u',';
  rtl::FormatSettingsScope scope(pointDecimal);

  // A binary workbook holds 65,536 rows, the header's included. The save would refuse a longer
  // list only after the whole list was stored, so it is refused before.
  if (rtl::SameText(rtl::ExtractFileExt(filename), u".xls") && tlist.size() + 1 > kXlsRowCount) return false;

  auto xls = std::make_unique<tabulon::TXlsFile>(true);
  WriteRegularLayout(*xls, tlist);
  try {
    // The format follows the extension; the save goes through a temporary file, so an existing
    // file of that name survives a failed save and no partial file is left behind.
    static_cast<tabulon::TExcelFile&>(*xls).Save(filename);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

TIIFSpreadsheet::TIIFSpreadsheet(const std::u16string& fileName)
    : xls_(std::make_unique<tabulon::TXlsFile>(true)) {
  static_cast<tabulon::TExcelFile&>(*xls_).Open(fileName);
}

TIIFSpreadsheet::~TIIFSpreadsheet() = default;

void TIIFSpreadsheet::SaveAsIIF(const std::u16string& target) {
  // The text save writes the active sheet; the layout is the first one whichever was active.
  xls_->Set_ActiveSheet(1);
  tabulon::TEncoding ansi(rtl::kCpAnsi);
  xls_->Save(target, tabulon::TFileFormats::Text, u'\t', &ansi);
}
