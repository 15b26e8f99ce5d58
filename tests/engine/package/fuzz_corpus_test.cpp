// Replays the ZIP, XML reader and encrypted-package fuzzers' corpora through the fuzz targets' own steps.
#include <gtest/gtest.h>

#include <string>

#include "engine/storage/encryption_factory.h"
#include "fuzz/encrypted_package_fuzz_body.h"
#include "fuzz/package_fuzz_body.h"
#include "tests/support/fuzz_corpus.h"
#include "tests/support/process_slots.h"

namespace {

TEST(PackageFuzzCorpus, ZipReader) {
  morvane::testing::ReplayFuzzCorpus("zip_reader", [](const std::string& b) { fuzz_package::ZipSteps(b); });
}

TEST(PackageFuzzCorpus, XmlReader) {
  morvane::testing::ReplayFuzzCorpus("xml_reader", [](const std::string& b) { fuzz_package::XmlSteps(b); });
}

TEST(PackageFuzzCorpus, EncryptedPackage) {
  // The steps install their own fake provider.
  const morvane::testing::TEncryptionFactoryScope kept(nullptr);
  morvane::testing::ReplayFuzzCorpus("encrypted_package",
                                     [](const std::string& b) { fuzz_encrypted::Steps(b); });
}

}  // namespace
