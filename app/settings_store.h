#pragma once
// The user's settings: one INI file, every value in the section "main", every write on disk at once.
// When the file cannot be read or written the program goes on without saved settings; Problem()
// says why, so that the window can tell the user.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/date_time.h"

namespace rtl {
class TMemIniFile;
}

class TStorage {
 public:
  TStorage();
  ~TStorage();
  TStorage(const TStorage&) = delete;
  TStorage& operator=(const TStorage&) = delete;

  // Loads the file (an absent one gives empty settings) and writes it back at once. A file that
  // exists but cannot be read is left alone and the store runs without a file.
  void AssignFile(const std::u16string& aFileName);
  // Runs without a file: the settings meant for aFileName cannot be kept, for the reason given.
  void AssignNoFile(const std::u16string& aFileName, std::u16string_view reason);
  const std::u16string& FileName() const { return FIniFileName; }
  // The folder of the file, with its trailing separator.
  std::u16string StorageFolder() const;

  // Reads give value (the default) when the key is absent or no file is assigned.
  std::u16string ReadString(std::u16string_view key, std::u16string_view value) const;
  int ReadInteger(std::u16string_view key, int value) const;
  bool ReadBoolean(std::u16string_view key, bool value) const;
  double ReadFloat(std::u16string_view key, double value) const;
  rtl::TDateTime ReadDate(std::u16string_view key, rtl::TDateTime value) const;
  // Writes do nothing without a file.
  void WriteString(std::u16string_view key, std::u16string_view value);
  void WriteInteger(std::u16string_view key, int value);
  void WriteBoolean(std::u16string_view key, bool value);
  void WriteFloat(std::u16string_view key, double value);
  void WriteDate(std::u16string_view key, rtl::TDateTime value);
  // A list under key K: the count under K, the items under "0", "1", ... of section "main_" + K.
  void ReadStringList(std::u16string_view key, std::vector<std::u16string>& value) const;
  void WriteStringList(std::u16string_view key, const std::vector<std::u16string>& value);
  void DeleteValue(std::u16string_view key);
  bool ValueStored(std::u16string_view key) const;

  // Writes the whole file; a failure is recorded in Problem(), never raised.
  void Flush();
  void Reload();
  void ReleaseIni();

  // Whether a settings file is in use.
  bool HasFile() const { return FIni != nullptr; }
  // Empty while the settings can be kept; otherwise a sentence for the user.
  const std::u16string& Problem() const { return FProblem; }
  // Problem() the first time it is asked after the problem arose, empty afterwards: the window says
  // so once.
  std::u16string TakeProblemNotice();

 private:
  void SetProblem(std::u16string_view reason);

  std::u16string FIniFileName;
  std::unique_ptr<rtl::TMemIniFile> FIni;
  std::u16string FProblem;
  bool FProblemNoticed = false;
};

// The process-wide store, created on the first call.
TStorage& Storage();

// Puts the settings of an application in "<AppName>.ini" directly in the configuration folder when
// that file exists, else in "Tessaline/<AppName>.ini" under it (created). Answers whether the
// settings can be kept (else Storage().Problem() says why).
bool InitStorage(std::u16string_view AppName);
