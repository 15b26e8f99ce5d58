/*
 * Turns lines, a whole text or a fixture file into one ParseStrings call and returns its result
 * code with raw pointers to the records read. Those pointers end with the accounts that TearDown
 * frees, so a test must be done with an OfxRead before it returns.
 */
#pragma once
// Reading OFX text or fixtures in tests, with the records collected from the callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/statement/ofx_reader.h"
#include "app/statement/parsed_account.h"
#include "app/statement/parsed_transaction.h"
#include "app/statement/security.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"

struct OfxRead {
  int result = 0;
  std::vector<TParsedTransaction*> transactions;
  std::vector<TParsedAccount*> accounts;  // in hand-over order
};

inline OfxRead ReadOfxLines(const std::vector<std::u16string>& lines,
                            std::u16string_view name = u"/tmp/x.ofx") {
  OfxRead r;
  r.result = TOFXParser::ParseStrings(
      lines, name, [](std::int32_t, std::int32_t) { return true; },
      [&r](TParsedTransaction* T) {
        r.transactions.push_back(T);
        // Only the last account is compared, so a run of transactions from one account adds it
        // once, but A, B, A gives three entries. An account without transactions does not appear.
        if (r.accounts.empty() || r.accounts.back() != T->Account()) r.accounts.push_back(T->Account());
      });
  return r;
}

inline OfxRead ReadOfxText(std::u16string_view text) { return ReadOfxLines(rtl::SplitLines(text)); }

inline std::u16string OfxFixture(const char* name) {
  return rtl::Utf8ToUtf16(std::string(MORVANE_FIXTURES) + "/statement/ofx/" + name);
}

inline OfxRead ReadOfxFixture(const char* name) {
  const std::u16string path = OfxFixture(name);
  return ReadOfxLines(rtl::LoadLinesFromFile(path), path);
}

// Invariant culture; accounts and securities freed after each test.
class OfxTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FreeRegisteredAccounts();
    FreeSecurities();
  }
  rtl::FormatSettingsScope culture_{rtl::TFormatSettings::Invariant()};
};
