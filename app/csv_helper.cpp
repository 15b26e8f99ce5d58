/*
 * Turns a list of transactions into separated text and sends it to a file or the clipboard,
 * handing workbook targets to CreateExcel. SaveCSV is the outer call: it checks capacity, runs
 * CreateCSV and shows the messages. CreateCSV fixes the decimal separator, gets its lines from
 * BuildLines, then encodes and stores them. BuildLines chooses header and row functions by the
 * target's layout, and every field goes through PrepareCSVValue. Each step that looks a target up
 * calls FillCSVTargets first.
 */
#include "app/csv_helper.h"

#include <atomic>
#include <chrono>
#include <future>

#include "app/desktop_helpers.h"
#include "app/parsed_transaction_view.h"
#include "app/statement/parsed_transaction.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"
#include "platform/ui/application.h"

namespace {

// The length test begins at twelve digits: 123456789012 is quoted, an 11-digit number is not. An
// empty field counts as digits only but fails on length, so it stays bare.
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
  // A "." separator becomes a blank, because replacing it with "." would change nothing.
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

// Separators go between fields only, and the line break is left to whoever writes the line. With a
// comma, the fields a, empty and b,c give a,,"b,c".
std::u16string JoinFields(const TTextList& fields, char16_t separator) {
  std::u16string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line.push_back(separator);
    line += TCSVWriter::PrepareCSVValue(fields[i], separator);
  }
  return line;
}

// Null means the target has no instruction, and SaveCSV then shows no closing box.
const char16_t* Instruction(int target) {
  if (target == TCSVHelper::TargetMint) return kMsgMintInstruction;
  if (target == TCSVHelper::TargetQBOnline) return kMsgQBOnlineInstruction;
  if (target == TCSVHelper::TargetXero) return kMsgXeroInstruction;
  if (target == TCSVHelper::TargetClipboard) return kMsgClipboardInstruction;
  return nullptr;
}

struct OutputEncoding {
  const char16_t* name;
  int codePage;
};
// Read in both directions: OutputCodePage goes from name to code page, ReplacedCharactersNotice
// from code page back to name.
constexpr OutputEncoding kOutputEncodings[] = {
    {u"Western (ANSI)", rtl::kCpAnsi},
    {u"UTF8", rtl::kCpUtf8},
    {u"Polish", 1250},
    {u"Hebrew", 1255},
    {u"Japanese", 932},
};

}  // namespace

// The match is exact, case included: "UTF8" is found, while "utf8" falls through to ANSI.
int OutputCodePage(std::u16string_view encodingName) {
  for (const OutputEncoding& e : kOutputEncodings)
    if (encodingName == e.name) return e.codePage;
  return rtl::kCpAnsi;
}

// A code page outside the table is reported under the ANSI name, matching the fallback of
// OutputCodePage. A count of 1 with 1255 reads "1 character could not be written in the Hebrew
// encoding and was saved".
std::u16string ReplacedCharactersNotice(std::size_t count, int codePage) {
  std::u16string name = u"Western (ANSI)";
  for (const OutputEncoding& e : kOutputEncodings)
    if (e.codePage == codePage) name = e.name;
  const std::u16string number = rtl::IntToStr(static_cast<std::int64_t>(count));
  return (count == 1 ? u"1 character" : number + u" characters") + u" could not be written in the " + name +
         u" encoding and " + (count == 1 ? u"was" : u"were") +
         u" saved as \"?\". Choose UTF8 under Encoding and save again to keep every character.";
}

// Replacement mode returns before any quoting is considered. Otherwise say "hi" becomes "say
// ""hi""": each inner quote is doubled, then one is put at either end.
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

std::vector<std::u16string> TCSVWriter::BuildLines(std::uint8_t CSVTarget, const TTransactionRefs& tlist,
                                                   const TExportProgress& progress) {
  FillCSVTargets();
  const TOutputTarget& target = Target(CSVTarget);
  const char16_t separator = target.Separator;
  std::vector<std::u16string> lines;
  lines.reserve(tlist.size() + 1);
  // The header is already in lines when this runs, so the size less one is the number of
  // transactions done.
  auto added = [&] {
    if (progress) progress(lines.size() - 1, tlist.size(), 0);
  };
  switch (target.Layout) {
    case TCSVLayout::QBOnline:
      lines.push_back(JoinFields(TParsedTransactionView::QBHeader(), separator));
      for (const TParsedTransaction* T : tlist) {
        lines.push_back(JoinFields(TParsedTransactionView::QBRow(*T), separator));
        added();
      }
      break;
    case TCSVLayout::Xero:
      lines.push_back(JoinFields(TParsedTransactionView::XeroHeader(), separator));
      for (const TParsedTransaction* T : tlist) {
        lines.push_back(JoinFields(TParsedTransactionView::XeroRow(*T), separator));
        added();
      }
      break;
    case TCSVLayout::Mint:
      lines.push_back(JoinFields(TParsedTransactionView::MintHeader(), separator));
      for (const TParsedTransaction* T : tlist) {
        lines.push_back(JoinFields(TParsedTransactionView::MintRow(*T), separator));
        added();
      }
      break;
    case TCSVLayout::POSH:
      lines.push_back(JoinFields(TParsedTransactionView::POSHHeader(), separator));
      for (const TParsedTransaction* T : tlist) {
        lines.push_back(JoinFields(TParsedTransactionView::POSHRow(*T), separator));
        added();
      }
      break;
    case TCSVLayout::Regular: {
      lines.push_back(JoinFields(TParsedTransactionView::Header(), separator));
      TTextList row;
      for (const TParsedTransaction* T : tlist) {
        TParsedTransactionView::Row(*T, true, row);
        lines.push_back(JoinFields(row, separator));
        added();
      }
      break;
    }
  }
  return lines;
}

bool TCSVWriter::CreateCSV(std::uint8_t CSVTarget, const TTransactionRefs& tlist,
                           const std::u16string& filename, int codePage, std::size_t* replaced,
                           const TExportProgress& progress) {
  // Cleared before any branch, so the workbook and clipboard paths, which never set it, report 0.
  if (replaced) *replaced = 0;
  FillCSVTargets();
  const TOutputTarget& target = Target(CSVTarget);
  // Leaves before the format scope below, since CreateExcel sets up its own; the code page plays
  // no part in a workbook.
  if (target.Output == TOutputKind::Workbook) return CreateExcel(CSVTarget, tlist, filename, progress);

  // Amounts in files use "." whatever the system's locale; restored on every way out.
  rtl::TFormatSettings pointDecimal = rtl::FormatSettings();
  pointDecimal.DecimalSeparator = u'.';
  rtl::FormatSettingsScope scope(pointDecimal);

  // Stays outside the try block, so an error while laying out rows reaches the caller instead of
  // becoming a plain false.
  const std::vector<std::u16string> lines = BuildLines(CSVTarget, tlist, progress);
  if (target.Output == TOutputKind::Clipboard) {
    std::u16string text;
    for (const std::u16string& line : lines) {
      text += line;
      text += kOutputLineBreak;
    }
    ui::Application* app = ui::Application::Current();
    // No running application counts as a failed copy, which SaveCSV reports like a refused one.
    return app != nullptr && app->SetClipboardText(text);
  }
  rtl::TextWriteOptions options;
  options.codePage = codePage;
  options.writeBom = codePage == rtl::kCpUtf8;
  options.lineBreak = kOutputLineBreak;
  options.replaced = replaced;
  try {
    // Written beside the target and renamed over it: a failed save leaves the old file intact.
    if (!progress) {
      rtl::SaveLinesToFile(filename, lines, options);
      return true;
    }
    // Encoding and writing a large file takes a while: on a second thread, which touches only the
    // lines, a piece at a time, while the caller keeps the window painted with the bytes encoded so
    // far; then written beside the target and renamed over it, as SaveLinesToFile does.
    std::atomic<std::uint64_t> encoded{0};
    // The lambda works on this function's locals by reference. The future from std::async waits in
    // its destructor, so they outlive the thread even if progress throws.
    std::future<void> written = std::async(std::launch::async, [&] {
      // SaveBytesToFile gets finished bytes, so the byte-order mark and line breaks that options
      // would supply are added by hand here. Both branches have to produce the same file.
      std::string bytes = options.writeBom ? rtl::BomBytes(codePage) : std::string();
      std::u16string piece;
      std::size_t replacedChars = 0;
      const auto encode = [&] {
        std::size_t n = 0;
        bytes += rtl::EncodeTextLenient(piece, codePage, &n);
        replacedChars += n;
        piece.clear();
        encoded = bytes.size();
      };
      for (const std::u16string& line : lines) {
        piece += line;
        piece += kOutputLineBreak;
        // Pieces are cut only after a whole line, once they reach 1,048,576 UTF-16 units; the call
        // after the loop encodes what is left.
        if (piece.size() >= (std::size_t{1} << 20)) encode();
      }
      encode();
      rtl::SaveBytesToFile(filename, bytes);
      // Set only after the bytes are saved, so a failed save leaves the count at 0.
      if (replaced) *replaced = replacedChars;
    });
    // Here done equals total, which tells the caller that the rows are finished and only the byte
    // count still moves. A save that ends within the first wait makes no call.
    while (written.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
      progress(tlist.size(), tlist.size(), encoded);
    // Rethrows what the worker threw; without it an EInOutError from the save would never reach
    // the catch below.
    written.get();
  } catch (const rtl::EInOutError&) {
    return false;
  }
  return true;
}

std::u16string TCSVWriter::CapacityProblem(std::uint8_t CSVTarget, std::size_t count) {
  FillCSVTargets();
  // The count leaves out the header: 65535 transactions pass, 65536 are refused.
  return CSVTarget == TargetXLS && count > kXlsMaxTransactions ? kMsgXlsRowLimit : u"";
}

bool TCSVWriter::SaveCSV(std::uint8_t CSVTarget, const TTransactionRefs& list,
                         const std::u16string& aFileName, bool OpenAfterSave, int codePage,
                         const TExportProgress& progress) {
  FillCSVTargets();
  // Checked before CreateCSV so that an oversized list costs no layout work and touches no file.
  if (const std::u16string problem = CapacityProblem(CSVTarget, list.size()); !problem.empty()) {
    TDeskUI::ShowMessage(problem);
    return false;
  }
  std::size_t replaced = 0;
  const bool ok = CreateCSV(CSVTarget, list, aFileName, codePage, &replaced, progress);
  if (ok) {
    // The order matters to the user: the loss of characters is told before another program opens
    // the file, and the instruction for the next step comes last.
    if (replaced > 0) TDeskUI::ShowMessage(ReplacedCharactersNotice(replaced, codePage));
    if (OpenAfterSave) TDeskUI::OpenFile(aFileName);
    if (const char16_t* instruction = Instruction(CSVTarget)) TDeskUI::ShowMessage(instruction);
  } else {
    TDeskUI::ShowMessage(CSVTarget == TargetClipboard ? kMsgCannotCopy : kMsgCannotSave);
  }
  return ok;
}
