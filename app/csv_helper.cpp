#include "app/csv_helper.h"

#include "app/desktop_helpers.h"
#include "app/parsed_transaction_view.h"
#include "app/statement/parsed_transaction.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/text_file.h"
#include "platform/ui/application.h"

namespace {

bool NeedsQuotes(std::u16string_view s, char16_t separator) {
  bool digitsOnly = true;
  for (char16_t c : s) {
    if (c == u'\r' || c == u'\n' || c == u'"' || c == separator) return true;
    if (c < u'0' || c > u'9') digitsOnly = false;
  }
  // Long digit runs (account and card numbers) would turn into numbers in a spreadsheet.
  return digitsOnly && s.size() > 11;
}

std::u16string ReplaceSpecial(std::u16string_view s, char16_t separator) {
  const char16_t separatorReplacement = separator == u'.' ? u' ' : u'.';
  std::u16string r;
  r.reserve(s.size());
  for (char16_t c : s) {
    if (c == u'"') {
      r.push_back(u'.');
    } else if (c == u'\r' || c == u'\n') {
      r.push_back(u' ');
    } else if (c == separator) {
      r.push_back(separatorReplacement);
    } else {
      r.push_back(c);
    }
  }
  return r;
}

std::u16string JoinFields(const TTextList& fields, char16_t separator) {
  std::u16string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line.push_back(separator);
    line += TCSVWriter::PrepareCSVValue(fields[i], separator);
  }
  return line;
}

const char16_t* Instruction(int target) {
  if (target == TCSVHelper::TargetMint) return kMsgMintInstruction;
  if (target == TCSVHelper::TargetQBOnline) return kMsgQBOnlineInstruction;
  if (target == TCSVHelper::TargetXero) return kMsgXeroInstruction;
  if (target == TCSVHelper::TargetClipboard) return kMsgClipboardInstruction;
  return nullptr;
}

}  // namespace

std::u16string TCSVWriter::PrepareCSVValue(std::u16string_view s, char16_t separator) {
  if (ReplaceSpecialCharacters) return ReplaceSpecial(s, separator);
  if (!NeedsQuotes(s, separator)) return std::u16string(s);
  std::u16string r;
  r.reserve(s.size() + 2);
  r.push_back(u'"');
  for (char16_t c : s) {
    if (c == u'"') r.push_back(u'"');
    r.push_back(c);
  }
  r.push_back(u'"');
  return r;
}

std::vector<std::u16string> TCSVWriter::BuildLines(std::uint8_t CSVTarget, const TTransactionRefs& tlist) {
  FillCSVTargets();
  const TOutputTarget& target = Target(CSVTarget);
  const char16_t separator = target.Separator;
  std::vector<std::u16string> lines;
  lines.reserve(tlist.size() + 1);
  switch (target.Layout) {
    case TCSVLayout::QBOnline:
      lines.push_back(JoinFields(TParsedTransactionView::QBHeader(), separator));
      for (const TParsedTransaction* T : tlist)
        lines.push_back(JoinFields(TParsedTransactionView::QBRow(*T), separator));
      break;
    case TCSVLayout::Xero:
      lines.push_back(JoinFields(TParsedTransactionView::XeroHeader(), separator));
      for (const TParsedTransaction* T : tlist) {
        lines.push_back(JoinFields(TParsedTransactionView::XeroRow(*T), separator));
      }
      break;
    case TCSVLayout::Mint:
      lines.push_back(JoinFields(TParsedTransactionView::MintHeader(), separator));
      for (const TParsedTransaction* T : tlist) {
        lines.push_back(JoinFields(TParsedTransactionView::MintRow(*T), separator));
      }
      break;
    case TCSVLayout::POSH:
      lines.push_back(JoinFields(TParsedTransactionView::POSHHeader(), separator));
      for (const TParsedTransaction* T : tlist) {
        lines.push_back(JoinFields(TParsedTransactionView::POSHRow(*T), separator));
      }
      break;
    case TCSVLayout::Regular: {
      lines.push_back(JoinFields(TParsedTransactionView::Header(), separator));
      TTextList row;
      for (const TParsedTransaction* T : tlist) {
        TParsedTransactionView::Row(*T, true, row);
        lines.push_back(JoinFields(row, separator));
      }
      break;
    }
  }
  return lines;
}

bool TCSVWriter::CreateExcel(std::uint8_t CSVTarget, const TTransactionRefs& tlist,
                             const std::u16string& filename) {
  return false;
}

bool TCSVWriter::CreateCSV(std::uint8_t CSVTarget, const TTransactionRefs& tlist,
                           const std::u16string& filename, int codePage) {
  FillCSVTargets();
  const TOutputTarget& target = Target(CSVTarget);
  if (target.Output == TOutputKind::Workbook) return CreateExcel(CSVTarget, tlist, filename);

  // Amounts in files use "." whatever the system's locale; restored on every way out.
  rtl::TFormatSettings pointDecimal = rtl::FormatSettings();
  pointDecimal.DecimalSeparator = u'.';
  rtl::FormatSettingsScope scope(pointDecimal);

  const std::vector<std::u16string> lines = BuildLines(CSVTarget, tlist);
  if (target.Output == TOutputKind::Clipboard) {
    std::u16string text;
    for (const std::u16string& line : lines) {
      text += line;
      text += kOutputLineBreak;
    }
    ui::Application* app = ui::Application::Current();
    return app != nullptr && app->SetClipboardText(text);
  }
  rtl::TextWriteOptions options;
  options.codePage = codePage;
  options.lineBreak = kOutputLineBreak;
  try {
    // Written beside the target and renamed over it: a failed save leaves the old file intact.
    rtl::SaveLinesToFile(filename, lines, options);
  } catch (const rtl::EInOutError&) {
    return false;
  }
  return true;
}

bool TCSVWriter::SaveCSV(std::uint8_t CSVTarget, const TTransactionRefs& list,
                         const std::u16string& aFileName, bool OpenAfterSave) {
  FillCSVTargets();
  if (Target(CSVTarget).Output == TOutputKind::Workbook) {
    TDeskUI::ShowMessage(kMsgExcelNotAvailable);
    return false;
  }
  const bool ok = CreateCSV(CSVTarget, list, aFileName, rtl::kCpAnsi);
  if (ok) {
    if (OpenAfterSave) TDeskUI::OpenFile(aFileName);
    if (const char16_t* instruction = Instruction(CSVTarget)) TDeskUI::ShowMessage(instruction);
  } else {
    TDeskUI::ShowMessage(CSVTarget == TargetClipboard ? kMsgCannotCopy : kMsgCannotSave);
  }
  return ok;
}
