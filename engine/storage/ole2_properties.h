#pragma once
// The document property sets of a compound file (the summary and document-summary streams): the
// first section read into typed values, answered as text, and the two file times rewritten in
// place.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/dictionary.h"
#include "engine/core/root_object.h"

namespace tabulon {

class TOle2File;

enum class TOlePropertyKind : std::int32_t {
  Empty = 0,
  String = 1,
  Integer = 2,
  Double = 3,
  DateTime = 4,
  Boolean = 5,
  Blob = 6
};

// One value of a property set. Strings stay bytes until the section's code page is known.
struct TOleProperty {
  TOlePropertyKind Kind = TOlePropertyKind::Empty;
  std::u16string Text;
  // Unconverted strings and blobs.
  std::vector<std::uint8_t> Raw;
  std::int64_t Integer = 0;
  // Double and DateTime.
  double Number = 0;
  bool Boolean = false;
  bool NotConverted = false;
  bool Wide = false;
  // Dictionary entries: a property's name and the id it names.
  bool IsPropName = false;
  std::uint32_t PropId = 0;

  static TOleProperty Empty() { return {}; }
  static TOleProperty FromDouble(double value);
  static TOleProperty FromDateTime(double value);
  static TOleProperty FromInteger(std::int64_t value);
  static TOleProperty FromString(std::u16string value);
  static TOleProperty FromUnconverted(std::vector<std::uint8_t> bytes, bool wide);
  static TOleProperty FromBlob(std::vector<std::uint8_t> bytes);
  static TOleProperty FromBoolean(bool value);
  static TOleProperty FromUnconvertedName(std::uint32_t propId, std::vector<std::uint8_t> bytes, bool wide);

  // Empty, unconverted strings and blobs give the empty string; numbers in the invariant culture;
  // date-times as ISO 8601.
  std::u16string ToString() const;
};

// Property id to its values: one for a plain value, one per element of a vector, one per entry
// of the dictionary, none for an empty or unsupported value.
class TPropertyList : public TFDictionary<std::uint32_t, std::vector<TOleProperty>> {};

class TOle2Properties : public TTabulonObject {
 public:
  TOle2Properties();
  ~TOle2Properties() override;

  // The stream must be selected in file and positioned at 0. skipPartsAndHeadings leaves out
  // properties 12 and 13 (of the document-summary set: heading pairs and titles of parts).
  void Load(TOle2File& file, bool skipPartsAndHeadings);
  // Empty when absent.
  std::vector<TOleProperty> GetValue(std::uint32_t id) const;
  // The values' texts joined with ";".
  std::u16string GetValueAsString(std::uint32_t id) const;
  std::int32_t CodePage() const { return codePage_; }
  const TPropertyList& Properties() const { return *list_; }

  // Rewrites the creation (12) and last-saved (13) times of the selected summary stream in place,
  // where they are stored as file times. The dates are UTC.
  static void SetFileTimes(TOle2File& file, double created, bool setCreated, double modified,
                           bool setModified);

 private:
  void Convert();

  std::vector<std::uint8_t> header_;
  std::vector<std::uint8_t> sections_;
  std::unique_ptr<TPropertyList> list_;
  std::int32_t codePage_ = 1252;
};

}  // namespace tabulon
