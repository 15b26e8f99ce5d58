#include "engine/model/page_setup.h"

#include "engine/core/xls_messages.h"
#include "engine/records/base_record.h"
#include "engine/records/header_footer_records.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

template <class T>
std::unique_ptr<T> CloneOf(const std::unique_ptr<T>& record) {
  if (!record) return nullptr;
  return std::unique_ptr<T>(static_cast<T*>(record->MemberwiseClone().release()));
}

}  // namespace

TPageSetup::TPageSetup() : Setup(std::make_unique<TSetupRecord>()) { HeaderFooter.ScaleWithDoc = true; }
TPageSetup::~TPageSetup() = default;

std::unique_ptr<TPageSetup> TPageSetup::Clone() const {
  auto result = std::make_unique<TPageSetup>();
  result->Setup = CloneOf(Setup);
  result->HeaderFooter = HeaderFooter;
  result->HCenter = HCenter;
  result->VCenter = VCenter;
  result->LeftMargin = LeftMargin;
  result->RightMargin = RightMargin;
  result->TopMargin = TopMargin;
  result->BottomMargin = BottomMargin;
  result->Pls = CloneOf(Pls);
  result->PrintSize = PrintSize;
  return result;
}

void TPageSetup::EnsureRequiredRecords(bool isChart) {
  if (!Setup) Setup = std::make_unique<TSetupRecord>();
  if (isChart && PrintSize == -1) PrintSize = 3;
}

void TPageSetup::SaveToStream(IDataStream& stream, TSaveData& saveData, const TGuid& guid) const {
  TPageHeaderFooterRecord::SaveRecord(stream, kHeaderId, HeaderFooter.DefaultHeader);
  TPageHeaderFooterRecord::SaveRecord(stream, kFooterId, HeaderFooter.DefaultFooter);
  THCenterRecord::SaveRecord(stream, HCenter);
  TVCenterRecord::SaveRecord(stream, VCenter);
  TLeftMarginRecord::SaveRecord(stream, LeftMargin);
  TRightMarginRecord::SaveRecord(stream, RightMargin);
  TTopMarginRecord::SaveRecord(stream, TopMargin);
  TBottomMarginRecord::SaveRecord(stream, BottomMargin);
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
  EnsureRequiredRecords(false);
  Setup->Set_HeaderMargin(margins.Header);
  Setup->Set_FooterMargin(margins.Footer);
}

void TPageSetup::Set_PrintOptions(std::int32_t flags) {
  if (flags < 0 || flags > 0xFFFF)
    XlsMessages::ThrowException(XlsErr{31}, {flags, u"PrintOptions", 0, 65535});
  EnsureRequiredRecords(false);
  Setup->SetPrintOptions(flags);
}

std::int32_t TPageSetup::Get_PrintOptions(bool isChart) const {
  return Setup ? Setup->GetPrintOptions(!isChart) : 0;
}

}  // namespace tabulon
