#pragma once
// One fuzz input as conditional-format records of a sheet: each record is a kind byte (its low
// three bits pick CONDFMT, CONDFMT12, CF, CF12 or CFEX), a 16-bit length and that many body bytes.
// The records go through the binary loader into a sheet's list, which is then saved again. Bad
// bytes may only raise the engine's errors, and no read may leave a body. Shared by the fuzz
// target and its corpus replay test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_xls_io.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/mem_ole2.h"
#include "platform/rtl/exceptions.h"

namespace fuzz_cf_records {

inline void Steps(const std::uint8_t* data, std::size_t size) {
  static constexpr std::int32_t kIds[] = {tabulon::kCondFmtRecordId, tabulon::kCondFmt12RecordId,
                                          tabulon::kCFRecordId, tabulon::kCF12RecordId,
                                          tabulon::kCFExRecordId};
  tabulon::TXlsFile xls;
  xls.NewFile(1);
  tabulon::TWorkbookGlobals& globals = xls.Workbook().Globals();
  const tabulon::TCFContext context{&xls, &globals, nullptr};
  tabulon::TConditionalFormatDXFList list;
  try {
    tabulon::TXlsConditionalFormatLoader loader(list, context);
    std::size_t p = 0;
    while (p + 3 <= size) {
      const std::int32_t id = kIds[(data[p] & 7) % 5];
      const std::size_t length = data[p + 1] | (data[p + 2] << 8);
      p += 3;
      if (length > size - p) break;
      // Each body is a copy of its own size, so a read past it is a read past the allocation.
      const std::vector<std::uint8_t> body(data + p, data + p + length);
      p += length;
      if (id == tabulon::kCFRecordId)
        loader.AddCF(body);
      else if (id == tabulon::kCF12RecordId)
        loader.AddCF12(body);
      else if (id == tabulon::kCFExRecordId)
        loader.AddCFEx(body);
      else
        loader.StartNewCondFmt(id, body);
    }
    loader.EndAllCondFmt(globals.Get_DXFs());
  } catch (const rtl::Exception&) {
    return;
  }
  try {
    list.FixPriorities();
    tabulon::MemOle2 out;
    const std::int64_t written = tabulon::TXlsConditionalFormatWriter::SaveToStream(
        list, &out, context, tabulon::TXlsCellRange::Null());
    if (written !=
        tabulon::TXlsConditionalFormatWriter::TotalSize(list, context, tabulon::TXlsCellRange::Null()))
      std::abort();
  } catch (const rtl::Exception&) {
  }
}

inline void Steps(const std::string& bytes) {
  Steps(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace fuzz_cf_records
