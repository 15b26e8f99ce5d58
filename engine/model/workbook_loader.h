#pragma once
// What the record loader collects for the workbook globals while their substream is read: the
// XFCRC record's count and checksum and the XFEXT records, applied after the EOF when they match.
#include <cstdint>

#include "engine/records/base_record.h"
#include "engine/styles/xf_ext_records.h"

namespace tabulon {

class TWorkbookLoader : public TCoreWorkbookLoader {
 public:
  // -1 until an XFCRC record is read.
  std::int32_t XFCount = -1;
  std::uint32_t XFChecksum = 0;
  TXFExtRecordList XFExtensions;
};

}  // namespace tabulon
