/*
 * Checks the parts of the spreadsheet interface that have behaviour of their own: short overloads
 * that fill in defaults, the lookup of a visible format, range checks, and the containers for
 * user-defined functions. A recording subclass of the fake file stores the arguments that reach
 * the full virtual methods and answers format queries from maps the test fills. Calls go through a
 * reference to the base interface, since the overrides hide the short overloads. The remaining
 * tests need no file, apart from one that shows what the fake does by default.
 */
#include "engine/core/excel_file.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "engine/core/tabulon_exception.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/support/fake_excel_file.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

// Records what the convenience forms forward to.
class TRecordingFile : public testing::TFakeExcelFile {
 public:
  // The start values differ from the defaults the tests expect, so a call that never arrives
  // cannot pass.
  std::int32_t newFileSheets = 0;
  TExcelFileFormat newFileVersion = TExcelFileFormat::v2016;
  bool forced = false;
  std::u16string lastText;
  std::int32_t lastXF = 0;
  std::map<std::tuple<int, int, int>, int> cellXF;
  std::map<std::pair<int, int>, int> rowXF;
  std::map<std::pair<int, int>, int> colXF;

  void NewFile(std::int32_t sheetCount, TExcelFileFormat version) override {
    newFileSheets = sheetCount;
    newFileVersion = version;
  }
  void Recalc(bool f) override { forced = f; }
  // Sheet 2 is active, so forms without a sheet argument must look there and not on sheet 1.
  std::int32_t Get_ActiveSheet() override { return 2; }
  // The flag chooses how an unknown name is reported, by exception or by -1; the short form is
  // expected to raise.
  std::int32_t GetSheetIndex(const std::u16string& name, bool raise) override {
    if (name == u"Data") return 1;
    if (raise) throw ETabulonException(u"missing");
    return -1;
  }
  void SetCellFromString(std::int32_t, std::int32_t, const TRichString& text, std::int32_t XF,
                         std::span<const std::u16string> dateFormats) override {
    lastText = text.Value();
    lastXF = XF;
    EXPECT_TRUE(dateFormats.empty());
  }
  // Returns -1 for a cell without a format of its own, which sends the caller on to the row. The
  // row and column lookups below use the same mark.
  std::int32_t GetCellFormat(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
    auto it = cellXF.find({sheet, row, col});
    return it == cellXF.end() ? -1 : it->second;
  }
  std::int32_t GetRowFormat(std::int32_t sheet, std::int32_t row) override {
    auto it = rowXF.find({sheet, row});
    return it == rowXF.end() ? -1 : it->second;
  }
  std::int32_t GetColFormat(std::int32_t sheet, std::int32_t col) override {
    auto it = colXF.find({sheet, col});
    return it == colXF.end() ? -1 : it->second;
  }
};

// Each short form is called and the full argument list that arrives is compared with the expected
// defaults.
TEST(ExcelFile, ConvenienceFormsFillTheDefaults) {
  TRecordingFile recording;
  // Callers hold the interface; an override hides the convenience forms of the same name.
  TExcelFile& f = recording;
  f.NewFile();
  EXPECT_EQ(recording.newFileSheets, 3);
  EXPECT_EQ(recording.newFileVersion, TExcelFileFormat::v2003);
  // Set back to another value, so that the next check sees what NewFile(1) passed and not what the
  // first call left.
  recording.newFileVersion = TExcelFileFormat::v2016;
  f.NewFile(1);
  EXPECT_EQ(recording.newFileSheets, 1);
  EXPECT_EQ(recording.newFileVersion, TExcelFileFormat::v2003);
  f.Recalc();
  EXPECT_TRUE(recording.forced);
  EXPECT_EQ(f.GetSheetIndex(u"Data"), 1);
  EXPECT_THROW(f.GetSheetIndex(u"Nope"), ETabulonException);
  f.SetCellFromString(1, 1, u"12");
  EXPECT_EQ(U8(recording.lastText), "12");
  EXPECT_EQ(recording.lastXF, -1);
  f.SetCellFromString(1, 1, u"x", 7);
  EXPECT_EQ(recording.lastXF, 7);
  EXPECT_EQ(f.Get_DefaultFormatId(), 0);
  EXPECT_EQ(f.Get_ColorPaletteCount(), 56);
  EXPECT_EQ(f.Get_FormulaReferenceStyle(), TReferenceStyle::A1);
  EXPECT_EQ(f.ErrorActions, 1u << 4);
}

// Formats are added from the weakest level to the strongest, column 5, row 4, cell 3, and each one
// must hide those before it. With none set the result is 0, not the -1 of the single lookups.
TEST(ExcelFile, VisibleFormatFallsBackFromCellToRowToColumn) {
  TRecordingFile f;
  TExcelFile& xls = f;
  EXPECT_EQ(xls.GetCellVisibleFormat(1, 1), 0);
  f.colXF[{2, 1}] = 5;
  EXPECT_EQ(xls.GetCellVisibleFormat(1, 1), 5);
  f.rowXF[{2, 1}] = 4;
  EXPECT_EQ(xls.GetCellVisibleFormat(1, 1), 4);
  f.cellXF[{2, 1, 1}] = 3;
  EXPECT_EQ(xls.GetCellVisibleFormat(1, 1), 3);
  // The form with a sheet asks sheet 1, where no format was set, so the formats of active sheet 2
  // must not show through.
  EXPECT_EQ(xls.GetCellVisibleFormat(1, 1, 1), 0);
}

// The arguments are value, minimum, maximum and the parameter to name. Both ends are allowed. A
// maximum below the minimum, as in 1 to 0, means an empty list and has its own error code and
// text.
TEST(ExcelFile, CheckRange) {
  EXPECT_NO_THROW(TExcelFile::CheckRange(1, 1, 3, TbnParam::ActiveSheet));
  EXPECT_NO_THROW(TExcelFile::CheckRange(3, 1, 3, TbnParam::ActiveSheet));
  try {
    TExcelFile::CheckRange(4, 1, 3, TbnParam::SheetCount);
    FAIL() << "no exception";
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 5);
    EXPECT_EQ(U8(e.Message()), "Invalid value for parameter \"SheetCount\": 4 is not on the range 1 - 3");
  }
  try {
    TExcelFile::CheckRange(1, 1, 0, TbnParam::ImageIndex);
    FAIL() << "no exception";
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 6);
    EXPECT_EQ(U8(e.Message()),
              "Invalid value for parameter \"ImageIndex\": 1 There are no elements in the list.");
  }
}

TEST(ExcelFile, FakeRaisesForWhatATestDoesNotOverride) {
  testing::TFakeExcelFile f;
  EXPECT_THROW(f.Get_SheetCount(), ETabulonException);
  std::int32_t XF = -1;
  EXPECT_THROW(f.GetCellValue(1, 1, XF), ETabulonException);
}

// Doubles its first parameter, so callers must pass at least one.
class TDouble : public TUserDefinedFunction {
 public:
  TDouble() : TUserDefinedFunction(u"DOUBLE", u"com.example.DOUBLE") {}
  // The row is checked inside the call to show that the event arguments arrive:
  // TUdfEventArgs(nullptr, 1, 3, 2) has row 3.
  TFormulaValue Evaluate(const TUdfEventArgs& args, std::span<const TFormulaValue> parameters) override {
    EXPECT_EQ(args.Row, 3);
    return TFormulaValue(parameters[0].AsNumber() * 2);
  }
};

TEST(ExcelFile, UserDefinedFunctionContainer) {
  TUserDefinedFunctionContainer c(TUserDefinedFunctionLocation::Internal, std::make_unique<TDouble>());
  EXPECT_EQ(U8(c.Function->Name), "DOUBLE");
  EXPECT_EQ(U8(c.Function->InternalName), "com.example.DOUBLE");
  EXPECT_EQ(U8(TDouble().Name), "DOUBLE");
  const TFormulaValue args[] = {TFormulaValue(4.0)};
  EXPECT_EQ(c.Function->Evaluate(TUdfEventArgs(nullptr, 1, 3, 2), args).AsNumber(), 8.0);
}

// A function with names only, for the lookup tests; its result is an empty value.
class TNamed : public TUserDefinedFunction {
 public:
  using TUserDefinedFunction::TUserDefinedFunction;
  TFormulaValue Evaluate(const TUdfEventArgs&, std::span<const TFormulaValue>) override { return {}; }
};

// Takes the display name first and the internal name second. The container owns the function and
// the caller owns the container until the list takes it.
std::unique_ptr<TUserDefinedFunctionContainer> Udf(const char16_t* display, const char16_t* internal) {
  return std::make_unique<TUserDefinedFunctionContainer>(TUserDefinedFunctionLocation::External,
                                                         std::make_unique<TNamed>(display, internal));
}

// Each lookup searches one kind of name and ignores case. SHOWN is found only as a display name
// and com.x.STORED only as an internal one, while SAME is both.
TEST(CustomFormulaList, LookupsByInternalAndDisplayName) {
  TCustomFormulaList list;
  list.Add(Udf(u"SAME", u"SAME"));
  list.Add(Udf(u"SHOWN", u"com.x.STORED"));
  EXPECT_NE(list.GetValueFromDisplayName(u"same"), nullptr);
  EXPECT_NE(list.GetValueFromDisplayName(u"Shown"), nullptr);
  EXPECT_EQ(list.GetValueFromDisplayName(u"com.x.STORED"), nullptr);
  EXPECT_NE(list.GetValue(u"COM.X.stored"), nullptr);
  EXPECT_EQ(list.GetValue(u"SHOWN"), nullptr);
  // Remove goes by internal name and reports whether something was removed; the entry must then be
  // gone from the display names too.
  EXPECT_TRUE(list.Remove(u"com.x.stored"));
  EXPECT_FALSE(list.Remove(u"com.x.stored"));
  EXPECT_EQ(list.GetValueFromDisplayName(u"SHOWN"), nullptr);
  list.Clear();
  EXPECT_EQ(list.GetValue(u"SAME"), nullptr);
}

}  // namespace
}  // namespace tabulon
