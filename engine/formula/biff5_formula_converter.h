#pragma once
// Formula token streams of the older binary forms (BIFF2-4, BIFF5/7 and the Pocket Excel form)
// rewritten token by token into the current form and back. The readers of the older files convert
// while loading, through LoadBiff5 with their version; the Pocket Excel writer converts back with
// LoadBiff8. The sheet references converted 3-D tokens need are gathered in a TExternSheetList and
// registered in the workbook's external references once the globals are complete.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tabulon {

class TEncoding;
class TReferences;

// One sheet reference a converted formula points at; its place in the list is its index.
class TExternSheetEntry {
 public:
  virtual ~TExternSheetEntry() = default;
  virtual bool LocalEquals(std::int32_t firstSheet, std::int32_t lastSheet) const = 0;
  virtual bool ExtEquals(const std::u16string& fileName, const std::u16string& firstSheetName,
                         const std::u16string& lastSheetName) const = 0;
  // The entry's index in the workbook's references once registered.
  virtual std::int32_t AddReference(std::int32_t sheetCount, TReferences& references) = 0;
};

class TExternSheetLocalEntry final : public TExternSheetEntry {
 public:
  TExternSheetLocalEntry(std::int32_t firstSheet, std::int32_t lastSheet)
      : FirstSheet(firstSheet), LastSheet(lastSheet) {}
  bool LocalEquals(std::int32_t firstSheet, std::int32_t lastSheet) const override {
    return FirstSheet == firstSheet && LastSheet == lastSheet;
  }
  bool ExtEquals(const std::u16string&, const std::u16string&, const std::u16string&) const override {
    return false;
  }
  std::int32_t AddReference(std::int32_t sheetCount, TReferences& references) override;
  std::int32_t FirstSheet;
  std::int32_t LastSheet;
};

class TExternSheetExternEntry final : public TExternSheetEntry {
 public:
  TExternSheetExternEntry(std::u16string fileName, std::u16string firstSheetName,
                          std::u16string lastSheetName)
      : FileName(std::move(fileName)),
        FirstSheetName(std::move(firstSheetName)),
        LastSheetName(std::move(lastSheetName)) {}
  bool LocalEquals(std::int32_t, std::int32_t) const override { return false; }
  // Ignoring case.
  bool ExtEquals(const std::u16string& fileName, const std::u16string& firstSheetName,
                 const std::u16string& lastSheetName) const override;
  std::int32_t AddReference(std::int32_t sheetCount, TReferences& references) override;
  std::u16string FileName;
  std::u16string FirstSheetName;
  std::u16string LastSheetName;
};

// The add-in functions the old file calls by external name. The names keep their order, so the
// index a converted token got is the one the add-in book gives them when registered.
class TExternSheetAddinEntry final : public TExternSheetEntry {
 public:
  bool LocalEquals(std::int32_t, std::int32_t) const override { return false; }
  bool ExtEquals(const std::u16string&, const std::u16string&, const std::u16string&) const override {
    return false;
  }
  std::int32_t AddReference(std::int32_t sheetCount, TReferences& references) override;
  // 0-based place of the name (ignoring case), appended when new.
  std::int32_t AddName(const std::u16string& name);
  std::vector<std::u16string> Names;
};

class TExternSheetList {
 public:
  std::int32_t AddExternSheet(std::int32_t firstSheet, std::int32_t lastSheet);
  std::int32_t AddExternSheet(const std::u16string& fileName, const std::u16string& firstSheetName,
                              const std::u16string& lastSheetName);
  // The add-in entry's index; nameIndex gets the function's 0-based place in it.
  std::int32_t AddAddinName(const std::u16string& functionName, std::int32_t& nameIndex);
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(entries_.size()); }
  TExternSheetEntry& Get_Item(std::int32_t index) const {
    return *entries_.at(static_cast<std::size_t>(index));
  }
  // Every entry in order; an index the references give that is not the entry's own is the
  // internal error, as tokens already point at it.
  void RegisterAll(std::int32_t sheetCount, TReferences& references);

 private:
  std::vector<std::unique_ptr<TExternSheetEntry>> entries_;
  std::int32_t addin_ = -1;
};

// The EXTERNSHEET entries of a BIFF2-4 file, as the references of its formulas number them.
class TExternSheetInFileList {
 public:
  void Add(std::u16string encodedName) { texts_.push_back(std::move(encodedName)); }
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(texts_.size()); }
  bool IsRefToLocalSheet(std::int32_t index) const;
  bool IsAddin(std::int32_t index) const;
  std::u16string FileName(std::int32_t index) const;
  std::u16string SheetName(std::int32_t index) const;

 private:
  const std::u16string* Text(std::int32_t index) const;
  std::vector<std::u16string> texts_;
};

// The EXTERNSHEET texts and their EXTERNNAME names of one substream of a BIFF5/7 file: an external
// name token points at them by number, and only they tell an add-in function from a name in
// another book.
class TBiff5ExternTexts {
 public:
  struct TSheet {
    std::u16string Text;
    std::vector<std::u16string> Names;
  };
  void Clear() { sheets_.clear(); }
  void AddExternSheet(std::u16string encodedText) { sheets_.push_back({std::move(encodedText), {}}); }
  // Belongs to the last EXTERNSHEET; without one it names nothing and is dropped.
  void AddExternName(std::u16string name) {
    if (!sheets_.empty()) sheets_.back().Names.push_back(std::move(name));
  }
  // 1-based, as the tokens count; null outside the list.
  const TSheet* Get_Sheet(std::int32_t index) const;
  static bool IsAddinText(const std::u16string& text);
  static bool IsOwnBookText(const std::u16string& text);
  // A sheet of this workbook: a "\x02" or "\x03" marker and the sheet's name.
  static bool IsOwnSheetText(const std::u16string& text);
  // The 0-based index of a defined name of this workbook by its text, or -1; names of the own book
  // become plain name tokens through it.
  std::function<std::int32_t(const std::u16string&)> FindLocalName;

 private:
  std::vector<TSheet> sheets_;
};

// A token the BIFF5 form cannot hold, returned to the caller instead of raised.
struct TFormulaErrorValue {
  std::uint8_t TokenId = 0;
  // The token points at another workbook, which the Pocket Excel form cannot name at all.
  bool ExternalBook = false;
};

class TBiff5FormulaConverter {
 public:
  TBiff5FormulaConverter();
  ~TBiff5FormulaConverter();
  TBiff5FormulaConverter(const TBiff5FormulaConverter&) = delete;
  TBiff5FormulaConverter& operator=(const TBiff5FormulaConverter&) = delete;

  // Converts body[start, end) to the current form, body[end, size) being the array constants.
  // version is 2 to 5; with convertStrings string constants are counted bytes in encoding (Latin-1
  // when null), else already in the current form. inFileList only for BIFF2-4; externTexts only
  // for BIFF5/7 (without them an external name keeps its index on reference 0). Adapter error 10
  // for a token (or array value) without a conversion, 4 for a token cut short.
  void LoadBiff5(std::span<const std::uint8_t> body, std::int32_t start, bool forceThreeD,
                 std::int32_t version, const TEncoding* encoding, bool convertStrings,
                 const TExternSheetInFileList* inFileList, TExternSheetList& externSheets, std::int32_t end,
                 const TBiff5ExternTexts* externTexts = nullptr);
  // Converts body[start, end) back to the BIFF5 form (end -1: the whole body), the array constants
  // after end with it; the first token that has none is returned. references may be null when the
  // formula has no 3-D reference. sheetMap, when given, renumbers the sheets 3-D references name
  // (-1: a sheet the file leaves out, whose references have no conversion).
  std::optional<TFormulaErrorValue> LoadBiff8(std::span<const std::uint8_t> body, std::int32_t start,
                                              const TReferences* references, std::int32_t end = -1,
                                              const std::vector<std::int32_t>* sheetMap = nullptr);

  std::int32_t Get_Size() const;
  std::int32_t Get_ExtraSize() const { return static_cast<std::int32_t>(extra_.size()); }
  // The input bytes after the tokens that array constants took; what follows them is carried over
  // unchanged at the end of the extra data.
  std::int32_t Get_ArrayInputSize() const { return arrayInputSize_; }
  // Writes the output at start; it must end exactly at the end of destination.
  void CopyToPtr(std::span<std::uint8_t> destination, std::int32_t start) const;
  std::vector<std::uint8_t> Bytes() const;

 private:
  class TWalk;
  std::vector<std::vector<std::uint8_t>> pieces_;
  std::vector<std::uint8_t> extra_;
  std::int32_t arrayInputSize_ = 0;
  std::unique_ptr<TEncoding> ownEncoding_;
};

}  // namespace tabulon
