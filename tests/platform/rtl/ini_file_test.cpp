/*
 * Checks TMemIniFile against a file in a temporary directory. The object takes its contents from
 * the file named at construction, keeps changes in memory, and writes them on UpdateFile, or after
 * each change when the second constructor argument is true. Put and Bytes go to the disk directly,
 * so tests can supply exact input and see exact output without the class under test. Section and
 * key names match without regard to case.
 */
#include "platform/rtl/ini_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"
#include "tests/platform/rtl/temp_dir_test_support.h"

namespace {

namespace fs = std::filesystem;
using Keys = std::vector<std::u16string>;

class IniFileTest : public TempDirTest {
 protected:
  void SetUp() override {
    // dir_ belongs to the base class, so its SetUp has to run before the path is built from it.
    TempDirTest::SetUp();
    file_ = rtl::Utf8ToUtf16((dir_ / "Morvane.ini").string());
  }

  // Binary mode keeps the bytes as given, and the temporary stream is closed before the statement
  // ends, so an object built next sees them all.
  void Put(const std::string& bytes) const { std::ofstream(dir_ / "Morvane.ini", std::ios::binary) << bytes; }
  // Gives an empty string when the file does not exist.
  std::string Bytes() const {
    std::ifstream in(dir_ / "Morvane.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::u16string file_;
};

// The strings use characters that mean something in the file, such as quotes, '=', brackets and
// outer spaces, and each must come back unchanged. The writing object is gone before the second
// one opens, so the values can come only from the disk.
TEST_F(IniFileTest, WrittenAndReadBackKeepsEveryValue) {
  const std::u16string strings[] = {
      u"/home/user/My Files/a=b.qfx",
      u"",
      u"  leading and trailing  ",
      u"\"quoted\"",
      u"\"",
      u"=",
      u"[x]",
      u"; not a comment",
      u"Caf\u00E9 \u20AC \U0001F600",
      u"tab\tinside",
  };
  {
    rtl::TMemIniFile ini(file_);
    for (std::size_t i = 0; i < std::size(strings); ++i)
      ini.WriteString(u"main", rtl::IntToStr(i), strings[i]);
    ini.WriteInteger(u"main", u"formleft", -12);
    ini.WriteInteger(u"numbers", u"min", INT_MIN);
    ini.WriteInteger(u"numbers", u"max", INT_MAX);
    ini.WriteBool(u"main", u"Maximized", true);
    ini.WriteBool(u"main", u"OpenAfterSave", false);
    ini.WriteFloat(u"numbers", u"ratio", 1.25);
    ini.WriteString(u"main_loadlist", u"0", u"first");
    ini.UpdateFile();
  }
  const rtl::TMemIniFile ini(file_);
  // None of the strings equals "default", so a lost key shows even where the stored value is
  // empty.
  for (std::size_t i = 0; i < std::size(strings); ++i)
    EXPECT_EQ(ini.ReadString(u"main", rtl::IntToStr(i), u"default"), strings[i]) << i;
  EXPECT_EQ(ini.ReadInteger(u"main", u"formleft", 0), -12);
  EXPECT_EQ(ini.ReadInteger(u"numbers", u"min", 0), INT_MIN);
  EXPECT_EQ(ini.ReadInteger(u"numbers", u"max", 0), INT_MAX);
  // Each default is the opposite of the stored value, so a missing key cannot pass.
  EXPECT_TRUE(ini.ReadBool(u"main", u"Maximized", false));
  EXPECT_FALSE(ini.ReadBool(u"main", u"OpenAfterSave", true));
  EXPECT_EQ(ini.ReadFloat(u"numbers", u"ratio", 0), 1.25);
  EXPECT_EQ(ini.ReadString(u"main_loadlist", u"0", u""), u"first");
  // Sections are listed in the order of their first write, although writes to main and numbers
  // alternate.
  EXPECT_EQ(ini.ReadSections(), (Keys{u"main", u"numbers", u"main_loadlist"}));
}

// A blank line follows each section, the last one included. Quotes appear only where needed: " v "
// would lose its outer spaces when read, while the inner space in the path needs no protection.
TEST_F(IniFileTest, FileLayout) {
  rtl::TMemIniFile ini(file_);
  ini.WriteString(u"main", u"loadpath", u"/tmp/a b.ofx");
  ini.WriteBool(u"main", u"Maximized", true);
  ini.WriteString(u"other", u"k", u" v ");
  ini.UpdateFile();
  EXPECT_EQ(Bytes(), "[main]\nloadpath=/tmp/a b.ofx\nMaximized=1\n\n[other]\nk=\" v \"\n\n");
}

// Text that is not a whole number in int range gives the default: yes, 1.5, an empty value, and
// 99999999999, which exceeds INT_MAX. $FF and 0x10 are read as hexadecimal. ReadBool goes by the
// integer, so 2 and -5 are true.
TEST_F(IniFileTest, ReadsIntegersAndBooleansLikeTheRunTimeLibrary) {
  Put("[main]\na=1\nb=0\nc=2\nd=yes\ne=$FF\nf=0x10\ng= -5 \nh=\ni=99999999999\nj=1.5\n");
  const rtl::TMemIniFile ini(file_);
  struct Case {
    const char16_t* key;
    int asInteger;  // default 7
    bool asBool;    // default false
  };
  const Case cases[] = {
      {u"a", 1, true},   {u"b", 0, false}, {u"c", 2, true},       {u"d", 7, false},
      {u"e", 255, true}, {u"f", 16, true}, {u"g", -5, true},      {u"h", 7, false},
      {u"i", 7, false},  {u"j", 7, false}, {u"absent", 7, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.ReadInteger(u"main", c.key, 7), c.asInteger) << rtl::Utf16ToUtf8(c.key);
    EXPECT_EQ(ini.ReadBool(u"main", c.key, false), c.asBool) << rtl::Utf16ToUtf8(c.key);
  }
  EXPECT_TRUE(ini.ReadBool(u"main", u"d", true));  // not an integer: the default
}

// Entries before the first header and lines without '=' are dropped. [MAIN] continues [Main],
// whose spelling stays, and its new keys are added at the end. For a repeated key the first value
// wins, unlike a second WriteString, which replaces it.
TEST_F(IniFileTest, ParsesHandWrittenFiles) {
  Put("\xEF\xBB\xBF"
      "stray=ignored\r\n; comment\r\n[Main]\r\n  Key One = some value  \r\nno equals sign\r\n"
      "dup=first\r\n[ other ]\r\nx=1\r\n[MAIN]\r\ndup=second\r\nlater=2\r\n# comment\r\nempty=\r\n");
  const rtl::TMemIniFile ini(file_);
  EXPECT_EQ(ini.ReadSections(), (Keys{u"Main", u"other"}));
  EXPECT_EQ(ini.ReadSection(u"main"), (Keys{u"Key One", u"dup", u"later", u"empty"}));
  EXPECT_EQ(ini.ReadString(u"MAIN", u"key one", u""), u"some value");
  EXPECT_EQ(ini.ReadString(u"main", u"dup", u""), u"first");
  // A key with nothing after '=' exists, so ReadString gives its empty text and not the default.
  EXPECT_EQ(ini.ReadString(u"main", u"empty", u"def"), u"");
  EXPECT_EQ(ini.ReadString(u"OTHER", u"X", u""), u"1");
  EXPECT_FALSE(ini.ValueExists(u"main", u"stray"));
  EXPECT_TRUE(ini.ValueExists(u"main", u"EMPTY"));
}

// \xE9 followed by a line end is not valid UTF-8, so the byte is read as the single-byte character
// for U+00E9.
TEST_F(IniFileTest, FileThatIsNotUtf8IsReadAsAnsi) {
  Put("[main]\nloadpath=/home/Caf\xE9\n");
  const rtl::TMemIniFile ini(file_);
  EXPECT_EQ(ini.ReadString(u"main", u"loadpath", u""), u"/home/Caf\u00E9");
}

TEST_F(IniFileTest, AbsentFileIsEmptyAndNothingIsWrittenUntilAsked) {
  rtl::TMemIniFile ini(file_);
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_EQ(ini.ReadString(u"main", u"x", u"def"), u"def");
  ini.WriteString(u"main", u"x", u"1");
  EXPECT_FALSE(fs::exists(dir_ / "Morvane.ini"));
  ini.UpdateFile();
  EXPECT_EQ(Bytes(), "[main]\nx=1\n\n");
}

TEST_F(IniFileTest, AutoSaveWritesEveryChange) {
  rtl::TMemIniFile ini(file_, true);
  ini.WriteString(u"main", u"a", u"1");
  EXPECT_EQ(Bytes(), "[main]\na=1\n\n");
  ini.WriteString(u"main_list", u"0", u"x");
  // Finds the key "a" despite the case. The section stays, and its header is still written with no
  // keys under it.
  ini.DeleteKey(u"main", u"A");
  EXPECT_EQ(Bytes(), "[main]\n\n[main_list]\n0=x\n\n");
  ini.EraseSection(u"MAIN_LIST");
  EXPECT_EQ(Bytes(), "[main]\n\n");
  EXPECT_EQ(fs::directory_entry(dir_ / "Morvane.ini").is_regular_file(), true);
  // A single entry means that saving left no helper file next to the ini file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, SectionsAndKeys) {
  rtl::TMemIniFile ini(file_);
  ini.WriteString(u"main", u"b", u"1");
  ini.WriteString(u"main", u"a", u"2");
  ini.WriteString(u"Main", u"B", u"3");  // same key, first spelling and position kept
  EXPECT_EQ(ini.ReadSection(u"main"), (Keys{u"b", u"a"}));
  EXPECT_EQ(ini.ReadString(u"main", u"b", u""), u"3");
  EXPECT_TRUE(ini.SectionExists(u"MAIN"));
  // Names must match as a whole; a shared beginning is not enough.
  EXPECT_FALSE(ini.SectionExists(u"main_"));
  ini.DeleteKey(u"main", u"b");
  // Deleting from a section that does not exist does nothing and raises nothing.
  ini.DeleteKey(u"nowhere", u"b");
  EXPECT_FALSE(ini.ValueExists(u"main", u"b"));
  EXPECT_EQ(ini.ReadSection(u"main"), (Keys{u"a"}));
  ini.EraseSection(u"main");
  EXPECT_FALSE(ini.SectionExists(u"main"));
  EXPECT_TRUE(ini.ReadSection(u"main").empty());
}

// Each row would read back as something else: a line break starts a new line, '=' in a key moves
// the split, a leading '[' looks like a header, and outer spaces are trimmed.
TEST_F(IniFileTest, RefusesWhatTheFileCannotHold) {
  // Saving on every change makes a write that slipped through visible in the bytes checked at the
  // end.
  rtl::TMemIniFile ini(file_, true);
  ini.WriteString(u"main", u"loadpath", u"/a");
  const struct {
    std::u16string section, key, value;
  } bad[] = {
      {u"main", u"loadpath", u"/a\n[main]\nloadpath=/etc"},
      {u"main", u"k\r", u"v"},
      {u"main", u"a=b", u"v"},
      {u"main", u"[x", u"v"},
      {u"main", u"", u"v"},
      {u"ma\nin", u"k", u"v"},
      {u" main", u"k", u"v"},
  };
  for (const auto& b : bad)
    EXPECT_THROW(ini.WriteString(b.section, b.key, b.value), rtl::EIniFileException)
        << rtl::Utf16ToUtf8(b.key);
  EXPECT_EQ(Bytes(), "[main]\nloadpath=/a\n\n");
}

// The missing folder is not created, and the error comes from UpdateFile, not from the constructor
// or WriteString.
TEST_F(IniFileTest, UnwritableFolderRaisesCreateError) {
  rtl::TMemIniFile ini(rtl::Utf8ToUtf16((dir_ / "missing" / "Morvane.ini").string()));
  ini.WriteString(u"main", u"a", u"1");
  EXPECT_THROW(ini.UpdateFile(), rtl::EFCreateError);
}

}  // namespace
