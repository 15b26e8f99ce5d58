/*
 * Checks the settings store against real INI files in a temporary configuration folder.
 * InitStorage picks or creates the file for the shared Storage() object, while tests of the file
 * format attach a TStorage of their own with AssignFile. Values go to the section [main], and a
 * string list keeps its count there and its entries in a section of its own. The failure cases
 * show that the store goes on without raising when the folder or file cannot be used, and keeps a
 * text that describes the problem.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/settings_store.h"
#include "platform/rtl/ustring.h"

namespace {

namespace fs = std::filesystem;

// The file's lines without blank ones: the INI class's spacing is its own business.
std::string Lines(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string out;
  for (std::string l; std::getline(in, l);) {
    // The line end is added back to each line, so a file compares equal whether or not its last
    // line ends with one.
    if (!l.empty()) out += l + "\n";
  }
  return out;
}

std::u16string U16Path(const fs::path& p) { return rtl::Utf8ToUtf16(p.string()); }

// A configuration folder of our own for each test.
class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process number and test name together keep tests that run at the same time apart. A folder
    // left by an earlier process with the same number is removed before use.
    root = fs::temp_directory_path() / ("settings_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    config = root / "config";
    fs::create_directories(config);
    // An empty optional means the variable was not set at all, which TearDown must tell apart from
    // a variable set to an empty text.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved = old;
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  }
  void TearDown() override {
    // Storage() outlives the test, so it has to let go of the INI file before the folder is
    // deleted and the next test starts.
    Storage().ReleaseIni();
    if (saved) {
      ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    fs::remove_all(root);
  }

  fs::path root, config;
  std::optional<std::string> saved;
};

TEST_F(SettingsStore, FirstStartCreatesTheCompanyFolderAndAnEmptyFileAtOnce) {
  EXPECT_TRUE(InitStorage(u"Morvane"));
  const fs::path file = config / "Tessaline" / "Morvane.ini";
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_EQ(Storage().FileName(), U16Path(file));
  EXPECT_EQ(Storage().StorageFolder(), U16Path(config / "Tessaline") + u"/");
  EXPECT_EQ(Storage().Problem(), u"");
}

TEST_F(SettingsStore, AFileDirectlyInTheConfigurationFolderTakesPrecedence) {
  // The file exists before InitStorage runs, so the store uses it where it lies and does not
  // create the company folder.
  std::ofstream(config / "Morvane.ini") << "[main]\ncsvtarget=POSH\n";
  EXPECT_TRUE(InitStorage(u"Morvane"));
  EXPECT_FALSE(fs::exists(config / "Tessaline"));
  EXPECT_EQ(Storage().FileName(), U16Path(config / "Morvane.ini"));
  EXPECT_EQ(Storage().ReadString(u"csvtarget", u""), u"POSH");
}

TEST_F(SettingsStore, ValuesSurviveASecondStart) {
  ASSERT_TRUE(InitStorage(u"Morvane"));
  Storage().WriteString(u"loadpath", u"/home/u/My Files/bank \u00E9.qfx");
  Storage().WriteInteger(u"formwidth", 900);
  Storage().WriteBoolean(u"Maximized", true);
  Storage().WriteString(u"csvoutpudateformat", u"DD/MM/YYYY");
  Storage().WriteFloat(u"f", 1.5);
  Storage().WriteDate(u"d", 45296.5);
  // The first store gives up the file before the second one opens it, so the values below come
  // from disk and not from the first store's memory.
  Storage().ReleaseIni();

  TStorage second;
  second.AssignFile(U16Path(config / "Tessaline" / "Morvane.ini"));
  EXPECT_EQ(second.ReadString(u"loadpath", u""), u"/home/u/My Files/bank \u00E9.qfx");
  EXPECT_EQ(second.ReadInteger(u"formwidth", 0), 900);
  EXPECT_TRUE(second.ReadBoolean(u"Maximized", false));
  EXPECT_EQ(second.ReadString(u"csvoutpudateformat", u""), u"DD/MM/YYYY");
  EXPECT_EQ(second.ReadFloat(u"f", 0), 1.5);
  // The half is noon, so this shows that a stored date keeps its time of day.
  EXPECT_EQ(second.ReadDate(u"d", 0), 45296.5);
  EXPECT_EQ(second.ReadInteger(u"formtop", -7), -7);  // absent: the default
  EXPECT_TRUE(second.ValueStored(u"formwidth"));
  second.DeleteValue(u"formwidth");
  EXPECT_FALSE(second.ValueStored(u"formwidth"));
}

TEST_F(SettingsStore, BooleansAreOneAndZeroAndReadAnyOtherIntegerAsTrue) {
  const fs::path file = config / "s.ini";
  TStorage s;
  s.AssignFile(U16Path(file));
  s.WriteBoolean(u"OpenAfterSave", true);
  s.WriteBoolean(u"nobodydetection", false);
  EXPECT_EQ(Lines(file), "[main]\nOpenAfterSave=1\nnobodydetection=0\n");

  const fs::path other = config / "t.ini";
  std::ofstream(other) << "[main]\na=yes\nb=2\nc=0\n";
  TStorage t;
  t.AssignFile(U16Path(other));
  EXPECT_FALSE(t.ReadBoolean(u"a", false));  // not an integer: the default
  EXPECT_TRUE(t.ReadBoolean(u"a", true));
  EXPECT_TRUE(t.ReadBoolean(u"b", false));
  EXPECT_FALSE(t.ReadBoolean(u"c", true));
}

TEST_F(SettingsStore, AValueWithALineBreakIsNotStoredAndDoesNotStopTheWriter) {
  const fs::path file = config / "s.ini";
  TStorage s;
  s.AssignFile(U16Path(file));
  s.WriteString(u"loadpath", u"/a/first.ofx");
  // Written as it stands, this text would add a second [main] heading and a formwidth of -5 to the
  // file. The earlier path stays instead, and the later write of 800 still arrives.
  EXPECT_NO_THROW(s.WriteString(u"loadpath", u"/a/x\n[main]\nformwidth=-5\n.ofx"));
  // In a list only the entry with the break is lost: it is stored empty, so the count stays 2 and
  // the other entry keeps its index.
  EXPECT_NO_THROW(s.WriteStringList(u"files", {u"ok", u"bad\rname"}));
  s.WriteInteger(u"formwidth", 800);
  EXPECT_EQ(Lines(file), "[main]\nloadpath=/a/first.ofx\nfiles=2\nformwidth=800\n[main_files]\n0=ok\n1=\n");
}

TEST_F(SettingsStore, StringLists) {
  const fs::path file = config / "s.ini";
  // The count in [main] says how many numbered entries to read from [main_files]: the key's name
  // follows the main section's name and an underscore.
  std::ofstream(file) << "[main]\nfiles=5\n[main_files]\n0=a\n1=b\n2=c\n3=d\n4=e\n[main_old]\n0=stale\n";
  TStorage s;
  s.AssignFile(U16Path(file));
  std::vector<std::u16string> list{u"junk"};
  s.ReadStringList(u"files", list);
  EXPECT_EQ(list, (std::vector<std::u16string>{u"a", u"b", u"c", u"d", u"e"}));

  // The list shrinks from five to three, and the entries 3=d and 4=e must go as well. The entry
  // section is written anew, which is why it now comes after [main_old].
  s.WriteStringList(u"files", {u"x", u"y", u"z"});
  s.WriteStringList(u"old", {});  // removes the count only; the stale section stays
  EXPECT_EQ(Lines(file), "[main]\nfiles=3\n[main_old]\n0=stale\n[main_files]\n0=x\n1=y\n2=z\n");
  s.ReadStringList(u"files", list);
  EXPECT_EQ(list, (std::vector<std::u16string>{u"x", u"y", u"z"}));
}

TEST_F(SettingsStore, WithoutAFileReadsGiveDefaultsAndWritesDoNothing) {
  TStorage s;
  s.WriteString(u"k", u"v");
  EXPECT_EQ(s.ReadString(u"k", u"def"), u"def");
  EXPECT_FALSE(s.ValueStored(u"k"));
  // With no file the caller's list is left as it was, unlike a read from a file, which replaces
  // what the list held.
  std::vector<std::u16string> list{u"kept"};
  s.ReadStringList(u"k", list);
  EXPECT_EQ(list, std::vector<std::u16string>{u"kept"});
  EXPECT_FALSE(s.HasFile());
  EXPECT_EQ(s.Problem(), u"");
}

// The configuration folder cannot hold our folder (a file is in the way): the program goes on
// without saved settings and says so once.
TEST_F(SettingsStore, AnUnusableConfigurationFolderIsReportedNotRaised) {
  // A plain file with the company folder's name keeps that folder from being created.
  std::ofstream(config / "Tessaline") << "a file, not a folder";
  EXPECT_FALSE(InitStorage(u"Morvane"));
  EXPECT_FALSE(Storage().HasFile());
  EXPECT_NE(Storage().Problem().find(u"Tessaline"), std::u16string::npos);
  EXPECT_NO_THROW(Storage().WriteString(u"csvtarget", u"POSH"));
  EXPECT_EQ(Storage().ReadString(u"csvtarget", u"Regular CSV"), u"Regular CSV");
  // Taking the notice uses it up, but Problem() keeps its text, so the state can still be asked
  // for after the user has been told.
  EXPECT_EQ(Storage().TakeProblemNotice(), Storage().Problem());
  EXPECT_EQ(Storage().TakeProblemNotice(), u"");

  // Once the folder is usable again, a new start has no problem left over.
  fs::remove(config / "Tessaline");
  // A successful start clears both the problem and its pending notice on the shared object.
  EXPECT_TRUE(InitStorage(u"Morvane"));
  EXPECT_EQ(Storage().Problem(), u"");
  EXPECT_EQ(Storage().TakeProblemNotice(), u"");
}

// The settings file itself cannot be written (a folder is in its place): values are read and kept
// in memory, writes do not raise, closing the window is never stopped.
TEST_F(SettingsStore, AnUnwritableFileIsReportedNotRaised) {
  fs::create_directories(config / "Tessaline" / "Morvane.ini");
  EXPECT_FALSE(InitStorage(u"Morvane"));
  EXPECT_NE(Storage().Problem(), u"");
  EXPECT_NO_THROW(Storage().WriteInteger(u"formleft", 10));
  // Here the store does have a file name, so the written value can be read back. Without a file,
  // as in the test before, a write is dropped and the default returns.
  EXPECT_EQ(Storage().ReadInteger(u"formleft", 0), 10);
}

}  // namespace
