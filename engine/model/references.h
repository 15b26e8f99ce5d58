#pragma once
// The workbook's external references: the supporting books (this workbook, add-in functions, other
// files, links) with their external names, and the EXTERNSHEET entries (book, first sheet, last
// sheet) that 3-D references and external names in formulas point at by number.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/supbook_record.h"
#include "engine/records/string_records.h"

namespace tabulon {

class INameRecordList;
class TNameRecordList;
class TSheetInfo;

inline constexpr std::int32_t kExternSheetId = 0x0017;
// Entries of one EXTERNSHEET or CONTINUE record: 8,220 bytes.
inline constexpr std::int32_t kExternRefsPerRecord = 1370;

class TExternRef : public TTabulonObject {
 public:
  TExternRef(std::int32_t supBook, std::int32_t firstSheet, std::int32_t lastSheet)
      : SupBook(static_cast<std::uint16_t>(supBook)), FirstSheet(firstSheet), LastSheet(lastSheet) {}
  std::uint16_t SupBook;
  // kNoSheet for the book itself, kDeletedSheet for a sheet that no longer exists.
  std::int32_t FirstSheet;
  std::int32_t LastSheet;
};

class TExternRefList : public TTabulonObject {
 public:
  std::int32_t Add(std::unique_ptr<TExternRef> ref);
  // Drops the entries from count on.
  void Truncate(std::int32_t count);
  TExternRef& Get_Item(std::int32_t index) const { return *items_.at(static_cast<std::size_t>(index)); }
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(items_.size()); }

 private:
  std::vector<std::unique_ptr<TExternRef>> items_;
};

struct TSheetRange {
  std::int32_t FirstSheet = 0;
  std::int32_t LastSheet = -1;
};

struct TExternSheetInfo {
  std::int32_t FirstSheet = 0;
  std::int32_t LastSheet = 0;
  std::u16string BookName;
  bool IsExternal = false;
};

struct TExternNameInfo {
  std::u16string BookName;
  // 0 for a book-level name, else the 1-based sheet of the other workbook.
  std::int32_t SheetIndex = 0;
  std::u16string Name;
};

class TReferences : public TTabulonObject {
 public:
  TReferences();
  ~TReferences() override;
  TReferences(const TReferences&) = delete;
  TReferences& operator=(const TReferences&) = delete;

  TSupBookRecordList Supbooks;
  TExternRefList ExternRefs;
  std::int32_t LocalSupBook = -1;

  // Loading, in file order.
  void AddSupBook(std::unique_ptr<TSupBookRecord> record);
  // Every entry of the record and its CONTINUE pieces, read as one byte stream. XlsErr 4 when the
  // bytes end inside an entry.
  void AddExternRef(const TxBaseRecord& externSheet);
  // To the last SUPBOOK; XlsErr 4 when there is none.
  void AddExternName(std::unique_ptr<TExternNameRecord> record);

  // SUPBOOKs with their names, then EXTERNSHEET only when a SUPBOOK exists.
  std::int64_t TotalSize() const;
  void SaveToStream(IDataStream& stream, TSaveData& saveData) const;
  std::int32_t Get_ExternRefsCount() const { return ExternRefs.Get_Count(); }

  // How far the lists reach: books, each book's sheets and names, entries. A formula's text adds to
  // them as it is read; TakeBackTo removes what came after the mark, for a formula not kept.
  struct TMark {
    struct TBook {
      std::size_t DataSize = 0;
      std::int32_t Names = 0;
    };
    // Every formula write takes a mark: the first books are kept here, without asking the heap.
    static constexpr std::size_t kBooksHere = 4;
    std::array<TBook, kBooksHere> FirstBooks{};
    std::vector<TBook> OtherBooks;
    std::size_t BookCount = 0;
    std::int32_t ExternRefs = 0;
    std::int32_t LocalSupBook = -1;
    const TBook& Book(std::size_t i) const {
      return i < kBooksHere ? FirstBooks[i] : OtherBooks[i - kBooksHere];
    }
  };
  TMark Mark() const;
  void TakeBackTo(const TMark& mark);

  bool IsLocal(std::int32_t book) const;
  bool IsAddin(std::int32_t book) const;
  std::u16string BookName(std::int32_t book) const;

  // Whether the entry and the book it names are in their lists and, unless nameIndex (1-based) is 0,
  // whether the book has that name (this workbook's names for its own book): files may hold formulas
  // that refer to entries or names they never wrote.
  bool HasEntry(std::int32_t externSheet, std::int32_t nameIndex, std::int32_t localNameCount) const;
  // By EXTERNSHEET position; a position, or the book it names, outside its list raises XlsErr 31:
  // both come from files.
  bool IsLocalSheet(std::int32_t externSheet) const;
  bool IsAddinSheet(std::int32_t externSheet) const;
  std::int32_t GetSupBook(std::int32_t externSheet) const;
  TSheetRange GetAllSheets(std::int32_t externSheet) const;
  std::int32_t GetJustOneSheet(std::int32_t externSheet) const;
  TExternSheetInfo GetSheetsFromExternSheet(std::int32_t externSheet) const;
  void GetSheetNames(std::int32_t externSheet, TWorkbookGlobals& globals, std::u16string& firstName,
                     std::u16string& lastName) const;
  // nameIndex is 1-based.
  TExternNameInfo GetExternName(std::int32_t externSheet, std::int32_t nameIndex) const;

  std::int32_t FindExternSheet(std::int32_t book, std::int32_t firstSheet, std::int32_t lastSheet) const;
  // The entry of each 0-based sheet of this workbook alone, -1 where there is none.
  std::vector<std::int32_t> LocalSheetEntries(std::int32_t sheetCount) const;
  std::int32_t FindExternName(std::int32_t book, const TExternNameRecord& name) const;
  void EnsureLocalSupBook(std::int32_t sheetCount);
  std::int32_t EnsureAddinSupBook();
  std::int32_t AddSheet(std::int32_t sheetCount, std::int32_t firstSheet, std::int32_t lastSheet);
  std::int32_t AddSheet(std::int32_t sheetCount, std::int32_t sheet) {
    return AddSheet(sheetCount, sheet, sheet);
  }
  // The book of that file (found ignoring case, else added) and the two sheets in it.
  std::int32_t EnsureSupBook(const std::u16string& fileName, const std::u16string& firstSheetName,
                             const std::u16string& lastSheetName, std::int32_t& firstSheet,
                             std::int32_t& lastSheet);
  std::int32_t AddSheetFromExternalFile(const std::u16string& fileName, const std::u16string& firstSheetName,
                                        const std::u16string& lastSheetName);
  // The entry of sheets of book (an Open XML link number, which is the book's position once a load
  // has put this workbook's own book first), the names added to the book when missing; -1 for a
  // position outside the books or of this workbook or the add-ins.
  std::int32_t AddSheetFromXlsxFile(std::int32_t book, const std::u16string& firstSheetName,
                                    const std::u16string& lastSheetName);
  // Returns the EXTERNSHEET position; nameIndex gets the 0-based position of the name in the book.
  std::int32_t AddAddinExternalName(const std::u16string& functionName, std::int32_t& nameIndex);
  std::int32_t EnsureExternAddin(std::int32_t addinBook, const std::u16string& name);
  std::int32_t EnsureExternName(std::int32_t externSheet, const std::u16string& name);
  // Formulas copied from another workbook: sheetInfo's source globals are that workbook's, its
  // destination globals this one's. The position here of the source's entry externSheet: an entry
  // of the source workbook itself goes by sheet names (-1 when this workbook lacks them), another
  // book's is found or copied. Negative positions and kDeletedSheet and up come back unchanged.
  std::int32_t CopySheet(std::int32_t externSheet, const TSheetInfo& sheetInfo);
  // The book of the source entry: the first one here with the same body, else a copy appended.
  std::int32_t CopySupBook(const TSheetInfo& sheetInfo, const TExternRef& sourceEntry);
  // The source's external name nameIndex (1-based, in and out) of entry externSheet: its book and
  // the name found or copied here; returns the entry here for that book and the same sheets.
  std::int32_t CopyExternName(std::int32_t externSheet, std::int32_t& nameIndex, const TSheetInfo& sheetInfo);
  // Shifts the sheets of this workbook's entries from firstSheet on (count < 0 deletes: entries
  // into deleted sheets become kDeletedSheet) and the local book's sheet count. XlsErr 51 past 65,530.
  void InsertSheets(std::int32_t firstSheet, std::int32_t count);

  // The book's number among the external-link parts of a package (1 for the first); -1 for this
  // workbook, the add-ins or a position outside the books.
  std::int32_t LinkNumber(std::int32_t book) const;
  // Formula text. The prefix of a sheet text for a book: "Book.xls" or "[n]" (xlsx), quoted, with "!".
  std::u16string GetSheetName(std::int32_t book, const std::u16string& sheetText, bool xlsx) const;
  // The prefix of an entry. bookNameInXlsx keeps the file-name form; bareBookPrefix gives "!" for a
  // book-level entry in the xlsx form.
  std::u16string GetSheetName(std::int32_t externSheet, TWorkbookGlobals& globals, bool xlsx,
                              bool bookNameInXlsx, bool bareBookPrefix) const;
  // The name at 0-based nameIndex of the entry's book (externSheet < 0: this workbook, whose names
  // come from localNames), quoted when it is no valid name text.
  std::u16string GetName(std::int32_t externSheet, std::int32_t nameIndex, INameRecordList* localNames,
                         bool xlsx) const;
  // The sheet the name belongs to; empty for a book-level name.
  std::u16string GetSheetFromName(std::int32_t externSheet, std::int32_t nameIndex,
                                  INameRecordList* localNames, TWorkbookGlobals& globals) const;

 private:
  const TExternRef& Entry(std::int32_t externSheet) const;
  TSupBookRecord& Book(std::int32_t book) const;
  std::int32_t FindOrAdd(std::int32_t book, std::int32_t firstSheet, std::int32_t lastSheet);
  std::int32_t BookOfName(std::int32_t externSheet) const;
};

// The names and external references formula text adds as it is read (add-in functions, other
// books, their sheets and names): a write that is not kept, a trial or one refused, takes back
// those added since the mark.
class TFormulaEntriesMark {
 public:
  TFormulaEntriesMark(TReferences& references, TNameRecordList& names);
  TFormulaEntriesMark(const TFormulaEntriesMark&) = delete;
  TFormulaEntriesMark& operator=(const TFormulaEntriesMark&) = delete;
  void TakeBack();

 private:
  TReferences& references_;
  TNameRecordList& names_;
  TReferences::TMark mark_;
  std::int32_t nameCount_;
};

}  // namespace tabulon
