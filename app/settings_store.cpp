/*
 * Holds the settings in an in-memory INI object, FIni, and writes it back to disk after changes. A
 * null FIni is the state of running without a file: reads hand back the caller's default and
 * writes return early. InitStorage picks the location and passes it to AssignFile, or to
 * AssignNoFile when the folder cannot be made. Failures of loading and saving end in SetProblem,
 * whose text the window fetches through TakeProblemNotice. ReleaseIni is the way out of a file: it
 * flushes, then drops the object.
 */
#include "app/settings_store.h"

#include <cerrno>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/folders.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/ustring.h"

namespace {

constexpr char16_t kSection[] = u"main";
constexpr char16_t kListSectionPrefix[] = u"main_";
constexpr char16_t kCompanyFolder[] = u"Tessaline";

}  // namespace

TStorage::TStorage() = default;

// Does nothing when FinalizeUnits has already released the file, because ReleaseIni returns at
// once on a null FIni.
TStorage::~TStorage() { ReleaseIni(); }

void TStorage::SetProblem(std::u16string_view reason) {
  std::u16string text = u"Your settings cannot be saved";
  if (!FIniFileName.empty()) text += u" in " + FIniFileName;
  text += u" (";
  text += reason;
  text += u"). Morvane will run without saved settings.";
  // Only a changed text re-arms the notice. A disk that fails in the same way at ten writes in a
  // row is therefore announced once.
  if (text != FProblem) {
    FProblem = std::move(text);
    FProblemNoticed = false;
  }
}

std::u16string TStorage::TakeProblemNotice() {
  if (FProblem.empty() || FProblemNoticed) return {};
  FProblemNoticed = true;
  return FProblem;
}

void TStorage::AssignFile(const std::u16string& aFileName) {
  // Comes before the problem is cleared, since flushing the earlier file may itself record one.
  ReleaseIni();
  // A new file starts clean: an earlier location's problem does not carry over.
  FProblem.clear();
  FProblemNoticed = false;
  FIniFileName = aFileName;
  try {
    FIni = std::make_unique<rtl::TMemIniFile>(FIniFileName);
  } catch (const rtl::Exception& e) {
    // Writing now would replace settings that merely could not be read.
    SetProblem(e.Message());
    // FIni is still null here, so later writes cannot touch the unreadable file.
    return;
  }
  // Writing straight away brings out an unwritable location now, in time for InitStorage to see it
  // in Problem().
  Flush();
}

void TStorage::AssignNoFile(const std::u16string& aFileName, std::u16string_view reason) {
  ReleaseIni();
  // Set before SetProblem, which puts the name into its sentence. Keeping the name also lets
  // Reload try that file later.
  FIniFileName = aFileName;
  SetProblem(reason);
}

std::u16string TStorage::StorageFolder() const { return rtl::ExtractFilePath(FIniFileName); }

std::u16string TStorage::ReadString(std::u16string_view key, std::u16string_view value) const {
  return FIni ? FIni->ReadString(kSection, key, value) : std::u16string(value);
}

int TStorage::ReadInteger(std::u16string_view key, int value) const {
  return FIni ? FIni->ReadInteger(kSection, key, value) : value;
}

bool TStorage::ReadBoolean(std::u16string_view key, bool value) const {
  return FIni ? FIni->ReadBool(kSection, key, value) : value;
}

double TStorage::ReadFloat(std::u16string_view key, double value) const {
  return FIni ? FIni->ReadFloat(kSection, key, value) : value;
}

// Dates are kept as their day count, so that the text never depends on the locale.
rtl::TDateTime TStorage::ReadDate(std::u16string_view key, rtl::TDateTime value) const {
  return ReadFloat(key, value);
}

void TStorage::WriteString(std::u16string_view key, std::u16string_view value) {
  if (!FIni) return;
  try {
    FIni->WriteString(kSection, key, value);
  } catch (const rtl::EIniFileException&) {
    // A line break (possible in a file name) cannot be held by the file; the key keeps its
    // earlier value rather than stopping the caller, which may be the window closing.
    return;
  }
  Flush();
}

void TStorage::WriteInteger(std::u16string_view key, int value) {
  if (!FIni) return;
  FIni->WriteInteger(kSection, key, value);
  Flush();
}

void TStorage::WriteBoolean(std::u16string_view key, bool value) {
  if (!FIni) return;
  FIni->WriteBool(kSection, key, value);
  Flush();
}

void TStorage::WriteFloat(std::u16string_view key, double value) {
  if (!FIni) return;
  FIni->WriteFloat(kSection, key, value);
  Flush();
}

void TStorage::WriteDate(std::u16string_view key, rtl::TDateTime value) { WriteFloat(key, value); }

// Without a file the caller's list stays as it was, so it can hold defaults. With a file it is
// replaced, and an absent count gives an empty list.
void TStorage::ReadStringList(std::u16string_view key, std::vector<std::u16string>& value) const {
  if (!FIni) return;
  value.clear();
  const std::u16string section = kListSectionPrefix + std::u16string(key);
  const int count = FIni->ReadInteger(kSection, key, 0);
  // A missing item is read as empty text, so the list has as many entries as the count says.
  for (int i = 0; i < count; ++i) value.push_back(FIni->ReadString(section, rtl::IntToStr(i), u""));
}

void TStorage::WriteStringList(std::u16string_view key, const std::vector<std::u16string>& value) {
  if (!FIni) return;
  if (value.empty()) {
    // Without its count the list reads back as empty, whatever the item section still holds.
    FIni->DeleteKey(kSection, key);
  } else {
    const std::u16string section = kListSectionPrefix + std::u16string(key);
    FIni->WriteInteger(kSection, key, static_cast<int>(value.size()));
    // Old items go first: when a list shrinks from five to three, "3" and "4" would otherwise stay
    // in the section.
    if (FIni->SectionExists(section)) FIni->EraseSection(section);
    for (size_t i = 0; i < value.size(); ++i) {
      try {
        FIni->WriteString(section, rtl::IntToStr(static_cast<std::int64_t>(i)), value[i]);
      } catch (const rtl::EIniFileException&) {
        // Kept empty, so that the count still matches the items.
        FIni->WriteString(section, rtl::IntToStr(static_cast<std::int64_t>(i)), u"");
      }
    }
  }
  Flush();
}

void TStorage::DeleteValue(std::u16string_view key) {
  if (!FIni) return;
  FIni->DeleteKey(kSection, key);
  Flush();
}

bool TStorage::ValueStored(std::u16string_view key) const { return FIni && FIni->ValueExists(kSection, key); }

void TStorage::Flush() {
  if (!FIni) return;
  try {
    FIni->UpdateFile();
  } catch (const rtl::Exception& e) {
    // Keeps the values in memory and tries again at the next write.
    SetProblem(e.Message());
  }
}

// Values in memory are flushed before the file is parsed again. After AssignNoFile or a failed
// load there is nothing to flush, and the call is a fresh attempt at the same name.
void TStorage::Reload() {
  if (FIni) ReleaseIni();
  if (FIniFileName.empty()) return;
  try {
    FIni = std::make_unique<rtl::TMemIniFile>(FIniFileName);
  } catch (const rtl::Exception& e) {
    SetProblem(e.Message());
  }
}

// May be called repeatedly. Afterwards the store acts as one without a file until AssignFile or
// Reload.
void TStorage::ReleaseIni() {
  if (!FIni) return;
  Flush();
  FIni.reset();
}

TStorage& Storage() {
  static TStorage storage;
  return storage;
}

bool InitStorage(std::u16string_view AppName) {
  const std::u16string appSupport = rtl::IncludeTrailingPathDelimiter(rtl::ApplicationSupportFolder());
  const std::u16string name = std::u16string(AppName) + u".ini";
  std::u16string folder = appSupport;
  // A file directly in the support folder wins; the company subfolder is used, and created, only
  // when there is none.
  if (!rtl::FileExists(appSupport + name)) {
    folder = appSupport + kCompanyFolder + rtl::kPathDelim;
    if (!rtl::ForceDirectories(folder)) {
      // Saved at once, because building the text below may change errno.
      const int error = errno;
      std::u16string reason = u"the folder " + folder + u" cannot be created";
      if (error != 0) reason += u": " + rtl::SysErrorMessage(error);
      Storage().AssignNoFile(folder + name, reason);
      return false;
    }
  }
  Storage().AssignFile(folder + name);
  // Both tests are needed: a failed load leaves no file, while a failed first write keeps the file
  // object and only records a problem.
  return Storage().HasFile() && Storage().Problem().empty();
}
