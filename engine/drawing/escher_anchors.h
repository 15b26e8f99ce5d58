#pragma once
// Client anchors: where a top-level object sits on the grid (cells and offsets in them, and whether
// it moves and sizes with the cells), conversions between cells and absolute positions, keeping
// objects in place or in size as rows and columns change, and fitting them into the binary
// format's smaller grid on save. Header and footer pictures have an anchor that holds only a size.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/client_anchor.h"
#include "engine/drawing/escher_record.h"

namespace tabulon {

class TSheet;

inline constexpr std::int32_t kEscherClientAnchorId = 0xF010;

class TEscherBaseClientAnchorRecord : public TEscherRecord {
 public:
  // Enters the drawing's anchor cache and becomes its shape container's ClientAnchor.
  TEscherBaseClientAnchorRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
  ~TEscherBaseClientAnchorRecord() override;

  void SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) override;
  std::int64_t TotalSizeNoSplit() const override { return kEscherHeaderSize + std::int64_t{TotalDataSize}; }
  void SplitRecords(std::int32_t context, std::int32_t& nextPos, std::int32_t extraLen,
                    std::int32_t continueId, TBreakList* breaks, std::int32_t& pendingId,
                    std::int64_t& realPos) override;

  virtual bool AllowCopy(bool includeFixed, std::int32_t firstRow, std::int32_t lastRow,
                         std::int32_t firstCol, std::int32_t lastCol, bool& inside) const;
  virtual bool AllowDelete(std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstCol,
                           std::int32_t lastCol) const {
    return false;
  }
  virtual void SaveObjectCoords(TSheet* sheet) {}
  virtual void RestoreObjectCoords(TSheet* sheet) {}
  // The body as the binary format stores it, for the sheet being saved (may be null).
  std::vector<std::uint8_t> GetBiff8Data(TSheet* sheet) const;
  static constexpr std::size_t kMaxBodySize = 18;
  // The same body written into out, without a buffer of its own (a save writes ten thousand);
  // answers its length.
  virtual std::size_t FillBiff8Data(TSheet* sheet, std::span<std::uint8_t, kMaxBodySize> out) const = 0;
  // The shape's OBJ is a comment's (object type 25).
  virtual bool IsThisComment() const;

  std::int32_t Row1 = 0;
  std::int32_t Col1 = 0;

 protected:
  TEscherBaseClientAnchorRecord(const TEscherBaseClientAnchorRecord& source);
  // Registration of a record built by copy.
  void Link();

 private:
  // Last, so that the fields of the classes below can fill the bytes after it.
  bool registered_ = false;
};

class TEscherImageAnchorRecord : public TEscherBaseClientAnchorRecord {
 public:
  TEscherImageAnchorRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                           TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent, bool chartCoords);
  static std::unique_ptr<TEscherImageAnchorRecord> CreateFromData(
      const TClientAnchor& anchor, const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
      TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent, TSheet* sheet, bool saveCoords,
      bool chartCoords);

  std::unique_ptr<TEscherRecord> DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                          TCoreEscherDwgCache* newDwgCache,
                                          TEscherDwgGroupCache* newGroupCache,
                                          TSheetInfo& sheetInfo) override;
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;
  // The gathered body; values above their maximum are held at it.
  void LoadBiff8(std::span<const std::uint8_t> body) override;
  std::int32_t CompareRec(const TEscherRecord& other) const override;
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          TSheetInfo& sheetInfo, bool force) override;
  // The far corner's row (byRows) or column (0-based) once shift rows (columns) are inserted at range,
  // as ArrangeInsertRange moves it but with no grid's end to hold it.
  std::int64_t FarCornerAfterInsert(const TXlsCellRange& range, std::int64_t shift, bool byRows) const;
  bool AllowCopy(bool includeFixed, std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstCol,
                 std::int32_t lastCol, bool& inside) const override;
  bool AllowDelete(std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstCol,
                   std::int32_t lastCol) const override;
  void SaveObjectCoords(TSheet* sheet) override;
  void RestoreObjectCoords(TSheet* sheet) override;
  // 18 bytes. Rows past 65535 raise XlsErr 49 and columns past 255 XlsErr 50, after an object
  // reaching past the grid was pulled in; the record itself does not change.
  std::size_t FillBiff8Data(TSheet* sheet, std::span<std::uint8_t, kMaxBodySize> out) const override;

  // Moves both corners of a cell anchor (not one in chart coordinates) on the grid.
  void MoveRange(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo& sheetInfo);
  TClientAnchor GetAnchor() const;
  void SetAnchor(const TClientAnchor& anchor, TSheet* sheet);
  TTbnAnchorType Get_AnchorType() const;
  std::unique_ptr<TAbsoluteAnchorRect> SaveCommentCoords(TSheet* sheet, std::int32_t commentRow,
                                                         std::int32_t commentCol) const;
  void RestoreCommentCoords(const TAbsoluteAnchorRect& saved, TSheet* sheet, std::int32_t commentRow,
                            std::int32_t commentCol);

  // Positions in width units x 1024 (columns) and height units x 255 (rows); hidden ones count 0.
  static void CalcAbsCol(const TSheet& sheet, std::int32_t fromCol, std::int64_t& position,
                         std::int32_t offset, std::int32_t col);
  static void CalcAbsRow(const TSheet& sheet, std::int32_t fromRow, std::int64_t& position,
                         std::int32_t offset, std::int32_t row);
  static void CalcColAndDx(const TSheet& sheet, std::int32_t fromCol, std::int64_t& start, std::int32_t& dx,
                           std::int32_t& col, std::int64_t position, bool keepCol);
  static void CalcRowAndDy(const TSheet& sheet, std::int32_t fromRow, std::int64_t& start, std::int32_t& dy,
                           std::int32_t& row, std::int64_t position, bool keepRow);
  // Pulls an object that ends past the binary format's grid back inside it, keeping its size when
  // a sheet is given.
  static void MoveImageToBottomRight(const TSheet* sheet, std::int32_t& row1, std::int32_t& dy1,
                                     std::int32_t& col1, std::int32_t& dx1, std::int32_t& row2,
                                     std::int32_t& dy2, std::int32_t& col2, std::int32_t& dx2);

  // The place the object keeps while rows and columns change (SaveObjectCoords), or null.
  const TAbsoluteAnchorRect* Get_SavedCoords() const {
    return static_cast<const TAbsoluteAnchorRect*>(KeptAside());
  }
  void Set_SavedCoords(std::unique_ptr<TAbsoluteAnchorRect> coords) { KeepAside(std::move(coords)); }

  // The fields in the widths of the binary format's anchor where no other source needs more (offsets
  // are held at 1024 and 255), packed: a sheet holds one anchor per object.
  bool ChartCoords = false;
  // The client anchor's Open XML anchor kind, carried from CreateFromData to GetAnchor.
  TCellAnchorType CellAnchorType = TCellAnchorType::TwoCell;
  std::uint16_t Flags = 0;
  std::int32_t Row2 = 0;
  std::int32_t Col2 = 0;
  std::int16_t Dx1 = 0;
  std::int16_t Dy1 = 0;
  std::int16_t Dx2 = 0;
  std::int16_t Dy2 = 0;

 private:
  TEscherImageAnchorRecord(const TEscherImageAnchorRecord& source);
  // The last cell and its offsets for an object of the saved rectangle's size from the first cell.
  void PlaceFarCorner(const TSheet& sheet, const TAbsoluteAnchorRect& size);
};

class TEscherHeaderAnchorRecord : public TEscherBaseClientAnchorRecord {
 public:
  TEscherHeaderAnchorRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                            TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
  TEscherHeaderAnchorRecord(const THeaderOrFooterAnchor& anchor, const TEscherRecordHeader& header,
                            TEscherDwgGroupCache* groupCache, TCoreEscherDwgCache* dwgCache,
                            TEscherContainerRecord* parent);

  std::unique_ptr<TEscherRecord> DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                          TCoreEscherDwgCache* newDwgCache,
                                          TEscherDwgGroupCache* newGroupCache,
                                          TSheetInfo& sheetInfo) override;
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;
  void LoadBiff8(std::span<const std::uint8_t> body) override;
  std::int32_t CompareRec(const TEscherRecord& other) const override;
  // 8 bytes.
  std::size_t FillBiff8Data(TSheet* sheet, std::span<std::uint8_t, kMaxBodySize> out) const override;

  THeaderOrFooterAnchor GetHeaderAnchor() const { return THeaderOrFooterAnchor::Create(Width, Height); }
  void SetAnchor(const THeaderOrFooterAnchor& anchor);

  std::uint32_t Width = 0;
  std::uint32_t Height = 0;

 private:
  TEscherHeaderAnchorRecord(const TEscherHeaderAnchorRecord& source);
};

}  // namespace tabulon
