/*
 * Carries the links from a workbook to other workbooks, OLE documents and DDE servers between
 * supbook records and the externalLink parts of an xlsx package. On saving, WriteExternalLinks
 * walks the supbook list, opens one part per book that needs saving and hands it to the OLE/DDE or
 * the external-book writer, adding cached cell values when asked. On loading, ReadExternalLink
 * opens the part behind one relationship id, builds a book from the first link element it knows
 * and appends it to the references. Elements it doesn't take apart are kept as raw XML on the book
 * and written back later. A link whose path is missing travels both ways as a book named with the
 * #REF! error text.
 */
#include "engine/xlsx/xlsx_external_links.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "engine/core/cell_address.h"
#include "engine/core/formula_messages.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/extern_name_record.h"
#include "engine/model/label_records.h"
#include "engine/model/references.h"
#include "engine/model/supbook_record.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/open_xml_namespaces.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/package/xml_writer.h"
#include "engine/records/cell_record.h"
#include "engine/xlsx/xlsx_sheet_reader.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

constexpr char16_t kExternalLinkContentType[] =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml";
constexpr char16_t kPathMissingRelType[] =
    u"http://schemas.microsoft.com/office/2006/relationships/xlExternalLinkPath/xlPathMissing";
// ExternalLinkFileName cuts exactly eight characters when it meets this prefix, so the two must
// change together.
constexpr char16_t kFilePrefix[] = u"file:///";
// Rows and columns in a part count from 1, so these limits are themselves the highest valid
// numbers: row 1048576 and column 16384, which is XFD.
constexpr std::int32_t kLinkMaxRows = 1048576;
constexpr std::int32_t kLinkMaxCols = 16384;
// Binary records of the cells a book caches: XCT opens a sheet, CRN holds one row's run of cells.
constexpr std::int32_t kXctId = 0x0059;
constexpr std::int32_t kCrnId = 0x005A;

// This text doubles as the book name for a missing path: the readers assign it and the writers
// compare against it, so both sides must get it from here.
std::u16string LinkRefError() {
  return std::u16string(TFormulaMessages::ErrString(TTbnFormulaErrorValue::ErrRef));
}

// Being noreturn lets LinkNumber end its catch block here without returning a value.
[[noreturn]] void LinkFileInvalid() { XlsMessages::ThrowException(XlsErr{4}); }

// One cached value of another workbook, whichever format it came from.
struct TLinkCell {
  enum class TKind { Number, Text, Bool, Error };
  // Row and Col count from 0; TLinkRowText adds 1 to each when it builds the references.
  std::int32_t Row = 0;
  std::int32_t Col = 0;
  TKind Kind = TKind::Number;
  // Also carries the Bool and Error kinds: zero or non-zero for a Bool, the file's error code for
  // an Error.
  double Number = 0;
  std::u16string Text;
};

using TLinkSheets = std::map<std::int32_t, std::vector<TLinkCell>>;

// The cells a binary file cached for the book: each XCT names a sheet, the CRNs after it hold its
// cells. A record cut short ends the reading of the caches; what came before stays.
TLinkSheets CellsOfBinaryCaches(const TSupBookRecord& book) {
  TLinkSheets sheets;
  // Stays -1 until the first XCT is seen, so that CRN records before it are skipped rather than
  // filed under a sheet that was never named.
  std::int32_t sheet = -1;
  for (const auto& record : book.Caches) {
    const std::vector<std::uint8_t>& d = record->Data;
    if (record->Id == kXctId) {
      if (d.size() < 4) break;
      // The sheet index is a 16-bit little-endian number after two bytes that are not used here:
      // 05 01 in bytes 2 and 3 gives 0x0105, sheet 261.
      sheet = d[2] | (d[3] << 8);
      continue;
    }
    if (record->Id != kCrnId || sheet < 0) continue;
    if (d.size() < 4) break;
    // The last column comes before the first one. Both are single bytes, so a run can't go past
    // column 255, while the row takes two bytes, low one first.
    const std::int32_t lastCol = d[0], firstCol = d[1], row = d[2] | (d[3] << 8);
    std::size_t pos = 4;
    bool cut = false;
    for (std::int32_t col = firstCol; col <= lastCol && !cut; ++col) {
      if (pos >= d.size()) {
        cut = true;
        break;
      }
      TLinkCell cell;
      cell.Row = row;
      cell.Col = col;
      const std::uint8_t type = d[pos++];
      // pos already stands behind the type byte. Text needs a 3-byte head, two for the length and
      // one for the flags; the other types fill 8 bytes. The check must come before either branch
      // reads from d.
      if (pos + (type == 0x02 ? 3 : 8) > d.size()) {
        cut = true;
        break;
      }
      if (type == 0x01) {
        std::uint64_t bits = 0;
        // Putting the bits together low byte first gives the same integer on any host byte order;
        // memcpy then reinterprets it as a double without breaking the aliasing rules.
        for (std::size_t i = 0; i < 8; ++i) bits |= std::uint64_t{d[pos + i]} << (8 * i);
        std::memcpy(&cell.Number, &bits, sizeof bits);
        pos += 8;
      } else if (type == 0x02) {
        const std::size_t count = d[pos] | (std::size_t{d[pos + 1]} << 8);
        const bool wide = (d[pos + 2] & 1) != 0;
        pos += 3;
        // The length counts characters, not bytes: 5 characters take 10 bytes when the wide flag
        // is set and 5 when it isn't.
        if (pos + count * (wide ? 2 : 1) > d.size()) {
          cut = true;
          break;
        }
        cell.Kind = TLinkCell::TKind::Text;
        for (std::size_t i = 0; i < count; ++i)
          cell.Text += wide ? static_cast<char16_t>(d[pos + 2 * i] | (d[pos + 2 * i + 1] << 8))
                            : static_cast<char16_t>(d[pos + i]);
        pos += count * (wide ? 2 : 1);
      } else if (type == 0x04 || type == 0x10) {
        cell.Kind = type == 0x04 ? TLinkCell::TKind::Bool : TLinkCell::TKind::Error;
        cell.Number = d[pos];
        pos += 8;
      } else {
        // An empty cell, or a kind no cache holds.
        pos += 8;
        // No cell is stored, but the loop still moves to the next column, so the cells after the
        // gap keep their right places.
        continue;
      }
      sheets[sheet].push_back(std::move(cell));
    }
    // The inner break leaves just the run of columns; this one ends the whole reading, because
    // sheets may already hold the cells that came before the cut.
    if (cut) break;
  }
  return sheets;
}

// The rows of one cached sheet go out as ready text: a row is written in one piece, not element by
// element, since a link may cache as many cells as a sheet holds.
class TLinkRowText {
 public:
  explicit TLinkRowText(TOpenXmlWriter& w) : w_(w) {
    if (!w.DefaultElementPrefix.empty()) prefix_ = w.DefaultElementPrefix + u":";
  }
  ~TLinkRowText() = default;
  TLinkRowText(const TLinkRowText&) = delete;
  TLinkRowText& operator=(const TLinkRowText&) = delete;

  // Adds one cell, closing the open row and starting another whenever the row number changes.
  // Callers must therefore pass cells grouped by row: going back to an earlier row would open a
  // second row element with the same number.
  void Cell(std::int32_t row, std::int32_t col, TLinkCell::TKind kind, double number,
            std::u16string_view text) {
    char16_t digits[24];
    if (row != row_) {
      EndRow();
      row_ = row;
      Open(u"row");
      text_ += u" r=\"";
      text_ += IntText(row + 1, digits);
      text_ += u"\">";
    }
    Open(u"cell");
    text_ += u" r=\"";
    // Column letters come out last one first, with 1 taken off at each step because there is no
    // zero digit. For col 27, c is 28: 27 % 26 gives B, then c becomes 1 and gives A, and reading
    // backwards yields AB.
    for (std::int32_t c = col + 1; c > 0; c = (c - 1) / 26)
      letters_.push_back(static_cast<char16_t>(u'A' + (c - 1) % 26));
    text_.append(letters_.rbegin(), letters_.rend());
    letters_.clear();
    text_ += IntText(row + 1, digits);
    text_ += u'"';
    switch (kind) {
      case TLinkCell::TKind::Number:
        if (std::isfinite(number)) {
          text_ += u'>';
          char16_t buffer[32];
          // An empty result means the quick formatter gave no text, and the round-trip conversion
          // steps in. It stays inside the call so that a string returned by value lives as long as
          // the view on it.
          const std::u16string_view n = TOpenXmlWriter::NumberText(number, buffer);
          Value(n.empty() ? std::u16string_view(Convert::ToStringRoundtrip(number, 0)) : n, false);
        } else {
          // Infinity and NaN have no number text in a cell, so they go out as a #NUM! error;
          // LinkCellRecord makes the same choice for such values on reading.
          text_ += u" t=\"e\">";
          Value(TFormulaMessages::ErrString(TTbnFormulaErrorValue::ErrNum), false);
        }
        break;
      case TLinkCell::TKind::Text:
        text_ += u" t=\"str\">";
        Value(text, true);
        break;
      case TLinkCell::TKind::Bool:
        text_ += u" t=\"b\">";
        Value(number != 0 ? u"1" : u"0", false);
        break;
      case TLinkCell::TKind::Error:
        text_ += u" t=\"e\">";
        Value(TFormulaMessages::ErrString(
                  TFormulaMessages::ErrorFromFileCode(static_cast<std::int32_t>(number))),
              false);
        break;
    }
    Close(u"cell");
    // A flush may fall in the middle of a row. That does no harm, as row_ remembers that the row's
    // end tag is still owed.
    if (text_.size() > kFlushSize) Flush();
  }

  // Must be called after the last cell and before the enclosing element is closed. The destructor
  // writes nothing, so without this call the last end tag and the buffered text would be lost.
  void Finish() {
    EndRow();
    Flush();
  }

 private:
  static constexpr std::size_t kFlushSize = 32 * 1024;

  // Fills the buffer from its end, so 105 is stored as 5, 0, 1 moving left and needs no reversing.
  // The value must not be negative. The view points into the buffer and is valid until the next
  // call with the same one.
  static std::u16string_view IntText(std::int32_t value, char16_t (&buffer)[24]) {
    std::size_t n = 24;
    do {
      buffer[--n] = static_cast<char16_t>(u'0' + value % 10);
      value /= 10;
    } while (value > 0);
    return {buffer + n, 24 - n};
  }

  // Leaves the tag without its closing bracket so that the caller can add attributes; each caller
  // must finish it.
  void Open(std::u16string_view name) {
    text_ += u'<';
    text_ += prefix_;
    text_ += name;
  }
  void Close(std::u16string_view name) {
    text_ += u"</";
    text_ += prefix_;
    text_ += name;
    text_ += u'>';
  }
  // Text keeps its spaces the way the writer's own text elements do.
  void Value(std::u16string_view value, bool allowPreserve) {
    Open(u"v");
    if (allowPreserve && NeedsPreserve(value)) text_ += u" xml:space=\"preserve\"";
    // An empty text still gets its element, closed in place. On reading, that element is what
    // tells an empty string from a cell without a value.
    if (value.empty()) {
      text_ += u"/>";
      return;
    }
    text_ += u'>';
    TXmlWriter::AppendEscaped(text_, value);
    Close(u"v");
  }
  static bool NeedsPreserve(std::u16string_view text) {
    // Starting as true makes a leading space count as the second of a pair. So " a" and "a  b"
    // return true inside the loop, "a " returns true at the end, and "a b" needs nothing.
    bool afterSpace = true;
    for (char16_t c : text) {
      const bool space = c == u' ' || c == u'\t' || c == u'\n';
      if (space && afterSpace) return true;
      afterSpace = space;
    }
    return !text.empty() && afterSpace;
  }
  void EndRow() {
    // A negative row_ means that no row is open, which covers the first cell and a Finish without
    // any cells.
    if (row_ < 0) return;
    Close(u"row");
    row_ = -1;
  }
  void Flush() {
    if (text_.empty()) return;
    w_.WriteRaw(text_);
    text_.clear();
  }

  TOpenXmlWriter& w_;
  std::u16string prefix_;
  std::u16string text_;
  // A member rather than a local, so its storage is reused from cell to cell.
  std::u16string letters_;
  std::int32_t row_ = -1;
};

// The cells of one cached sheet read from a package, as they are stored.
void WritePackageCells(TLinkRowText& out, const TExternalSheetData& data) {
  // The key is the pair of row and column. TLinkRowText needs whole rows together, so this loop
  // relies on the order in which Cells() yields them. Records of a type not tested below are left
  // out.
  for (const auto& [at, record] : data.Cells()) {
    const TCellRecord* r = record.get();
    if (const auto* n = dynamic_cast<const TRKRecord*>(r); n != nullptr) {
      out.Cell(at.first, at.second, TLinkCell::TKind::Number, TRKRecord::GetValue(n->RK), {});
    } else if (const auto* text = dynamic_cast<const TxLabelRecord*>(r); text != nullptr) {
      out.Cell(at.first, at.second, TLinkCell::TKind::Text, 0, text->Text);
    } else if (const auto* num = dynamic_cast<const TNumberRecord*>(r); num != nullptr) {
      out.Cell(at.first, at.second, TLinkCell::TKind::Number, num->Value, {});
    } else if (const auto* be = dynamic_cast<const TBoolErrRecord*>(r); be != nullptr) {
      out.Cell(at.first, at.second, be->IsError != 0 ? TLinkCell::TKind::Error : TLinkCell::TKind::Bool,
               be->Value, {});
    }
  }
}

// One sheet with cells is enough to make the package data the source for the whole book; the two
// sources are not mixed. Slots may have no sheet behind them, hence the null test.
bool HasPackageCells(const TSupBookRecord& book) {
  for (std::int32_t s = 0; s < book.CachedSheetSlots(); ++s) {
    const TExternalSheetData* data = book.FindSheet(s);
    if (data != nullptr && data->Get_Count() > 0) return true;
  }
  return false;
}

// The cached cells of every sheet: those read from a package, else those of the binary records.
void WriteSheetDataSet(TOpenXmlWriter& w, const TSupBookRecord& book) {
  const bool fromPackage = HasPackageCells(book);
  // The binary records are parsed just when they will be used; otherwise the map stays empty.
  const TLinkSheets binary = fromPackage || book.Caches.empty() ? TLinkSheets() : CellsOfBinaryCaches(book);
  const std::int32_t slots = fromPackage ? book.CachedSheetSlots() : book.SheetCount();
  bool opened = false;
  // The second bound keeps each sheetId within the book's own sheet count, even if there are more
  // cached slots than sheets.
  for (std::int32_t sheet = 0; sheet < slots && sheet < book.SheetCount(); ++sheet) {
    const TExternalSheetData* data = fromPackage ? book.FindSheet(sheet) : nullptr;
    const auto cached = fromPackage ? binary.end() : binary.find(sheet);
    if (fromPackage ? data == nullptr || data->Get_Count() == 0
                    : cached == binary.end() || cached->second.empty())
      continue;
    // Opened at the first sheet that has cells, so a book with nothing cached gets no empty
    // sheetDataSet.
    if (!opened) {
      w.WriteStartElement(u"sheetDataSet");
      opened = true;
    }
    w.WriteStartElement(u"sheetData");
    w.WriteAtt(u"sheetId", sheet);
    // Created after the sheetId attribute is written, because its raw text belongs to the content
    // of sheetData.
    TLinkRowText rows(w);
    if (fromPackage) {
      WritePackageCells(rows, *data);
    } else {
      for (const TLinkCell& cell : cached->second)
        rows.Cell(cell.Row, cell.Col, cell.Kind, cell.Number, cell.Text);
    }
    rows.Finish();
    w.WriteEndElement();
  }
  if (opened) w.WriteEndElement();
}

void WriteExternalBook(TOpenXmlWriter& w, const TSupBookRecord& book, TWorkbookGlobals& globals,
                       bool saveValues) {
  const std::u16string name = book.BookName();
  w.WriteStartElement(u"externalBook");
  // The id written here and the relationship created below must use the same number, 1, or the
  // element would point at nothing.
  w.WriteRelationship(u"id", 1);
  // The error text goes out as it is, under its own relationship type. ExternalLinkTarget would
  // escape the hash sign and turn it into %23REF!.
  if (name == LinkRefError())
    w.CreateRelationshipToUri(name, 1, kPathMissingRelType, w.GetRId(1));
  else
    w.CreateRelationshipToUri(ExternalLinkTarget(name), 1, w.Namespaces().ExternalLinkPathRelType,
                              w.GetRId(1));
  if (!book.Get_IsAddin()) {
    w.WriteStartElement(u"sheetNames");
    for (std::int32_t i = 0; i < book.SheetCount(); ++i) {
      w.WriteStartElement(u"sheetName");
      w.WriteAtt(u"val", book.SheetName(i, globals));
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
  if (book.ExternNames.Get_Count() > 0) {
    w.WriteStartElement(u"definedNames");
    for (std::int32_t i = 0; i < book.ExternNames.Get_Count(); ++i) {
      const TExternNameRecord& n = *book.ExternNames.Get_Item(i);
      w.WriteStartElement(u"definedName");
      w.WriteAtt(u"name", n.Get_Name());
      // The record counts sheets from 1 and uses 0 for a name without a sheet, while the file
      // counts from 0 and omits the attribute. Index 3 is written as sheetId 2, and 0 writes none;
      // ReadExternalBook reverses this with its default of -1 plus 1.
      if (n.Get_SheetIndexInOtherFile() > 0) w.WriteAtt(u"sheetId", n.Get_SheetIndexInOtherFile() - 1);
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
  if (saveValues) WriteSheetDataSet(w, book);
  w.WriteEndElement();
}

// Controls the binary path coding may leave in a link text have no place in XML.
std::u16string WithoutControls(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text)
    if (c >= 0x20 || c == u'\t') out += c;
  return out;
}

void WriteOleOrDdeLink(TOpenXmlWriter& w, const TSupBookRecord& book, const std::u16string& link) {
  // The first name decides below between DDE and OLE, so a book without names can't be classified
  // and writes no element.
  if (book.ExternNames.Get_Count() == 0) return;
  // The link text is the program, the character 0x03, then the document. Without that separator
  // the whole text is taken as the document and the program stays empty.
  const std::size_t sep = link.find(u'\x03');
  const std::u16string program = sep == std::u16string::npos ? std::u16string() : link.substr(0, sep);
  const std::u16string document = WithoutControls(sep == std::u16string::npos ? link : link.substr(sep + 1));
  const bool dde = book.ExternNames.Get_Item(0)->Get_IsDdeLink();
  if (dde) {
    w.WriteStartElement(u"ddeLink");
    w.WriteAtt(u"ddeService", program, false);
    w.WriteAtt(u"ddeTopic", document, true);
    w.WriteStartElement(u"ddeItems");
  } else {
    w.WriteStartElement(u"oleLink");
    w.WriteRelationship(u"id", 1);
    w.CreateRelationshipToUri(document, 1, w.Namespaces().OleObjectRelType, w.GetRId(1));
    w.WriteAtt(u"progId", program);
    w.WriteStartElement(u"oleItems");
  }
  for (std::int32_t i = 0; i < book.ExternNames.Get_Count(); ++i) {
    const TExternNameRecord& n = *book.ExternNames.Get_Item(i);
    // Bits 0x0002 and 0x0004 mean the same for both kinds, while 0x0008 is looked at for DDE and
    // 0x8000 for OLE. Flags of 0x0006 give advise and preferPic but neither ole nor icon.
    const std::int32_t flags = n.Get_OptionFlags();
    w.WriteStartElement(dde ? u"ddeItem" : u"oleItem");
    w.WriteAtt(u"name", n.Get_Name());
    if (dde) {
      w.WriteAtt(u"ole", (flags & 0x0008) != 0, false);
      w.WriteAtt(u"advise", (flags & 0x0002) != 0, false);
      w.WriteAtt(u"preferPic", (flags & 0x0004) != 0, false);
    } else {
      w.WriteAtt(u"icon", (flags & 0x8000) != 0, false);
      w.WriteAtt(u"advise", (flags & 0x0002) != 0, false);
      w.WriteAtt(u"preferPic", (flags & 0x0004) != 0, false);
    }
    w.WriteEndElement();
  }
  w.WriteEndElement();
  w.WriteEndElement();
}

// ---------------------------------------------------------------- reading

template <typename F>
void ForLinkChildren(TOpenXmlReader& r, F&& read) {
  // Runs read once for each child of the current element. Name and simple flag are taken first,
  // since NextTag moves the reader off the element; callers must likewise fetch its attributes
  // before calling. The callback has to consume its child completely, or the loop would see the
  // same tag again or mistake a grandchild for a child.
  const std::u16string end = r.RecordRawName();
  const bool simple = r.Get_IsSimpleTag();
  r.NextTag();
  // A self-closed element has no end tag, so waiting for one would swallow the siblings that
  // follow.
  if (simple) return;
  while (!r.AtEndElement(end)) {
    // Without this test a part that breaks off early would keep the loop waiting for an end tag
    // that never comes.
    if (r.Get_Eof()) LinkFileInvalid();
    read(r.RecordLocalName());
  }
}

// The 0-based column of a cell reference's letters.
std::int32_t LinkColumn(const std::u16string& ref) {
  // Reads letters as base-26 digits from 1 to 26 and stops at the first other character. AB12
  // gives 1, then 1 * 26 + 2 = 28, and returns 27. The digits are ignored; the row number comes
  // from the row element.
  std::int64_t col = 0;
  std::size_t i = 0;
  for (; i < ref.size(); ++i) {
    char16_t ch = ref[i];
    if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - u'a' + u'A');
    if (ch < u'A' || ch > u'Z') break;
    col = col * 26 + (ch - u'A' + 1);
    // Leaving as soon as the limit is passed keeps a long run of letters from overflowing col.
    if (col > kLinkMaxCols) break;
  }
  if (i == 0 || col > kLinkMaxCols) TTbnMessages::ThrowException(TbnErr{26}, {ref});
  return static_cast<std::int32_t>(col - 1);
}

double LinkNumber(const std::u16string& text) {
  try {
    return Convert::ToDouble(text, 0);
  } catch (const rtl::Exception&) {
    LinkFileInvalid();
  }
}

std::unique_ptr<TCellRecord> LinkCellRecord(const std::u16string& type, const std::u16string& value,
                                            bool dates1904) {
  if (type == u"str" || type == u"inlineStr") return std::make_unique<TxLabelRecord>(value);
  // Accepts the words true and false as well as numbers, where anything but zero is true. Other
  // text makes LinkNumber throw.
  if (type == u"b")
    return std::make_unique<TBoolErrRecord>(value == u"true" ||
                                            (value != u"false" && LinkNumber(value) != 0));
  if (type == u"e")
    return TBoolErrRecord::CreateError(
        static_cast<std::uint8_t>(TFormulaMessages::StringToErrCode(value, false)));
  // Dates are stored as serial numbers, which depend on whether the workbook counts from 1904.
  const double v = type == u"d" ? IsoToSerial(value, dates1904) : LinkNumber(value);
  if (!std::isfinite(v))
    return TBoolErrRecord::CreateError(static_cast<std::uint8_t>(TTbnFormulaErrorValue::ErrNum));
  // Values that fit the compact RK form use it; the rest keep a full double.
  if (TRKRecord::IsRK(v)) return std::make_unique<TRKRecord>(v);
  return std::make_unique<TNumberRecord>(v);
}

// Holds a cell until its book exists: ReadExternalBook creates the book after all children are
// read, because the sheet names must be in place before cells can be added.
struct TLinkCachedCell {
  std::int32_t Sheet;
  std::int32_t Row;
  std::int32_t Col;
  std::unique_ptr<TCellRecord> Record;
};

void ReadLinkSheetData(TOpenXmlReader& r, bool dates1904, std::vector<TLinkCachedCell>& cells) {
  // A missing sheetId gives -1. The rows are still walked and their references checked, but no
  // cell is stored.
  const std::int32_t sheet = r.GetAttributeAsInt(u"sheetId", -1);
  ForLinkChildren(r, [&](const std::u16string& name) {
    if (name != u"row") {
      r.FinishTagAndIgnoreChildren();
      return;
    }
    // A missing row number reads as 0 and becomes -1 here, so it is rejected just like a number
    // beyond the limit.
    const std::int32_t row = r.GetAttributeAsInt(u"r", 0) - 1;
    if (row < 0 || row >= kLinkMaxRows) LinkFileInvalid();
    ForLinkChildren(r, [&](const std::u16string& cellName) {
      if (cellName != u"cell") {
        r.FinishTagAndIgnoreChildren();
        return;
      }
      const std::int32_t col = LinkColumn(r.GetAttribute(u"r"));
      const std::u16string type = r.GetAttribute(u"t");
      bool hasValue = false;
      std::u16string value;
      ForLinkChildren(r, [&](const std::u16string& child) {
        if (child == u"v") {
          value = r.ReadValueAsString();
          hasValue = true;
        } else {
          r.FinishTagAndIgnoreChildren();
        }
      });
      // The value is optional: a cell without one, or a number without digits, caches nothing.
      if (value.empty() && type != u"str" && type != u"inlineStr") hasValue = false;
      // The record is built inside this test, so a value that will be dropped is never converted
      // and can't raise an error.
      if (hasValue && sheet >= 0) cells.push_back({sheet, row, col, LinkCellRecord(type, value, dates1904)});
    });
  });
}

std::unique_ptr<TSupBookRecord> ReadExternalBook(TOpenXmlReader& r, bool dates1904) {
  r.ReportUnlistedRelationship(r.GetRelationship(u"id"), u"the linked workbook reads as \"#REF!\"");
  std::u16string fileName = ExternalLinkFileName(r.GetExternalLink(r.GetRelationship(u"id")));
  // A link without a usable target becomes a missing-path book, which WriteExternalBook recognises
  // by this name.
  if (fileName.empty()) fileName = LinkRefError();
  std::vector<std::u16string> sheetNames;
  std::vector<std::unique_ptr<TExternNameRecord>> names;
  std::vector<TLinkCachedCell> cells;
  ForLinkChildren(r, [&](const std::u16string& name) {
    if (name == u"sheetNames") {
      ForLinkChildren(r, [&](const std::u16string& child) {
        if (child == u"sheetName") sheetNames.push_back(r.GetAttribute(u"val"));
        r.FinishTagAndIgnoreChildren();
      });
    } else if (name == u"definedNames") {
      ForLinkChildren(r, [&](const std::u16string& child) {
        if (child == u"definedName")
          names.push_back(TExternNameRecord::CreateExternName(r.GetAttributeAsInt(u"sheetId", -1) + 1,
                                                              r.GetAttribute(u"name")));
        r.FinishTagAndIgnoreChildren();
      });
    } else if (name == u"sheetDataSet") {
      ForLinkChildren(r, [&](const std::u16string& child) {
        if (child == u"sheetData")
          ReadLinkSheetData(r, dates1904, cells);
        else
          r.FinishTagAndIgnoreChildren();
      });
    } else {
      r.FinishTagAndIgnoreChildren();
    }
  });
  auto book = TSupBookRecord::CreateExternalRef(fileName, u"");
  book->AddExternalSheets(sheetNames);
  for (auto& n : names) book->AddExternName(std::move(n));
  // A cell whose sheetId has no matching sheet name is dropped: with three names, sheetId 2 is the
  // last one kept.
  for (TLinkCachedCell& cell : cells)
    if (cell.Sheet < book->SheetCount())
      book->GetSheet(cell.Sheet)->Add(cell.Row, cell.Col, std::move(cell.Record));
  return book;
}

std::unique_ptr<TSupBookRecord> ReadOleLink(TOpenXmlReader& r) {
  r.ReportUnlistedRelationship(r.GetRelationship(u"id"), u"the linked document is not known");
  const std::u16string document = ExternalLinkFileName(r.GetExternalLink(r.GetRelationship(u"id")));
  // progId has to be read before ForLinkChildren moves the reader away from the oleLink element.
  auto book = TSupBookRecord::CreateOleOrDdeLink(r.GetAttribute(u"progId"), document);
  ForLinkChildren(r, [&](const std::u16string& name) {
    if (name != u"oleItems") {
      r.FinishTagAndIgnoreChildren();
      return;
    }
    ForLinkChildren(r, [&](const std::u16string& child) {
      if (child == u"oleItem")
        book->AddExternName(TExternNameRecord::CreateOleLink(
            r.GetAttribute(u"name"), r.GetAttributeAsBool(u"icon", false),
            r.GetAttributeAsBool(u"advise", false), r.GetAttributeAsBool(u"preferPic", false)));
      r.FinishTagAndIgnoreChildren();
    });
  });
  return book;
}

std::unique_ptr<TSupBookRecord> ReadDdeLink(TOpenXmlReader& r) {
  // Service and topic fill the same two places as progId and document do for OLE, but both come
  // from attributes, so no relationship is looked up.
  auto book = TSupBookRecord::CreateOleOrDdeLink(r.GetAttribute(u"ddeService"), r.GetAttribute(u"ddeTopic"));
  ForLinkChildren(r, [&](const std::u16string& name) {
    if (name != u"ddeItems") {
      r.FinishTagAndIgnoreChildren();
      return;
    }
    ForLinkChildren(r, [&](const std::u16string& child) {
      if (child == u"ddeItem")
        book->AddExternName(TExternNameRecord::CreateDdeLink(
            r.GetAttribute(u"name"), r.GetAttributeAsBool(u"ole", false),
            r.GetAttributeAsBool(u"advise", false), r.GetAttributeAsBool(u"preferPic", false)));
      // The item's values are not kept.
      r.FinishTagAndIgnoreChildren();
    });
  });
  return book;
}

}  // namespace

std::u16string ExternalLinkTarget(const std::u16string& bookName) {
  std::u16string path = bookName;
  const bool filePath = path.starts_with(u"\\\\") || (path.size() >= 2 && path[1] == u':');
  if (!filePath)
    for (char16_t& c : path)
      if (c == u'\\') c = u'/';
  std::u16string out = filePath ? kFilePrefix : u"";
  constexpr char16_t kHex[] = u"0123456789abcdef";
  for (char16_t c : path) {
    // The percent sign must be escaped too, or a name that contains %20 would come back with a
    // space. All these characters are ASCII, so two hex digits hold each one; non-ASCII characters
    // pass through unescaped.
    if (c == u' ' || c == u'%' || c == u'#' || c == u'{' || c == u'}' || c == u'^' || c == u'`') {
      out += u'%';
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// Undoes the prefix and the escapes of ExternalLinkTarget; slashes are not turned back into
// backslashes.
std::u16string ExternalLinkFileName(const std::u16string& target) {
  const std::u16string_view text =
      std::u16string_view(target).starts_with(kFilePrefix) ? std::u16string_view(target).substr(8) : target;
  const auto hex = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  // Escaped bytes are UTF-8; a run of them is decoded as one.
  std::u16string out;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A percent sign without two hex digits after it is kept as plain text, so 100% comes through
    // unchanged.
    if (text[i] == u'%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
      continue;
    }
    // An ordinary character ends the run, and the decoded bytes must go out before it to keep the
    // order. %C3%A9 has to be decoded as a pair, as neither byte is a character on its own.
    if (!bytes.empty()) {
      out += rtl::Utf8ToUtf16(bytes);
      bytes.clear();
    }
    out += text[i];
  }
  // Covers a target that ends in an escape, where no ordinary character follows to trigger the
  // decoding.
  if (!bytes.empty()) out += rtl::Utf8ToUtf16(bytes);
  return out;
}

void WriteExternalLinks(TOpenXmlWriter& w, TWorkbookGlobals& globals, std::int32_t firstNumber,
                        bool saveValues) {
  const TSupBookRecordList& books = globals.Get_References().Supbooks;
  for (std::int32_t i = 0; i < books.Get_Count(); ++i) {
    const TSupBookRecord& book = *books.Get_Item(i);
    // Skipped books still use up their number. If the second of three is skipped, the parts are
    // externalLink1.xml and externalLink3.xml, with relationship numbers firstNumber and
    // firstNumber + 2.
    if (!book.NeedsSavingXlsx()) continue;
    w.CreatePart(u"/xl/externalLinks/externalLink" + IntToString(i + 1) + u".xml", kExternalLinkContentType);
    w.CreateRelationshipFromUri(TOpenXmlNamespaces::WorkbookUri, w.Namespaces().ExternalLinkRelType,
                                firstNumber + i);
    w.WriteStartDocument(u"externalLink", true);
    // A book of the missing path "#REF!" has no sheets, which makes its text look like a link's.
    const std::u16string link =
        book.BookName() == LinkRefError() ? std::u16string() : book.Get_OleOrDdeLink();
    if (!link.empty())
      WriteOleOrDdeLink(w, book, link);
    else
      WriteExternalBook(w, book, globals, saveValues);
    // Goes inside the root element after the book, so it must come before WriteEndDocument.
    if (!book.XlsxKeptXml.empty()) w.WriteRaw(book.XlsxKeptXml);
    w.WriteEndDocument();
  }
}

void ReadExternalLink(TOpenXmlReader& r, const std::u16string& relId, TReferences& refs, bool dates1904) {
  const std::u16string& ns = r.Namespaces().MainNamespace;
  // relId belongs to the workbook part's relationships, so that part has to be current before the
  // id is looked up.
  r.SelectMasterPartFromUri(r.WorkbookPartName(), ns);
  if (relId.empty() || r.CurrentPart() == nullptr || !r.CurrentPart()->Relationships().ContainsKey(relId) ||
      !r.HasRelatedPart(relId)) {
    // A book is added even when the part can't be found, because leaving it out would shift the
    // position of each book added after it.
    refs.AddSupBook(TSupBookRecord::CreateExternalRef(LinkRefError(), u""));
    return;
  }
  std::unique_ptr<TSupBookRecord> book;
  std::u16string kept;
  // From here on each way out must pop the part again, including an exception; otherwise the
  // reader would stay inside the link part.
  r.SelectFromCurrentPartAndPush(relId, ns);
  try {
    // Moves on to the first tag that isn't an end tag, or to the end of the part.
    while (r.NextTag() && r.AtEndElement()) {
    }
    if (!r.AtEndElement() && r.RecordLocalName() == u"externalLink") {
      ForLinkChildren(r, [&](const std::u16string& name) {
        // The first link element wins. Once book is set, a second one falls through to the last
        // branch and is kept as raw XML with the other elements.
        if (book == nullptr && name == u"externalBook") {
          book = ReadExternalBook(r, dates1904);
        } else if (book == nullptr && name == u"oleLink") {
          book = ReadOleLink(r);
        } else if (book == nullptr && name == u"ddeLink") {
          book = ReadDdeLink(r);
        } else {
          kept += r.GetXml();
        }
      });
    }
  } catch (...) {
    r.PopPart();
    throw;
  }
  r.PopPart();
  if (book == nullptr) book = TSupBookRecord::CreateExternalRef(LinkRefError(), u"");
  book->XlsxKeptXml = std::move(kept);
  refs.AddSupBook(std::move(book));
}

}  // namespace tabulon
