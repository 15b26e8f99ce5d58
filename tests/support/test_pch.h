#pragma once
// The precompiled header of the engine's test programs (sanitizer build): GoogleTest, the standard
// headers and the engine headers most of them include. Parsing these again took about a third of
// every unity batch's compile time; one header made once serves every batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_range.h"
#include "engine/core/cell_value.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/zip.h"
#include "engine/records/mem_ole2.h"
#include "engine/storage/ole2_file.h"
#include "engine/styles/tbn_format.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
