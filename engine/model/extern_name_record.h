#pragma once
// EXTERNNAME: one name formulas reach through a supporting book (an add-in function, a defined
// name of another workbook, an OLE or DDE link item), kept as its body bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/records/base_record_list.h"

namespace tabulon {

inline constexpr std::int32_t kExternNameId = 0x0023;

class TExternNameRecord final : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;

  // The name, then 2 formula bytes: the #REF! error constant. A name over 255 characters: XlsErr 15.
  static std::unique_ptr<TExternNameRecord> CreateAddin(const std::u16string& name);
  // sheet: 1-based sheet of the other workbook, 0 for a book-level name. No formula.
  static std::unique_ptr<TExternNameRecord> CreateExternName(std::int32_t sheet, const std::u16string& name);
  static std::unique_ptr<TExternNameRecord> CreateOleLink(const std::u16string& name, bool asIcon,
                                                          bool advise, bool picture);
  static std::unique_ptr<TExternNameRecord> CreateDdeLink(const std::u16string& name, bool ole, bool advise,
                                                          bool picture);

  std::int32_t Get_OptionFlags() const { return GetWord(0); }
  bool Get_IsDdeLink() const { return (Get_OptionFlags() & 0x0010) == 0; }
  std::int32_t Get_SheetIndexInOtherFile() const { return GetWord(2); }
  std::int32_t Get_NameLength() const;
  std::u16string Get_Name() const;

  std::unique_ptr<TBaseRecord> MemberwiseClone() const override;
};

class TExternNameRecordList : public TBaseRecordList<TExternNameRecord> {};

}  // namespace tabulon
