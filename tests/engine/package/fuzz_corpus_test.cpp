// Replays the ZIP and XML reader fuzzers' corpora through the fuzz targets' own steps.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/package_fuzz_body.h"
#include "tests/support/fuzz_corpus.h"

namespace {

TEST(PackageFuzzCorpus, ZipReader) {
  morvane::testing::ReplayFuzzCorpus("zip_reader", [](const std::string& b) { fuzz_package::ZipSteps(b); });
}

TEST(PackageFuzzCorpus, XmlReader) {
  morvane::testing::ReplayFuzzCorpus("xml_reader", [](const std::string& b) { fuzz_package::XmlSteps(b); });
}

}  // namespace
