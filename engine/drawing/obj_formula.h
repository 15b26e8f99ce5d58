#pragma once
// The pieces of an OBJ record: the abstract subrecord, the raw subrecord read and patched by
// offset, and the subrecords that hold formulas (macro, cell link, list range, picture formula)
// with the formula holder they share with the text object's cell link.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/cell_address.h"
#include "engine/core/cell_range.h"
#include "engine/core/root_object.h"

namespace tabulon {

class IDataStream;
class TDeletedRanges;
class TExcelFile;
class TFunctionCache;
class TParsedTokenList;
class TPartsAndRelationships;
class TSheetInfo;
struct TSaveData;

// Subrecord types of the OBJ record.
namespace ft {
inline constexpr std::int32_t End = 0x00;
inline constexpr std::int32_t Macro = 0x04;
inline constexpr std::int32_t Gmo = 0x06;
inline constexpr std::int32_t Cf = 0x07;
inline constexpr std::int32_t PioGrbit = 0x08;
inline constexpr std::int32_t PictFmla = 0x09;
inline constexpr std::int32_t Cbls = 0x0A;
inline constexpr std::int32_t Rbo = 0x0B;
inline constexpr std::int32_t Sbs = 0x0C;
inline constexpr std::int32_t Nts = 0x0D;
inline constexpr std::int32_t SbsFmla = 0x0E;
inline constexpr std::int32_t GboData = 0x0F;
inline constexpr std::int32_t EdoData = 0x10;
inline constexpr std::int32_t RboData = 0x11;
inline constexpr std::int32_t CblsData = 0x12;
inline constexpr std::int32_t LbsData = 0x13;
inline constexpr std::int32_t CblsFmla = 0x14;
inline constexpr std::int32_t Cmo = 0x15;
}  // namespace ft

// The tables an object formula is read with: the workbook (3-D references, names) and its token
// cache. Either may be null; then tokens go to a process-wide cache.
struct TObjFormulaContext {
  TExcelFile* Xls = nullptr;
  TFunctionCache* Cache = nullptr;
};

// One object formula in its binary form: size, token size, 4 unused bytes, tokens, extra bytes.
class TObjFormula : public TTabulonObject {
 public:
  // Reads the formula at pos and moves pos past it. The bytes must hold it: XlsErr 4 otherwise.
  TObjFormula(std::span<const std::uint8_t> data, std::int32_t& pos, const TObjFormulaContext& context);
  explicit TObjFormula(std::unique_ptr<TParsedTokenList> tokens);
  TObjFormula(std::unique_ptr<TParsedTokenList> tokens, std::vector<std::uint8_t> extra);
  ~TObjFormula() override;

  void SaveToStream(IDataStream& stream, TSaveData& saveData) const;
  // Bytes written, the size word included.
  std::int32_t TotalSize() const;
  // 0 for nothing at all, else 6 + token bytes + extra bytes, made even when round is set.
  static std::int32_t TotalSize(std::int32_t tokenBytes, std::int32_t extraBytes, bool round);
  std::unique_ptr<TObjFormula> Clone(const TSheetInfo* sheetInfo) const;

  TParsedTokenList& Tokens() const { return *tokens_; }
  const std::vector<std::uint8_t>& Extra() const { return extra_; }
  void SetTokens(std::unique_ptr<TParsedTokenList> tokens);
  // The list went to another holder: this one takes a new empty list and leaves the old alone.
  std::unique_ptr<TParsedTokenList> ReleaseTokens();
  bool IsTable() const;
  TCellAddressRange Range(TExcelFile* workbook) const;
  TCellAddress Address(TExcelFile* workbook) const;

  // Range edits on the tokens; insert, move, sheet copy and deleted ranges go through the
  // installed formula adjuster (none: not supported).
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset);
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo);
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                        const TSheetInfo* sheetInfo);
  void ArrangeCopySheet(const TSheetInfo* sheetInfo);
  void UpdateDeletedRanges(TDeletedRanges& deleted);
  bool HasExternRefs() const;

 private:
  std::vector<std::uint8_t> TokenBytes(TSaveData* saveData) const;

  std::unique_ptr<TParsedTokenList> tokens_;
  std::vector<std::uint8_t> extra_;
};

class TObjSubrecord : public TTabulonObject {
 public:
  virtual std::int32_t Get_SubrecordType() const = 0;
  // offset: where the subrecord starts inside the record body.
  virtual void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t offset) = 0;
  virtual std::int32_t TotalSize() const = 0;
  virtual std::unique_ptr<TObjSubrecord> Clone(const TSheetInfo* sheetInfo) const = 0;
  virtual bool HasExternRefs() const { return false; }
  virtual void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, const TSheetInfo* sheetInfo) {
  }
  virtual void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                  const TSheetInfo* sheetInfo) {}
  virtual void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                                const TSheetInfo* sheetInfo) {}
  virtual void ArrangeCopySheet(const TSheetInfo* sheetInfo) {}
  virtual void UpdateDeletedRanges(TDeletedRanges& deleted) {}

  static std::vector<std::uint8_t> CloneArray(const std::vector<std::uint8_t>& bytes) { return bytes; }
};

// A subrecord kept as its bytes, header included.
class TxObjSubrecord : public TObjSubrecord {
 public:
  explicit TxObjSubrecord(std::vector<std::uint8_t> data) : Data(std::move(data)) {}

  std::int32_t Get_SubrecordType() const override;
  // An FtSbs first has its values put in bounds (FixValues with the save data's list-box height).
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t offset) override;
  std::int32_t TotalSize() const override { return static_cast<std::int32_t>(Data.size()); }
  std::unique_ptr<TObjSubrecord> Clone(const TSheetInfo* sheetInfo) const override;

  // Offsets past the bytes raise rtl::ERangeError.
  std::int32_t GetWord(std::int32_t offset) const;
  void SetWord(std::int32_t offset, std::int32_t value);
  void SetBoolWord(std::int32_t offset, std::int32_t mask, bool value);
  // Scroll-bar values in bounds; a list box above 0 high gets its page step from its height.
  void FixValues(bool isListBox, double height);

  std::vector<std::uint8_t> Data;
};

class TFmlaObjSubrecord : public TObjSubrecord {
 public:
  TFmlaObjSubrecord(std::int32_t type, std::unique_ptr<TObjFormula> formula, std::vector<std::uint8_t> before,
                    std::vector<std::uint8_t> after);
  ~TFmlaObjSubrecord() override;

  std::int32_t Get_SubrecordType() const override { return type_; }
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t offset) override;
  std::int32_t TotalSize() const override;
  std::unique_ptr<TObjSubrecord> Clone(const TSheetInfo* sheetInfo) const override;
  bool HasExternRefs() const override;
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, const TSheetInfo* sheetInfo) override;
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo) override;
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                        const TSheetInfo* sheetInfo) override;
  void ArrangeCopySheet(const TSheetInfo* sheetInfo) override;
  void UpdateDeletedRanges(TDeletedRanges& deleted) override;

  // The list data's length word follows its place in the record body.
  virtual void CalcBefOffs(std::int32_t offset);
  virtual TCellAddress Address(TExcelFile* workbook) const;
  virtual TCellAddressRange Range(TExcelFile* workbook) const;

  bool IsAutoFilter() const;
  bool IsSpecialDropdown() const;
  // Tail accessors; offsets past the tail raise rtl::ERangeError.
  std::int32_t GetAfterWord(std::int32_t offset) const;
  void SetAfterWord(std::int32_t offset, std::int32_t value);
  void SetAfterBoolWord(std::int32_t offset, std::int32_t mask, bool value);
  bool HasAfter(std::int32_t offset) const { return static_cast<std::size_t>(offset) + 2 <= after_.size(); }

  void SetFormula(std::unique_ptr<TParsedTokenList> tokens);
  std::unique_ptr<TParsedTokenList> ReleaseFormula();
  void RemoveTokens();
  bool CanBeFullyRemoved() const { return before_.empty() && after_.empty(); }
  TParsedTokenList& Get_Tokens() const { return formula_->Tokens(); }
  TObjFormula& Formula() const { return *formula_; }
  const std::vector<std::uint8_t>& Before() const { return before_; }
  const std::vector<std::uint8_t>& After() const { return after_; }

 protected:
  std::int32_t type_;
  std::unique_ptr<TObjFormula> formula_;
  std::vector<std::uint8_t> before_;
  std::vector<std::uint8_t> after_;
};

class TLbsDataSubrecord : public TFmlaObjSubrecord {
 public:
  TLbsDataSubrecord(std::unique_ptr<TObjFormula> formula, std::vector<std::uint8_t> before,
                    std::vector<std::uint8_t> after, std::vector<bool> multiSelection);
  std::unique_ptr<TObjSubrecord> Clone(const TSheetInfo* sheetInfo) const override;

  // Kept in memory only: neither read nor written.
  std::vector<bool> MultiSelection;
  static std::vector<bool> CloneArray(const std::vector<bool>& values) { return values; }
};

class TPicFmlaObjSubrecord : public TFmlaObjSubrecord {
 public:
  // The related parts' content moves into a new object.
  TPicFmlaObjSubrecord(std::int32_t type, std::unique_ptr<TObjFormula> formula,
                       std::unique_ptr<TObjFormula> link, std::unique_ptr<TObjFormula> listRange,
                       std::vector<std::uint8_t> before, std::vector<std::uint8_t> after,
                       TPartsAndRelationships* relatedParts);
  ~TPicFmlaObjSubrecord() override;

  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t offset) override;
  std::int32_t TotalSize() const override;
  std::unique_ptr<TObjSubrecord> Clone(const TSheetInfo* sheetInfo) const override;
  bool HasExternRefs() const override;
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, const TSheetInfo* sheetInfo) override;
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo) override;
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                        const TSheetInfo* sheetInfo) override;
  void ArrangeCopySheet(const TSheetInfo* sheetInfo) override;
  void UpdateDeletedRanges(TDeletedRanges& deleted) override;
  void CalcBefOffs(std::int32_t offset) override;
  TCellAddress Address(TExcelFile* workbook) const override;
  TCellAddressRange Range(TExcelFile* workbook) const override;

  bool Get_IsCamera() const;
  TParsedTokenList* AddressTokens() const;
  TParsedTokenList* RangeTokens() const;
  void SetAddressFormula(std::unique_ptr<TParsedTokenList> tokens);
  void SetRangeFormula(std::unique_ptr<TParsedTokenList> tokens);
  void RemoveLinks(bool range);
  TPartsAndRelationships* GetRelatedParts() const { return relatedParts_.get(); }
  // Package parts made from the object's data in a binary file, which also keeps that data in its
  // own storage: a binary save writes the record as read.
  void SetPartsOfFileData(std::unique_ptr<TPartsAndRelationships> parts);
  bool HasPartsOfFileData() const { return partsOfFileData_; }
  TObjFormula* LinkFormula() const { return link_.get(); }
  TObjFormula* ListRangeFormula() const { return listRange_.get(); }

  // A control's picture formula: a table token whose extra bytes carry the class name. A name
  // whose stored string passes 255 bytes: XlsErr 0.
  static std::unique_ptr<TPicFmlaObjSubrecord> CreateBlank(const std::u16string& className,
                                                           TPartsAndRelationships* relatedParts,
                                                           std::unique_ptr<TParsedTokenList> link,
                                                           std::unique_ptr<TParsedTokenList> listRange);
  static std::unique_ptr<TPicFmlaObjSubrecord> CreateCamera(std::unique_ptr<TParsedTokenList> formula);

 private:
  std::unique_ptr<TObjFormula> link_;
  std::unique_ptr<TObjFormula> listRange_;
  std::unique_ptr<TPartsAndRelationships> relatedParts_;
  bool partsOfFileData_ = false;
};

}  // namespace tabulon
