/*
 * Gathers the print settings of a sheet or view from their separate records, lets callers change
 * them, and writes them back. LoadRecord takes one record at a time: small ones become plain
 * fields, while SETUP and PLS stay whole records. Setters that need SETUP first call
 * EnsureRequiredRecords, whereas getters cope with a missing one. SaveToStream and TotalSize go
 * through the same set of records, so a record added to one has to be added to the other.
 */
#include "engine/model/page_setup.h"

#include <cstring>
#include <utility>

#include "engine/core/xls_messages.h"
#include "engine/records/base_record.h"
#include "engine/records/header_footer_records.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// With the CONTINUE pieces: a long PLS is cut without them.
template <class T>
std::unique_ptr<T> CloneOf(const std::unique_ptr<T>& record) {
  if (!record) return nullptr;
  return std::unique_ptr<T>(static_cast<T*>(TBaseRecord::Clone(record.get(), nullptr).release()));
}

std::int32_t BodyWord(const TxBaseRecord& record) {
  return record.Get_DataSize() >= 2 ? record.GetWord(0) : 0;
}

double BodyDouble(const TxBaseRecord& record) {
  double value = 0;
  // Copied bytewise because the body need not be aligned for a double; the eight bytes are taken
  // in the machine's own byte order.
  if (record.Data.size() >= sizeof value) std::memcpy(&value, record.Data.data(), sizeof value);
  return value;
}

}  // namespace

TPageSetup::TPageSetup() : Setup(std::make_unique<TSetupRecord>()) { HeaderFooter.ScaleWithDoc = true; }
TPageSetup::~TPageSetup() = default;

std::unique_ptr<TPageSetup> TPageSetup::Clone() const {
  // Copied field by field, so a new field has to be added here or the copy silently keeps its
  // default. The SETUP made by the constructor is replaced, even by null.
  auto result = std::make_unique<TPageSetup>();
  result->Setup = CloneOf(Setup);
  result->HeaderFooter = HeaderFooter;
  result->HCenter = HCenter;
  result->UsePrinterDefaults = UsePrinterDefaults;
  result->VCenter = VCenter;
  result->LeftMargin = LeftMargin;
  result->RightMargin = RightMargin;
  result->TopMargin = TopMargin;
  result->BottomMargin = BottomMargin;
  result->Pls = CloneOf(Pls);
  for (const auto& pls : EarlierPls) result->EarlierPls.push_back(CloneOf(pls));
  result->PrintSize = PrintSize;
  return result;
}

void TPageSetup::EnsureRequiredRecords(bool isChart) {
  if (!Setup) Setup = std::make_unique<TSetupRecord>();
  if (isChart && PrintSize == -1) PrintSize = 3;
}

// Adds nothing that is missing: a chart whose PrintSize is still -1 gets no PRINTSIZE, so
// EnsureRequiredRecords(true) has to run before.
void TPageSetup::SaveToStream(IDataStream& stream, TSaveData& saveData, const TGuid& guid) const {
  TPageHeaderFooterRecord::SaveRecord(stream, kHeaderId, HeaderFooter.DefaultHeader);
  TPageHeaderFooterRecord::SaveRecord(stream, kFooterId, HeaderFooter.DefaultFooter);
  THCenterRecord::SaveRecord(stream, HCenter);
  TVCenterRecord::SaveRecord(stream, VCenter);
  TLeftMarginRecord::SaveRecord(stream, LeftMargin);
  TRightMarginRecord::SaveRecord(stream, RightMargin);
  TTopMarginRecord::SaveRecord(stream, TopMargin);
  TBottomMarginRecord::SaveRecord(stream, BottomMargin);
  for (const auto& pls : EarlierPls) pls->SaveToStream(stream, saveData, 0);
  if (Pls) Pls->SaveToStream(stream, saveData, 0);
  if (Setup) Setup->SaveToStream(stream, saveData, 0);
  if (PrintSize != -1) TPrintSizeRecord::SaveRecord(stream, PrintSize);
  THeaderFooterExtRecord::SaveRecord(stream, guid, HeaderFooter);
}

std::int32_t TPageSetup::TotalSize() const {
  std::int32_t size = TPageHeaderFooterRecord::StandardSize(HeaderFooter.DefaultHeader);
  size = rtl::CheckedAdd(size, TPageHeaderFooterRecord::StandardSize(HeaderFooter.DefaultFooter));
  size = rtl::CheckedAdd(size, 2 * THCenterRecord::StandardSize());
  for (const double margin : {LeftMargin, RightMargin, TopMargin, BottomMargin})
    size = rtl::CheckedAdd(size, TMarginRecord::StandardSize(margin));
  for (const auto& pls : EarlierPls) size = rtl::CheckedAdd(size, pls->TotalSize());
  if (Pls) size = rtl::CheckedAdd(size, Pls->TotalSize());
  if (Setup) size = rtl::CheckedAdd(size, Setup->TotalSize());
  size = rtl::CheckedAdd(size, TPrintSizeRecord::StandardSize(PrintSize));
  return rtl::CheckedAdd(size, THeaderFooterExtRecord::StandardSize(HeaderFooter));
}

TXlsMargins TPageSetup::Get_Margins() const {
  TXlsMargins m;
  m.Left = LeftMargin;
  m.Right = RightMargin;
  m.Top = TopMargin;
  m.Bottom = BottomMargin;
  if (Setup) {
    m.Header = Setup->Get_HeaderMargin();
    m.Footer = Setup->Get_FooterMargin();
  }
  return m.WithDefaults();
}

void TPageSetup::Set_Margins(const TXlsMargins& margins) {
  LeftMargin = margins.Left;
  RightMargin = margins.Right;
  TopMargin = margins.Top;
  BottomMargin = margins.Bottom;
  // Header and footer margins live in SETUP, so it has to exist before they are set. Passing false
  // leaves PrintSize alone.
  EnsureRequiredRecords(false);
  Setup->Set_HeaderMargin(margins.Header);
  Setup->Set_FooterMargin(margins.Footer);
}

void TPageSetup::Set_PrintOptions(std::int32_t flags) {
  // Checked before anything changes, so a refused value leaves the page setup as it was.
  if (flags < 0 || flags > 0xFFFF)
    XlsMessages::ThrowException(XlsErr{31}, {flags, u"PrintOptions", 0, 65535});
  EnsureRequiredRecords(false);
  Setup->SetPrintOptions(flags);
}

std::int32_t TPageSetup::Get_PrintOptions(bool isChart) const {
  return Setup ? Setup->GetPrintOptions(!isChart) : 0;
}

bool TPageSetup::Get_PrintLandscape(bool isChart) const {
  // Without SETUP a chart sheet counts as landscape and any other as portrait.
  return Setup ? Setup->GetPageLandscape(isChart) : isChart;
}

void TPageSetup::Set_PrintLandscape(bool landscape) {
  EnsureRequiredRecords(false);
  Setup->SetPageLandscape(landscape);
}

TPrinterDriverSettings TPageSetup::Get_PrinterDriverSettings() const {
  if (!Pls) return TPrinterDriverSettings::Null();
  // Works on a copy, so the record keeps its own body while the pieces are joined behind it in
  // chain order. Records in EarlierPls are not looked at.
  std::vector<std::uint8_t> bytes = Pls->Data;
  for (const TContinueRecord* piece = Pls->Continue.get(); piece != nullptr; piece = piece->Continue.get())
    bytes.insert(bytes.end(), piece->Data.begin(), piece->Data.end());
  return TPrinterDriverSettings::Create(bytes);
}

void TPageSetup::Set_PrinterDriverSettings(const TPrinterDriverSettings& settings, bool isChart) {
  Pls.reset();
  // The older records go too; otherwise they would still be written ahead of the new one.
  EarlierPls.clear();
  if (settings.IsNull()) return;
  Pls = TPlsRecord::FromLongData(settings.GetData());
  EnsureRequiredRecords(false);
  // Clearing the bit alone would expose the placeholder paper, scale and orientation of a SETUP
  // that never had printer settings.
  const bool landscape = Setup->GetPageLandscape(isChart);
  // The orientation is read before this call and put back after it, whatever the call sets in
  // between.
  Setup->InitPrintOptions();
  Setup->SetPageLandscape(landscape);
}

void TPageSetup::ResetSheetSettings() {
  // Null settings return before isChart is read, so false has no effect here; the PLS records go
  // and SETUP stays as it is.
  if (Setup) Set_PrinterDriverSettings(TPrinterDriverSettings::Null(), false);
}

void TPageSetup::InitXlsx() {
  HeaderFooter.AlignWithMargins = true;
  EnsureRequiredRecords(false);
  Setup->InitXlsx();
}

bool TPageSetup::LoadRecord(std::unique_ptr<TxBaseRecord>& record) {
  switch (record->Id) {
    case kHeaderId:
      HeaderFooter.DefaultHeader = TPageHeaderFooterRecord::Text(record->Data);
      break;
    case kFooterId:
      HeaderFooter.DefaultFooter = TPageHeaderFooterRecord::Text(record->Data);
      break;
    case kHCenterId:
      HCenter = BodyWord(*record) != 0;
      break;
    case kVCenterId:
      VCenter = BodyWord(*record) != 0;
      break;
    case kLeftMarginId:
      LeftMargin = BodyDouble(*record);
      break;
    case kRightMarginId:
      RightMargin = BodyDouble(*record);
      break;
    case kTopMarginId:
      TopMargin = BodyDouble(*record);
      break;
    case kBottomMarginId:
      BottomMargin = BodyDouble(*record);
      break;
    case kPrintSizeId:
      PrintSize = BodyWord(*record);
      break;
    case kPlsId: {
      std::vector<std::uint8_t> body = std::move(record->Data);
      // Pls holds the last record read: after A, B and C, EarlierPls is A, B and Pls is C, and
      // saving writes A, B, C again.
      if (Pls) EarlierPls.push_back(std::move(Pls));
      Pls = std::make_unique<TPlsRecord>(kPlsId, std::move(body), record->Continue);
      break;
    }
    case kSetupId: {
      std::vector<std::uint8_t> body = std::move(record->Data);
      // A later SETUP replaces an earlier one, the constructor's included.
      SetSetup(std::make_unique<TSetupRecord>(kSetupId, std::move(body), record->Continue));
      break;
    }
    default:
      return false;
  }
  // Emptying the caller's pointer marks the record as taken; the default branch returns before
  // this and touches nothing.
  record.reset();
  return true;
}

}  // namespace tabulon
