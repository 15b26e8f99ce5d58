#include "app/excel_export.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <span>
#include <unordered_map>

#include "app/csv_helper.h"
#include "app/parsed_transaction_view.h"
#include "app/statement/parsed_columns.h"
#include "engine/api/xls_file.h"
#include "engine/core/excel_file.h"
#include "engine/core/rich_string.h"
#include "engine/core/tbn_encoding.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/files.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"

namespace {

constexpr std::u16string_view kNumberColumns[] = {colRowNumber, colAmount,   colDeposit,    colWithdrawal,
                                                  colPrice,     colQuantity, colCommission, colBalance};
constexpr std::size_t kXlsRowCount = 65536;
// How often the caller hears of a workbook being written.
constexpr int kSaveProgressMilliseconds = 50;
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

// A memory stream that tells how many bytes it holds while another thread writes it.
class TCountingStream : public rtl::TMemoryStream {
 public:
  explicit TCountingStream(std::atomic<std::uint64_t>& written) : written_(written) {}
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    const std::int32_t n = rtl::TMemoryStream::Write(buffer, count);
    written_ = static_cast<std::uint64_t>(GetSize());
    return n;
  }

 private:
  std::atomic<std::uint64_t>& written_;
};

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

std::int32_t ColumnWidthForText(std::u16string_view text) {
  constexpr double kMaxWidth = 255.0;
  // Room for the cell's margins, in widths of "0".
  double chars = 1.5;
  for (char16_t c : text) {
    if (c == u'M' || c == u'W' || c == u'm' || c == u'w' || c == u'@' || c == u'%') {
      chars += 1.5;
    } else if (c >= u'A' && c <= u'Z') {
      chars += 1.25;
    } else if (c >= 0x1100 && !(c >= 0xD800 && c <= 0xDFFF)) {
      chars += 2;  // East Asian scripts take about two digits
    } else {
      chars += 1;
    }
  }
  return static_cast<std::int32_t>(std::min(chars, kMaxWidth) * 256 + 0.5);
}

std::vector<std::int32_t> WriteRegularLayout(tabulon::TExcelFile& xls,
                                             const std::vector<TParsedTransaction*>& tlist,
                                             const std::function<void(std::size_t)>& progress) {
  xls.NewFile(1);
  const TViewFormats& formats = TParsedTransactionView::OutputFormats();
  const TTextList& header = TParsedTransactionView::Header();

  // Per column: its kind and the XF its numbers or dates are stored with (-1: general).
  const std::int32_t amountXF = AddNumberFormat(xls, formats.Amount);
  const std::int32_t priceXF = AddNumberFormat(xls, formats.Price);
  const std::int32_t quantityXF = AddNumberFormat(xls, formats.Quantity);
  const std::int32_t dateXF = AddNumberFormat(xls, SpreadsheetDateFormat(formats.Date));
  const std::vector<std::u16string> datePatterns{DateReadingPattern(formats.Date)};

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

  // The longest text each column shows; every stored text shows as it is written (the cell
  // formats are the output formats the texts were made with).
  std::vector<std::int32_t> widths;
  for (std::size_t c = 0; c < header.size(); ++c) {
    xls.SetCellValue(1, static_cast<std::int32_t>(c + 1), header[c], -1);
    widths.push_back(ColumnWidthForText(header[c]));
  }
  // Statements repeat their dates and many of their amounts, and reading a text as a date is
  // costly: each distinct text of a column is read once, as SetCellFromString reads it. Bounded, so
  // a column of all different texts (the row number) costs no more than a few thousand entries.
  constexpr std::size_t kMaxReadTexts = 4096;
  struct TReadText {
    tabulon::TCellValue value;
    std::int32_t XF = -1;
  };
  std::vector<std::unordered_map<std::u16string, TReadText>> readTexts(kinds.size());
  // A column whose texts rarely repeat (amounts of a long statement) only pays for the memory: once
  // a full table has been read with few repeats, its texts are read directly.
  struct TReadCount {
    std::size_t reads = 0;
    std::size_t repeats = 0;
  };
  std::vector<TReadCount> readCounts(kinds.size());
  auto setRead = [&](std::int32_t r, std::int32_t col, std::size_t c, const std::u16string& text,
                     std::span<const std::u16string> patterns) {
    if (XFs[c] < 0) {
      // The cell's own format applies: nothing a text read elsewhere could stand for.
      xls.SetCellFromString(r, col, tabulon::TRichString(text), XFs[c], patterns);
      return;
    }
    TReadCount& count = readCounts[c];
    if (count.reads >= kMaxReadTexts && count.repeats < count.reads / 4) {
      std::int32_t XF = XFs[c];
      const tabulon::TCellValue value = xls.ConvertString(tabulon::TRichString(text), XF, patterns);
      xls.SetCellValue(r, col, value, XF);
      return;
    }
    auto& seen = readTexts[c];
    auto it = seen.find(text);
    if (it != seen.end()) {
      ++count.repeats;
    } else {
      ++count.reads;
      if (seen.size() >= kMaxReadTexts) seen.clear();
      TReadText read;
      read.XF = XFs[c];
      read.value = xls.ConvertString(tabulon::TRichString(text), read.XF, patterns);
      it = seen.emplace(text, std::move(read)).first;
    }
    xls.SetCellValue(r, col, it->second.value, it->second.XF);
  };
  TTextList row;
  std::int32_t r = 1;
  for (const TParsedTransaction* T : tlist) {
    ++r;
    TParsedTransactionView::Row(*T, true, row);
    for (std::size_t c = 0; c < row.size() && c < kinds.size(); ++c) {
      const std::u16string& text = row[c];
      if (text.empty()) continue;
      // A text too short to be wider than the width so far, even of its widest letters, is not measured.
      if (static_cast<std::int64_t>(text.size()) * 512 + 384 > widths[c])
        widths[c] = std::max(widths[c], ColumnWidthForText(text));
      const auto col = static_cast<std::int32_t>(c + 1);
      switch (kinds[c]) {
        case TExcelColumnKind::Text:
          // Never converted: a memo such as =HYPERLINK(...) or 00123 stays exactly that text.
          xls.SetCellValue(r, col, text, -1);
          break;
        case TExcelColumnKind::Number:
          setRead(r, col, c, text, {});
          break;
        case TExcelColumnKind::Date:
          setRead(r, col, c, text, datePatterns);
          break;
      }
    }
    if (progress) progress(static_cast<std::size_t>(r - 1));
  }
  return widths;
}

bool TCSVWriter::CreateExcel(std::uint8_t, const TTransactionRefs& tlist, const std::u16string& filename,
                             const TExportProgress& progress) {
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
  std::function<void(std::size_t)> rowProgress;
  if (progress) rowProgress = [&](std::size_t done) { progress(done, tlist.size(), 0); };
  const std::vector<std::int32_t> widths = WriteRegularLayout(*xls, tlist, rowProgress);
  tabulon::TSheet& sheet = *xls->Workbook().Sheets().Get_Item(0);
  for (std::size_t c = 0; c < widths.size(); ++c) sheet.SetColWidth(static_cast<std::int32_t>(c), widths[c]);
  // The format follows the extension. The engine writes into memory, counted as it goes for the
  // status line, and the bytes go to the file at the end through a temporary file: an existing file
  // of that name survives a failed save and no partial file is left behind.
  const tabulon::TFileFormats format = rtl::SameText(rtl::ExtractFileExt(filename), u".xls")
                                           ? tabulon::TFileFormats::Xls
                                           : tabulon::TFileFormats::Xlsx;
  std::atomic<std::uint64_t> written{0};
  auto save = [&xls, &filename, &written, format] {
    TCountingStream stream(written);
    static_cast<tabulon::TExcelFile&>(*xls).Save(stream, format);
    const std::span<const std::uint8_t> bytes = stream.Bytes();
    rtl::SaveBytesToFile(filename,
                         std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  };
  try {
    if (!progress) {
      save();
      return true;
    }
    // Writing a large workbook takes seconds, and freeing its cells a while too; the caller keeps
    // the window alive meanwhile. Only the worker touches the workbook until it is done.
    std::future<void> done = std::async(std::launch::async, [&] {
      save();
      xls.reset();
    });
    while (done.wait_for(std::chrono::milliseconds(kSaveProgressMilliseconds)) != std::future_status::ready)
      progress(tlist.size(), tlist.size(), written);
    done.get();
    // However quick the save, the status line gets the file's size once.
    progress(tlist.size(), tlist.size(), written);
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
