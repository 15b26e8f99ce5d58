#pragma once
// The OBJ record of the binary format: its subrecords in their canonical order, with the raw ones
// read and patched by offset and the formula ones parsed so that their references follow edits.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/drawing/drawing_records.h"
#include "engine/drawing/obj_formula.h"
#include "engine/records/base_record.h"
#include "engine/shapes/shape_types.h"

namespace tabulon {

class TContinueRecord;

class TObjRecord : public TBaseRecord {
 public:
  TObjRecord();
  // Parses body; takes the continuation chain over (the caller's reference is cleared). A
  // subrecord running past the body: XlsErr 4; a type met twice: "Assertion failure".
  TObjRecord(std::int32_t id, std::span<const std::uint8_t> body, const TObjFormulaContext& context,
             std::unique_ptr<TContinueRecord>& remaining);
  ~TObjRecord() override;

  // At its place in the canonical order; a type already present: "Assertion failure".
  void Add(std::unique_ptr<TObjSubrecord> subrecord);

  TObjSubrecord* rec(std::int32_t type) const;
  TxObjSubrecord* recx(std::int32_t type) const;
  TFmlaObjSubrecord* recf(std::int32_t type) const;
  TPicFmlaObjSubrecord* recpf() const;
  TxObjSubrecord* Get_cmo() const { return recx(ft::Cmo); }
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(subrecords_.size()); }
  TObjSubrecord& Item(std::int32_t index) const { return *subrecords_.at(static_cast<std::size_t>(index)); }

  // FtCmo fields. Without FtCmo the type reads -1 and the id and flags 0; setting the id does
  // nothing.
  std::int32_t Get_ObjType() const;
  std::int32_t Get_ObjId() const;
  void Set_ObjId(std::int32_t id);
  std::int32_t Get_ObjFlags() const;
  void Set_ObjFlags(std::int32_t flags);

  bool GetPioGrBit(std::int32_t mask) const;
  void SetPioGrBit(std::int32_t mask, bool value);
  bool Get_HasPictFormula() const { return rec(ft::PictFmla) != nullptr; }
  bool Get_IsOleDDE() const { return GetPioGrBit(0x0002); }
  void Set_IsOleDDE(bool value) { SetPioGrBit(0x0002, value); }
  bool Get_IsOleIcon() const { return GetPioGrBit(0x0008); }
  void Set_IsOleIcon(bool value) { SetPioGrBit(0x0008, value); }
  bool Get_IsOleAutoLoad() const { return GetPioGrBit(0x0200); }
  void Set_IsOleAutoLoad(bool value) { SetPioGrBit(0x0200, value); }
  bool Get_IsAutoPic() const;
  void Set_IsAutoPic(bool value) { SetPioGrBit(0x0001, value); }
  bool Get_IsActiveX() const;
  bool Get_IsOleObject() const;
  bool Get_IsCamera() const;

  // 0 unchecked, 1 checked, 2 mixed (also without FtCblsData).
  std::int32_t GetCheckbox() const;
  // Whether the stored state changed.
  bool SetCheckbox(std::int32_t state);
  bool Get_Obj3D() const;
  void Set_Obj3D(bool value);
  bool IsAutoFilter() const;
  bool IsSpecialDropdown() const;

  void SetObjectFormula(std::int32_t type, std::unique_ptr<TParsedTokenList> tokens);
  static std::vector<std::uint8_t> CalcBefore(std::int32_t type);
  static std::vector<std::uint8_t> CalcAfter(std::int32_t type);
  void RemoveFmla(std::int32_t type);
  void SetPictFormula(std::unique_ptr<TParsedTokenList> tokens, bool range);
  void RemovePictFmla(bool range);
  void AddPicFmla(const std::u16string& className, TPartsAndRelationships* relatedParts,
                  std::unique_ptr<TParsedTokenList> link, std::unique_ptr<TParsedTokenList> listRange);
  void AddPicFmlaCamera(std::unique_ptr<TParsedTokenList> formula);
  TPartsAndRelationships* GetRelatedParts() const;

  bool ObjsHaveExternRefs() const;
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, const TSheetInfo* sheetInfo);
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo);
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                        const TSheetInfo* sheetInfo);
  void ArrangeCopySheet(const TSheetInfo* sheetInfo);
  void UpdateDeletedRanges(TDeletedRanges& deleted);

  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  // A deep copy within the workbook: a subrecord has one owner.
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return kObjRecordId; }
  // One record, never continued.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override { return TotalSizeNoHeaders() + kRecordHeaderSize; }
  std::int32_t TotalSizeNoHeaders() const override;

  // The CONTINUE records that followed the OBJ record in the file.
  std::unique_ptr<TContinueRecord> RemainingData;

 private:
  void Reindex();

  std::vector<std::unique_ptr<TObjSubrecord>> subrecords_;
  std::unordered_map<std::int32_t, std::int32_t> index_;
};

}  // namespace tabulon
