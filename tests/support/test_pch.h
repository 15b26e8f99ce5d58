#pragma once
// The precompiled header of every test program: GoogleTest and the standard headers most tests use.
// Each unity batch would otherwise parse them again. Only the standard library and GoogleTest belong
// here: a project header would make every test program recompile whenever it changes.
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
