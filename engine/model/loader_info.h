#pragma once
// What the record dispatcher remembers while it reads one sheet: records that only make sense
// with one read shortly before them (a formula's STRING, ARRAY, TABLE and SHRFMLA, a hyperlink's
// screen tip, a custom view's records, a query table's detail records).
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <utility>

#include "engine/model/shared_formula_list.h"

namespace tabulon {

class TCellRecord;
class TBaseRecord;
class TCustomView;
class TDXFRecordList;
class TTableRecord;

// Gathers a sheet's conditional-format records until the sheet ends; the conditional formatting
// layer implements it.
class ICondFmtLoader {
 public:
  virtual ~ICondFmtLoader() = default;
  // CONDFMT or CONDFMT12 by id.
  virtual void StartNewCondFmt(std::int32_t id, std::span<const std::uint8_t> body) = 0;
  virtual void AddCF(std::span<const std::uint8_t> body) = 0;
  virtual void AddCF12(std::span<const std::uint8_t> body) = 0;
  virtual void AddCFEx(std::span<const std::uint8_t> body) = 0;
  // The sheet's records have ended.
  virtual void EndAllCondFmt(TDXFRecordList& workbookDxfs) = 0;
};

// The query-table records a QSI may be followed by.
bool IsQueryTableRecordId(std::int32_t id);

class TLoaderInfo {
 public:
  TLoaderInfo();
  ~TLoaderInfo();
  // Owns the shared formulas and the conditional-format loader: moved, never copied.
  TLoaderInfo(TLoaderInfo&&) noexcept;
  TLoaderInfo& operator=(TLoaderInfo&&) noexcept;
  TLoaderInfo(const TLoaderInfo&) = delete;
  TLoaderInfo& operator=(const TLoaderInfo&) = delete;

  // Created empty on first use.
  TShrFmlaRecordList& Get_ShrFmlas() { return shrFmlas_ != nullptr ? *shrFmlas_ : MakeShrFmlas(); }
  bool HasShrFmlas() const { return shrFmlas_ != nullptr; }

  // The last FORMULA read; the cell store owns it.
  void SetLastFormula(TCellRecord* formula, std::int32_t row, std::int32_t col) {
    lastFormula_ = formula;
    lastFormulaRow_ = row;
    lastFormulaCol_ = col;
  }
  TCellRecord* Get_LastFormula() const { return lastFormula_; }
  std::int32_t Get_LastFormulaRow() const { return lastFormulaRow_; }
  std::int32_t Get_LastFormulaCol() const { return lastFormulaCol_; }
  // The formula STRING, ARRAY, TABLE and SHRFMLA belong to; without one XlsErr 4.
  TCellRecord& RequireLastFormula() const;
  // Another cell loaded at the formula's cell replaces (and frees) the formula record.
  void CellLoaded(std::int32_t row, std::int32_t col);
  // In virtual mode the reader frees the formula it holds when the next cell reaches it.
  void CellSentToVirtualReader();
  // A TABLE read before the formula of its first cell waits for that cell; a second one for the
  // same cell is dropped.
  void KeepTableForCell(std::int32_t row, std::int32_t col, std::unique_ptr<TTableRecord> table);
  // The table waiting for the cell; null when none does.
  std::unique_ptr<TTableRecord> TakeTableForCell(std::int32_t row, std::int32_t col);

  // The custom view whose records are being read, not owned.
  TCustomView* CurrentCustomView = nullptr;
  // The last HLINK read, not owned.
  TBaseRecord* LastHLink = nullptr;
  std::int32_t LastId = 0;
  bool InQueryTable = false;

  void SetLastId(std::int32_t id) { LastId = id; }
  // HLINKTOOLTIP must follow its HLINK directly; else XlsErr 4.
  TBaseRecord& RequireHLinkForTooltip() const;
  // Whether a pivot-kind record read now joins the open query table; closes it otherwise.
  bool JoinsQueryTable(std::int32_t id);

  ICondFmtLoader* Get_CondFmtLoader() const { return condFmtLoader_.get(); }
  void SetCondFmtLoader(std::unique_ptr<ICondFmtLoader> loader) { condFmtLoader_ = std::move(loader); }

 private:
  TShrFmlaRecordList& MakeShrFmlas();

  std::unique_ptr<TShrFmlaRecordList> shrFmlas_;
  TCellRecord* lastFormula_ = nullptr;
  std::int32_t lastFormulaRow_ = 0;
  std::int32_t lastFormulaCol_ = 0;
  std::map<std::pair<std::int32_t, std::int32_t>, std::unique_ptr<TTableRecord>> waitingTables_;
  std::unique_ptr<ICondFmtLoader> condFmtLoader_;
};

}  // namespace tabulon
