/*
 * Holds the fixed table that ties each target position to its name, layout, separator, output kind
 * and extension, and hands out names and entries from it.
 */
#include "app/output_targets.h"

#include <iterator>

#include "platform/rtl/exceptions.h"

namespace {

// The row index is the position. FillCSVTargets assigns the same numbers 0 to 7 by hand, so a row
// moved or inserted here needs those assignments changed with it.
const TOutputTarget kTargets[] = {
    {u"Regular CSV", TCSVLayout::Regular, u',', TOutputKind::File, u".CSV"},
    {u"XLSX Excel", TCSVLayout::Regular, 0, TOutputKind::Workbook, u".xlsx"},
    {u"XLS Excel", TCSVLayout::Regular, 0, TOutputKind::Workbook, u".xls"},
    {u"CSV Quickbooks Online", TCSVLayout::QBOnline, u',', TOutputKind::File, u".CSV"},
    {u"CSV Xero", TCSVLayout::Xero, u',', TOutputKind::File, u".CSV"},
    {u"Quicken Mac (CSV Mint)", TCSVLayout::Mint, u',', TOutputKind::File, u".CSV"},
    {u"POSH", TCSVLayout::POSH, u',', TOutputKind::File, u".CSV"},
    {u"Clipboard", TCSVLayout::Regular, u'\t', TOutputKind::Clipboard, u""},
};

}  // namespace

void TCSVHelper::FillCSVTargets(std::vector<std::u16string>* list) {
  if (TargetRegularCSV < 0) {
    TargetRegularCSV = 0;
    TargetXLSX = 1;
    TargetXLS = 2;
    TargetQBOnline = 3;
    TargetXero = 4;
    TargetMint = 5;
    TargetPOSH = 6;
    TargetClipboard = 7;
  }
  if (list) {
    list->clear();
    for (const auto& t : kTargets) list->emplace_back(t.Name);
  }
}

int TCSVHelper::TargetCount() { return static_cast<int>(std::size(kTargets)); }

// Reads the table directly, so it works before FillCSVTargets has run.
const TOutputTarget& TCSVHelper::Target(int position) {
  if (position < 0 || position >= TargetCount()) throw rtl::ERangeError(rtl::msg::kRangeError);
  return kTargets[position];
}
