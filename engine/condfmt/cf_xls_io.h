#pragma once
// The conditional formats of a binary sheet: the loader turns the sheet's CONDFMT, CF, CONDFMT12,
// CF12 and CFEX records into blocks and rules of the sheet's list, and the writer turns the list
// back into records, choosing classic records where they can hold a rule.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "engine/condfmt/cf_list.h"
#include "engine/condfmt/cf_records.h"
#include "engine/model/loader_info.h"

namespace tabulon {

class IDataStream;
class TDXFRecordList;

class TXlsConditionalFormatLoader : public ICondFmtLoader {
 public:
  // list: the sheet's, not owned.
  TXlsConditionalFormatLoader(TConditionalFormatDXFList& list, const TCFContext& context);
  ~TXlsConditionalFormatLoader() override;

  void StartNewCondFmt(std::int32_t id, std::span<const std::uint8_t> body) override;
  void AddCF(std::span<const std::uint8_t> body) override;
  void AddCF12(std::span<const std::uint8_t> body) override;
  void AddCFEx(std::span<const std::uint8_t> body) override;
  // Hands the rules to their blocks and their formats to the workbook's list.
  void EndAllCondFmt(TDXFRecordList& workbookDxfs) override;

 private:
  // pending: the record arrives a second time, at the end, when unknown ids are dropped.
  void ApplyCFEx(std::span<const std::uint8_t> body, bool atEnd);

  TConditionalFormatDXFList& list_;
  TCFContext context_;
  std::vector<TConditionalFormatDXF*> blocks_;
  std::vector<std::vector<std::unique_ptr<TConditionalFormatRuleDXF>>> rules_;
  std::map<std::int32_t, std::int32_t> ids_;
  std::unique_ptr<TDXFRecordList> dxfs_;
  // The block the next CF12 goes to, set by a CONDFMT12-kind CFEX; -1 for the last block.
  std::int32_t target_ = -1;
  std::vector<std::vector<std::uint8_t>> pending_;
};

// Which rules of a classic block went into its CF records while it is saved: their CFEX records
// follow all blocks.
class TPendingCFEx {
 public:
  std::int32_t NID = 0;
  const TConditionalFormatDXF* Block = nullptr;
  // Positions 0 to 2; another raises the internal error.
  void SetRule(std::int32_t position, const TConditionalFormatRuleDXF* rule);
  // -1 when the rule is in no slot.
  std::int32_t CFPos(const TConditionalFormatRuleDXF* rule) const;

 private:
  const TConditionalFormatRuleDXF* rules_[3] = {nullptr, nullptr, nullptr};
};

class TXlsConditionalFormatWriter {
 public:
  TXlsConditionalFormatWriter() = delete;
  // Every block, then the CFEX records; without a stream only the byte count (record headers
  // included). A null save range writes every range; else the ranges that meet it (0-based).
  static std::int64_t SaveToStream(const TConditionalFormatDXFList& list, IDataStream* stream,
                                   const TCFContext& context, const TXlsCellRange& saveRange);
  static std::int64_t TotalSize(const TConditionalFormatDXFList& list, const TCFContext& context,
                                const TXlsCellRange& saveRange) {
    return SaveToStream(list, nullptr, context, saveRange);
  }
  // Whether a classic CF record cannot hold the rule.
  static bool CalcNeedsCondFmt12(const TConditionalFormatRuleDXF& rule, const TConditionalFormatDXF& block,
                                 const TCFContext& context);
};

}  // namespace tabulon
