#pragma once
// A new, empty workbook model with the test workbook interface over it, for benchmarks that load or
// save a whole workbook without the public workbook object.
#include "engine/model/workbook.h"
#include "tests/engine/xlsx/book_interface.h"

namespace tabulon::bench {

struct TBook {
  TBook() {
    xls.Book = &book;
    book.NewFile();
  }
  testing::TBookInterface xls;
  TWorkbook book{&xls, nullptr};
};

}  // namespace tabulon::bench
