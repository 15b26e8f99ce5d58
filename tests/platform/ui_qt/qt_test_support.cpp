/*
 * Gives the Qt tests their application object and their scratch folders. A GoogleTest environment,
 * registered during static initialisation, builds the application before the first test and
 * destroys it after the last. The folder class works without Qt: it makes a randomly named
 * directory, reads and writes raw bytes there and deletes it at scope end.
 */
#include "tests/platform/ui_qt/qt_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "platform/rtl/ustring.h"

// The leak checker's suppressions (fontconfig, D-Bus) come with every test program:
// tests/support/lsan_suppressions.cpp.

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // No display is needed, nor used when there is one.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app_ = std::make_unique<QApplication>(argc_, argv_);
    app_->setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { app_.reset(); }

 private:
  // QApplication keeps a reference to argc and uses argv throughout its life, so both are members
  // declared ahead of app_ and outlive it.
  int argc_ = 1;
  char name_[16] = "test_ui_qt";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

TempDir::TempDir() {
  std::random_device rd;
  std::ostringstream name;
  name << "morvane_qt_" << std::hex << rd() << rd();
  path_ = std::filesystem::temp_directory_path() / name.str();
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, since an exception leaving a
  // destructor would end the program.
  std::filesystem::remove_all(path_, ec);
}

std::u16string TempDir::Path16(std::string_view name) const {
  return rtl::Utf8ToUtf16((name.empty() ? path_ : path_ / name).string());
}

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream(path_ / name, std::ios::binary) << bytes;
}

std::string TempDir::Read(std::string_view name) const { return ReadFile(path_ / name); }

std::string TempDir::ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
