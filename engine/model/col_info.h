#pragma once
// What a sheet knows about its columns, kept as runs of columns with equal settings: widths,
// formats, options and outline levels; the autofit marks; the keep-together levels. Also the
// sheet's default and standard column widths and the COLINFO, DEFCOLWIDTH and STANDARDWIDTH
// records. Columns are 0-based; a run list bounds its columns by MaxCol (one past the last column
// index), and a run reaches the last column when its Last is at least MaxCol - 1.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/root_object.h"
#include "engine/core/sheet_records.h"
#include "engine/records/base_record.h"

namespace tabulon {

class TExcelFile;
class TXlsCellRange;
class TSheetInfo;
class TGutsRecord;
class IBiff8XFMap;

class TRleItem {
 public:
  TRleItem(std::int32_t first, std::int32_t last) : First(first), Last(last) {}
  virtual ~TRleItem() = default;
  // Same settings; the bounds are not compared. False for none or another class.
  virtual bool IsEqual(const TRleItem* other) const = 0;
  virtual std::unique_ptr<TRleItem> Clone() const = 0;

  std::int32_t First;
  std::int32_t Last;
};

class TColInfo final : public TRleItem {
 public:
  static constexpr std::int32_t kHidden = 0x1;
  static constexpr std::int32_t kCustomWidth = 0x2;

  // Without keepOptions the custom-width bit is added to options.
  TColInfo(std::int32_t first, std::int32_t last, std::int32_t width, std::int32_t xf, std::int32_t options,
           bool keepOptions);
  bool IsEqual(const TRleItem* other) const override;
  std::unique_ptr<TRleItem> Clone() const override { return std::make_unique<TColInfo>(*this); }

  // The default width, not set by the user.
  bool IsDefW() const { return (Options & kCustomWidth) == 0 && Width == 2340; }
  bool Get_IsHidden() const { return (Options & kHidden) != 0; }
  std::int32_t GetColOutlineLevel() const { return (Options >> 8) & 7; }
  void SetColOutlineLevel(std::int32_t level) { Options = (Options & ~0x700) | ((level & 7) << 8); }
  // A run without a width of its own takes newWidth when apply, else keeps its width by marking it
  // custom.
  void ChangeStandardWidth(std::int32_t oldWidth, std::int32_t newWidth, bool apply);

  // 1/256 of a character.
  std::int32_t Width;
  std::int32_t XF;
  // Bit 0 hidden, 1 custom width, 2 best fit, 3 phonetic, 8-10 outline level, 12 collapsed.
  std::int32_t Options;
};

class TColAutofitInfo final : public TRleItem {
 public:
  TColAutofitInfo(std::int32_t first, std::int32_t last) : TRleItem(first, last) {}
  bool IsEqual(const TRleItem* other) const override;
  std::unique_ptr<TRleItem> Clone() const override { return std::make_unique<TColAutofitInfo>(*this); }

  bool AutofitMark = false;
  bool SecondaryMark = false;
  // 0 (and an Adjustment of 0 or less) leaves the autofit's own parameter in force.
  double Adjustment = 0;
  std::int32_t AdjustmentFixed = 0;
  std::int32_t MinWidth = 0;
  std::int32_t MaxWidth = 0;
};

class TKeepTogetherInfo final : public TRleItem {
 public:
  TKeepTogetherInfo(std::int32_t first, std::int32_t last, std::int32_t level)
      : TRleItem(first, last), Level(level) {}
  bool IsEqual(const TRleItem* other) const override;
  std::unique_ptr<TRleItem> Clone() const override { return std::make_unique<TKeepTogetherInfo>(*this); }

  std::int32_t Level;
};

// Sorted runs that never overlap; equal neighbours merge as runs are added.
class TRleList : public TTabulonObject {
 public:
  using TCreateRun = std::function<std::unique_ptr<TRleItem>(std::int32_t first, std::int32_t last)>;
  using TChangeRun = std::function<void(TRleItem& run)>;

  explicit TRleList(std::int32_t maxCol) : maxCol_(maxCol) {}

  std::int32_t Get_MaxCol() const { return maxCol_; }
  void Clear() { items_.clear(); }
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(items_.size()); }
  TRleItem* AtPos(std::int32_t index) const { return items_[static_cast<std::size_t>(index)].get(); }
  // The run holding col, or none.
  TRleItem* AtCol(std::int32_t col) const;
  // The index of the run starting at col, else -(insertion point) - 1.
  std::int32_t ColBinarySearch(std::int32_t col) const;
  // The run holding col with its index; none with the index of the run before where one would
  // start (possibly -1). Outside 0..MaxCol none with index 0.
  TRleItem* GetItem(std::int32_t col, std::int32_t& index) const;

  // Takes item over: clipped to 0..MaxCol, cutting what it covers and merging equal neighbours.
  void Add(std::unique_ptr<TRleItem> item);
  // Over first..last: runs there are changed, columns without a run get what createRun makes
  // (which may be nothing).
  void SetProp(std::int32_t first, std::int32_t last, const TCreateRun& createRun,
               const TChangeRun& changeRun);
  // Removes every setting of first..last.
  void SetNull(std::int32_t first, std::int32_t last);
  // Makes room for first..last inside run, which sits at index.
  void SplitColumn(TRleItem* run, std::int32_t& index, std::int32_t first, std::int32_t last);
  // Runs from first on move right; nothing is cut at MaxCol (saves clip).
  void InsertRange(std::int32_t first, std::int32_t count);
  // A run reaching the last column keeps reaching it.
  void DeleteRange(std::int32_t first, std::int32_t count);
  void MoveCol(std::int32_t from, std::int32_t to);
  void CopyCol(std::int32_t from, std::int32_t to);
  void CopyFrom(const TRleList& source);

 private:
  void Insert(std::int32_t index, std::unique_ptr<TRleItem> item);
  void Delete(std::int32_t index);

  std::vector<std::unique_ptr<TRleItem>> items_;
  std::int32_t maxCol_;
};

// A COLINFO record as read; its XF goes through the XF map when there is one.
class TColInfoRecord final : public TxBaseRecord {
 public:
  TColInfoRecord(std::vector<std::uint8_t> data, const IBiff8XFMap* xfMap);
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;

  std::int32_t Get_FirstColumn() const { return GetWord(0); }
  std::int32_t Get_LastColumn() const { return GetWord(2); }
  std::int32_t Get_Width() const { return GetWord(4); }
  std::int32_t Get_XF() const;
  std::int32_t Get_Options() const { return GetWord(8); }

  const IBiff8XFMap* XFMap;
};

class TColInfoList : public TTabulonObject {
 public:
  explicit TColInfoList(bool usesStandardWidth);
  TColInfoList(const TColInfoList&) = delete;
  TColInfoList& operator=(const TColInfoList&) = delete;

  // One past the last column index.
  static std::int32_t MaxCol();
  // The widest column either file format holds, in 1/256 of a character, and the widest default
  // width a binary file gives in characters.
  static constexpr std::int32_t kMaxWidth = 0xFFFF;
  static constexpr std::int32_t kMaxDefColWidth = 255;

  void Clear();
  // A list into itself raises XlsErr 0.
  void CopyFrom(const TColInfoList& source);

  TRleList& Columns() { return columns_; }
  const TRleList& Columns() const { return columns_; }
  TColInfo* ColumnAtCol(std::int32_t col) const { return static_cast<TColInfo*>(columns_.AtCol(col)); }
  TColInfo* ColumnAtPos(std::int32_t index) const { return static_cast<TColInfo*>(columns_.AtPos(index)); }
  bool HasCol(std::int32_t col) const { return columns_.AtCol(col) != nullptr; }
  std::int32_t GetXF(std::int32_t col) const;
  // Leaves xf as it is when the column has no settings.
  void GetXF(std::int32_t col, std::int32_t& xf) const;
  std::int32_t GetColOptions(std::int32_t col) const;
  std::int32_t Get_Count() const { return columns_.Get_Count(); }
  std::int32_t Get_LastCol() const;
  // One past the last run's column; a last run reaching the last column does not count.
  std::int32_t Get_ColCount() const;

  void SetColWidth(std::int32_t first, std::int32_t last, std::int32_t width);
  void SetColHidden(std::int32_t first, std::int32_t last, bool hidden);
  void SetColOptions(std::int32_t first, std::int32_t last, std::int32_t options);
  void SetColFormat(std::int32_t first, std::int32_t last, std::int32_t xf);
  void SetColOutlineLevel(std::int32_t first, std::int32_t last, std::int32_t level);
  void AddCol(std::unique_ptr<TColInfo> colInfo) { columns_.Add(std::move(colInfo)); }
  void AddBiff8Record(const TColInfoRecord& record);

  void MarkColForAutofit(std::int32_t col, bool mark, double adjustment, std::int32_t adjustmentFixed,
                         std::int32_t minWidth, std::int32_t maxWidth, bool secondary);
  bool IsColMarkedForAutofit(std::int32_t col) const;
  bool MarkedOrMerged(std::int32_t col) const;
  bool ColNeedsAutofit(std::int32_t col) const;
  void GetAutofitInfo(std::int32_t col, double& adjustment, std::int32_t& adjustmentFixed,
                      std::int32_t& minWidth, std::int32_t& maxWidth) const;

  void KeepColsTogether(std::int32_t first, std::int32_t last, std::int32_t level, bool replace);
  std::int32_t GetKeepColsTogether(std::int32_t col) const;
  bool HasKeepColsTogether() const;

  void InsertColumns(std::int32_t first, std::int32_t count);
  void DeleteColumns(std::int32_t first, std::int32_t count);
  void MoveColumns(std::int32_t from, std::int32_t to);
  void CopyColumns(std::int32_t from, std::int32_t to);
  // Only on the sheet where columns are inserted; inserting past the last column raises XlsErr 50.
  void ArrangeInsertCols(const TXlsCellRange& range, std::int32_t count, const TSheetInfo& sheetInfo);
  void ArrangeMoveCols(const TXlsCellRange& range, std::int32_t newCol, const TSheetInfo& sheetInfo);
  void CopyCols(const TXlsCellRange& range, std::int32_t destCol, std::int32_t count);
  // The settings of count columns of another workbook's sheet (1-based there), from sourceFirstCol
  // on, placed from destFirstCol; the formats are copied when the workbooks differ, through destXF
  // (the destination's XF for a source XF) when it is given.
  void CopyColBlock(TExcelFile& sourceFile, TExcelFile& destFile, std::int32_t sourceSheet,
                    std::int32_t sourceFirstCol, std::int32_t destFirstCol, std::int32_t count,
                    const std::function<std::int32_t(std::int32_t)>& destXF = {});
  // The same read from a sheet's columns of sourceFile that need not be in its sheet list (0-based).
  void CopyColBlock(const TColInfoList& source, TExcelFile& sourceFile, TExcelFile& destFile,
                    std::int32_t sourceFirstCol, std::int32_t destFirstCol, std::int32_t count,
                    const std::function<std::int32_t(std::int32_t)>& destXF = {});
  // 1-based blocks of the runs over first..last.
  std::vector<TColumnBlock> GetColumnBlocks(std::int32_t first, std::int32_t last) const;

  // 1/256 of a character, at most kMaxWidth.
  std::int32_t Get_DefColWidth() const;
  void Set_DefColWidth(std::int32_t width);
  bool UsesStdWidth256() const;
  void ChangeStandardWidth(std::int32_t oldWidth, std::int32_t newWidth, bool apply);

  // The XF of a last run reaching the last column, else 0.
  std::int32_t CalcLastXF() const;
  // Negative when no column is formatted apart from the trailing run.
  std::int32_t MaxFormattedCol() const;
  std::int32_t MinFormattedCol() const;
  void CalcGuts(TGutsRecord& guts) const;

  // DEFCOLWIDTH and the COLINFO records of range (the null range: columns 0..256).
  void SaveToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) const;
  // Without a stream only the size.
  std::int64_t SaveRangeEx(IDataStream* stream, TSaveData* saveData, std::int32_t minCol,
                           std::int32_t maxCol) const;
  void SaveDefColWidth(IDataStream& stream) const;
  void SaveStandardWidth(IDataStream& stream) const;
  std::int64_t TotalSizeNoStdWidth(const TXlsCellRange& range) const;
  std::int64_t StandardWidthSize() const;

  // DEFCOLWIDTH, in characters; 8 at creation, -1 after Clear.
  std::int32_t DefColWidth = 8;
  // STANDARDWIDTH, 1/256 of a character; -1 for none.
  std::int32_t StandardWidth = -1;
  bool UsesStandardWidth;
  // The default width is 256.
  bool FixedDefaultWidth = false;

  TRleList AutofitMarks;
  TRleList KeepTogether;

 private:
  // blocks (1-based, as GetColumnBlocks gives them) of columns sourceFirstCol.. of the source placed
  // from destFirstCol.
  void PlaceColBlocks(const std::vector<TColumnBlock>& blocks, std::int32_t sourceDefaultWidth,
                      TExcelFile& sourceFile, TExcelFile& destFile, std::int32_t sourceFirstCol,
                      std::int32_t destFirstCol, std::int32_t count,
                      const std::function<std::int32_t(std::int32_t)>& destXF);
  void ForAllLists(const std::function<void(TRleList&)>& action);

  TRleList columns_;
};

}  // namespace tabulon
