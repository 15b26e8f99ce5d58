#pragma once
// Named styles: the catalogue of built-in styles, the STYLE and STYLEEX records, and the
// workbook's style list that maps style names to style XFs.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/dictionary.h"
#include "engine/records/base_record.h"
#include "engine/records/base_record_list.h"
#include "engine/records/future_storage.h"
#include "engine/styles/tbn_format.h"

namespace tabulon {

class TEncoding;
class TBiff8XFMap;
class TXFRecordList;

inline constexpr std::int32_t kStyleRecordId = 0x0293;
inline constexpr std::int32_t kStyleExRecordId = 0x0892;
inline constexpr std::int32_t kMaxStyleNameLength = 255;

struct TBuiltInStyles {
  // The ids the catalogue knows: 0 to 53.
  static constexpr std::int32_t kCount = 54;
  // Ids 1 and 2 add the 1-based level; ids from 54 on are "INTERNAL__" and the id.
  static std::u16string GetName(std::uint8_t id, std::int32_t level);
  // The built-in id of a name or -1; level is 0 unless the name is an outline style.
  static std::int32_t GetIdAndLevel(const std::u16string& name, std::int32_t& level);
  static bool IsBuiltInGlobal(std::int32_t id) { return id >= 0; }
  static std::int32_t GetCategory(std::int32_t id);
  // The format the style stands for; the null format for a negative id.
  static TTbnFormat GetDefaultStyle(std::int32_t id, std::int32_t level);
};

// The STYLEEX record as read.
class TStyleExRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;

  bool Get_IsBuiltIn() const;
  bool Get_Hidden() const;
  bool Get_CustomBuitIn() const;
  std::int32_t Get_Category() const;
  std::int32_t Get_BuiltInId() const;
  // Whether the body reaches the end of the style's name (its built-in id and level, or its text).
  bool Get_HoldsName() const;
  // Past the end of the body, rtl errors.
  std::u16string Get_Name() const;
  // Empty when there are none, or 7,000 bytes or more.
  std::vector<std::uint8_t> Get_XFProps() const;

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
};

class TStyleRecord : public TBaseRecord {
 public:
  // From a STYLE body; the file's XF number goes through the map when there is one, and older
  // files store the name in the code page of the encoding.
  TStyleRecord(std::span<const std::uint8_t> body, const TBiff8XFMap* xfMap, const TEncoding* encoding);
  // The name is validated (errors raised).
  TStyleRecord(const std::u16string& name, std::int32_t xf, std::int32_t builtInId, std::int32_t level,
               bool hidden, bool customBuiltIn, std::int32_t category);
  static std::unique_ptr<TStyleRecord> CreateBuiltIn(std::int32_t id, std::int32_t xf, std::int32_t level);
  static std::unique_ptr<TStyleRecord> CreateUserDefined(const std::u16string& name, std::int32_t xf,
                                                         bool hidden);
  // A built-in id of 0 or more names the style whatever the file said.
  static std::unique_ptr<TStyleRecord> CreateFromXlsx(const std::u16string& name, std::int32_t xf,
                                                      std::int32_t builtInId, std::int32_t level, bool hidden,
                                                      bool customBuiltIn);
  // 1 to 255 characters; else core message 153 or 154, or the empty text without errors.
  static std::u16string ValidateName(const std::u16string& name, bool raiseErrors);

  const std::u16string& Get_Name() const { return name_; }
  void Set_Name(const std::u16string& value) { name_ = ValidateName(value, true); }

  std::int32_t Category = 0;
  std::int32_t XF = 0;
  std::int32_t BuiltInId = -1;
  std::int32_t Level = -1;
  bool Hidden = false;
  bool CustomBuiltIn = false;
  std::vector<std::uint8_t> XFProps;
  bool AutoAdded = false;
  // spreadsheetML children of the style written back unchanged; made on first use.
  std::unique_ptr<TFutureStorage> FutureStorage;

  void AddFutureStorage(std::unique_ptr<TFutureStorageRecord> item) {
    TFutureStorage::Add(FutureStorage, std::move(item));
  }

  bool IsBuiltInStyle() const { return BuiltInId >= 0; }
  bool Get_IsBiff8BuiltIn() const { return BuiltInId >= 0 && BuiltInId <= 9; }
  std::int32_t Get_iLevelBiff8() const { return Level < 0 ? 255 : Level; }
  bool Get_NeedsStyleEx() const { return BuiltInId > 9 || !XFProps.empty(); }

  // Merged only when the STYLEEX names this very style (case-sensitive).
  void AddStyleEx(const TStyleExRecord& styleEx);

  std::unique_ptr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
  std::int32_t Get_GetId() const override { return kStyleRecordId; }
  // Nothing for an added outline style; STYLE, then STYLEEX when needed.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const override;
  std::int32_t TotalSize() const override;
  std::int32_t TotalSizeNoHeaders() const override;
  // By name, case-insensitively.
  std::int32_t CompareTo(const TBaseRecord* other) const override;

  struct TBlank {};
  explicit TStyleRecord(TBlank) {}

 private:
  std::int32_t StyleSize() const;
  std::int32_t StyleExSize() const;
  void WriteStyleEx(IDataStream& stream) const;

  std::u16string name_;
};

class TStyleRecordList : public TBaseRecordList<TStyleRecord> {
 public:
  TStyleRecordList();
  ~TStyleRecordList() override;

  bool Find(const std::u16string& name, TStyleRecord*& record) const;
  bool HasStyle(const std::u16string& name) const;
  TStyleRecord* Get_NormalStyle() const { return normalStyle_; }

  // The XF of the named style, or -1 (also for an empty or over-long name).
  std::int32_t GetStyle(const std::u16string& name) const;
  // Outside the list: core message 155 with the position.
  std::int32_t GetStyle(std::int32_t position) const;
  std::u16string GetStyleName(std::int32_t position) const;
  std::u16string GetStyleNameFromXF(std::int32_t xf) const;

  void SetStyle(const std::u16string& name, std::int32_t xf);
  void RenameStyle(const std::u16string& oldName, const std::u16string& newName);
  // Cell formats based on the deleted style move to the style on XF 0.
  void DeleteStyle(const std::u16string& name, TXFRecordList& cellXFs);
  void AddStyleEx(const TStyleExRecord& styleEx);
  // The outline styles a binary file keeps on XFs 1 to 14, for the names it does not have.
  void AddBiff8Outlines();

  void OnAdd(TStyleRecord* rec, std::int32_t index) override;
  void OnDelete(TStyleRecord* rec, std::int32_t index) override;

 private:
  bool FindSorted(const std::u16string& name, std::int32_t& index);
  TStyleRecord* normalStyle_ = nullptr;
  TuDictionary<std::u16string, TStyleRecord*> stylesByName_;
};

}  // namespace tabulon
