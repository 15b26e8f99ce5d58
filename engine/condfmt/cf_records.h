#pragma once
// The binary conditional-format records: CONDFMT and CONDFMT12 open a block with its ranges, CF
// carries a classic rule (a value comparison or a formula) with its partial format, CF12 any rule
// with its colour scale, data bar, icon set or top-N payload, and CFEX adds priority, template and
// extended colours to a classic rule. Bodies are decoded into stored rules and encoded from them;
// every read is checked against the body, and a body cut short raises adapter error 33.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/condfmt/cf_rule.h"
#include "engine/model/range_list.h"

namespace tabulon {

class TDXFRecord;
class TFunctionCache;
class TDXFRecordList;
class TWorkbookGlobals;

inline constexpr std::int32_t kCondFmtRecordId = 0x01B0;
inline constexpr std::int32_t kCFRecordId = 0x01B1;
inline constexpr std::int32_t kCondFmt12RecordId = 0x0879;
inline constexpr std::int32_t kCF12RecordId = 0x087A;
inline constexpr std::int32_t kCFExRecordId = 0x087B;

// What decoding and encoding rules reach in the workbook: its names and functions for formulas,
// its palette for colours, its number formats and differential formats.
struct TCFContext {
  TExcelFile* Xls = nullptr;
  TWorkbookGlobals* Globals = nullptr;
  // Interns the tokens of formulas read; the workbook's when null.
  TFunctionCache* Cache = nullptr;
};

// Little-endian reads that never leave the body.
class TCFBodyReader {
 public:
  TCFBodyReader(std::span<const std::uint8_t> body, std::int32_t pos) : body_(body), pos_(pos) {}
  std::int32_t Pos() const { return pos_; }
  std::int32_t Remaining() const { return static_cast<std::int32_t>(body_.size()) - pos_; }
  std::span<const std::uint8_t> Body() const { return body_; }
  void Need(std::int32_t count) const;
  void Skip(std::int32_t count);
  void Seek(std::int32_t pos);
  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  double Double();

 private:
  std::span<const std::uint8_t> body_;
  std::int32_t pos_;
};

// Little-endian writes into a body being built.
class TCFBodyWriter {
 public:
  std::vector<std::uint8_t> Data;
  void U8(std::uint32_t v) { Data.push_back(static_cast<std::uint8_t>(v)); }
  void U16(std::uint32_t v);
  void U32(std::uint32_t v);
  void Double(double v);
  void Zeros(std::int32_t count) { Data.insert(Data.end(), static_cast<std::size_t>(count), 0); }
  void Bytes(std::span<const std::uint8_t> bytes) { Data.insert(Data.end(), bytes.begin(), bytes.end()); }
  void PutU16(std::int32_t at, std::uint32_t v);
  void PutU32(std::int32_t at, std::uint32_t v);
  std::int32_t Size() const { return static_cast<std::int32_t>(Data.size()); }
};

class TCondFmtRecord {
 public:
  TCondFmtRecord() = delete;
  // 12 for CONDFMT12 (after its future-record header), 0 for CONDFMT.
  static std::int32_t StructureOffset(std::int32_t id) { return id == kCondFmt12RecordId ? 12 : 0; }
  // 0-based ranges, in the settings conditional formats use.
  static std::unique_ptr<TRangeValuesList> GetRanges(std::int32_t id, std::span<const std::uint8_t> body);
  static std::int32_t Get_NID(std::int32_t id, std::span<const std::uint8_t> body);
  // The head of a record without its range block: CONDFMT12's future header, ccf, nID, bounds.
  static std::vector<std::uint8_t> Head(bool is12, std::int32_t ccf, std::int32_t nID,
                                        const TXlsCellRange& bounds);
};

class TCFRecord {
 public:
  TCFRecord() = delete;

  // Decodes a CF body; its format goes to dxfs and the rule points at it.
  static std::unique_ptr<TConditionalFormatRuleDXF> GetConditionalRule(std::span<const std::uint8_t> body,
                                                                       TDXFRecordList& dxfs,
                                                                       const TCFContext& context);
  // A CF body for the rule; ranges (0-based) are the block's, its first range first.
  static std::vector<std::uint8_t> ToBiff8(const TCFContext& context, const TConditionalFormatRuleDXF& rule,
                                           std::span<const TXlsCellRange> ranges);
  static std::vector<std::uint8_t> ToBiff8(const TCFContext& context, const TConditionalFormatRuleDXF& rule,
                                           const TXlsCellRange& firstRange) {
    return ToBiff8(context, rule, std::span<const TXlsCellRange>(&firstRange, 1));
  }

  // ---- the differential format (DXFN): 32-bit flags, 16-bit second flags, then the blocks.
  // Decodes onto dxf; the properties the DXFN includes overwrite what dxf holds.
  static void ModifyDXF(TCFBodyReader& reader, TDXFRecord& dxf, const TCFContext& context);
  static std::uint32_t GetOptionFlags(const TDXFRecord* dxf, bool includeNumberFormat);
  static void SaveBiff8Format(TCFBodyWriter& out, const TCFContext& context, const TDXFRecord* dxf,
                              bool includeNumberFormat);
  // The DXFN's size: 6 plus its blocks.
  static std::int32_t DxfnSize(const TDXFRecord* dxf, bool includeNumberFormat);
  static bool IsBuiltInFormatID(const TDXFRecord& dxf);
  // The workbook's format at the rule's index; null outside the list.
  static const TDXFRecord* RuleFormat(const TCFContext& context, const TConditionalFormatRuleDXF& rule);

  // The formula a reader knowing only value and formula rules evaluates for the rule: the rule's
  // own Formula1 for an expression rule, null for cell-is rules and range formats, else a new list
  // in owned. Relative to the first cell of the first range (0-based); the ranges are the block's,
  // and the formulas of rules over the whole range name each of them (a top rule over several has
  // none: they would need a union).
  static const TParsedTokenList* GetStandardFormula(const TConditionalFormatRuleDXF& rule, TExcelFile* xls,
                                                    std::span<const TXlsCellRange> ranges,
                                                    std::unique_ptr<TParsedTokenList>& owned);
  static const TParsedTokenList* GetStandardFormula(const TConditionalFormatRuleDXF& rule, TExcelFile* xls,
                                                    const TXlsCellRange& range,
                                                    std::unique_ptr<TParsedTokenList>& owned) {
    return GetStandardFormula(rule, xls, std::span<const TXlsCellRange>(&range, 1), owned);
  }
  // The formula as BIFF8 bytes of a conditional format; empty for none.
  static std::vector<std::uint8_t> FormulaBytes(TExcelFile* xls, const TParsedTokenList* tokens);
  // Formula bytes of a conditional format into tokens; null for length 0.
  static std::unique_ptr<TParsedTokenList> ReadFormula(const TCFContext& context, TCFBodyReader& reader,
                                                       std::int32_t len);
};

class TCF12Record {
 public:
  TCF12Record() = delete;
  // Null for an unknown rule type.
  static std::unique_ptr<TConditionalFormatRuleDXF> GetConditionalRule(std::span<const std::uint8_t> body,
                                                                       TDXFRecordList& dxfs,
                                                                       const TCFContext& context);
  static std::vector<std::uint8_t> ToBiff8(const TCFContext& context, const TConditionalFormatRuleDXF& rule,
                                           const TXlsCellRange& firstRange);
  // The record's rule type for a rule kind.
  static std::int32_t GetBiff12RuleKind(TConditionalFormatKind kind);
  // ---- the DXFN12 shared with CFEX
  static void ReadDXF(TCFBodyReader& reader, TDXFRecord* dxf, const TCFContext& context);
  static void WriteDXFN12(TCFBodyWriter& out, const TCFContext& context, const TDXFRecord* dxf);
  static std::int32_t CalcDXFN12Size(const TCFContext& context, const TDXFRecord* dxf);
};

class TCFExRecord {
 public:
  TCFExRecord() = delete;
  static bool Get_IsCF12(std::span<const std::uint8_t> body);
  static std::int32_t Get_NID(std::span<const std::uint8_t> body);
  // The extended CF record's place in its block; -1 for a CONDFMT12 block.
  static std::int32_t Get_CFPos(std::span<const std::uint8_t> body);
  // Priority, stop-if-true, the format's extension and the template of the record, onto the rule
  // read from the CF record it extends. The rule's format is dxfs' entry at its index.
  static void UpdateDXF(std::span<const std::uint8_t> body, TConditionalFormatRuleDXF& rule,
                        TDXFRecordList& dxfs, const TCFContext& context);
  static std::vector<std::uint8_t> ToBiff8(const TCFContext& context, const TConditionalFormatRuleDXF* rule,
                                           std::int32_t icf, std::int32_t nID, bool isCF12,
                                           const TXlsCellRange& bounds);
  static std::int32_t CalcTemplate(const TConditionalFormatRuleDXF& rule);
  // The 16 template parameter bytes of the rule.
  static void WriteTemplateParams(TCFBodyWriter& out, const TConditionalFormatRuleDXF& rule);
  // Applies a template and its parameters (16 bytes from the reader) to a rule.
  static void ReadTemplateParams(TCFBodyReader& reader, std::int32_t templateId,
                                 TConditionalFormatRuleDXF& rule);
};

}  // namespace tabulon
