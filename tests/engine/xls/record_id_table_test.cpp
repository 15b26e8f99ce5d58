#include <gtest/gtest.h>

#include "engine/xls/record_id_table.h"

namespace tabulon {
namespace {

TEST(XlsRecordIdTable, Placeholder) { EXPECT_FALSE(TXlsRecordIdTable::Rows().empty()); }

}  // namespace
}  // namespace tabulon
