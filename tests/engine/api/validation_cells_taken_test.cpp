// A data validation that loses some of its cells, to another validation, to a clear or to a later
// validation of the file over them: its formulas are written for its first cell, so every cell left
// must go on reading what it read when the first cell goes, in the workbook and after a save in
// either format.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/core/object_records.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/cell_edits.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/xls_file_test_support.h"

namespace tabulon {
namespace cells_taken {

// The sheet's values: distinct everywhere, so that reading another cell shows.
double SheetValue(std::int32_t row, std::int32_t col) { return 100.0 * row + col; }

void FillSheet(TXlsFile& xls) {
  for (std::int32_t row = 1; row <= 12; ++row)
    for (std::int32_t col = 1; col <= 6; ++col)
      xls.SetCellValue(row, col, TCellValue(SheetValue(row, col)), -1);
}

struct TTrial {
  double Value;
  bool Passes;
};

// A rule written for C3 and the values a cell (1-based) must pass and must be refused as it reads.
struct TReading {
  const char* Name;
  TDataValidationInfo Info;
  // The formulas as an Open XML file holds them.
  const char* FileFormula1;
  const char* FileFormula2;
  std::function<std::vector<TTrial>(std::int32_t row, std::int32_t col)> Trials;
};

TDataValidationInfo Custom(const char16_t* formula) {
  TDataValidationInfo info;
  info.ValidationType = TDataValidationDataType::Custom;
  info.FirstFormula = formula;
  return info;
}

std::vector<TTrial> Equal(double value) { return {{value, true}, {value - 1, false}, {value + 1, false}}; }

const std::vector<TReading>& Readings() {
  static const std::vector<TReading> readings = {
      {"its row", Custom(u"=C3=$A3"), "C3=$A3", "",
       [](std::int32_t row, std::int32_t) { return Equal(SheetValue(row, 1)); }},
      {"its column", Custom(u"=C3=C$1"), "C3=C$1", "",
       [](std::int32_t, std::int32_t col) { return Equal(SheetValue(1, col)); }},
      {"itself", Custom(u"=C3>1000"), "C3&gt;1000", "",
       [](std::int32_t, std::int32_t) {
         return std::vector<TTrial>{{1001, true}, {1000, false}};
       }},
      // From the row's column A up to ten times the column's first row.
      {"between its row and its column", apitest::WholeBetween(u"=$A3", u"=C$1*10"), "$A3", "C$1*10",
       [](std::int32_t row, std::int32_t col) {
         const double low = SheetValue(row, 1), high = SheetValue(1, col) * 10;
         return std::vector<TTrial>{{low, true}, {high, true}, {low - 1, false}, {high + 1, false}};
       }},
  };
  return readings;
}

struct TTaking {
  const char* Name;
  // 1-based; the validation starts at C3.
  TXlsCellRange Validated;
  TXlsCellRange Taken;
};

const TTaking kTakings[] = {
    {"first cell of a column", TXlsCellRange::Create(3, 3, 6, 3), TXlsCellRange::Create(3, 3, 3, 3)},
    {"first cell of a row", TXlsCellRange::Create(3, 3, 3, 6), TXlsCellRange::Create(3, 3, 3, 3)},
    // What is left is two ranges, none of them starting at C3.
    {"first cell of a block", TXlsCellRange::Create(3, 3, 6, 5), TXlsCellRange::Create(3, 3, 3, 3)},
    // Taken from above the validation down into it.
    {"first rows", TXlsCellRange::Create(3, 3, 6, 5), TXlsCellRange::Create(2, 3, 4, 5)},
    {"first column", TXlsCellRange::Create(3, 3, 6, 5), TXlsCellRange::Create(1, 3, 12, 3)},
    // Leaves the first cell where it is.
    {"a middle cell", TXlsCellRange::Create(3, 3, 6, 3), TXlsCellRange::Create(5, 3, 5, 3)},
};

enum class TTaker { OtherValidation, Clear, LaterInFile };

const char* TakerName(TTaker taker) {
  switch (taker) {
    case TTaker::OtherValidation:
      return "another validation";
    case TTaker::Clear:
      return "a clear";
    case TTaker::LaterInFile:
      return "a later validation of the file";
  }
  return "";
}

std::string RangeRef(const TXlsCellRange& r) {
  return apitest::CellName({r.Top, r.Left}) + ":" + apitest::CellName({r.Bottom, r.Right});
}

// The workbook with the reading over the validated cells and then the cells taken.
std::unique_ptr<TXlsFile> Taken(const TReading& reading, const TTaking& taking, TTaker taker) {
  const TDataValidationInfo other = apitest::WholeBetween(u"=0", u"=0");
  auto xls = std::make_unique<TXlsFile>(true);
  if (taker == TTaker::LaterInFile) {
    const std::string second = reading.FileFormula2[0] != '\0'
                                   ? std::string("<formula2>") + reading.FileFormula2 + "</formula2>"
                                   : std::string();
    const std::string element =
        std::string("<dataValidations count=\"2\"><dataValidation type=\"") +
        (reading.Info.ValidationType == TDataValidationDataType::Custom ? "custom" : "whole") +
        "\" sqref=\"" + RangeRef(taking.Validated) + "\"><formula1>" + reading.FileFormula1 + "</formula1>" +
        second + "</dataValidation><dataValidation type=\"whole\" sqref=\"" + RangeRef(taking.Taken) +
        "\"><formula1>0</formula1><formula2>0</formula2></dataValidation></dataValidations>";
    auto in = apitest::MemoryStream(apitest::PackageWithSheetElement(element));
    xls->Open(*in);
  } else {
    xls->NewFile(1);
    xls->AddDataValidation(taking.Validated, reading.Info);
    if (taker == TTaker::OtherValidation)
      xls->AddDataValidation(taking.Taken, other);
    else
      xls->ClearDataValidation(taking.Taken);
  }
  FillSheet(*xls);
  return xls;
}

// Each validated cell with each trial value its reading passes or refuses; the cells taken follow
// what took them.
std::vector<std::string> WrongTrials(TXlsFile& xls, const TReading& reading, const TTaking& taking,
                                     TTaker taker) {
  std::vector<std::string> wrong;
  const TXlsCellRange& v = taking.Validated;
  for (std::int32_t row = v.Top; row <= v.Bottom; ++row)
    for (std::int32_t col = v.Left; col <= v.Right; ++col) {
      const std::vector<TTrial> trials = apitest::Inside(taking.Taken, {row, col})
                                             ? std::vector<TTrial>{{0, true}, {1, taker == TTaker::Clear}}
                                             : reading.Trials(row, col);
      for (const TTrial& t : trials)
        if ((xls.CheckDataValidation(row, col, TCellValue(t.Value), false) < 0) != t.Passes)
          wrong.push_back(apitest::CellName({row, col}) + " " +
                          std::to_string(static_cast<std::int64_t>(t.Value)) +
                          (t.Passes ? " refused" : " passed"));
    }
  return wrong;
}

TEST(ValidationCellsTaken, EveryCellLeftReadsWhatItReadInTheWorkbookAndBothSaves) {
  for (const TReading& reading : Readings())
    for (const TTaking& taking : kTakings)
      for (TTaker taker : {TTaker::OtherValidation, TTaker::Clear, TTaker::LaterInFile}) {
        SCOPED_TRACE(std::string(reading.Name) + ", " + taking.Name + " taken by " + TakerName(taker));
        std::unique_ptr<TXlsFile> xls = Taken(reading, taking, taker);
        EXPECT_EQ(WrongTrials(*xls, reading, taking, taker), std::vector<std::string>{});
        for (TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
          SCOPED_TRACE(format == TFileFormats::Xlsx ? "xlsx" : "xls");
          std::unique_ptr<TXlsFile> saved = apitest::SavedAndReopened(*xls, format);
          EXPECT_EQ(WrongTrials(*saved, reading, taking, taker), std::vector<std::string>{});
        }
      }
}

}  // namespace cells_taken
}  // namespace tabulon
