#pragma once
// Text helpers several test programs share: bytes written as hex pairs, and the tab-separated
// tables of tests/fixtures (one row a line, "#" lines are comments, "\t" "\n" "\\" escapes).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace tabulon::testing {

// "1E 05 00" -> {0x1E, 0x05, 0x00}; blanks between pairs are optional.
inline std::vector<std::uint8_t> Hex(const std::string& text) {
  std::vector<std::uint8_t> r;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    r.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return r;
}

// The reverse of Hex: upper-case pairs joined by one blank.
inline std::string ToHex(const std::vector<std::uint8_t>& b) {
  std::string r;
  char buf[4];
  for (std::size_t i = 0; i < b.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", b[i]);
    if (i > 0) r += ' ';
    r += buf;
  }
  return r;
}

inline std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.push_back(field);
      field.clear();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      field.push_back(e == 't' ? '\t' : e == 'n' ? '\n' : e);
    } else {
      field.push_back(c);
    }
  }
  fields.push_back(field);
  return fields;
}

// The rows of a fixture table (path below tests/fixtures); a row with fewer than `columns` fields
// fails the test and is left out.
inline std::vector<std::vector<std::string>> ReadFixtureTable(const std::string& path, std::size_t columns) {
  std::ifstream in(std::string(MORVANE_FIXTURES) + "/" + path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto fields = SplitTabs(line);
    EXPECT_GE(fields.size(), columns) << line;
    if (fields.size() >= columns) rows.push_back(std::move(fields));
  }
  return rows;
}

}  // namespace tabulon::testing
