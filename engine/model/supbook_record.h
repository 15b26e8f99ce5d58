#pragma once
// SUPBOOK: one supporting book of the external references (this workbook, the add-in functions,
// another workbook file with its sheet names, or an OLE or DDE link) with the EXTERNNAME records of
// names defined in it. The body is kept as stored and every question reads or rewrites it.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/extern_name_record.h"

namespace tabulon {

class TWorkbookGlobals;
class TCellRecord;

inline constexpr std::int32_t kSupBookId = 0x01AE;
inline constexpr std::int32_t kLocalSupBookMarker = 0x0401;
inline constexpr std::int32_t kAddinSupBookMarker = 0x3A01;
// The largest sheet count or sheet position a book may reach.
inline constexpr std::int32_t kMaxExternSheet = 65530;
inline constexpr std::int32_t kNoSheet = 0xFFFE;
inline constexpr std::int32_t kDeletedSheet = 0xFFFF;

// Cell values an Open XML file caches for cells of an external sheet, by (row, column).
class TExternalSheetData : public TTabulonObject {
 public:
  ~TExternalSheetData() override;
  // Replaces an earlier record of the same cell.
  void Add(std::int32_t row, std::int32_t col, std::unique_ptr<TCellRecord> record);
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(cells_.size()); }
  const TCellRecord* Get(std::int32_t row, std::int32_t col) const;
  // By row, then column.
  const std::map<std::pair<std::int32_t, std::int32_t>, std::unique_ptr<TCellRecord>>& Cells() const {
    return cells_;
  }

 private:
  std::map<std::pair<std::int32_t, std::int32_t>, std::unique_ptr<TCellRecord>> cells_;
};

class TSupBookRecord final : public TxBaseRecord {
 public:
  // As read from the file.
  TSupBookRecord(std::int32_t id, std::vector<std::uint8_t> data);
  ~TSupBookRecord() override;

  // This workbook, with the low 16 bits of the sheet count.
  static std::unique_ptr<TSupBookRecord> CreateLocal(std::int32_t sheetCount);
  static std::unique_ptr<TSupBookRecord> CreateAddin();
  // Sheet count 1 with the valid form of sheetName, or 0 when it is empty.
  static std::unique_ptr<TSupBookRecord> CreateExternalRef(const std::u16string& fileName,
                                                           const std::u16string& sheetName);
  static std::unique_ptr<TSupBookRecord> CreateOleOrDdeLink(const std::u16string& server,
                                                            const std::u16string& topic);

  // The stored form of a file name: "\x01" and the path with its separators coded.
  static std::u16string EncodeFileName(const std::u16string& fileName);
  // The text after the leading "\x01" back to a path.
  static std::u16string DecodeFileName(std::u16string_view encoded);

  bool Get_IsLocal() const;
  bool Get_IsAddin() const;
  std::int32_t SheetCount() const { return GetWord(0); }
  std::u16string BookName() const;
  // XlsErr 61 for an empty name, 60 for a stored form over 255 characters; only another
  // workbook's or a link's path is replaced.
  void SetBookName(const std::u16string& name);
  // "#REF!" outside the sheets; "INVALID" (reported to the trace) when the names are damaged.
  std::u16string SheetName(std::int32_t index, TWorkbookGlobals& globals) const;
  // The position of the sheet of that name (any letter case), appended when missing; kNoSheet for
  // an empty name.
  std::int32_t EnsureExternalSheet(const std::u16string& name);
  void AddExternalSheets(const std::vector<std::u16string>& names);
  // Drops the sheets added since the body was dataSize bytes long.
  void TakeBackSheets(std::size_t dataSize);
  // This workbook only (else XlsErr 4): the sheet count moves by count, within 0..65530 (XlsErr 51).
  void InsertSheets(std::int32_t count);
  void AddExternName(std::unique_ptr<TExternNameRecord> name) { ExternNames.Add(std::move(name)); }
  // None outside 0..65530.
  TExternalSheetData* GetSheet(std::int32_t index);
  // The cached values of the sheet at that position; null when none were read.
  const TExternalSheetData* FindSheet(std::int32_t index) const;
  std::int32_t CachedSheetSlots() const { return static_cast<std::int32_t>(sheetData_.size()); }
  std::u16string Get_OleOrDdeLink() const;
  bool NeedsSavingXlsx() const;

  TExternNameRecordList ExternNames;
  // The XCT and CRN records of a binary file (the cells cached from the book), written back as
  // read after the names.
  std::vector<std::unique_ptr<TxBaseRecord>> Caches;
  // Children of an Open XML external-link part no reader understands, written back after the link.
  std::u16string XlsxKeptXml;

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override;
  std::int32_t TotalSizeNoHeaders() const override;

 private:
  std::vector<std::size_t> PieceStarts() const;
  // XCT and CRN records of the cells read from a package, for a book without binary ones.
  std::vector<std::unique_ptr<TxBaseRecord>> PackageCacheRecords() const;
  // One slot per sheet position; slots not used yet are empty.
  std::vector<std::unique_ptr<TExternalSheetData>> sheetData_;
};

class TSupBookRecordList : public TBaseRecordList<TSupBookRecord> {};

}  // namespace tabulon
