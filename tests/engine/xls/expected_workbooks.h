/*
 * Turns a file with one JSON object per line into a map from workbook name to a tree of values.
 * Each line gets its own reader, which descends recursively and moves a single cursor through the
 * text; every reading step begins where the one before stopped and leaves the cursor just behind
 * what it took. The reader relies on well-formed input and checks no punctuation. Callers then
 * look fields up in the tree, for instance to choose the workbooks a test can use.
 */
#pragma once
// The shared workbooks and what an independent reader saw in them (EXPECTED.jsonl): the few JSON
// shapes of that file, read without a JSON library.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/xls/xls_test_support.h"

namespace xlstest {

inline const std::filesystem::path kFolder = std::filesystem::path(MORVANE_SHARED_TESTDATA) / "workbooks";

// ---- the few JSON shapes of EXPECTED.jsonl

struct TJson {
  // Kind tells which of the members below is filled. There is no kind for booleans: true and false
  // are Numbers 1 and 0.
  enum { Null, Number, Text, List, Object } Kind = Null;
  double Num = 0;
  std::u16string Str;
  std::vector<TJson> Items;
  std::map<std::string, TJson> Fields;

  // A missing key gives a shared Null value instead of adding a field, so lookups can be chained
  // and tested by Kind without asking first whether the key exists.
  const TJson& operator[](const std::string& key) const {
    static const TJson none;
    auto it = Fields.find(key);
    return it == Fields.end() ? none : it->second;
  }
};

class TJsonReader {
 public:
  // Only a reference to the text is kept, so the string must outlive the reader.
  explicit TJsonReader(const std::string& text) : s_(text) {}

  TJson Read() {
    Skip();
    TJson v;
    const char c = s_[i_];
    if (c == '{') {
      v.Kind = TJson::Object;
      ++i_;
      // Skip runs before each test of the closing brace, and the comma is stepped over when
      // present, so empty objects and the last field need no case of their own. Lists work the
      // same way.
      for (Skip(); s_[i_] != '}'; Skip()) {
        std::u16string key = ReadString();
        Skip();
        ++i_;  // ':'
        v.Fields[std::string(key.begin(), key.end())] = Read();
        Skip();
        if (s_[i_] == ',') ++i_;
      }
      ++i_;
    } else if (c == '[') {
      v.Kind = TJson::List;
      ++i_;
      for (Skip(); s_[i_] != ']'; Skip()) {
        v.Items.push_back(Read());
        Skip();
        if (s_[i_] == ',') ++i_;
      }
      ++i_;
    } else if (c == '"') {
      v.Kind = TJson::Text;
      v.Str = ReadString();
    } else if (s_.compare(i_, 4, "null") == 0) {
      i_ += 4;
    } else if (s_.compare(i_, 4, "true") == 0 || s_.compare(i_, 5, "false") == 0) {
      v.Kind = TJson::Number;
      // Both this line and the next look at the first letter, so the cursor may move only after
      // the value is taken.
      v.Num = s_[i_] == 't' ? 1 : 0;
      i_ += s_[i_] == 't' ? 4 : 5;
    } else {
      v.Kind = TJson::Number;
      std::size_t used = 0;
      // At most 40 characters are copied rather than the rest of a long line. used tells how many
      // belonged to the number: "12.5," moves the cursor by 4.
      v.Num = std::stod(s_.substr(i_, 40), &used);
      i_ += used;
    }
    return v;
  }

 private:
  void Skip() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  // Entered on the opening quote and left behind the closing one. Within the loop each branch
  // stops on the last byte it used, because the loop itself takes the next step.
  std::u16string ReadString() {
    std::u16string out;
    for (++i_; s_[i_] != '"'; ++i_) {
      if (s_[i_] != '\\') {
        AppendUtf8(out);
        continue;
      }
      const char e = s_[++i_];
      if (e == 'u') {
        // The four digits are one UTF-16 unit, so a character written as two escapes arrives as
        // its surrogate pair without further work.
        out.push_back(static_cast<char16_t>(std::stoi(s_.substr(i_ + 1, 4), nullptr, 16)));
        i_ += 4;
      } else {
        out.push_back(e == 'n' ? u'\n' : e == 't' ? u'\t' : e == 'r' ? u'\r' : static_cast<char16_t>(e));
      }
    }
    ++i_;
    return out;
  }
  // One character of the UTF-8 text at i_, left on its last byte.
  void AppendUtf8(std::u16string& out) {
    const auto b = static_cast<unsigned char>(s_[i_]);
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    // The mask keeps the payload bits of the lead byte. For E2 82 AC extra is 2, the mask 0x0F
    // leaves 2, and the two following bytes add six bits each, which gives 0x20AC.
    std::uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s_[++i_]) & 0x3F);
    if (cp >= 0x10000) {
      // Characters beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
      // gives 0xD83D and 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  const std::string& s_;
  std::size_t i_ = 0;
};

// A file that can't be opened gives an empty map. When two lines name the same workbook, the later
// one replaces the earlier.
inline std::map<std::string, TJson> Expected() {
  std::map<std::string, TJson> out;
  std::ifstream in(kFolder / "EXPECTED.jsonl");
  for (std::string line; std::getline(in, line);) {
    TJson v = TJsonReader(line).Read();
    // The name is copied out before v is moved into the map.
    const std::u16string file = v["file"].Str;
    out[std::string(file.begin(), file.end())] = std::move(v);
  }
  return out;
}

inline Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// True for a file with the extension .xls that has a list under "xlrd" and a stream entry
// beginning with "Workbook:". A missing or null field answers false through the Null value of the
// lookup.
inline bool IsPlainBiff8(const std::string& file, const TJson& expected) {
  if (std::filesystem::path(file).extension() != ".xls" || expected["xlrd"].Kind != TJson::List) return false;
  for (const TJson& s : expected["streams"].Items)
    if (s.Str.rfind(u"Workbook:", 0) == 0) return true;
  return false;
}

}  // namespace xlstest
