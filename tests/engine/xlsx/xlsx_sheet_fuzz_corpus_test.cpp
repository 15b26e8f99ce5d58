// Replays the worksheet part fuzzer's corpus through the fuzz target's own steps.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/xlsx_sheet_fuzz_body.h"
#include "tests/support/fuzz_corpus.h"

namespace {

TEST(XlsxSheetFuzzCorpus, WorksheetPartReader) {
  morvane::testing::ReplayFuzzCorpus("xlsx_sheet", [](const std::string& b) { fuzz_xlsx_sheet::Steps(b); });
}

}  // namespace
