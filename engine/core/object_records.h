#pragma once
// Small records of objects and sheets: page margins, the printer driver's private block, object
// and shape identifiers, the data validation of a range and the text-body settings of a text box.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/root_object.h"

namespace tabulon {

// Inches.
struct TXlsMargins {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;
  double Header = 0;
  double Footer = 0;

  static TXlsMargins Create() { return TXlsMargins(); }
  // A stored left, right, top or bottom margin below 0 is not set: 1.9 cm left and right, 2.5 cm
  // top and bottom. The sheet hands its margins out this way.
  TXlsMargins WithDefaults() const;
};

// Kept as bytes and written back unchanged.
class TPrinterDriverSettings {
 public:
  // A copy; no bytes give the null record.
  static TPrinterDriverSettings Create(std::span<const std::uint8_t> data);
  static TPrinterDriverSettings Null() { return TPrinterDriverSettings(); }
  const std::vector<std::uint8_t>& GetData() const { return data_; }
  bool IsNull() const { return data_.empty(); }
  bool HasValue() const { return !IsNull(); }

 private:
  std::vector<std::uint8_t> data_;
};

struct TIdAndShapeId {
  // The binary format's object identifier.
  std::int32_t Id = 0;
  std::int64_t ShapeId = 0;

  static TIdAndShapeId Create(std::int32_t id, std::int64_t shapeId) { return {id, shapeId}; }
  friend bool operator==(const TIdAndShapeId&, const TIdAndShapeId&) = default;
};

// Object and shape identifiers, optionally grouped into numbered copies. A range copy given one
// fills Items with the objects found in the source range (position, shape id) and, when the list
// includes copies, the shape ids each copy made, numbered from 1; one list serves one copy.
class TExcelObjectList {
 public:
  TExcelObjectList() = default;
  explicit TExcelObjectList(bool includeCopies) {
    if (includeCopies) copies_.emplace();
  }

  std::vector<TIdAndShapeId> Items;
  // The copy being collected.
  std::int32_t CurrentId = 0;
  std::vector<std::int64_t> CurrentShapeIds;

  void Add(const TIdAndShapeId& item) { Items.push_back(item); }
  void Reverse();
  bool Get_IncludeCopies() const { return copies_.has_value(); }
  // The finished copies, one array of shape identifiers each; empty while none is finished.
  std::span<const std::vector<std::int64_t>> Copies() const;
  // id must be the current copy or the next one; anything else raises the internal error and
  // changes nothing.
  void AddCopy(std::int32_t id, std::int64_t shapeId);
  // The shape ids of copy id (the current one included); empty for a copy never reported.
  std::span<const std::int64_t> CopyShapeIds(std::int32_t id) const;

 private:
  std::optional<std::vector<std::vector<std::int64_t>>> copies_;
};

enum class TDataValidationDataType : std::int32_t {
  AnyValue = 0,
  WholeNumber = 1,
  Decimal = 2,
  List = 3,
  Date = 4,
  Time = 5,
  TextLength = 6,
  Custom = 7
};

enum class TDataValidationConditionType : std::int32_t {
  Between = 0,
  NotBetween = 1,
  EqualTo = 2,
  NotEqualTo = 3,
  GreaterThan = 4,
  LessThan = 5,
  GreaterThanOrEqualTo = 6,
  LessThanOrEqualTo = 7
};

enum class TDataValidationIcon : std::int32_t { Stop = 0, Warning = 1, Information = 2 };

// 0..10, numbered by the readers and writers.
enum class TDataValidationImeMode : std::int32_t {};

struct TDataValidationInfo {
  TDataValidationDataType ValidationType = TDataValidationDataType::AnyValue;
  TDataValidationConditionType Condition = TDataValidationConditionType::Between;
  std::u16string FirstFormula;
  std::u16string SecondFormula;
  bool IgnoreEmptyCells = false;
  bool InCellDropDown = false;
  bool ListFlag = false;
  bool ShowErrorBox = false;
  std::u16string ErrorTitle;
  std::u16string ErrorText;
  bool ShowInputBox = false;
  std::u16string InputTitle;
  std::u16string InputText;
  TDataValidationIcon ErrorIcon = TDataValidationIcon::Stop;
  TDataValidationImeMode ImeMode{0};

  static TDataValidationInfo Create(TDataValidationDataType validationType,
                                    TDataValidationConditionType condition, std::u16string firstFormula,
                                    std::u16string secondFormula, bool ignoreEmptyCells, bool inCellDropDown,
                                    bool listFlag, bool showErrorBox, std::u16string errorTitle,
                                    std::u16string errorText, bool showInputBox, std::u16string inputTitle,
                                    std::u16string inputText, TDataValidationIcon errorIcon);
  static TDataValidationInfo Empty() { return TDataValidationInfo(); }
};

// The text-body settings of a drawing text box, carried unchanged between reader and writer.
class TBodyPr : public TTabulonObject {
 public:
  TBodyPr(const std::int64_t& leftInset, const std::int64_t& topInset, const std::int64_t& rightInset,
          const std::int64_t& bottomInset, std::int32_t anchorCode, bool anchorCenter, bool upright,
          std::u16string vert, bool wrap, bool autoFit);

  std::int64_t LeftInset;
  std::int64_t TopInset;
  std::int64_t RightInset;
  std::int64_t BottomInset;
  // Vertical anchoring 0, 1 or 2, with 3 added when the text is centred horizontally.
  std::int32_t AnchorCode;
  bool AnchorCenter;
  bool Upright;
  std::u16string Vert;
  bool Wrap;
  bool AutoFit;

  // 1 and 2 as stored; any other code 0.
  std::int32_t Get_AnchorTextV() const { return AnchorCode == 1 || AnchorCode == 2 ? AnchorCode : 0; }
  std::int32_t Get_AnchorText() const { return Get_AnchorTextV() + (AnchorCenter ? 3 : 0); }

  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
  std::unique_ptr<TBodyPr> Clone() const;
};

// What the shape model asks of its owner (a worksheet or a chart) to enumerate the embedded
// objects; the operations come with their implementers.
class IEmbeddedObjects {
 public:
  virtual ~IEmbeddedObjects() = default;
};

}  // namespace tabulon
