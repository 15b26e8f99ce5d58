// Custom XML parts and the cached digit width of the default font through the workbook interface.
#include "engine/api/xls_file.h"
#include "engine/core/tbn_messages.h"
#include "engine/model/custom_data_storage.h"
#include "engine/model/excel_metrics.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/open_xml_namespaces.h"

namespace tabulon {

namespace {

// Counts, adds, reads and removes custom XML parts held in the workbook globals, and copies the
// cached default font width in and out. Callers number parts from 1 while the list counts from 0,
// so reading and removing first pass the index through this range check and then subtract one.
// With an empty list the upper bound is 0, so every index is refused.
void CheckCustomXmlIndex(std::int32_t index, std::int32_t count) {
  if (index < 1 || index > count) TTbnMessages::ThrowException(TbnErr{5}, {u"index", index, 1, count});
}

}  // namespace

std::int32_t TXlsFile::Get_CustomXmlPartCount() {
  CheckWorkbook();
  return workbook_->Globals().CustomXmlData.Get_Count();
}

void TXlsFile::AddCustomXmlPart(const TCustomXmlPart& part) {
  CheckWorkbook();
  const std::vector<std::u16string> schemas = part.Schemas();
  workbook_->Globals().CustomXmlData.Add(std::make_unique<TCustomDataStorage>(
      part.Xml, part.Id, schemas, TOpenXmlNamespaces::GetNamespaces(StrictOpenXml).CustomXmlNamespace));
}

TCustomXmlPart TXlsFile::GetCustomXmlPart(std::int32_t index) {
  CheckWorkbook();
  const TCustomDataStorageList& list = workbook_->Globals().CustomXmlData;
  CheckCustomXmlIndex(index, list.Get_Count());
  return list.GetItems(index - 1)->ToCustomXmlPart();
}

void TXlsFile::RemoveCustomXmlPart(std::int32_t index) {
  CheckWorkbook();
  TCustomDataStorageList& list = workbook_->Globals().CustomXmlData;
  CheckCustomXmlIndex(index, list.Get_Count());
  // With three parts, index 3 passes the check and removes list item 2, while 0 or 4 throws before
  // the list is touched.
  list.RemoveAt(index - 1);
}

void TXlsFile::GetCachedFont0(TCachedFontWidth& cache) {
  CheckWorkbook();
  cache = workbook_->Globals().GetCachedFont0();
}

void TXlsFile::SetCachedFont0(const TCachedFontWidth& cache) {
  CheckWorkbook();
  workbook_->Globals().SetCachedFont0(cache);
}

}  // namespace tabulon
