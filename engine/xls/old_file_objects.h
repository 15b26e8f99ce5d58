#pragma once
// The notes and pictures of an older binary file, put into the workbook being loaded.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/xls/old_file_support.h"

namespace tabulon {

class TExcelFile;
class TWorkbook;

// Notes go in at once (the readers hand them on after every sheet is read); pictures wait for
// Finish, since a sheet's drawing is not complete while the sheet is read. What cannot be carried
// (a sheet without drawing, a picture of a kind the drawing does not hold) is reported as left out.
class TOldFileObjects final : public IOldFileObjects {
 public:
  // Neither is owned; both outlive this object. workbook is the interface the drawing reads fonts
  // and sizes through.
  TOldFileObjects(TWorkbook& model, TExcelFile* workbook) : model_(model), workbook_(workbook) {}

  void SetComment(std::int32_t sheet, std::int32_t row, std::int32_t col,
                  const std::u16string& text) override;
  void AddPicture(std::int32_t sheet, std::span<const std::uint8_t> obj,
                  std::span<const std::uint8_t> imData) override;
  // Adds the pictures gathered, in file order.
  void Finish();

 private:
  struct TPendingPicture {
    std::int32_t Sheet = 0;
    std::vector<std::uint8_t> Obj;
    std::vector<std::uint8_t> ImData;
  };
  std::u16string SheetName(std::int32_t sheet) const;

  TWorkbook& model_;
  TExcelFile* workbook_;
  std::vector<TPendingPicture> pictures_;
  TOldFileDroppedReporter reporter_;
};

}  // namespace tabulon
