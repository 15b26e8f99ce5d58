#pragma once
// The template version of the workbook interface, which lower layers already pass around.
#include <cstdint>

namespace tabulon {

// The version of the empty template a new workbook starts from; the Open XML reader also uses it for
// which markup-compatibility choices it understands.
enum class TExcelFileFormat : std::int32_t { v2003 = 0, v2007 = 1, v2010 = 2, v2013 = 3, v2016 = 4 };

}  // namespace tabulon
