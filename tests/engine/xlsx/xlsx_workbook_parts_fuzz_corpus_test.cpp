// Replays the workbook-parts fuzzer's corpus through the fuzz target's own steps.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/xlsx_workbook_parts_fuzz_body.h"
#include "tests/support/fuzz_corpus.h"

TEST(XlsxWorkbookPartsFuzzCorpus, WorkbookSharedStringsAndProperties) {
  morvane::testing::ReplayFuzzCorpus("xlsx_workbook_parts",
                                     [](const std::string& b) { fuzz_xlsx_workbook_parts::Run(b); });
}
