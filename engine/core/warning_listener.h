#pragma once
// Problems a reader or writer can step over are reported here instead of raised: a report goes
// to one optional process-wide handler and the operation goes on.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/root_object.h"

namespace tabulon {

// Report kinds; the high byte groups them: 0x1xx file reading and writing, 0x3xx fonts,
// 0x6xx recovery of damaged content.
enum class TabulonError : std::int32_t {
  XlsTooManyPageBreaks = 0x100,
  XlsxInvalidName = 0x102,
  XlsxMissingPart = 0x103,
  XlsTextCut = 0x104,
  XlsxContentLeftOut = 0x105,
  XlsContentDropped = 0x106,
  XlsxSheetRenamed = 0x107,
  XlsxTableHeaderFormula = 0x108,
  XlsxTableRenamed = 0x109,
  XlsxTableColumnsFitted = 0x10A,
  PdfFontNotFound = 0x300,
  RecoveryInvalidName = 0x600,
  RecoveryInvalidFormulaTokens = 0x601,
  RecoveryInvalidFormat = 0x602,
};

class TTabulonErrorInfo : public TTabulonObject {
 public:
  TTabulonErrorInfo(TabulonError kind, std::u16string message) : kind_(kind), message_(std::move(message)) {}
  TabulonError ErrorKind() const { return kind_; }
  const std::u16string& Message() const { return message_; }

 private:
  TabulonError kind_;
  std::u16string message_;
};

// Saving the page breaks of a sheet: more manual breaks than the format allows.
class TXlsTooManyPageBreaksError : public TTabulonErrorInfo {
 public:
  TXlsTooManyPageBreaksError(std::u16string message, std::u16string sheetName)
      : TTabulonErrorInfo(TabulonError::XlsTooManyPageBreaks, std::move(message)),
        SheetName(std::move(sheetName)) {}
  std::u16string SheetName;
};

// A defined name the Open XML reader cannot use.
class TXlsxInvalidNameError : public TTabulonErrorInfo {
 public:
  TXlsxInvalidNameError(std::u16string message, std::u16string text1, std::u16string text2,
                        std::u16string text3)
      : TTabulonErrorInfo(TabulonError::XlsxInvalidName, std::move(message)),
        Text1(std::move(text1)),
        Text2(std::move(text2)),
        Text3(std::move(text3)) {}
  std::u16string Text1, Text2, Text3;
};

// A relationship that points to a part the package does not have.
class TXlsxMissingPartError : public TTabulonErrorInfo {
 public:
  TXlsxMissingPartError(std::u16string message, std::u16string fileName, std::u16string partName)
      : TTabulonErrorInfo(TabulonError::XlsxMissingPart, std::move(message)),
        FileName(std::move(fileName)),
        PartName(std::move(partName)) {}
  std::u16string FileName, PartName;
};

// A text longer than its binary record can count, saved cut to that length.
class TXlsTextCutError : public TTabulonErrorInfo {
 public:
  TXlsTextCutError(std::u16string message, std::int32_t length, std::int32_t savedLength)
      : TTabulonErrorInfo(TabulonError::XlsTextCut, std::move(message)),
        Length(length),
        SavedLength(savedLength) {}
  std::int32_t Length;
  std::int32_t SavedLength;
};

// Content a save cannot write yet, left out of the file; Kind names it, SheetName is empty for
// content of the workbook. Reported once per kind and sheet (workbook content once per save).
class TXlsxContentLeftOutError : public TTabulonErrorInfo {
 public:
  TXlsxContentLeftOutError(std::u16string message, std::u16string sheetName, std::u16string kind)
      : TTabulonErrorInfo(TabulonError::XlsxContentLeftOut, std::move(message)),
        SheetName(std::move(sheetName)),
        Kind(std::move(kind)) {}
  std::u16string SheetName, Kind;
};

// Content an open cannot read yet (charts and objects of older files, say), left out of the
// workbook; reported once per kind and sheet.
class TXlsContentDroppedError : public TTabulonErrorInfo {
 public:
  TXlsContentDroppedError(std::u16string message, std::u16string sheetName, std::u16string kind)
      : TTabulonErrorInfo(TabulonError::XlsContentDropped, std::move(message)),
        SheetName(std::move(sheetName)),
        Kind(std::move(kind)) {}
  std::u16string SheetName, Kind;
};

// A sheet whose name a package cannot hold, saved under a valid name (the workbook keeps it).
class TXlsxSheetRenamedError : public TTabulonErrorInfo {
 public:
  TXlsxSheetRenamedError(std::u16string message, std::u16string oldName, std::u16string newName)
      : TTabulonErrorInfo(TabulonError::XlsxSheetRenamed, std::move(message)),
        OldName(std::move(oldName)),
        NewName(std::move(newName)) {}
  std::u16string OldName, NewName;
};

// A table read from a package whose header cells hold formulas: its columns keep the names the
// package gives them, and an Open XML save is refused until each such cell holds a text. Reported
// once per table; Cell is the first such cell (A1 style), Count how many there are.
class TXlsxTableHeaderFormulaError : public TTabulonErrorInfo {
 public:
  TXlsxTableHeaderFormulaError(std::u16string message, std::u16string sheetName, std::u16string tableName,
                               std::u16string cell, std::int32_t count)
      : TTabulonErrorInfo(TabulonError::XlsxTableHeaderFormula, std::move(message)),
        SheetName(std::move(sheetName)),
        TableName(std::move(tableName)),
        Cell(std::move(cell)),
        Count(count) {}
  std::u16string SheetName, TableName, Cell;
  std::int32_t Count;
};

// A table read from a package under a name of its own: the file gives it the name of another of its
// tables or of a defined name, or one no table may have. The formulas naming it as theirs follow the
// new name. Reported once per table; Range is where it lies (A1 style, both corners).
class TXlsxTableRenamedError : public TTabulonErrorInfo {
 public:
  TXlsxTableRenamedError(std::u16string message, std::u16string sheetName, std::u16string oldName,
                         std::u16string newName, std::u16string range)
      : TTabulonErrorInfo(TabulonError::XlsxTableRenamed, std::move(message)),
        SheetName(std::move(sheetName)),
        OldName(std::move(oldName)),
        NewName(std::move(newName)),
        Range(std::move(range)) {}
  std::u16string SheetName, OldName, NewName, Range;
};

// A table read from a package whose part lists another number of columns (Listed) than its range is
// wide (Width): it is read with one column for each column of its range. Reported once per table.
class TXlsxTableColumnsFittedError : public TTabulonErrorInfo {
 public:
  TXlsxTableColumnsFittedError(std::u16string message, std::u16string sheetName, std::u16string tableName,
                               std::u16string range, std::int32_t listed, std::int32_t width)
      : TTabulonErrorInfo(TabulonError::XlsxTableColumnsFitted, std::move(message)),
        SheetName(std::move(sheetName)),
        TableName(std::move(tableName)),
        Range(std::move(range)),
        Listed(listed),
        Width(width) {}
  std::u16string SheetName, TableName, Range;
  std::int32_t Listed, Width;
};

// A font that is not found; the substitute is used instead.
class TPdfFontNotFoundError : public TTabulonErrorInfo {
 public:
  TPdfFontNotFoundError(std::u16string message, std::u16string fontName, std::u16string substituteName)
      : TTabulonErrorInfo(TabulonError::PdfFontNotFound, std::move(message)),
        FontName(std::move(fontName)),
        SubstituteName(std::move(substituteName)) {}
  std::u16string FontName, SubstituteName;
};

// An unusable sheet name of an external reference (index is 1-based).
class TRecoveryInvalidNameError : public TTabulonErrorInfo {
 public:
  TRecoveryInvalidNameError(std::u16string message, std::u16string text1, std::int32_t index,
                            std::u16string text2)
      : TTabulonErrorInfo(TabulonError::RecoveryInvalidName, std::move(message)),
        Text1(std::move(text1)),
        Index(index),
        Text2(std::move(text2)) {}
  std::u16string Text1;
  std::int32_t Index;
  std::u16string Text2;
};

// A binary formula token stream that cannot be parsed.
class TRecoveryInvalidFormulaTokens : public TTabulonErrorInfo {
 public:
  TRecoveryInvalidFormulaTokens(std::u16string message, std::u16string text)
      : TTabulonErrorInfo(TabulonError::RecoveryInvalidFormulaTokens, std::move(message)),
        Text(std::move(text)) {}
  std::u16string Text;
};

// A number-format text that cannot be used; it is kept as it is.
class TRecoveryInvalidFormat : public TTabulonErrorInfo {
 public:
  TRecoveryInvalidFormat(std::u16string message, std::u16string text1, std::u16string text2)
      : TTabulonErrorInfo(TabulonError::RecoveryInvalidFormat, std::move(message)),
        Text1(std::move(text1)),
        Text2(std::move(text2)) {}
  std::u16string Text1, Text2;
};

using TabulonErrorEventHandler = std::function<void(const TTabulonErrorInfo&)>;

// The process-wide slot every report passes through. The handler is meant to be set once,
// before any workbook is opened; it is read without a lock.
class TTabulonTrace {
 public:
  static bool Enabled();
  static void SetEnabled(bool value);
  // Gives back the handler set before.
  static TabulonErrorEventHandler SetErrorHandler(TabulonErrorEventHandler handler);
  // True when enabled and a handler is set: reporters ask first so nothing is formatted for nobody.
  static bool HasListeners();
  // Hands the report to the handler when there is one; the report is freed in every case,
  // also when the handler raises (its exception reaches the reporter's caller).
  static void Write(std::unique_ptr<TTabulonErrorInfo> report);
};

}  // namespace tabulon
