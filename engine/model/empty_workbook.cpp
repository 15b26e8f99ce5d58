/*
 * Unpacks one template workbook from the embedded archive into a stream of its own.
 */
#include "engine/model/empty_workbook.h"

#include "engine/core/embedded_resources.h"
#include "engine/package/zip.h"
#include "platform/rtl/stream.h"

namespace tabulon {

std::u16string_view EmptyWorkbookEntryName(std::int32_t version) {
  switch (version) {
    case 1:
      return u"EmptyWorkbook2007.xls";
    case 2:
      return u"EmptyWorkbook2010.xls";
    case 3:
      return u"EmptyWorkbook2013.xls";
    case 4:
      return u"EmptyWorkbook2016.xls";
    default:
      return u"EmptyWorkbook.xls";
  }
}

std::unique_ptr<rtl::TStream> GetEmptyWorkbook(std::int32_t version) {
  TZippyReader zip;
  zip.Open(GetResourceStream(u"EmptyFiles_zip"));
  std::unique_ptr<rtl::TStream> entry = zip.GetFile(EmptyWorkbookEntryName(version));
  // The entry is copied out in blocks because zip is local to this call, so the result must not
  // depend on it.
  auto result = std::make_unique<rtl::TMemoryStream>();
  std::uint8_t buffer[8192];
  for (;;) {
    const std::int32_t n = entry->Read(buffer, sizeof buffer);
    if (n <= 0) break;
    result->Write(buffer, n);
  }
  // Writing leaves the position at the end, where a caller's first read would find nothing.
  result->Seek(0, rtl::TSeekOrigin::Beginning);
  return result;
}

}  // namespace tabulon
