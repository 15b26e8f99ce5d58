#pragma once
// The conditional formats of an Open XML worksheet: the base conditionalFormatting elements and
// the 2010 block of the sheet's extension list (x14 rules for what the base schema cannot hold),
// written from and read into the sheet's conditional-format list. A data bar lives in both blocks,
// paired by a rule id.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/uri_base64_guid.h"

namespace tabulon {

class TConditionalFormatDXF;
class TConditionalFormatDXFList;
class TConditionalFormatRuleDXF;
class TExcelFile;
class TOpenXmlReader;
class TParsedTokenList;
class TOpenXmlWriter;
class TWorkbookGlobals;

// The uri of the sheet extension that holds the 2010 block.
inline constexpr char16_t kCondFmt2010ExtUri[] = u"{78C0D931-6437-407d-A8EE-F0AAD7539E65}";
// The uri of a base data bar's extension naming its 2010 rule.
inline constexpr char16_t kCondFmtDataBarIdExtUri[] = u"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}";
std::u16string X14Namespace();
std::u16string XmNamespace();

// Where the rule ids of the 2010 block come from; a random GUID unless a test gives another.
using TRuleIdSource = std::function<TGuid()>;

class TXlsxConditionalFormatWriter {
 public:
  // globals: the workbook's, for the formats written inline in the 2010 block.
  TXlsxConditionalFormatWriter(TOpenXmlWriter& writer, TExcelFile* xls, TWorkbookGlobals* globals,
                               TRuleIdSource ids = nullptr);

  // Every format with a rule for the block, in list order. A data bar gets a new id here, in the
  // base block, or in the 2010 block when only that one holds it.
  void WriteConditionalFormatting(TConditionalFormatDXFList& list, bool is2010);
  // The whole ext element of the 2010 block.
  void WriteConditionalFormats2010(TConditionalFormatDXFList& list);

  // Rule type, operator, threshold kind, icon set and period texts; unknown values of the ones
  // without a fallback raise adapter error 4.
  static std::u16string_view GetCFType(std::int32_t type);
  static std::u16string_view GetCFConditionTypeForCellIs(std::int32_t op);
  static std::u16string_view GetCfvo(std::int32_t kind, bool is2010);
  static std::u16string_view GetIconSet(std::int32_t iconSet);
  static std::u16string_view GetTimePeriod(std::int32_t period);

 private:
  void WriteOneConditionalFormatting(TConditionalFormatDXF& format, bool is2010);
  void WriteCfRule(const TConditionalFormatDXF& format, bool is2010, TConditionalFormatRuleDXF& rule);
  std::u16string GetRuleID();

  TOpenXmlWriter& w_;
  TExcelFile* xls_;
  TWorkbookGlobals* globals_;
  TRuleIdSource ids_;
};

class TXlsxConditionalFormatReader {
 public:
  // list: the sheet's; globals: the workbook's, whose differential formats gain the inline ones.
  // sheet (1-based) is the sheet read; sheetName names it in warnings. A rule's format index at or
  // past dxfCount (the styles part's differential formats; negative for no check) reads as none.
  TXlsxConditionalFormatReader(TOpenXmlReader& reader, TConditionalFormatDXFList& list, TExcelFile* xls,
                               TWorkbookGlobals* globals, std::int32_t sheet, std::u16string sheetName,
                               std::int32_t dxfCount = -1);

  // A formula of the file (no equal sign) with relative references kept as offsets from the cell
  // at row and col (0-based); null for empty text. Parse errors raise.
  static std::unique_ptr<TParsedTokenList> ParseFormula(const std::u16string& text, TExcelFile* xls,
                                                        std::int32_t sheet, std::int32_t row,
                                                        std::int32_t col, bool& hasExternRefs);

  // The reader stands on a conditionalFormatting element; it is left after its end.
  void ReadConditionalFormatting(bool is2010);
  // The reader stands on the ext element of the 2010 block; it is left after its end. The list's
  // rule ids are dropped at the end, also on failure.
  void ReadConditionalFormatting2010();

  // Inverses of the writer's maps: unknown types and periods give -1, unknown operators, icon
  // sets, directions and axis positions 0; an unknown threshold kind raises adapter error 4.
  static std::int32_t GetConditionalFormatType(std::u16string_view text);
  static std::int32_t GetCFConditionTypeForCellIs(std::u16string_view text);
  static std::int32_t GetCfvo(std::u16string_view text);
  static std::int32_t GetIconSet(std::u16string_view text);
  static std::int32_t GetTimePeriod(std::u16string_view text);
  static std::int32_t GetDataBarDirection(std::u16string_view text);
  static std::int32_t GetDataBarAxisPosition(std::u16string_view text);

 private:
  struct TReadRule;
  std::unique_ptr<TReadRule> ReadcfRule(bool is2010);
  void ReadCFFormula(TReadRule& rule);
  void ReadRangeSettings(TReadRule& rule, bool is2010);
  void ReadCF_ExtLst(TConditionalFormatRuleDXF& rule);
  void ReadConditionalFormattings();

  TOpenXmlReader& r_;
  TConditionalFormatDXFList& list_;
  TExcelFile* xls_;
  TWorkbookGlobals* globals_;
  std::int32_t sheet_;
  std::u16string sheetName_;
  std::int32_t dxfCount_;
};

}  // namespace tabulon
