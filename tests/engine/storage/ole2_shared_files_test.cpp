// Every compound file among the shared workbooks opens, and its streams and their sizes are what an
// independent reader lists; the bare older streams and the ZIP packages are told apart.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "engine/storage/ole2_file.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/storage/storage_test_support.h"

using namespace tabulon;

namespace fs = std::filesystem;

namespace {

const fs::path kFolder = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";

// The "streams" array of one EXPECTED.jsonl line: "name:size" texts, JSON-escaped.
std::vector<std::u16string> ParseStreams(const std::string& line) {
  // Scans the text by hand for this one array. A line without the key gives an empty list.
  std::vector<std::u16string> out;
  const std::size_t key = line.find("\"streams\": [");
  if (key == std::string::npos) return out;
  // 12 is the length of the key text, so scanning starts just after the bracket.
  std::size_t i = key + 12;
  while (i < line.size() && line[i] != ']') {
    if (line[i] != '"') {
      ++i;
      continue;
    }
    std::u16string item;
    // An escape takes the character after the backslash with it, so an escaped quote does not end
    // the item. The closing quote has to be there, since the loop has no other end.
    for (++i; line[i] != '"'; ++i) {
      if (line[i] == '\\') {
        ++i;
        if (line[i] == 'u') {
          item.push_back(static_cast<char16_t>(std::stoi(line.substr(i + 1, 4), nullptr, 16)));
          // Leaves i on the last hex digit; the loop's own step moves past it.
          i += 4;
        } else {
          item.push_back(static_cast<char16_t>(line[i]));
        }
      } else {
        // Names are ASCII apart from the escapes.
        item.push_back(static_cast<char16_t>(static_cast<unsigned char>(line[i])));
      }
    }
    ++i;
    out.push_back(item);
  }
  return out;
}

// Maps each file name to its whole line, which ParseStreams takes apart later.
std::map<std::string, std::string> ExpectedLines() {
  std::map<std::string, std::string> lines;
  std::ifstream in(kFolder / "EXPECTED.jsonl");
  for (std::string line; std::getline(in, line);) {
    // 9 is the length of the key text up to and including the value's opening quote.
    const std::size_t a = line.find("\"file\": \"") + 9;
    lines[line.substr(a, line.find('"', a) - a)] = line;
  }
  return lines;
}

TEST(Ole2SharedFiles, StreamListsMatchTheIndependentReader) {
  if (!fs::is_directory(kFolder) || !fs::exists(kFolder / "EXPECTED.jsonl"))
    GTEST_SKIP() << "no shared workbooks";
  const auto expected = ExpectedLines();
  int compound = 0;
  for (const auto& entry : fs::directory_iterator(kFolder)) {
    const std::string file = entry.path().filename().string();
    if (file == "EXPECTED.jsonl") continue;
    SCOPED_TRACE(file);
    auto s = cfbtest::MemStream(cfbtest::ReadFile(entry.path().string()));
    // Try mode, because the folder also holds files that are no compound files.
    TOle2File f(*s, true);
    const bool isXls = entry.path().extension() == ".xls";
    if (f.NotOle2()) {
      // Only ZIP packages and the bare older worksheet streams are no compound files.
      EXPECT_TRUE(!isXls || file == "testEXCEL_3.xls" || file == "testEXCEL_4.xls");
      continue;
    }
    ++compound;
    std::vector<std::u16string> paths = f.ListStreams();
    // A set, so that the order in which the two readers list streams does not matter.
    std::set<std::u16string> got;
    // A path begins with a zero, the root's name and another zero. The expected list leaves the
    // root out, so this part is cut off.
    const std::u16string rootPrefix = std::u16string(1, u'\0') + f.FindRoot()->Name() + u'\0';
    for (const std::u16string& path : paths) {
      ASSERT_EQ(path.compare(0, rootPrefix.size(), rootPrefix), 0);
      std::u16string joined = path.substr(rootPrefix.size());
      // The expected list separates levels with slashes where ListStreams has zeros.
      for (char16_t& c : joined)
        if (c == u'\0') c = u'/';
      ASSERT_TRUE(f.SelectStream(path, true));
      // Every byte of every stream can be read.
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(f.Get_Length()));
      f.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
      // At the end after reading Get_Length bytes, so length and position agree.
      EXPECT_TRUE(f.NextEof(0));
      got.insert(joined + u":" + rtl::Utf8ToUtf16(std::to_string(bytes.size())));
    }
    // For this package just the two stream names are checked, without a line from EXPECTED.jsonl.
    if (file == "protected_passtika.xlsx") {
      EXPECT_TRUE(f.SelectStream(u"EncryptedPackage", true));
      EXPECT_TRUE(f.SelectStream(u"EncryptionInfo", true));
      continue;
    }
    ASSERT_TRUE(expected.count(file));
    const std::vector<std::u16string> want = ParseStreams(expected.at(file));
    EXPECT_EQ(got, std::set<std::u16string>(want.begin(), want.end()));
  }
  // Catches files that vanish from the folder or are wrongly taken for something else, which the
  // loop alone would pass over.
  EXPECT_EQ(compound, 51);  // 50 workbooks and the encrypted package
}

TEST(Ole2SharedFiles, BareOlderStreamsAreNoCompoundFiles) {
  if (!fs::is_directory(kFolder)) GTEST_SKIP() << "no shared workbooks";
  for (const char* file : {"testEXCEL_3.xls", "testEXCEL_4.xls"}) {
    auto s = cfbtest::MemStream(cfbtest::ReadFile((kFolder / file).string()));
    std::u16string msg;
    // Without try mode the constructor raises instead of setting NotOle2.
    EXPECT_EQ(cfbtest::Outcome([&] { TOle2File f(*s); }, &msg), -2) << file;
    EXPECT_EQ(msg, u"The file format is not xls 2 or up.");
  }
}

}  // namespace
