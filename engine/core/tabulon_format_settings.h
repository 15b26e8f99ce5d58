#pragma once
// The engine's culture snapshots. Every culture-dependent operation of the engine reads
// TTabulonFormatSettings::Current() or Invariant(), never the run-time settings directly.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/format_settings.h"

namespace tabulon {

// Platform locale handle for locale-aware comparison (opaque: keeps ICU out of this header).
class TLocaleHandle;

class TTabulonFormatSettings {
 public:
  // A snapshot owning a copy of settings; LocaleID is made from name.
  static std::unique_ptr<TTabulonFormatSettings> Create(std::u16string name,
                                                        const rtl::TFormatSettings& settings);
  ~TTabulonFormatSettings();
  TTabulonFormatSettings(const TTabulonFormatSettings&) = delete;
  TTabulonFormatSettings& operator=(const TTabulonFormatSettings&) = delete;

  // The current culture: a live view of rtl::FormatSettings(), so a change there is seen at once.
  static const TTabulonFormatSettings& Current();
  static const TTabulonFormatSettings& Invariant();
  static rtl::TFormatSettings CreateInvariantFormat();
  // The machine's default locale as a culture name ("de-DE"); empty when there is none.
  static std::u16string MachineLocaleName();

  const std::u16string& Name() const { return name_; }
  const TLocaleHandle& LocaleID() const { return *localeId_; }
  const rtl::TFormatSettings& OwnSettings() const { return ownSettings_; }
  const rtl::TFormatSettings& Settings() const { return live_ ? rtl::FormatSettings() : ownSettings_; }

 private:
  TTabulonFormatSettings(std::u16string name, const rtl::TFormatSettings& settings, bool live);

  std::u16string name_;
  std::unique_ptr<TLocaleHandle> localeId_;
  rtl::TFormatSettings ownSettings_;
  bool live_ = false;
};

// Content equality and hash of snapshots.
struct TFFSComparer {
  static bool Equals(const TTabulonFormatSettings* a, const TTabulonFormatSettings* b);
  static std::int32_t GetHashCode(const TTabulonFormatSettings* s);
};

// Locale-aware comparison under a snapshot's locale: negative, zero or positive.
int LocaleCompare(const TLocaleHandle& locale, std::u16string_view a, std::u16string_view b, bool ignoreCase);
// The handle's locale name, for equality of handles.
std::u16string LocaleHandleName(const TLocaleHandle& locale);

}  // namespace tabulon
