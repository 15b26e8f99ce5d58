/*
 * Turns the sheet, add-in function and external name references in formulas into numbers and back
 * into text, through two linked lists: entries hold a book position and a sheet span, and that
 * position picks a book in Supbooks, which owns its names. Loading fills both lists in file order;
 * the find-or-add methods then reuse a matching item or append one. Positions are handed out as
 * references, so books and entries are appended, and TakeBackTo removes them just from the end.
 * LocalSupBook caches this workbook's own book and stays -1 until there is one.
 * TFormulaEntriesMark joins this rollback with that of the name list.
 */
#include "engine/model/references.h"

#include <algorithm>

#include "engine/core/bit_ops.h"
#include "engine/core/cell_address.h"
#include "engine/core/formula_messages.h"
#include "engine/core/hash_comparers.h"
#include "engine/core/model_bases.h"
#include "engine/core/named_range.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/formula_lookups.h"
#include "engine/model/bound_sheets.h"
#include "engine/model/name_record_list.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/data_stream.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// The message gives the 0-based range 0 to count - 1, so callers with a 1-based index subtract 1
// before they pass it.
[[noreturn]] void RaiseIndex(std::int32_t index, const char16_t* property, std::int32_t count) {
  XlsMessages::ThrowException(XlsErr{31}, {index, property, 0, count - 1});
}

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return TTbnIStringComparer::Ordinal()->Compare(a, b) == 0;
}

std::u16string Upper(const std::u16string& text) { return CaseMapFull(text, "", true); }

// Reads little-endian 16-bit values across a record and its CONTINUE pieces.
class TPieceReader {
 public:
  // Holds a plain pointer into the record chain and copies nothing, so the first record and its
  // pieces must outlive the reader.
  explicit TPieceReader(const TxBaseRecord& first) : piece_(&first) {}
  // Fetches each byte on its own because a value may straddle two pieces: 0x05 at the end of one
  // and 0x01 at the start of the next give 0x0105, 261. False means the chain ended first, and
  // value is then left as it was.
  bool Read16(std::int32_t& value) {
    std::uint8_t b[2];
    for (std::uint8_t& x : b) {
      // A loop rather than a single step, so that pieces without data are passed over.
      while (piece_ != nullptr && pos_ >= piece_->Data.size()) {
        piece_ = piece_->Continue.get();
        pos_ = 0;
      }
      if (piece_ == nullptr) return false;
      x = piece_->Data[pos_++];
    }
    value = b[0] | (b[1] << 8);
    return true;
  }

 private:
  const TxBaseRecord* piece_;
  std::size_t pos_ = 0;
};

}  // namespace

// Takes ownership and returns the new entry's position. Each entry is a separate heap object, so
// references from Get_Item stay valid when the vector grows.
std::int32_t TExternRefList::Add(std::unique_ptr<TExternRef> ref) {
  items_.push_back(std::move(ref));
  return static_cast<std::int32_t>(items_.size()) - 1;
}

void TExternRefList::Truncate(std::int32_t count) {
  // Acts only when the list gets shorter; a negative count, or one at or past the end, changes
  // nothing, so no null entries can be appended.
  if (count >= 0 && static_cast<std::size_t>(count) < items_.size())
    items_.resize(static_cast<std::size_t>(count));
}

TReferences::TReferences() = default;
TReferences::~TReferences() = default;

// ---------------------------------------------------------------- loading and saving

void TReferences::AddSupBook(std::unique_ptr<TSupBookRecord> record) {
  // Must be read before the move below, which leaves record null.
  const bool local = record->Get_IsLocal();
  Supbooks.Add(std::move(record));
  // If several local books are added, the last one is remembered.
  if (local) LocalSupBook = Supbooks.Get_Count() - 1;
}

// The stream is a 16-bit count followed by that many triples of book, first sheet and last sheet.
// Entries go behind those already in the list, and the ones read before a short triple remain
// there when the exception leaves.
void TReferences::AddExternRef(const TxBaseRecord& externSheet) {
  TPieceReader in(externSheet);
  std::int32_t count = 0;
  if (!in.Read16(count)) XlsMessages::ThrowException(XlsErr{4});
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t book = 0, first = 0, last = 0;
    if (!in.Read16(book) || !in.Read16(first) || !in.Read16(last)) XlsMessages::ThrowException(XlsErr{4});
    ExternRefs.Add(std::make_unique<TExternRef>(book, first, last));
  }
}

void TReferences::AddExternName(std::unique_ptr<TExternNameRecord> record) {
  if (Supbooks.Get_Count() == 0) XlsMessages::ThrowException(XlsErr{4});
  // A name record carries no book number of its own here; the book added last receives it, so each
  // book must be added before its names.
  Supbooks.Get_Item(Supbooks.Get_Count() - 1)->AddExternName(std::move(record));
}

// Must agree byte for byte with what SaveToStream writes, so change the conditions and the record
// split in both together.
std::int64_t TReferences::TotalSize() const {
  std::int64_t total = Supbooks.Get_TotalSize();
  const std::int64_t n = ExternRefs.Get_Count();
  // Each record costs a 4-byte header, the count takes 2 bytes once, and each entry takes 6. With
  // 1370 entries, (8220 - 1) / 8220 + 1 = 1 record and 4 + 2 + 8220 bytes; with 1371 it is 2
  // records and 8 + 2 + 8226 bytes.
  if (Supbooks.Get_Count() > 0 && n > 0) total += 4 * ((6 * n - 1) / 8220 + 1) + 2 + 6 * n;
  return total;
}

void TReferences::SaveToStream(IDataStream& stream, TSaveData& saveData) const {
  Supbooks.SaveToStream(stream, saveData, 0);
  const std::int32_t n = ExternRefs.Get_Count();
  if (Supbooks.Get_Count() == 0 || n == 0) return;
  // Subtracting 1 before the division keeps an exact multiple of 1370 entries from asking for an
  // extra, empty CONTINUE record.
  const std::int32_t records = (6 * n - 1) / 8220 + 1;
  std::int32_t next = 0;
  for (std::int32_t r = 0; r < records; ++r) {
    // The last record takes the remainder, and the -1 and +1 make a full one come out as 1370
    // instead of 0. For n = 1371 it is (8225 % 8220 + 1) / 6 = 1; for n = 1370 it is (8219 + 1) /
    // 6 = 1370.
    const std::int32_t entries = r + 1 < records ? kExternRefsPerRecord : ((6 * n - 1) % 8220 + 1) / 6;
    if (r == 0) {
      stream.WriteHeader(kExternSheetId, static_cast<std::uint16_t>(2 + 6 * entries));
      // The total over all records, not the entries of this one; it is written once, and the
      // CONTINUE records hold entries alone.
      stream.Write16(static_cast<std::uint16_t>(n));
    } else {
      stream.WriteHeader(kContinueId, static_cast<std::uint16_t>(6 * entries));
    }
    // next runs on across the records, while e counts within one.
    for (std::int32_t e = 0; e < entries; ++e, ++next) {
      const TExternRef& ref = ExternRefs.Get_Item(next);
      stream.Write16(ref.SupBook);
      stream.Write16(static_cast<std::uint16_t>(ref.FirstSheet));
      stream.Write16(static_cast<std::uint16_t>(ref.LastSheet));
    }
  }
}

// ---------------------------------------------------------------- queries

const TExternRef& TReferences::Entry(std::int32_t externSheet) const {
  if (externSheet < 0 || externSheet >= ExternRefs.Get_Count())
    RaiseIndex(externSheet, u"Sheet Reference", ExternRefs.Get_Count());
  return ExternRefs.Get_Item(externSheet);
}

// Hands out a mutable book even from a const method, so the queries and the methods that add names
// or sheets share one range check.
TSupBookRecord& TReferences::Book(std::int32_t book) const {
  if (book < 0 || book >= Supbooks.Get_Count()) RaiseIndex(book, u"idx", Supbooks.Get_Count());
  return *Supbooks.Get_Item(book);
}

bool TReferences::IsLocal(std::int32_t book) const {
  // LocalSupBook is -1 before a local book exists, and BookOfName passes that on, so a negative
  // position has to count as this workbook.
  if (book < 0) return true;
  // Past the end is neither local nor an add-in, and BookName is empty for it; these three checks
  // never raise, unlike Book.
  if (book >= Supbooks.Get_Count()) return false;
  return Supbooks.Get_Item(book)->Get_IsLocal();
}

bool TReferences::IsAddin(std::int32_t book) const {
  if (book < 0 || book >= Supbooks.Get_Count()) return false;
  return Supbooks.Get_Item(book)->Get_IsAddin();
}

std::u16string TReferences::BookName(std::int32_t book) const {
  if (book < 0 || book >= Supbooks.Get_Count()) return {};
  return Supbooks.Get_Item(book)->BookName();
}

// Asks without raising, so it can be called ahead of Entry and Book, which do raise. In an
// external book with 3 names, nameIndex 3 passes while 4 and -1 fail.
bool TReferences::HasEntry(std::int32_t externSheet, std::int32_t nameIndex,
                           std::int32_t localNameCount) const {
  if (externSheet < 0 || externSheet >= ExternRefs.Get_Count()) return false;
  const std::int32_t book = ExternRefs.Get_Item(externSheet).SupBook;
  if (book < 0 || book >= Supbooks.Get_Count()) return false;
  if (nameIndex == 0) return true;
  const TSupBookRecord& record = *Supbooks.Get_Item(book);
  return nameIndex > 0 &&
         nameIndex <= (record.Get_IsLocal() ? localNameCount : record.ExternNames.Get_Count());
}

bool TReferences::IsLocalSheet(std::int32_t externSheet) const { return IsLocal(Entry(externSheet).SupBook); }
bool TReferences::IsAddinSheet(std::int32_t externSheet) const { return IsAddin(Entry(externSheet).SupBook); }
std::int32_t TReferences::GetSupBook(std::int32_t externSheet) const { return Entry(externSheet).SupBook; }

TSheetRange TReferences::GetAllSheets(std::int32_t externSheet) const {
  const TExternRef& e = Entry(externSheet);
  // The default range is 0 to -1, so a loop from first to last runs zero times for sheets outside
  // this workbook.
  if (!IsLocal(e.SupBook)) return {};
  return {e.FirstSheet, e.LastSheet};
}

std::int32_t TReferences::GetJustOneSheet(std::int32_t externSheet) const {
  // These two values mean there is no entry to look up, and they must be caught before Entry,
  // which would raise on -1.
  if (externSheet == -1 || externSheet == kDeletedSheet) return -1;
  const TExternRef& e = Entry(externSheet);
  // -1 also covers a span of several sheets and an entry of another book.
  return IsLocal(e.SupBook) && e.FirstSheet == e.LastSheet ? e.FirstSheet : -1;
}

TExternSheetInfo TReferences::GetSheetsFromExternSheet(std::int32_t externSheet) const {
  const TExternRef& e = Entry(externSheet);
  return {e.FirstSheet, e.LastSheet, BookName(e.SupBook), !IsLocal(e.SupBook)};
}

void TReferences::GetSheetNames(std::int32_t externSheet, TWorkbookGlobals& globals,
                                std::u16string& firstName, std::u16string& lastName) const {
  const TExternRef& e = Entry(externSheet);
  const TSupBookRecord& book = Book(e.SupBook);
  firstName = book.SheetName(e.FirstSheet, globals);
  lastName = book.SheetName(e.LastSheet, globals);
}

TExternNameInfo TReferences::GetExternName(std::int32_t externSheet, std::int32_t nameIndex) const {
  const TSupBookRecord& book = Book(Entry(externSheet).SupBook);
  if (nameIndex < 1 || nameIndex > book.ExternNames.Get_Count())
    RaiseIndex(nameIndex - 1, u"NameIndex", book.ExternNames.Get_Count());
  const TExternNameRecord* name = book.ExternNames.Get_Item(nameIndex - 1);
  return {book.BookName(), name->Get_SheetIndexInOtherFile(), name->Get_Name()};
}

// ---------------------------------------------------------------- finding and adding

std::int32_t TReferences::FindExternSheet(std::int32_t book, std::int32_t firstSheet,
                                          std::int32_t lastSheet) const {
  // All three values must match exactly: an entry for sheets 1 to 3 does not answer for sheet 2.
  // When a file holds duplicates, the lowest position wins.
  for (std::int32_t i = 0; i < ExternRefs.Get_Count(); ++i) {
    const TExternRef& e = ExternRefs.Get_Item(i);
    if (e.SupBook == book && e.FirstSheet == firstSheet && e.LastSheet == lastSheet) return i;
  }
  return -1;
}

std::vector<std::int32_t> TReferences::LocalSheetEntries(std::int32_t sheetCount) const {
  // A negative sheet count is treated as 0, because the cast would otherwise turn it into a huge
  // size.
  std::vector<std::int32_t> entries(static_cast<std::size_t>(std::max(sheetCount, 0)), -1);
  if (LocalSupBook < 0) return entries;
  for (std::int32_t i = 0; i < sheetCount; ++i)
    entries[static_cast<std::size_t>(i)] = FindExternSheet(LocalSupBook, i, i);
  return entries;
}

// Compares the whole record body, not just the name text, so it is stricter than the searches in
// EnsureExternName and EnsureExternAddin. The result is 0-based, -1 for none.
std::int32_t TReferences::FindExternName(std::int32_t book, const TExternNameRecord& name) const {
  const TExternNameRecordList& names = Book(book).ExternNames;
  for (std::int32_t i = 0; i < names.Get_Count(); ++i)
    if (names.Get_Item(i)->Data == name.Data) return i;
  return -1;
}

std::int32_t TReferences::FindOrAdd(std::int32_t book, std::int32_t firstSheet, std::int32_t lastSheet) {
  const std::int32_t found = FindExternSheet(book, firstSheet, lastSheet);
  if (found >= 0) return found;
  return ExternRefs.Add(std::make_unique<TExternRef>(book, firstSheet, lastSheet));
}

void TReferences::EnsureLocalSupBook(std::int32_t sheetCount) {
  if (LocalSupBook >= 0) return;
  // Goes through AddSupBook and not straight to the list, since that is what sets LocalSupBook.
  AddSupBook(TSupBookRecord::CreateLocal(sheetCount));
}

std::int32_t TReferences::EnsureAddinSupBook() {
  for (std::int32_t i = 0; i < Supbooks.Get_Count(); ++i)
    if (Supbooks.Get_Item(i)->Get_IsAddin()) return i;
  Supbooks.Add(TSupBookRecord::CreateAddin());
  return Supbooks.Get_Count() - 1;
}

// sheetCount matters only when the local book has to be created; an existing book keeps the count
// it has.
std::int32_t TReferences::AddSheet(std::int32_t sheetCount, std::int32_t firstSheet, std::int32_t lastSheet) {
  if (LocalSupBook >= 0) {
    const std::int32_t found = FindExternSheet(LocalSupBook, firstSheet, lastSheet);
    if (found >= 0) return found;
  }
  EnsureLocalSupBook(sheetCount);
  return ExternRefs.Add(std::make_unique<TExternRef>(LocalSupBook, firstSheet, lastSheet));
}

// Both sheet outputs are set on either path, as positions within the returned book. Sheets the
// book lacks are added to it, so even a match can change the book.
std::int32_t TReferences::EnsureSupBook(const std::u16string& fileName, const std::u16string& firstSheetName,
                                        const std::u16string& lastSheetName, std::int32_t& firstSheet,
                                        std::int32_t& lastSheet) {
  for (std::int32_t i = 0; i < Supbooks.Get_Count(); ++i) {
    TSupBookRecord* book = Supbooks.Get_Item(i);
    // Add-in books are ruled out before the names are compared, so a file name can never select
    // one.
    if (book->Get_IsAddin() || !SameIgnoringCase(book->BookName(), fileName)) continue;
    firstSheet = book->EnsureExternalSheet(firstSheetName);
    lastSheet = book->EnsureExternalSheet(lastSheetName);
    return i;
  }
  std::unique_ptr<TSupBookRecord> book = TSupBookRecord::CreateExternalRef(fileName, firstSheetName);
  firstSheet = book->EnsureExternalSheet(firstSheetName);
  lastSheet = book->EnsureExternalSheet(lastSheetName);
  // The book enters the list only after its sheets are settled, so an exception above leaves the
  // list as it was.
  Supbooks.Add(std::move(book));
  return Supbooks.Get_Count() - 1;
}

std::int32_t TReferences::AddSheetFromExternalFile(const std::u16string& fileName,
                                                   const std::u16string& firstSheetName,
                                                   const std::u16string& lastSheetName) {
  std::int32_t first = 0, last = 0;
  const std::int32_t book = EnsureSupBook(fileName, firstSheetName, lastSheetName, first, last);
  return FindOrAdd(book, first, last);
}

std::int32_t TReferences::AddSheetFromXlsxFile(std::int32_t book, const std::u16string& firstSheetName,
                                               const std::u16string& lastSheetName) {
  // A link number that does not fit gives -1 instead of an exception, which is why the range is
  // tested here ahead of Book.
  if (book < 0 || book >= Supbooks.Get_Count()) return -1;
  TSupBookRecord& b = Book(book);
  if (b.Get_IsLocal() || b.Get_IsAddin()) return -1;
  const std::int32_t first = b.EnsureExternalSheet(firstSheetName);
  const std::int32_t last = b.EnsureExternalSheet(lastSheetName);
  return FindOrAdd(book, first, last);
}

std::int32_t TReferences::AddAddinExternalName(const std::u16string& functionName, std::int32_t& nameIndex) {
  const std::int32_t book = EnsureAddinSupBook();
  nameIndex = EnsureExternAddin(book, functionName);
  // Add-in functions have no sheet, so those of one book share a single entry and differ only in
  // nameIndex.
  return FindOrAdd(book, kNoSheet, kNoSheet);
}

std::int32_t TReferences::EnsureExternAddin(std::int32_t addinBook, const std::u16string& name) {
  TSupBookRecord& book = Book(addinBook);
  // The caller must pass an add-in book, such as the one from EnsureAddinSupBook; a position
  // outside the list raises in Book even earlier.
  if (!book.Get_IsAddin()) TTbnMessages::ThrowException(TbnErr{0});
  for (std::int32_t i = 0; i < book.ExternNames.Get_Count(); ++i)
    if (SameIgnoringCase(book.ExternNames.Get_Item(i)->Get_Name(), name)) return i;
  // The function keeps the spelling it was read or entered with, as other readers show it.
  book.AddExternName(TExternNameRecord::CreateAddin(name));
  return book.ExternNames.Get_Count() - 1;
}

// Returns the 0-based position of the name within the entry's book, adding the name when no match
// is found.
std::int32_t TReferences::EnsureExternName(std::int32_t externSheet, const std::u16string& name) {
  const TExternRef& e = Entry(externSheet);
  TSupBookRecord& book = Book(e.SupBook);
  // A name belongs to one sheet or to the whole book, so an entry spanning several sheets cannot
  // say where it goes. Add-in names are made by EnsureExternAddin.
  if (e.FirstSheet != e.LastSheet || book.Get_IsAddin()) TTbnMessages::ThrowException(TbnErr{0});
  // Name records count sheets from 1 and keep 0 for the book: entry sheet 2 becomes 3, and
  // kNoSheet becomes 0.
  const std::int32_t sheet = e.FirstSheet == kNoSheet ? 0 : e.FirstSheet + 1;
  for (std::int32_t i = 0; i < book.ExternNames.Get_Count(); ++i) {
    const TExternNameRecord* n = book.ExternNames.Get_Item(i);
    // The same name may exist once per sheet and once for the book, so the scope has to match as
    // well as the text.
    if (n->Get_SheetIndexInOtherFile() == sheet && SameIgnoringCase(n->Get_Name(), name)) return i;
  }
  book.AddExternName(TExternNameRecord::CreateExternName(sheet, Upper(name)));
  return book.ExternNames.Get_Count() - 1;
}

// ---------------------------------------------------------------- copies from another workbook

namespace {

// dynamic_cast yields null both for a null pointer and for globals of another type, so either one
// raises.
TWorkbookGlobals& CopyGlobals(TCoreWorkbookGlobals* globals) {
  auto* g = dynamic_cast<TWorkbookGlobals*>(globals);
  if (g == nullptr) TTbnMessages::ThrowException(TbnErr{0});
  return *g;
}

const TReferences& SourceReferences(const TSheetInfo& sheetInfo) {
  const TReferences* source = sheetInfo.Get_SourceReferences();
  if (source == nullptr) TTbnMessages::ThrowException(TbnErr{0});
  return *source;
}

}  // namespace

std::int32_t TReferences::CopySheet(std::int32_t externSheet, const TSheetInfo& sheetInfo) {
  if (externSheet < 0 || externSheet >= kDeletedSheet) return externSheet;
  const TReferences& source = SourceReferences(sheetInfo);
  const TExternRef& e = source.Entry(externSheet);
  // The sheet numbers carry over unchanged because CopySupBook returns a book with an equal body
  // or a copy of the source's book, not one matched by name.
  if (!source.IsLocal(e.SupBook)) return FindOrAdd(CopySupBook(sheetInfo, e), e.FirstSheet, e.LastSheet);

  const TWorkbookGlobals& sourceGlobals = CopyGlobals(sheetInfo.SourceGlobals);
  const TWorkbookGlobals& destGlobals = CopyGlobals(sheetInfo.DestGlobals);
  const std::int32_t destCount = destGlobals.Get_SheetCount();
  // A reference to the formula's own sheet goes to the sheet the copy lands on.
  if (e.FirstSheet == sheetInfo.SourceFormulaSheet && e.LastSheet == sheetInfo.SourceFormulaSheet)
    return AddSheet(destCount, sheetInfo.DestFormulaSheet);
  // A span may be stored back to front; from here on it is handled, and added, in ascending order.
  const std::int32_t lo = std::min(e.FirstSheet, e.LastSheet);
  const std::int32_t hi = std::max(e.FirstSheet, e.LastSheet);
  const std::int32_t sourceCount = sourceGlobals.Get_SheetCount();
  // Positions outside the source's sheets have no name to search for. No entry or book has been
  // added by any of the -1 returns in this method.
  if (lo < 0 || hi >= sourceCount) return -1;
  std::int32_t first = -1;
  // Only the lowest sheet is searched for, by exact text and taking the first match; the others
  // must then follow it. If source sheets 1 to 3 start at sheet 4 here, the loop below checks 5
  // and 6, and the entry added is 4 to 4 + 3 - 1 = 6.
  const std::u16string firstName = sourceGlobals.GetSheetName(lo);
  for (std::int32_t j = 0; j < destCount && first < 0; ++j)
    if (destGlobals.GetSheetName(j) == firstName) first = j;
  if (first < 0) return -1;
  // The whole span must be there, in the same order.
  for (std::int32_t k = lo + 1; k <= hi; ++k) {
    const std::int32_t j = first + (k - lo);
    if (j >= destCount || destGlobals.GetSheetName(j) != sourceGlobals.GetSheetName(k)) return -1;
  }
  return AddSheet(destCount, first, first + hi - lo);
}

std::int32_t TReferences::CopySupBook(const TSheetInfo& sheetInfo, const TExternRef& sourceEntry) {
  const TSupBookRecord& book = SourceReferences(sheetInfo).Book(sourceEntry.SupBook);
  for (std::int32_t i = 0; i < Supbooks.Get_Count(); ++i)
    if (Supbooks.Get_Item(i)->Data == book.Data) return i;
  // This workbook's own book comes first, as in files made by others.
  EnsureLocalSupBook(CopyGlobals(sheetInfo.DestGlobals).Get_SheetCount());
  // DoCopyTo takes a non-const pointer, hence the cast. The copy comes back as a base record, and
  // its ownership passes through release() to the list.
  std::unique_ptr<TBaseRecord> copy = book.DoCopyTo(const_cast<TSheetInfo*>(&sheetInfo));
  AddSupBook(std::unique_ptr<TSupBookRecord>(static_cast<TSupBookRecord*>(copy.release())));
  return Supbooks.Get_Count() - 1;
}

// nameIndex is rewritten in place, so the caller must store it together with the returned
// position: neither value means anything here without the other.
std::int32_t TReferences::CopyExternName(std::int32_t externSheet, std::int32_t& nameIndex,
                                         const TSheetInfo& sheetInfo) {
  const TReferences& source = SourceReferences(sheetInfo);
  const TExternRef& e = source.Entry(externSheet);
  const TExternNameRecordList& sourceNames = source.Book(e.SupBook).ExternNames;
  if (nameIndex < 1 || nameIndex > sourceNames.Get_Count())
    RaiseIndex(nameIndex - 1, u"NameIndex", sourceNames.Get_Count());
  const TExternNameRecord& name = *sourceNames.Get_Item(nameIndex - 1);
  // The book has to be settled first, because the name is looked up, and if need be appended, in
  // that book.
  const std::int32_t book = CopySupBook(sheetInfo, e);
  std::int32_t position = FindExternName(book, name);
  if (position < 0) {
    std::unique_ptr<TBaseRecord> copy = name.DoCopyTo(const_cast<TSheetInfo*>(&sheetInfo));
    Book(book).AddExternName(
        std::unique_ptr<TExternNameRecord>(static_cast<TExternNameRecord*>(copy.release())));
    position = Book(book).ExternNames.Get_Count() - 1;
  }
  // Back to 1-based: a source name 3 found at position 0 here becomes 1.
  nameIndex = position + 1;
  return FindOrAdd(book, e.FirstSheet, e.LastSheet);
}

// Touches entries of local books only; sheet numbers of other files do not depend on the sheets of
// this workbook.
void TReferences::InsertSheets(std::int32_t firstSheet, std::int32_t count) {
  for (std::int32_t i = 0; i < ExternRefs.Get_Count(); ++i) {
    TExternRef& e = ExternRefs.Get_Item(i);
    if (e.SupBook >= Supbooks.Get_Count() || !Supbooks.Get_Item(e.SupBook)->Get_IsLocal()) continue;
    // Marking deleted sheets must come before the shift. With firstSheet 2 and count -2, sheets 2
    // and 3 are marked and 4 then moves to 2; shifting first would put 4 into the range to be
    // marked. For a positive count this range is empty.
    for (std::int32_t* v : {&e.FirstSheet, &e.LastSheet}) {
      if (*v >= firstSheet && *v < firstSheet - count) *v = kDeletedSheet;
    }
    for (std::int32_t* v : {&e.FirstSheet, &e.LastSheet}) {
      // Values from kNoSheet up are left alone, so an entry for the book itself is not shifted.
      if (*v >= firstSheet && *v < kNoSheet) BitOps::IncWord(*v, count, kMaxExternSheet, XlsErr{51});
    }
  }
  // Done once after the loop, since the sheet count belongs to the book and not to its entries.
  if (LocalSupBook >= 0) Supbooks.Get_Item(LocalSupBook)->InsertSheets(count);
}

// ---------------------------------------------------------------- formula text

std::int32_t TReferences::LinkNumber(std::int32_t book) const {
  if (book < 0 || book >= Supbooks.Get_Count() || IsLocal(book) || IsAddin(book)) return -1;
  // Starts from the 1-based position and drops 1 for each earlier book that NeedsSavingXlsx
  // rejects. At position 2, with just the first book rejected, the number is 3 - 1 = 2.
  std::int32_t n = book + 1;
  for (std::int32_t i = 0; i < book; ++i)
    if (!Supbooks.Get_Item(i)->NeedsSavingXlsx()) --n;
  return n;
}

std::u16string TReferences::GetSheetName(std::int32_t book, const std::u16string& sheetText,
                                         bool xlsx) const {
  std::u16string prefix;
  if (IsLocal(book)) {
    // In the xlsx form, a reference to this workbook without a sheet still needs a visible prefix,
    // and 0 stands apart from the link numbers, which start at 1.
    if (xlsx && sheetText.empty()) prefix = u"[0]";
  } else if (xlsx) {
    // Add-in books have no link number, so their prefix stays empty in the xlsx form.
    if (!IsAddin(book)) {
      const std::int32_t n = LinkNumber(book);
      prefix = u"[";
      for (char c : std::to_string(n)) prefix += static_cast<char16_t>(c);
      prefix += u"]";
    }
  } else {
    prefix = BookName(book);
    if (!sheetText.empty()) {
      // The bracket goes around the file name and not its folder: C:\dir\Book.xls with Sheet1
      // gives C:\dir\[Book.xls]Sheet1. Without a backslash it goes to the front, and without a
      // sheet there are no brackets.
      const std::size_t slash = prefix.rfind(u'\\');
      prefix.insert(slash == std::u16string::npos ? 0 : slash + 1, u"[");
      prefix += u"]";
    }
  }
  // Book and sheet are quoted as one piece, so they must be joined before QuoteSheet. If both are
  // empty, no lone "!" is returned.
  const std::u16string text = prefix + sheetText;
  if (text.empty()) return text;
  return TCellAddress::QuoteSheet(text) + u"!";
}

std::u16string TReferences::GetSheetName(std::int32_t externSheet, TWorkbookGlobals& globals, bool xlsx,
                                         bool bookNameInXlsx, bool bareBookPrefix) const {
  const TExternRef& e = Entry(externSheet);
  if (xlsx && bareBookPrefix && e.FirstSheet == kNoSheet && e.LastSheet == kNoSheet) return u"!";
  const TSupBookRecord& book = Book(e.SupBook);
  // An entry of the book itself has no sheet: "Book.xls!", not a sheet named "#REF!".
  std::u16string sheetText;
  if (e.FirstSheet != kNoSheet) {
    sheetText = book.SheetName(e.FirstSheet, globals);
    // A span is written with a colon between its ends, such as Jan:Mar, and is quoted later as a
    // whole.
    if (e.FirstSheet != e.LastSheet) sheetText += u":" + book.SheetName(e.LastSheet, globals);
  }
  return GetSheetName(e.SupBook, sheetText, xlsx && !bookNameInXlsx);
}

// The result may be -1 when no local book exists yet; callers test it with IsLocal, which accepts
// that, before they use Book.
std::int32_t TReferences::BookOfName(std::int32_t externSheet) const {
  return externSheet < 0 ? LocalSupBook : Entry(externSheet).SupBook;
}

std::u16string TReferences::GetName(std::int32_t externSheet, std::int32_t nameIndex,
                                    INameRecordList* localNames, bool xlsx) const {
  const std::int32_t book = BookOfName(externSheet);
  std::u16string name;
  if (IsLocal(book)) {
    // A missing list counts as having no names, so every index raises below before the pointer is
    // used.
    const std::int32_t count = localNames == nullptr ? 0 : localNames->GetNameCount();
    if (nameIndex < 0 || nameIndex >= count) RaiseIndex(nameIndex, u"NameIndex", count);
    name = localNames->GetNameText(nameIndex);
    if (xlsx) name = TXlsNamedRange::GetXlsxInternal(name);
  } else {
    const TSupBookRecord& b = Book(book);
    if (nameIndex < 0 || nameIndex >= b.ExternNames.Get_Count())
      RaiseIndex(nameIndex, u"NameIndex", b.ExternNames.Get_Count());
    name = b.ExternNames.Get_Item(nameIndex)->Get_Name();
  }
  // Needed only as an output argument of IsValidRangeName; its value is not used.
  bool internal = false;
  if (!TXlsNamedRange::IsValidRangeName(name, internal)) name = TCellAddress::QuoteSheet(name);
  return name;
}

// Finds the book and checks the index as GetName does, so both accept the same 0-based nameIndex
// for the same lists.
std::u16string TReferences::GetSheetFromName(std::int32_t externSheet, std::int32_t nameIndex,
                                             INameRecordList* localNames, TWorkbookGlobals& globals) const {
  const std::int32_t book = BookOfName(externSheet);
  if (IsLocal(book)) {
    const std::int32_t count = localNames == nullptr ? 0 : localNames->GetNameCount();
    if (nameIndex < 0 || nameIndex >= count) RaiseIndex(nameIndex, u"NameIndex", count);
    // The name list answers 1-based sheets, 0 for a workbook-level name.
    const std::int32_t sheet = localNames->GetNameSheet(nameIndex) - 1;
    TBoundSheetList& sheets = globals.Get_BoundSheets();
    // A workbook-level name arrives as -1 and gives empty text, as does a sheet number beyond the
    // sheets that exist.
    if (sheet < 0 || sheet >= kNoSheet || sheet >= sheets.Get_Count()) return {};
    return sheets.Get_Records().GetSheetName(sheet);
  }
  const TSupBookRecord& b = Book(book);
  if (nameIndex < 0 || nameIndex >= b.ExternNames.Get_Count())
    RaiseIndex(nameIndex, u"NameIndex", b.ExternNames.Get_Count());
  // Stored as 1-based with 0 for the book, so 3 becomes sheet 2, and 0 becomes -1, which gives
  // empty text.
  const std::int32_t sheet = b.ExternNames.Get_Item(nameIndex)->Get_SheetIndexInOtherFile() - 1;
  return sheet < 0 ? std::u16string() : b.SheetName(sheet, globals);
}

// Records sizes and no contents, so a mark can undo appended items but not changes to those
// already there. It stays usable only while the lists have grown since it was taken.
TReferences::TMark TReferences::Mark() const {
  TMark mark;
  mark.BookCount = static_cast<std::size_t>(Supbooks.Get_Count());
  for (std::size_t i = 0; i < mark.BookCount; ++i) {
    const TSupBookRecord* book = Supbooks.Get_Item(static_cast<std::int32_t>(i));
    const TMark::TBook stood{book->Data.size(), book->ExternNames.Get_Count()};
    // The fifth book, i = 4, becomes OtherBooks[0]; TMark::Book relies on this order when it
    // subtracts kBooksHere.
    if (i < TMark::kBooksHere)
      mark.FirstBooks[i] = stood;
    else
      mark.OtherBooks.push_back(stood);
  }
  mark.ExternRefs = ExternRefs.Get_Count();
  mark.LocalSupBook = LocalSupBook;
  return mark;
}

void TReferences::TakeBackTo(const TMark& mark) {
  ExternRefs.Truncate(mark.ExternRefs);
  // Runs from the end so that each deletion leaves the positions still to be visited unchanged.
  for (std::int32_t i = Supbooks.Get_Count() - 1; i >= static_cast<std::int32_t>(mark.BookCount); --i)
    Supbooks.Delete(i);
  // Books that were there at the mark stay but may have gained sheets or names since, so each is
  // cut back to its own recorded sizes.
  for (std::size_t i = 0; i < mark.BookCount && i < static_cast<std::size_t>(Supbooks.Get_Count()); ++i) {
    TSupBookRecord& book = *Supbooks.Get_Item(static_cast<std::int32_t>(i));
    book.TakeBackSheets(mark.Book(i).DataSize);
    for (std::int32_t n = book.ExternNames.Get_Count() - 1; n >= mark.Book(i).Names; --n)
      book.ExternNames.Delete(n);
  }
  // Must be restored as well: if the local book was added after the mark, its position now points
  // at nothing, and the old value -1 lets EnsureLocalSupBook create it anew.
  LocalSupBook = mark.LocalSupBook;
}

// The mark is taken on construction, so create this before the formula text is read. Both lists
// are held by reference and must outlive it.
TFormulaEntriesMark::TFormulaEntriesMark(TReferences& references, TNameRecordList& names)
    : references_(references), names_(names), mark_(references.Mark()), nameCount_(names.Get_Count()) {}

// Has to be called explicitly: no destructor does it, so letting the object go keeps everything
// that was added.
void TFormulaEntriesMark::TakeBack() {
  references_.TakeBackTo(mark_);
  // Assumes new names were appended: those from the recorded count on are deleted, last first.
  for (std::int32_t i = names_.Get_Count() - 1; i >= nameCount_; --i) names_.Delete(i);
}

}  // namespace tabulon
