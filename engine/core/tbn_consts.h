#pragma once
// Grid and text limits every reader, writer and parser asks instead of using numbers of its own,
// the engine's process-wide defaults, and small enumerations passed around the engine.
#include <cstdint>
#include <string>

namespace tabulon {

enum class TExcelVersion : int32_t { Grid2007 = 0, Grid97_2003 = 1 };

// Parsers test for R1C1; any other value reads as A1.
enum class TReferenceStyle : int32_t { A1 = 0, R1C1 = 1 };

enum class TXlsSheetVisible : int32_t { Hidden = 0, VeryHidden = 1, Visible = 2 };

enum class TSheetCalcMode : int32_t { Manual = 0, Automatic = 1, AutomaticExceptTables = 2 };

enum class TFullRecalcOnLoadMode : int32_t { Default = 0, Always = 1, Never = 2 };

// 0 and 1 shift nothing; 2 whole rows down, 3 whole columns right, 4 the range's cells down, 5 right.
enum class TTbnInsertMode : int32_t {
  NoneDown = 0,
  NoneRight = 1,
  ShiftRowDown = 2,
  ShiftColRight = 3,
  ShiftRangeDown = 4,
  ShiftRangeRight = 5
};

// The binary format's built-in name codes.
enum class InternalNameRange : int32_t {
  Consolidate_Area = 0,
  Auto_Open = 1,
  Auto_Close = 2,
  Extract = 3,
  Database = 4,
  Criteria = 5,
  Print_Area = 6,
  Print_Titles = 7,
  Recorder = 8,
  Data_Form = 9,
  Auto_Activate = 10,
  Auto_Deactivate = 11,
  Sheet_Title = 12,
  Filter_Database = 13
};
bool TInternalNameRangeRTTI(int32_t value);

// The parameter named in the workbook interface's range-check messages.
enum class TbnParam : int32_t {
  ActiveSheet = 0,
  SheetFrom,
  SheetDest,
  SheetCount,
  CellMergedIndex,
  NamedRangeIndex,
  ImageIndex,
  ObjectIndex,
  CommentIndex,
  SourceSheet,
  HyperLinkIndex,
  OutlineLevel,
  IgnoreCase,
  AutoShapeIndex,
  ChartIndex,
  SeriesIndex,
  ConditionalFormatIndex,
  PercentOfUsedSheet,
  Level,
  PageScale,
  DataValidationIndex,
  FormatIndex,
  NumberOfThreads,
  Index,
  FirstSheetVisible,
  ScreenScaling,
  Position,
  Count,
  InsertMode,
  CopyMode
};
// The parameter's text; empty outside 0-29.
std::u16string TTbnParamRTTI(int32_t value);

// The engine's compression level: 0 default, 1 fastest, 2 none, 3 best.
using TCompressionLevel = int32_t;

class TTbnConsts {
 public:
  TTbnConsts() = delete;

  static TExcelVersion GridVersion() { return grid_version_; }
  // The program never changes it; tests and later configuration may.
  static void SetGridVersion(TExcelVersion v) { grid_version_ = v; }

  // 0-based last indexes.
  static int32_t Max_Rows() { return Is97() ? 65535 : 1048575; }
  static int32_t MaxRowCount() { return Max_Rows() + 1; }
  static int32_t Max_Columns() { return Is97() ? 255 : 16383; }
  static int32_t MaxColCount() { return Max_Columns() + 1; }
  static int32_t Max_LettersInColumnName() { return Is97() ? 2 : 3; }
  static int32_t Max_FormulaLen() { return Is97() ? Max_FormulaLen97_2003() : Max_FormulaLen2007(); }

  static constexpr int32_t Max_FormulaLen2007() { return 8192; }
  static constexpr int32_t Max_FormulaLen97_2003() { return 1024; }
  static constexpr int32_t Max_FormulaStringConstant() { return 255; }
  static constexpr int32_t Max_DvErrorTitleLen() { return 32; }
  static constexpr int32_t Max_DvErrorTextLen() { return 225; }
  static constexpr int32_t Max_DvInputTitleLen() { return 32; }
  static constexpr int32_t Max_DvInputTextLen() { return 255; }
  static constexpr int32_t Max_CommentAuthor() { return 54; }
  static constexpr int32_t MaxRowHeight() { return 8192; }
  // The function catalogue's cap on a function's argument count in the 97-2003 grid.
  static constexpr int32_t Max_FunctionArgs97_2003() { return 30; }
  static int32_t CapMaxArgCount(int32_t maxArgs) {
    return Is97() && maxArgs > Max_FunctionArgs97_2003() ? Max_FunctionArgs97_2003() : maxArgs;
  }

  // Twentieths of a point per screen pixel at 96 dpi.
  static double RowHeightDivisor() { return row_height_divisor_; }
  static double DpiForImages() { return dpi_for_images_; }
  // 0: use the image's own resolution.
  static double DpiForReadingImages() { return dpi_for_reading_images_; }
  // The program never changes it; tests and later configuration may.
  static void SetDpiForReadingImages(double value) { dpi_for_reading_images_ = value; }
  static TCompressionLevel XlsxCompressionLevel() { return xlsx_compression_level_; }
  static TCompressionLevel PdfPngCompressionLevel() { return pdf_png_compression_level_; }

  // The deflate library's level for an engine level; unknown levels give the default.
  static int32_t ConvertZLibCompressionLevel(TCompressionLevel level);
  static int32_t XlsxCompressionLevelZLib() { return ConvertZLibCompressionLevel(xlsx_compression_level_); }
  static int32_t PdfPngCompressionLevelZLib() {
    return ConvertZLibCompressionLevel(pdf_png_compression_level_);
  }

 private:
  static bool Is97() { return grid_version_ == TExcelVersion::Grid97_2003; }

  static inline TExcelVersion grid_version_ = TExcelVersion::Grid2007;
  static inline double row_height_divisor_ = 15.0;
  static inline double dpi_for_images_ = 96.0;
  static inline double dpi_for_reading_images_ = 0.0;
  static inline TCompressionLevel xlsx_compression_level_ = 0;
  static inline TCompressionLevel pdf_png_compression_level_ = 0;
};

}  // namespace tabulon
