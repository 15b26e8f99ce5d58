#pragma once
// A sheet's hyperlinks: the HLINK record with its optional HLINKTOOLTIP, and the list that finds
// links in a range through a quadtree and moves them with inserted, deleted, moved and copied cells.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/hyperlink.h"
#include "engine/model/quadtree.h"
#include "engine/model/range_list.h"
#include "engine/records/base_record.h"

namespace tabulon {

inline constexpr std::int32_t kHLinkId = 0x01B8;
inline constexpr std::int32_t kHLinkTooltipId = 0x0800;

class TScreenTipRecord : public TBaseRecord {
 public:
  explicit TScreenTipRecord(std::int32_t recordId) : RecordId(recordId) {}
  // A body under 12 bytes gives an empty tip.
  static std::unique_ptr<TScreenTipRecord> CreateFromBiff8(std::int32_t recordId,
                                                           std::span<const std::uint8_t> data);
  static std::unique_ptr<TScreenTipRecord> CreateNew(std::u16string text);

  std::int32_t RecordId;
  std::u16string Text;
  std::int32_t FirstRow = 0;
  std::int32_t LastRow = 0;
  std::int32_t FirstCol = 0;
  std::int32_t LastCol = 0;

  // At most 255 characters are written.
  std::u16string TrimmedText() const { return Text.substr(0, 255); }
  std::unique_ptr<TScreenTipRecord> CloneTip() const;

  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override { return CloneTip(); }
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override { return CloneTip(); }
  std::int32_t Get_GetId() const override { return RecordId; }
  // Nothing for an empty text.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override;
  std::int32_t TotalSizeNoHeaders() const override;
};

class THLinkRecord : public TExcelRange {
 public:
  explicit THLinkRecord(std::int32_t recordId = kHLinkId) : RecordId(recordId) {}
  // Counts running past the body raise adapter error 4.
  static std::unique_ptr<THLinkRecord> CreateFromBiff8(std::int32_t recordId,
                                                       std::span<const std::uint8_t> data);
  // 0-based cells.
  static std::unique_ptr<THLinkRecord> CreateNew(const TXlsCellRange& cellRange, const THyperLink& link);

  std::int32_t RecordId;
  // 0 web address, 1 local file, 2 network path as text, 3 place in this workbook.
  std::int32_t LinkType = 0;
  std::u16string Description;
  std::u16string TargetFrame;
  std::u16string TextMark;
  std::u16string Address;
  std::unique_ptr<TScreenTipRecord> ScreenTip;

  void LoadFromBiff8(std::span<const std::uint8_t> data);
  THyperLink GetProperties() const;
  void SetProperties(const THyperLink& link);
  TXlsCellRange GetCellRange() const { return ToXlsCellRange(false); }
  void SetCellRange(const TXlsCellRange& cellRange);

  // Flags as written: the absolute bit as read, or by type and address for links set up here.
  std::int32_t OptionFlags() const;
  // Whether the link's body came with a moniker of another kind, written back as read.
  bool HasKeptBody() const { return !keptBody_.empty(); }

  void SaveToStream(IDataStream& stream) const;
  void SaveRangeToStream(IDataStream& stream, const TXlsCellRange& range) const;
  std::int32_t CalcBiff8Len() const;
  std::int32_t TotalSize() const;
  std::int32_t TotalRangeSize(const TXlsCellRange& range) const;
  // The body without its cell range, as drawing objects keep it.
  std::vector<std::uint8_t> GetHLinkStream() const;

  void Offset(std::int32_t deltaRow, std::int32_t deltaCol);
  // Shifts for inserted (negative: deleted) rows or columns of the band, on the sheet being
  // edited only; a row past the sheet raises adapter error 49, a column 50.
  void ArrangeInsertRange(const TXlsCellRange& band, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo* sheetInfo);
  std::int32_t CompareTo(const THLinkRecord& other) const;

  std::unique_ptr<TExcelRange> MemberwiseClone() const override;
  std::unique_ptr<TExcelRange> DoCopyTo() const override;
  std::unique_ptr<THLinkRecord> CloneLink() const;

 private:
  // The body with (or without) the cell range; link types outside 0..3 raise adapter error 78.
  std::vector<std::uint8_t> Body(bool withRange) const;

  // Set only for links read from a file.
  std::optional<bool> absoluteAsRead_;
  std::vector<std::uint8_t> keptBody_;
};

class THLinkList : public TTabulonObject {
 public:
  THLinkList() : index_(false) {}

  std::int32_t Count() const { return static_cast<std::int32_t>(links_.size()); }
  THLinkRecord& Item(std::int32_t index) const { return *links_[static_cast<std::size_t>(index)]; }
  void Add(std::unique_ptr<THLinkRecord> link);
  void Delete(std::int32_t index);
  void Clear();
  // By first row, then first column.
  void Sort();
  void SetCellRange(std::int32_t index, const TXlsCellRange& cellRange);

  // The dispatcher's entries: an HLINK record becomes a link; an HLINKTOOLTIP belongs to the link
  // read just before it, else adapter error 4.
  void LoadHLink(const TxBaseRecord& record);
  void LoadScreenTip(const TxBaseRecord& record, bool followsHLink);

  void RebuildIndex();
  void Loop(const TXlsCellRange& range, bool mustBeInside, const std::function<void(THLinkRecord&)>& action);
  void CopyFrom(const THLinkList& source);
  void CopyObjectsFrom(const THLinkList& source, const TXlsCellRange& range, std::int32_t deltaRow,
                       std::int32_t deltaCol);

  // Sorts, then writes every link (null range) or those meeting the range.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range);
  std::int64_t TotalSize(const TXlsCellRange& range) const;

  void InsertAndCopyRange(const TXlsCellRange& sourceRange, TTbnInsertMode insertMode, std::int32_t destRow,
                          std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                          std::int32_t copyMode, const TSheetInfo* sheetInfo);
  void DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount, std::int32_t colCount,
                   const TSheetInfo* sheetInfo);
  void MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                 const TSheetInfo* sheetInfo);
  void ClearRange(const TXlsCellRange& cellRange);

 private:
  std::vector<std::unique_ptr<THLinkRecord>> links_;
  TQuadTree<THLinkRecord> index_;
  bool dirty_ = true;
};

}  // namespace tabulon
