/*
 * Parses INI text into an ordered list of sections, answers lookups from memory and turns the list
 * back into text for saving. The typed reads and writes convert to and from text and go through
 * ReadString and WriteString, so absent keys and name checks are handled in one place. Edits end
 * in Changed, which saves at once when auto-save is on; SetText does not call it, so loading never
 * writes the file. Comments and unparsed lines are not stored, so a save drops them.
 */
#include "platform/rtl/ini_file.h"

#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/float_format.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"

namespace rtl {

// Entries are searched linearly in a vector, so a pointer from Find holds only until entries is
// next added to or erased from. A Section pointer survives growth of the section list, as each
// section is held by unique_ptr.
struct TMemIniFile::Section {
  struct Entry {
    std::u16string key;
    std::u16string value;
  };
  std::u16string name;
  std::vector<Entry> entries;

  Entry* Find(std::u16string_view key) {
    for (auto& e : entries)
      if (SameText(e.key, key)) return &e;
    return nullptr;
  }
};

namespace {

bool HasLineBreak(std::u16string_view s) { return s.find_first_of(u"\r\n") != std::u16string_view::npos; }

void CheckName(std::u16string_view name, const char16_t* what) {
  // Reading trims names, so " a" would come back as "a". Comparing lengths is enough, as trimming
  // can only shorten.
  const std::u16string trimmed = Trim(name);
  if (trimmed.size() != name.size() || name.empty() || HasLineBreak(name))
    throw EIniFileException(std::u16string(u"Invalid INI ") + what + u" name \"" + std::u16string(name) +
                            u"\"");
}

void CheckKey(std::u16string_view key) {
  CheckName(key, u"key");
  // SetText splits a line at its first "=", so key "a=b" with value "v" would read back as key "a"
  // with value "b=v". A leading "[", ";" or "#" could turn the line into a header or comment.
  // CheckName has already refused an empty key, so front() is valid here.
  if (key.find(u'=') != std::u16string_view::npos || key.front() == u'[' || key.front() == u';' ||
      key.front() == u'#')
    throw EIniFileException(u"Invalid INI key name \"" + std::u16string(key) + u"\"");
}

bool IsBlank(char16_t c) { return c <= u' '; }

// Quotes keep surrounding blanks, and keep a value that is itself quoted from losing its quotes.
std::u16string EncodeValue(std::u16string_view v) {
  // The value "a", quotes included, is written as ""a"", and DecodeValue takes off one pair to
  // give "a" back. Inner quotes need no escaping, since only the outermost pair is looked at.
  const bool quote = !v.empty() && (IsBlank(v.front()) || IsBlank(v.back()) ||
                                    (v.size() >= 2 && v.front() == u'"' && v.back() == u'"'));
  if (!quote) return std::u16string(v);
  std::u16string quoted;
  quoted.reserve(v.size() + 2);
  quoted += u'"';
  quoted += v;
  quoted += u'"';
  return quoted;
}

std::u16string DecodeValue(std::u16string_view raw) {
  std::u16string v = Trim(raw);
  // Blanks outside the quotes are gone by now and those inside stay. The size test keeps a lone
  // quote character from counting as both ends of a pair, which would make size() - 2 wrap.
  if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"') v = v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

TMemIniFile::TMemIniFile(std::u16string fileName, bool autoSave)
    : fileName_(std::move(fileName)), autoSave_(autoSave) {
  // An empty file name gives an object that lives in memory only: nothing is loaded here and
  // UpdateFile returns at once.
  if (fileName_.empty() || !FileExists(fileName_)) return;
  std::u16string text;
  try {
    text = LoadTextFromFile(fileName_);
  } catch (const EEncodingError&) {
    // Edited by hand in a legacy editor: take it as ANSI rather than losing the settings.
    text = LoadTextFromFile(fileName_, kCpAnsi);
  }
  SetText(text);
}

// Defined here because unique_ptr needs the complete Section type to delete it, and the header
// only declares it.
TMemIniFile::~TMemIniFile() = default;

TMemIniFile::Section* TMemIniFile::Find(std::u16string_view section) const {
  for (const auto& s : sections_)
    if (SameText(s->name, section)) return s.get();
  return nullptr;
}

void TMemIniFile::Changed() {
  if (autoSave_) UpdateFile();
}

std::u16string TMemIniFile::ReadString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view def) const {
  if (Section* s = Find(section))
    if (const auto* e = s->Find(key)) return e->value;
  return std::u16string(def);
}

int TMemIniFile::ReadInteger(std::u16string_view section, std::u16string_view key, int def) const {
  // The empty default makes an absent key and an empty value look alike; both give def without
  // parsing.
  const std::u16string text = ReadString(section, key, u"");
  int v = 0;
  return !text.empty() && TryStrToInt(text, v) ? v : def;
}

bool TMemIniFile::ReadBool(std::u16string_view section, std::u16string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TMemIniFile::ReadFloat(std::u16string_view section, std::u16string_view key, double def) const {
  const std::u16string text = ReadString(section, key, u"");
  double v = 0;
  return !text.empty() && TryStrToFloat(text, v, InvariantFormatSettings()) ? v : def;
}

void TMemIniFile::WriteString(std::u16string_view section, std::u16string_view key,
                              std::u16string_view value) {
  // The checks run before anything is touched, so a refused call changes no value and leaves no
  // empty section behind.
  CheckName(section, u"section");
  CheckKey(key);
  if (HasLineBreak(value))
    throw EIniFileException(u"The value of INI key \"" + std::u16string(key) + u"\" holds a line break");
  Section* s = Find(section);
  if (s == nullptr) {
    sections_.push_back(std::make_unique<Section>());
    s = sections_.back().get();
    s->name = std::u16string(section);
  }
  // An existing key keeps its place and its original spelling; only the value is replaced.
  if (auto* e = s->Find(key))
    e->value = std::u16string(value);
  else
    s->entries.push_back({std::u16string(key), std::u16string(value)});
  Changed();
}

void TMemIniFile::WriteInteger(std::u16string_view section, std::u16string_view key, int value) {
  WriteString(section, key, IntToStr(value));
}

void TMemIniFile::WriteBool(std::u16string_view section, std::u16string_view key, bool value) {
  WriteString(section, key, value ? u"1" : u"0");
}

void TMemIniFile::WriteFloat(std::u16string_view section, std::u16string_view key, double value) {
  WriteString(section, key, FloatToStr(value, InvariantFormatSettings()));
}

bool TMemIniFile::SectionExists(std::u16string_view section) const { return Find(section) != nullptr; }

bool TMemIniFile::ValueExists(std::u16string_view section, std::u16string_view key) const {
  Section* s = Find(section);
  return s != nullptr && s->Find(key) != nullptr;
}

std::vector<std::u16string> TMemIniFile::ReadSection(std::u16string_view section) const {
  std::vector<std::u16string> keys;
  if (Section* s = Find(section))
    for (const auto& e : s->entries) keys.push_back(e.key);
  return keys;
}

std::vector<std::u16string> TMemIniFile::ReadSections() const {
  std::vector<std::u16string> names;
  for (const auto& s : sections_) names.push_back(s->name);
  return names;
}

void TMemIniFile::EraseSection(std::u16string_view section) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it) {
    if (SameText((*it)->name, section)) {
      // The loop must end after the erase, which invalidates the iterator. When no section
      // matches, nothing is saved.
      sections_.erase(it);
      Changed();
      return;
    }
  }
}

void TMemIniFile::DeleteKey(std::u16string_view section, std::u16string_view key) {
  Section* s = Find(section);
  if (s == nullptr) return;
  for (auto it = s->entries.begin(); it != s->entries.end(); ++it) {
    if (SameText(it->key, key)) {
      s->entries.erase(it);
      Changed();
      return;
    }
  }
}

void TMemIniFile::Clear() {
  sections_.clear();
  Changed();
}

std::u16string TMemIniFile::GetText() const {
  std::u16string text;
  for (const auto& s : sections_) {
    text += u"[" + s->name + u"]\n";
    for (const auto& e : s->entries) text += e.key + u"=" + EncodeValue(e.value) + u"\n";
    text += u"\n";
  }
  return text;
}

void TMemIniFile::SetText(std::u16string_view text) {
  sections_.clear();
  Section* current = nullptr;
  for (const auto& raw : SplitLines(text)) {
    const std::u16string line = Trim(raw);
    if (line.empty() || line.front() == u';' || line.front() == u'#') continue;
    // A line holding just "[" fails the second test, so a header has at least two characters and
    // size() - 2 cannot wrap.
    if (line.front() == u'[' && line.back() == u']') {
      const std::u16string name = Trim(std::u16string_view(line).substr(1, line.size() - 2));
      // A repeated header continues the earlier section, so both blocks merge under the first
      // one's name and place.
      current = Find(name);
      if (current == nullptr) {
        sections_.push_back(std::make_unique<Section>());
        current = sections_.back().get();
        current->name = name;
      }
      continue;
    }
    const std::size_t eq = line.find(u'=');
    if (current == nullptr || eq == std::u16string::npos) continue;
    const std::u16string key = Trim(std::u16string_view(line).substr(0, eq));
    // The first occurrence of a repeated key wins, as lookups find it first.
    if (!key.empty() && current->Find(key) == nullptr)
      current->entries.push_back({key, DecodeValue(std::u16string_view(line).substr(eq + 1))});
  }
}

void TMemIniFile::UpdateFile() {
  if (fileName_.empty()) return;
  TextWriteOptions options;
  options.codePage = kCpUtf8;
  SaveTextToFile(fileName_, GetText(), options);
}

}  // namespace rtl
