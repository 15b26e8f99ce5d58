#pragma once
// In-memory INI file: "[section]" lines and "key=value" lines, kept in the order of first
// appearance. Section and key names are compared ignoring ASCII case. Names and values are
// trimmed when read; a value that needs its surrounding blanks (or is itself enclosed in double
// quotes) is written inside double quotes, which reading removes. Lines outside a section,
// comments (";" or "#") and lines without "=" are dropped.
// The file is UTF-8 without a byte-order mark; reading honours a mark and falls back to
// Windows-1252 for text that is not UTF-8. UpdateFile writes the whole file through a temporary
// file renamed over it; with AutoSave every change is written at once.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

class TMemIniFile {
 public:
  // Loads fileName when it exists (an absent file gives an empty one); an unreadable file raises
  // EFOpenError.
  explicit TMemIniFile(std::u16string fileName, bool autoSave = false);
  ~TMemIniFile();
  TMemIniFile(const TMemIniFile&) = delete;
  TMemIniFile& operator=(const TMemIniFile&) = delete;

  const std::u16string& FileName() const { return fileName_; }
  bool AutoSave() const { return autoSave_; }
  void SetAutoSave(bool value) { autoSave_ = value; }

  // Reads return def when the section or key is absent.
  std::u16string ReadString(std::u16string_view section, std::u16string_view key,
                            std::u16string_view def) const;
  // Decimal, "$FF" or "0xFF"; def for anything else.
  int ReadInteger(std::u16string_view section, std::u16string_view key, int def) const;
  // True for any integer other than 0; def when the value is not an integer.
  bool ReadBool(std::u16string_view section, std::u16string_view key, bool def) const;
  // Invariant text ("." decimal separator); def when the value is not a number.
  double ReadFloat(std::u16string_view section, std::u16string_view key, double def) const;

  // Names and values must not contain line breaks, names not "=" nor start with "[", ";" or "#"
  // (EIniFileException otherwise: the file could not hold them).
  void WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  void WriteInteger(std::u16string_view section, std::u16string_view key, int value);
  void WriteBool(std::u16string_view section, std::u16string_view key, bool value);  // "1" / "0"
  void WriteFloat(std::u16string_view section, std::u16string_view key, double value);

  bool SectionExists(std::u16string_view section) const;
  bool ValueExists(std::u16string_view section, std::u16string_view key) const;
  std::vector<std::u16string> ReadSection(std::u16string_view section) const;  // key names
  std::vector<std::u16string> ReadSections() const;
  void EraseSection(std::u16string_view section);
  void DeleteKey(std::u16string_view section, std::u16string_view key);
  void Clear();

  // Writes the whole file (also when nothing changed). File system errors raise EFCreateError.
  void UpdateFile();
  // The file's text as UpdateFile writes it.
  std::u16string GetText() const;
  // Replaces the content with parsed text.
  void SetText(std::u16string_view text);

 private:
  struct Section;
  Section* Find(std::u16string_view section) const;
  void Changed();

  std::u16string fileName_;
  bool autoSave_;
  std::vector<std::unique_ptr<Section>> sections_;
};

}  // namespace rtl
