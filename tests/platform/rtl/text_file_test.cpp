/*
 * Exercises loading and saving text through real files in a fresh folder per test, and line
 * splitting on strings in memory. PutBytes writes raw input and Bytes reads raw output with plain
 * streams, so a mistake shared by the library's loader and saver cannot cancel itself out. Load
 * tests go from bytes to UTF-16 lines, and save tests go from lines to bytes. The failure tests
 * also check what stays on disk afterwards.
 */
#include "platform/rtl/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"
#include "tests/platform/rtl/temp_dir_test_support.h"

namespace {

namespace fs = std::filesystem;
using rtl::TStringVector;

class TextFileTest : public TempDirTest {
 protected:
  std::u16string Path(const std::string& name) const { return rtl::Utf8ToUtf16((dir_ / name).string()); }
  void PutBytes(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // A file that cannot be opened gives an empty string instead of an error, so a missing output
  // shows up as a mismatch against the expected bytes.
  std::string Bytes(const std::u16string& path) const {
    std::ifstream in(rtl::Utf16ToUtf8(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts direct entries only, with a subfolder as one, so a leftover temporary file next to the
  // target raises the number.
  std::size_t EntryCount() const {
    return std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  }
};

// MORVANE_FIXTURES must expand to a string literal, because it is joined to the path by literal
// concatenation.
const std::u16string kLatin1Fixture = rtl::Utf8ToUtf16(MORVANE_FIXTURES "/rtl/latin1_statement.csv");

TEST_F(TextFileTest, Latin1FileFailsStrictUtf8AndLoadsAsAnsi) {
  // EXPECT_THROW cannot look at the class name, hence the hand-written try. FAIL() returns from
  // the test, so a load that succeeds does not slip past.
  try {
    rtl::LoadLinesFromFile(kLatin1Fixture);
    FAIL() << "no error";
  } catch (const rtl::Exception& e) {
    // The load road retries when the class name contains "encoding".
    EXPECT_NE(rtl::LowerCase(rtl::Utf8ToUtf16(e.ClassName())).find(u"encoding"), std::u16string::npos);
  }
  const TStringVector lines = rtl::LoadLinesFromFile(kLatin1Fixture, rtl::kCpAnsi);
  // The euro sign and curly quotes do not exist in Latin-1, so this passes only if the ANSI code
  // page is decoded as Windows-1252.
  const TStringVector expected = {u"Date,Payee,Amount", u"2024-01-05,Caf\u00E9 Cr\u00E8me,\u20AC 12.50",
                                  u"2024-01-06,Na\u00EFve \u201Cquoted\u201D,-3.00"};
  EXPECT_EQ(lines, expected);
}

TEST_F(TextFileTest, ByteOrderMarkDecidesTheEncoding) {
  struct Case {
    std::string bytes;
    TStringVector lines;
  };
  // Literals holding zero bytes need an explicit length, or they would end at the first zero: the
  // little-endian case is 2 mark bytes plus 4 units of 2 bytes, so 10. The UTF-8 mark stands in a
  // literal of its own because the "c" after \xBF would be read as another hex digit. A mark with
  // nothing behind it gives no lines, just like an empty file.
  const Case cases[] = {
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9\r\nx",
       {u"caf\u00E9", u"x"}},
      {"caf\xC3\xA9\n", {u"caf\u00E9"}},
      {std::string("\xFF\xFE"
                   "a\0\xE9\0\n\0b\0",
                   10),
       {u"a\u00E9", u"b"}},
      {std::string("\xFE\xFF\0a\x20\xAC\0\r", 8), {u"a\u20AC"}},
      {"\xEF\xBB\xBF", {}},
      {"", {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    PutBytes("bom.txt", cases[i].bytes);
    EXPECT_EQ(rtl::LoadLinesFromFile(Path("bom.txt")), cases[i].lines);
  }
  // A UTF-8 mark in front of bytes that are not UTF-8 still fails.
  PutBytes("bad.txt",
           "\xEF\xBB\xBF"
           "caf\xE9");
  EXPECT_THROW(rtl::LoadLinesFromFile(Path("bad.txt")), rtl::EEncodingError);
}

TEST_F(TextFileTest, ChosenEncodingSkipsOnlyItsOwnMark) {
  PutBytes("u8.txt", "\xEF\xBB\xBFx");
  EXPECT_EQ(rtl::LoadTextFromFile(Path("u8.txt"), rtl::kCpUtf8), u"x");
  // Read as ANSI, the three bytes of the UTF-8 mark are ordinary characters and stay in the text.
  EXPECT_EQ(rtl::LoadTextFromFile(Path("u8.txt"), rtl::kCpAnsi), u"\u00EF\u00BB\u00BFx");
  PutBytes("pl.txt",
           "\xB3\xF3"
           "d\x9F");
  EXPECT_EQ(rtl::LoadTextFromFile(Path("pl.txt"), 1250), u"\u0142\u00F3d\u017A");
}

TEST(TextLines, SplitAtEveryKindOfLineBreak) {
  struct Case {
    std::u16string text;
    TStringVector lines;
  };
  // A break ends a line rather than separating two, so "a\nb\n" has two lines and "\n" has one
  // empty line. CR LF counts once, but LF CR counts twice: "\r\r\n" is a CR followed by a CR LF,
  // which makes two empty lines. Blanks within a line are kept.
  const Case cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\nb", {u"a", u"b"}},
      {u"a\nb\n", {u"a", u"b"}},
      {u"a\rb\r\n\nc", {u"a", u"b", u"", u"c"}},
      {u"\n", {u""}},
      {u"a\n\n", {u"a", u""}},
      {u"\r\r\n", {u"", u""}},
      {u"\n\r", {u"", u""}},
      {u" a \t", {u" a \t"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtl::SplitLines(c.text), c.lines) << rtl::Utf16ToUtf8(c.text);
    // The lines of one text split alike, and built from the lines give them back.
    const rtl::TTextLines one(c.text);
    EXPECT_EQ(one.ToVector(), c.lines) << rtl::Utf16ToUtf8(c.text);
    // Guards the empty last line: {"a", ""} must not shrink to {"a"} when the text is built from
    // the vector.
    EXPECT_EQ(rtl::TTextLines(c.lines).ToVector(), c.lines) << rtl::Utf16ToUtf8(c.text);
    EXPECT_TRUE(one == c.lines);
  }
}

TEST_F(TextFileTest, MissingFileRaisesOpenErrorNamingTheFile) {
  const std::u16string name = Path("absent \u00E9.txt");
  try {
    rtl::LoadLinesFromFile(name);
    FAIL() << "no error";
  } catch (const rtl::EFOpenError& e) {
    EXPECT_EQ(e.Message(), u"Cannot open file \"" + name + u"\". No such file or directory");
  }
  // On Linux a folder can be opened read-only and fails only when read, so a successful open alone
  // does not prove there is a file to load.
  EXPECT_THROW(rtl::LoadBytesFromFile(rtl::Utf8ToUtf16(dir_.string())), rtl::EFOpenError);  // a folder
}

TEST_F(TextFileTest, WritesLinesInTheChosenEncoding) {
  struct Case {
    rtl::TextWriteOptions options;
    std::string bytes;
  };
  const TStringVector lines = {u"Caf\u00E9 \u20AC", u"", u"\u0100\U0001F600!"};
  // The options are filled by position, so reordering the fields of TextWriteOptions would change
  // what these cases mean. The defaults give UTF-8, CR LF and no mark. Every line gets a break,
  // including the last one. In the UTF-16 case, 13 units of 2 bytes plus the 2-byte mark make 28,
  // with U+1F600 stored as the pair D83D DE00.
  const Case cases[] = {
      {{}, "Caf\xC3\xA9 \xE2\x82\xAC\r\n\r\n\xC4\x80\xF0\x9F\x98\x80!\r\n"},
      {{rtl::kCpUtf8, u"\n", true, false},
       "\xEF\xBB\xBF"
       "Caf\xC3\xA9 \xE2\x82\xAC\n\n\xC4\x80\xF0\x9F\x98\x80!\n"},
      // Characters outside Windows-1252 become '?' (a surrogate pair is one character).
      {{rtl::kCpAnsi, u"\r\n", false, false},
       "Caf\xE9 \x80\r\n\r\n?"
       "?!\r\n"},
      {{rtl::kCpAnsi, u"\r\n", true, false},
       "Caf\xE9 \x80\r\n\r\n?"
       "?!\r\n"},  // no mark for ANSI
      {{rtl::kCpUtf16LE, u"\n", true, false},
       std::string("\xFF\xFE"
                   "C\0a\0f\0\xE9\0 \0\xAC\x20\n\0\n\0\x00\x01\x3D\xD8\x00\xDE!\0\n\0",
                   28)},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    rtl::SaveLinesToFile(Path("out.csv"), lines, cases[i].options);
    EXPECT_EQ(Bytes(Path("out.csv")), cases[i].bytes);
  }
  EXPECT_EQ(EntryCount(), 1u);  // no temporary file left behind
  // Relies on the last case being UTF-16 with a mark: the loader recognises it unaided and no
  // character was lost. With an ANSI case last, the '?' substitutes would come back instead.
  EXPECT_EQ(rtl::LoadLinesFromFile(Path("out.csv")), lines);
}

TEST_F(TextFileTest, FailedWriteKeepsTheExistingFile) {
  PutBytes("keep.csv", "old");
  rtl::TextWriteOptions strict;
  strict.codePage = rtl::kCpAnsi;
  strict.strict = true;
  // The first line can be encoded and the second cannot, so output sent straight into the target
  // could already have destroyed "old" by the time the error is raised.
  EXPECT_THROW(rtl::SaveLinesToFile(Path("keep.csv"), {u"ok", u"\u0100"}, strict), rtl::EEncodingError);
  EXPECT_EQ(Bytes(Path("keep.csv")), "old");

  // The rename fails when the target is a folder: the folder stays and the temporary file goes.
  fs::create_directory(dir_ / "folder");
  EXPECT_THROW(rtl::SaveTextToFile(Path("folder"), u"x"), rtl::EFCreateError);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  // The two entries are keep.csv and the folder.
  EXPECT_EQ(EntryCount(), 2u);

  try {
    rtl::SaveTextToFile(Path("missing/x.csv"), u"x");
    FAIL() << "no error";
  } catch (const rtl::EFCreateError& e) {
    EXPECT_EQ(e.Message(),
              u"Cannot create file \"" + Path("missing/x.csv") + u"\". No such file or directory");
  }
}

TEST_F(TextFileTest, RewriteKeepsPermissionsAndLinks) {
  PutBytes("target.txt", "old");
  // Group read without access for others differs from the usual modes of new files, 0600 and 0644,
  // so a mode that was not carried over is noticed.
  fs::permissions(dir_ / "target.txt",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(dir_ / "target.txt", dir_ / "link.txt");
  // Renaming a new file over link.txt would replace the link itself, so the save has to reach the
  // file behind it.
  rtl::SaveTextToFile(Path("link.txt"), u"new");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  EXPECT_EQ(Bytes(Path("target.txt")), "new");
  EXPECT_EQ(fs::status(dir_ / "target.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
