/*
 * Exercises path handling as pure text first, then the calls that touch the disk. The path tests
 * use tables of input and expected parts, mostly made of awkward slashes and dots. The disk tests
 * work below root_, which the TempDirTest base supplies, and each step relies on the state left by
 * the one before it.
 */
#include "platform/rtl/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"
#include "tests/platform/rtl/temp_dir_test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(Paths, SplitAndJoin) {
  struct Case {
    std::u16string name, path, dir, file, ext, changed;  // changed: ChangeFileExt(name, ".ini")
  };
  // The path keeps its trailing slashes, while the folder loses them unless it is the root. An
  // extension starts at the last dot after the last slash, so b.d in a folder name is ignored,
  // c.tar.gz has .gz, and .bashrc is all extension.
  const Case cases[] = {
      {u"/a/b/c.txt", u"/a/b/", u"/a/b", u"c.txt", u".txt", u"/a/b/c.ini"},
      {u"/a/b.d/c", u"/a/b.d/", u"/a/b.d", u"c", u"", u"/a/b.d/c.ini"},
      {u"c.tar.gz", u"", u"", u"c.tar.gz", u".gz", u"c.tar.ini"},
      {u"/a/b/", u"/a/b/", u"/a/b", u"", u"", u"/a/b/.ini"},
      {u"/c.txt", u"/", u"/", u"c.txt", u".txt", u"/c.ini"},
      {u"/a//c", u"/a//", u"/a", u"c", u"", u"/a//c.ini"},
      {u"file.", u"", u"", u"file.", u".", u"file.ini"},
      {u"/x/.bashrc", u"/x/", u"/x", u".bashrc", u".bashrc", u"/x/.ini"},
      {u"", u"", u"", u"", u"", u".ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::Utf16ToUtf8(c.name));
    EXPECT_EQ(rtl::ExtractFilePath(c.name), c.path);
    EXPECT_EQ(rtl::ExtractFileDir(c.name), c.dir);
    EXPECT_EQ(rtl::ExtractFileName(c.name), c.file);
    EXPECT_EQ(rtl::ExtractFileExt(c.name), c.ext);
    EXPECT_EQ(rtl::ChangeFileExt(c.name, u".ini"), c.changed);
  }
  // An empty extension removes the old one together with its dot.
  EXPECT_EQ(rtl::ChangeFileExt(u"a/b.csv", u""), u"a/b");
  EXPECT_EQ(rtl::IncludeTrailingPathDelimiter(u"/a"), u"/a/");
  EXPECT_EQ(rtl::IncludeTrailingPathDelimiter(u"/a/"), u"/a/");
  EXPECT_EQ(rtl::IncludeTrailingPathDelimiter(u""), u"/");
  // Strips all trailing slashes, but a path that is only the root stays as it is.
  EXPECT_EQ(rtl::ExcludeTrailingPathDelimiter(u"/a//"), u"/a");
  EXPECT_EQ(rtl::ExcludeTrailingPathDelimiter(u"/"), u"/");
}

TEST(Paths, ExpandFileName) {
  const std::u16string cwd = rtl::GetCurrentDir();
  // The last case below is built from this value, so a wrong one ends the test here.
  ASSERT_EQ(rtl::Utf16ToUtf8(cwd), fs::current_path().string());
  struct Case {
    std::u16string in, out;
  };
  // A parent step at the root stays at the root, repeated slashes collapse and a trailing slash is
  // kept. Empty input stays empty instead of becoming the current folder.
  const Case cases[] = {
      {u"/a/./b/../c", u"/a/c"},
      {u"/a/b/", u"/a/b/"},
      {u"/../a", u"/a"},
      {u"//a///b", u"/a/b"},
      {u"/", u"/"},
      {u"", u""},
      {u"x/y", rtl::IncludeTrailingPathDelimiter(cwd) + u"x/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(rtl::ExpandFileName(c.in), c.out) << rtl::Utf16ToUtf8(c.in);
}

TEST(Paths, ExecutableFile) {
  const std::u16string exe = rtl::ExecutableFileName();
  EXPECT_TRUE(rtl::FileExists(exe));
  // Ties the test to the name of its binary: renaming the build target means changing this too.
  EXPECT_EQ(rtl::ExtractFileName(exe), u"test_platform_rtl");
  EXPECT_EQ(rtl::ExecutableFolder(), rtl::ExtractFilePath(exe));
}

class FilesTest : public TempDirTest {};

TEST_F(FilesTest, FilesAndFolders) {
  // The space and the accented letter check that names reach the file system intact.
  const std::u16string nested = root_ + u"/a/b c/\u00E9";
  EXPECT_FALSE(rtl::DirectoryExists(nested));
  EXPECT_TRUE(rtl::ForceDirectories(nested + u"/"));
  EXPECT_TRUE(rtl::DirectoryExists(nested));
  EXPECT_FALSE(rtl::FileExists(nested));
  EXPECT_TRUE(rtl::ForceDirectories(nested));  // already there
  EXPECT_FALSE(rtl::ForceDirectories(u""));

  const std::u16string file = nested + u"/f.txt";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // looked up.
  std::ofstream(rtl::Utf16ToUtf8(file)) << "x";
  EXPECT_TRUE(rtl::FileExists(file));
  EXPECT_FALSE(rtl::DirectoryExists(file));
  EXPECT_FALSE(rtl::ForceDirectories(file + u"/sub"));  // a file is in the way

  EXPECT_TRUE(rtl::RenameFile(file, nested + u"/g.txt"));
  EXPECT_FALSE(rtl::FileExists(file));
  EXPECT_TRUE(rtl::DeleteFile(nested + u"/g.txt"));
  // The second delete finds nothing and returns false rather than raising.
  EXPECT_FALSE(rtl::DeleteFile(nested + u"/g.txt"));
  EXPECT_FALSE(rtl::DeleteFile(nested));  // folders are not files
  EXPECT_TRUE(rtl::DirectoryExists(nested));
}

TEST_F(FilesTest, TempFileNamesAreNewAndUnique) {
  // TempFileName creates the file as well as naming it, so the earlier files are still there while
  // later names are chosen. A repeated name would leave the set smaller than 20.
  std::set<std::u16string> names;
  for (int i = 0; i < 20; ++i) {
    const std::u16string name = rtl::TempFileName(root_, u".x.");
    EXPECT_EQ(rtl::ExtractFilePath(name), root_ + u"/");
    EXPECT_TRUE(rtl::StartsText(u".x.", rtl::ExtractFileName(name)));
    EXPECT_TRUE(rtl::FileExists(name));
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 20u);
  EXPECT_THROW(rtl::TempFileName(root_ + u"/missing"), rtl::EFCreateError);
}

}  // namespace
