#pragma once
// The sheets as the workbook globals list them: one BOUNDSHEET record per sheet in tab order (BOF
// position, visibility and kind, name), an index that finds a sheet by name in any letter case and
// keeps names unique, and the sheet tab ids written as RRTABID.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/dictionary.h"
#include "engine/core/tbn_consts.h"
#include "engine/records/base_record_list.h"
#include "engine/records/stream_records.h"

namespace tabulon {

class IDataStream;
struct TSaveData;

inline constexpr std::int32_t kRRTabIdId = 0x013D;
// 4,112 16-bit tab ids fill the 8,224-byte largest record body.
inline constexpr std::int32_t kMaxTabIds = 4112;
inline constexpr std::uint32_t kMaxTabIdValue = 0xFFFE;

class TBoundSheetRecordList : public TBaseRecordList<TBoundSheetRecord> {
 public:
  std::u16string GetSheetName(std::int32_t index) const { return Get_Item(index)->Get_SheetName(); }
  void SetSheetName(std::int32_t index, const std::u16string& name) { Get_Item(index)->Set_SheetName(name); }
  TXlsSheetVisible GetSheetVisible(std::int32_t index) const;
  // Keeps the other bits of the option byte.
  void SetSheetVisible(std::int32_t index, TXlsSheetVisible value);
};

class TSheetNameList : public TTabulonObject {
 public:
  TSheetNameList();

  // At most 31 characters; / \ ? [ ] * become "_" and ":" becomes "."; empty becomes " "; a final
  // "'" becomes "_". Uniqueness is not checked.
  static std::u16string MakeValidSheetName(const std::u16string& name);

  // Adds name -> index; XlsErr 35 when the name exists in any letter case. With records, the sheets
  // from position onward first move up by one.
  void Add(const TBoundSheetRecordList* records, std::int32_t position, std::int32_t index,
           const std::u16string& name);
  // defaultName followed by the first free number from the name count + 1, added at position.
  std::u16string AddUniqueName(const TBoundSheetRecordList* records, std::int32_t position,
                               const std::u16string& defaultName);
  // Removes name; with records, the sheets after position move down by one.
  void DeleteSheet(const std::u16string& name, const TBoundSheetRecordList* records, std::int32_t position);
  // XlsErr 35 when newName exists in any letter case (also a change of letter case only).
  void Rename(const std::u16string& oldName, const std::u16string& newName);
  // Core error 9 for an unknown name.
  std::int32_t GetSheet(const std::u16string& name) const;
  // -1 for an unknown name.
  std::int32_t Get_Item(const std::u16string& name) const;
  std::int32_t Get_Count() const { return NameIndex.Count(); }
  // The name AddUniqueName would add, without adding it.
  std::u16string UniqueName(const std::u16string& defaultName) const;

  TuDictionary<std::u16string, std::int32_t> NameIndex;

 private:
  void FixSheetPos(const TBoundSheetRecordList* records, std::int32_t from, std::int32_t delta);
};

class TBoundSheetList : public TTabulonObject {
 public:
  TBoundSheetList();
  ~TBoundSheetList() override;
  TBoundSheetList(const TBoundSheetList&) = delete;
  TBoundSheetList& operator=(const TBoundSheetList&) = delete;

  TSheetNameList& Get_SheetNames() { return sheetNames_; }
  TBoundSheetRecordList& Get_Records() { return records_; }
  const TBoundSheetRecordList& Get_Records() const { return records_; }
  std::int32_t Get_Count() const { return records_.Get_Count(); }
  const std::vector<std::uint32_t>& Get_TabIds() const { return tabIds_; }
  std::uint32_t Get_MaxTabId() const { return maxTabId_; }

  // XlsErr 35 for a duplicate name; the list is then unchanged.
  void AddFromFile(std::unique_ptr<TBoundSheetRecord> record);
  // A new sheet at position, named defaultName1, defaultName2... (the first free one), BOF position 0.
  void InsertSheet(std::int32_t position, std::int32_t optionFlags, const std::u16string& defaultName);
  void DeleteSheet(std::int32_t position);
  // Renames the sheet at index to the valid form of name (XlsErr 35 for a name in use).
  void SetSheetName(std::int32_t index, const std::u16string& name);

  // The body as consecutive 16-bit ids; an odd last byte is no id. A 0 clears every id and ends it.
  void AddTabIdFromFile(const TxBaseRecord& rrTabId);
  void AddTabIdFromFile(std::uint32_t tabId);
  // The stored id, or position + 1 when there is none.
  std::uint32_t GetTabId(std::int32_t position);
  std::int64_t TabIdsTotalSize();
  void SaveTabIds(IDataStream& stream);

  void SaveToStream(IDataStream& stream, TSaveData& saveData) const;
  // XlsErr 34 when position is not a sheet.
  void SaveRangeToStream(IDataStream& stream, TSaveData& saveData, std::int32_t position) const;
  std::int64_t TotalSize() const;
  std::int64_t TotalRangeSize(std::int32_t position) const;

 private:
  // Tab ids that no longer match the sheets are dropped.
  void CheckTabId();
  bool WritesTabIds();
  void CheckPosition(std::int32_t position) const;

  TSheetNameList sheetNames_;
  TBoundSheetRecordList records_;
  std::vector<std::uint32_t> tabIds_;
  std::uint32_t maxTabId_ = 0;
};

}  // namespace tabulon
