#pragma once
// Shared by the window, load, convert and export tests: a pinned culture, a folder of one's own,
// transactions made in code, and byte comparison of written files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/parsed_transaction_view.h"
#include "app/statement/parsed_account.h"
#include "app/statement/parsed_transaction.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"

namespace apptest {

namespace fs = std::filesystem;

inline std::u16string U(const fs::path& p) { return rtl::Utf8ToUtf16(p.string()); }
inline std::u16string U(const std::string& s) { return rtl::Utf8ToUtf16(s); }

inline std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

inline fs::path Fixtures() { return fs::path(MORVANE_FIXTURES) / "app"; }

// A German-like culture: decimal comma, thousands point, date separator point.
inline rtl::TFormatSettings CommaCulture() {
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  fs.DateSeparator = u'.';
  fs.ListSeparator = u';';
  return fs;
}

// English culture pinned, view formats at their start values, a scratch folder, and the
// configuration folder pointed into it.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = fs::temp_directory_path() /
           ("morvane_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    fs::remove_all(root);
    fs::create_directories(root / "config");
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) savedConfig = old;
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    TParsedTransactionView::Initialize();
  }
  void TearDown() override {
    if (savedConfig) {
      ::setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    TParsedTransactionView::Initialize();
    TParsedAccount::Destroy(account);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // A transaction listed by a fresh account; the account registry owns both.
  TParsedTransaction* NewTransaction(double amountIn, double amountOut, int year = 2024, int month = 1,
                                     int day = 5) {
    if (!account) account = TParsedAccount::Create(u"test.ofx");
    TParsedTransaction* T = TParsedTransaction::Create(*account);
    T->SetAmountIn(amountIn);
    T->SetAmountOut(amountOut);
    T->SetDate(rtl::EncodeDateTime(year, month, day, 13, 0, 0, 0));
    return T;
  }

  rtl::FormatSettingsScope culture{rtl::TFormatSettings::Invariant()};
  fs::path root;
  std::optional<std::string> savedConfig;
  TParsedAccount* account = nullptr;
};

}  // namespace apptest
