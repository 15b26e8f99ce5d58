#pragma once
// NAME: one defined name (text, scope, option flags, formula tokens, the macro texts), with its
// comment, which the binary format keeps in a NAMECMT record written right after it; and NAMECMT as
// the reader meets it, which only carries a comment to its name.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/records/base_record.h"

namespace tabulon {

class TDeletedRanges;
class TXlsCellRange;

class TExcelFile;
class TFunctionCache;
class TParsedTokenList;
class TTableRefRelease;

inline constexpr std::int32_t kNameRecordId = 0x0018;
inline constexpr std::int32_t kNameCmtRecordId = 0x0894;

class TNameRecord final : public TBaseRecord {
 public:
  static constexpr std::int32_t kHidden = 0x0001;
  static constexpr std::int32_t kFunction = 0x0002;
  static constexpr std::int32_t kUserFunction = 0x0004;
  static constexpr std::int32_t kProc = 0x0008;
  static constexpr std::int32_t kBuiltIn = 0x0020;
  // The largest name, comment or macro text the record can count.
  static constexpr std::int32_t kMaxText = 255;

  // A NAME body as read; bytes that end right after the name give a name without formula.
  static std::unique_ptr<TNameRecord> CreateFromBiff8(TExcelFile* xls, std::int32_t id,
                                                      std::span<const std::uint8_t> body,
                                                      TFunctionCache* cache);
  static std::unique_ptr<TNameRecord> Create(std::int32_t id, std::unique_ptr<TParsedTokenList> tokens,
                                             std::int32_t optionFlags, std::u16string name,
                                             std::u16string shortcut, std::int32_t sheet,
                                             std::u16string customMenu, std::u16string description,
                                             std::u16string helpTopic, std::u16string statusText,
                                             std::u16string comment);
  // No formula, no flags.
  static std::unique_ptr<TNameRecord> CreateTempName(std::u16string name, std::int32_t sheet);
  // The name a newer function is stored under (hidden function, formula #NAME?) with
  // hiddenFunction; else a user-defined function name without formula.
  static std::unique_ptr<TNameRecord> CreateAddin(std::u16string name, bool hiddenFunction);
  ~TNameRecord() override;

  std::unique_ptr<TNameRecord> CopyWithoutFormulaData() const;

  std::int32_t Id = kNameRecordId;
  std::int32_t OptionFlags = 0;
  std::u16string Comment;
  std::u16string Shortcut;
  // 0-based sheet of a sheet-level name, -1 for the workbook.
  std::int32_t Sheet = -1;
  std::u16string CustomMenu, Description, HelpTopic, StatusText;
  // The record's position in the workbook's name list, kept by the list.
  std::int32_t NamePos = -1;

  const std::u16string& Get_Name() const { return name_; }
  // Another text in other letter case only keeps the old one.
  void Set_Name(const std::u16string& name);
  std::int32_t NameLength() const { return static_cast<std::int32_t>(name_.size()); }
  bool IsAddin() const { return (OptionFlags & (kFunction | kProc)) == (kFunction | kProc); }
  bool HasFormulaData() const;
  const TParsedTokenList& Tokens() const { return *tokens_; }
  // Evaluation walks the list's read position, so it needs the list itself.
  TParsedTokenList* EvaluableTokens() const { return tokens_.get(); }
  // The formula of a name added before every name it may refer to was known (Open XML loads).
  void SetTokens(std::unique_ptr<TParsedTokenList> tokens);

  // The scope moves with sheets inserted (count > 0) or deleted at or before it; XlsErr 51 past
  // 65,531. A workbook name never moves.
  void ArrangeInsertSheets(std::int32_t firstSheet, std::int32_t count);

  // A name made for a copied cell follows the copy: its relative references move by the offsets.
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset);
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, const TSheetInfo& sheetInfo);
  // The references follow an edit of the sheet; a name has no cell of its own.
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          const TSheetInfo& sheetInfo);
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                        const TSheetInfo& sheetInfo);
  // A name of a copied sheet: its references follow the copy and its scope becomes the new sheet.
  void ArrangeCopySheet(const TSheetInfo& sheetInfo);
  // The structured references take the table names rename answers (see RenameTableRefs).
  void RenameTables(const std::function<bool(std::u16string&)>& rename);
  // The structured references to the table release names read its cells by ordinary references,
  // "this row" the row of the cell using the name.
  void ReleaseTableRefs(const TTableRefRelease& release);
  // The rectangle the formula evaluates to as a reference, 0-based; -1 where it is none (the sheet
  // too when the corners lie on different sheets).
  struct TArea {
    std::int32_t Sheet = -1, Row1 = -1, Col1 = -1, Row2 = -1, Col2 = -1;
  };
  TArea CalcRC(TExcelFile& workbook) const;
  // The same for a name's formula.
  static TArea CalcRC(TParsedTokenList& tokens, TExcelFile& workbook);
  // The sheet of CalcRC: whether the name belongs with a copy of that sheet.
  std::int32_t RefersToSheet(TExcelFile& workbook) const { return CalcRC(workbook).Sheet; }
  // The name clean-up's walk over the formula.
  void UpdateDeletedRanges(TDeletedRanges& deleted);

  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return Id; }
  // NAME, then NAMECMT when there is a comment. A name, comment or macro text over 255 characters
  // raises core error 154.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override;
  std::int32_t TotalSizeNoHeaders() const override;
  std::int32_t CommentTotalSize() const;
  std::int32_t CommentTotalSizeNoHeaders() const;

 private:
  TNameRecord();
  // The tokens to change: a list shared with a memberwise copy is copied first.
  TParsedTokenList& OwnTokens();
  std::u16string name_;
  // Shared by MemberwiseClone copies; DoCopyTo clones it.
  std::shared_ptr<TParsedTokenList> tokens_;
};

class TNameCmtRecord final : public TBaseRecord {
 public:
  // Future-record header, name and comment counts, name, comment.
  explicit TNameCmtRecord(std::span<const std::uint8_t> body);
  TNameCmtRecord(std::u16string name, std::u16string comment)
      : Name(std::move(name)), Comment(std::move(comment)) {}

  std::u16string Name;
  std::u16string Comment;

  // The comment is written by its name record: this one writes nothing and is never copied.
  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo*) const override { return nullptr; }
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return kNameCmtRecordId; }
  void SaveToStream(IDataStream&, TSaveData&, std::int32_t) const override {}
  std::int32_t TotalSize() const override { return 0; }
  std::int32_t TotalSizeNoHeaders() const override { return 0; }
};

}  // namespace tabulon
