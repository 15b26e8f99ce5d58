// Operations whose subsystems are not built yet: each raises the not-supported error naming it, so
// nothing is dropped in silence. A family moves to its own file as it is built.
#include <string>

#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/graphics/ui_color.h"
#include "engine/styles/drawing_color.h"
#include "engine/styles/tbn_format.h"

namespace tabulon {

namespace {

[[noreturn, maybe_unused]] void LaterFamilyNotSupported(const char* operation) {
  std::u16string name;
  for (const char* p = operation; *p != 0; ++p) name.push_back(static_cast<char16_t>(*p));
  throw ETabulonException(u"The workbook operation " + name + u" is not supported yet.");
}

}  // namespace

// Services for the readers, writers and the formula engine

// Files

// Cell values and text

// Formats, fonts and styles

// Pictures

// Rows and columns

// Defined names

// Recalculation

// User-defined functions

// Protection and document properties

}  // namespace tabulon
