/*
 * Turns a style whose sections own whole formats into a stored record whose elements hold only
 * positions in a list of differential formats, and back again. SetTableStyle runs the path
 * inwards: it validates the name, sends each section's format through GetFormatDXF and puts the
 * record into the list. GetTableStyle runs it outwards and builds a fresh style through
 * ConvertFormatToPublic. The stored positions have meaning only for the DXF list they were made
 * with, so callers must pass that same list each time. In the list, records_ owns the records and
 * byName_ holds bare pointers to them, so a lookup entry is dropped before its record is
 * destroyed.
 */
#include "engine/styles/table_styles.h"

#include "engine/core/hash_coder.h"
#include "engine/core/hash_comparers.h"
#include "engine/core/tbn_messages.h"
#include "engine/styles/dxf_records.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// The position in this table is the element type, and also the section index of a public style and
// the slot of a stored one, so the order is fixed. A list shorter than the declared size would
// still compile and leave null pointers at the end, which TableStyleElementType would then compare
// against.
constexpr const char16_t* kElementNames[kTableStyleSectionCount] = {
    u"wholeTable",
    u"headerRow",
    u"totalRow",
    u"firstColumn",
    u"lastColumn",
    u"firstRowStripe",
    u"secondRowStripe",
    u"firstColumnStripe",
    u"secondColumnStripe",
    u"firstHeaderCell",
    u"lastHeaderCell",
    u"firstTotalCell",
    u"lastTotalCell",
    u"firstSubtotalColumn",
    u"secondSubtotalColumn",
    u"thirdSubtotalColumn",
    u"firstSubtotalRow",
    u"secondSubtotalRow",
    u"thirdSubtotalRow",
    u"blankRow",
    u"firstColumnSubheading",
    u"secondColumnSubheading",
    u"thirdColumnSubheading",
    u"firstRowSubheading",
    u"secondRowSubheading",
    u"thirdRowSubheading",
    u"pageFieldLabels",
    u"pageFieldValues",
};

// The public form switches bold and italic with a single flag, so their two bits are set together
// in the apply mask.
constexpr std::uint16_t kBoldItalic = TTbnFontStyles::Bold | TTbnFontStyles::Italic;

// The lookup, Equals and GetHashCode share this comparer, so they agree on which names are the
// same.
const auto& NameComparer() { return TTbnIStringComparer::Ordinal(); }

}  // namespace

std::u16string TableStyleElementName(std::int32_t type) {
  return type >= 0 && type < kTableStyleSectionCount ? kElementNames[type] : u"";
}

// The match is exact, case included: "headerRow" gives 1 and "HeaderRow" gives -1. AddElement
// ignores a negative type, so an unknown name can be passed on to it without a test.
std::int32_t TableStyleElementType(const std::u16string& name) {
  for (std::int32_t i = 0; i < kTableStyleSectionCount; ++i)
    if (name == kElementNames[i]) return i;
  return -1;
}

// ---- public values

std::int32_t TTableApplyFont::GetHashCode() const {
  return HashCoder::GetHashObj({Color, BoldAndItalic, StrikeOut, Underline});
}
std::int32_t TTableApplyFill::GetHashCode() const {
  return HashCoder::GetHashObj({Pattern, FgColor, BgColor});
}
std::int32_t TTableApplyBorders::GetHashCode() const {
  return HashCoder::GetHashObj({Left, Top, Right, Bottom, Vertical, Horizontal});
}

// Values whose apply flag is off are copied too, although Equals ignores such values for fonts and
// borders.
std::unique_ptr<TTableFormat> TTableFormat::Clone() const {
  auto f = std::make_unique<TTableFormat>();
  f->ApplyFont = ApplyFont;
  f->Font = Font;
  f->ApplyFill = ApplyFill;
  f->Fill = Fill;
  f->ApplyBorders = ApplyBorders;
  f->Borders = Borders;
  return f;
}

bool TTableFormat::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TTableFormat*>(other);
  if (o == nullptr) return false;
  if (!(ApplyFont == o->ApplyFont)) return false;
  if (ApplyFont.Color && !(Font.Color == o->Font.Color)) return false;
  // Style keeps bold, italic and strikeout in one word, so either flag brings the whole word in.
  // With only StrikeOut on, a format with the bold bit and one without it are different.
  if ((ApplyFont.BoldAndItalic || ApplyFont.StrikeOut) && Font.Style != o->Font.Style) return false;
  if (ApplyFont.Underline && Font.Underline != o->Font.Underline) return false;
  // The fill is compared whole, whatever its apply flags say; the hash includes it unconditionally
  // as well.
  if (!(ApplyFill == o->ApplyFill) || !(Fill == o->Fill)) return false;
  if (!(ApplyBorders == o->ApplyBorders)) return false;
  // The border flags of both sides are known to be equal by now, so testing those of this object
  // is enough.
  const TTableApplyBorders& a = ApplyBorders;
  const TTableBorders &b = Borders, &c = o->Borders;
  return (!a.Left || b.Left == c.Left) && (!a.Top || b.Top == c.Top) && (!a.Right || b.Right == c.Right) &&
         (!a.Bottom || b.Bottom == c.Bottom) && (!a.Vertical || b.Vertical == c.Vertical) &&
         (!a.Horizontal || b.Horizontal == c.Horizontal);
}

// Each value that Equals would skip enters as 0, so formats that compare equal also hash equal.
std::int32_t TTableFormat::GetHashCode() const {
  const TTableApplyBorders& a = ApplyBorders;
  return HashCoder::GetHash(
      {ApplyFont.GetHashCode(), ApplyFill.GetHashCode(), ApplyBorders.GetHashCode(),
       ApplyFont.Color ? Font.Color.GetHashCode() : 0,
       ApplyFont.BoldAndItalic || ApplyFont.StrikeOut ? Font.Style : 0,
       ApplyFont.Underline ? static_cast<std::int32_t>(Font.Underline) : 0, Fill.GetHashCode(),
       a.Left ? Borders.Left.GetHashCode() : 0, a.Top ? Borders.Top.GetHashCode() : 0,
       a.Right ? Borders.Right.GetHashCode() : 0, a.Bottom ? Borders.Bottom.GetHashCode() : 0,
       a.Vertical ? Borders.Vertical.GetHashCode() : 0, a.Horizontal ? Borders.Horizontal.GetHashCode() : 0});
}

// Needs a non-null Format, which the constructor provides; the blank format of the new section is
// replaced by the copy.
std::unique_ptr<TCustomTableStyleSection> TCustomTableStyleSection::Clone() const {
  auto s = std::make_unique<TCustomTableStyleSection>();
  s->Format = Format->Clone();
  s->StripeSize = StripeSize;
  return s;
}

bool TCustomTableStyleSection::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TCustomTableStyleSection*>(other);
  return o != nullptr && StripeSize == o->StripeSize &&
         TTabulonObject::EqualsObj(Format.get(), o->Format.get());
}

std::int32_t TCustomTableStyleSection::GetHashCode() const {
  return HashCoder::GetHash({StripeSize, Format ? Format->GetHashCode() : 0});
}

// The array's own indexing does no range check, so the methods that take an index call this first.
// An index of 28 raises the message with 0 and 27 as the limits.
void TCustomTableStyle::CheckSection(std::int32_t index) const {
  if (index < 0 || index >= Get_SectionCount())
    TTbnMessages::ThrowException(TbnErr{5}, {u"section", index, 0, Get_SectionCount() - 1});
}

// An existing section is replaced by a blank one with stripe size 0, and pointers to the old one
// obtained from Get_Item become invalid.
void TCustomTableStyle::CreateSection(std::int32_t index) {
  CheckSection(index);
  Sections[static_cast<std::size_t>(index)] = std::make_unique<TCustomTableStyleSection>();
}

void TCustomTableStyle::DeleteSection(std::int32_t index) {
  CheckSection(index);
  Sections[static_cast<std::size_t>(index)].reset();
}

// The style keeps ownership, and changes made through the pointer change the style itself. The
// pointer lasts until the section is created anew or deleted, or the style is destroyed.
TCustomTableStyleSection* TCustomTableStyle::Get_Item(std::int32_t index) const {
  CheckSection(index);
  return Sections[static_cast<std::size_t>(index)].get();
}

// Sections are cloned and not shared, so the copy can be edited on its own; empty slots stay
// empty.
TCustomTableStylePtr TCustomTableStyle::Clone() const {
  auto s = std::make_shared<TCustomTableStyle>();
  s->Name = Name;
  s->CanBeUsedAsPivotTable = CanBeUsedAsPivotTable;
  s->CanBeUsedAsTable = CanBeUsedAsTable;
  for (std::size_t i = 0; i < Sections.size(); ++i)
    if (Sections[i]) s->Sections[i] = Sections[i]->Clone();
  return s;
}

bool TCustomTableStyle::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TCustomTableStyle*>(other);
  if (o == nullptr || !NameComparer()->Equals(Name, o->Name)) return false;
  if (CanBeUsedAsPivotTable != o->CanBeUsedAsPivotTable || CanBeUsedAsTable != o->CanBeUsedAsTable)
    return false;
  // Sections are compared slot by slot, so the position of a format matters; an empty slot is
  // passed as a null pointer.
  for (std::size_t i = 0; i < Sections.size(); ++i)
    if (!TTabulonObject::EqualsObj(Sections[i].get(), o->Sections[i].get())) return false;
  return true;
}

std::int32_t TCustomTableStyle::GetHashCode() const {
  std::int32_t sections = 0;
  for (std::size_t i = 0; i < Sections.size(); ++i) {
    if (!Sections[i]) continue;
    sections = HashCoder::IncrementalHash(sections, Sections[i]->GetHashCode());
    // The slot number is mixed in because empty slots are skipped: without it, the same section in
    // slot 1 or in slot 2 would give the same hash.
    sections = HashCoder::IncrementalHash(sections, static_cast<std::int32_t>(i));
  }
  // The name is hashed by the comparer that Equals uses, so "Blue" and "BLUE" give the same value;
  // an empty name counts as 0 without asking the comparer.
  return HashCoder::GetHash({Name.empty() ? 0 : NameComparer()->GetHashCode(Name),
                             HashCoder::Hash(CanBeUsedAsPivotTable), HashCoder::Hash(CanBeUsedAsTable),
                             sections});
}

TCustomTableStylePtr TCustomTableStyle_Create() { return std::make_shared<TCustomTableStyle>(); }

// ---- stored form

std::unique_ptr<TXlsxTableStyleElementRecord> TXlsxTableStyleElementRecord::FromCustomTableStyle(
    std::int32_t type, const TCustomTableStyleSection* section, TDXFRecordList& dxfs) {
  // Only an empty slot gives no element. A section with a blank format still gets one, with its
  // own position in the DXF list.
  if (section == nullptr) return nullptr;
  return std::make_unique<TXlsxTableStyleElementRecord>(type, section->StripeSize,
                                                        GetFormatDXF(section->Format.get(), dxfs));
}

// Builds the mask of font style bits that the format sets: StrikeOut alone gives just that bit,
// and both flags give bold, italic and strikeout.
std::uint16_t TXlsxTableStyleElementRecord::GetApplyFontStyle(bool boldAndItalic, bool strikeOut) {
  return static_cast<std::uint16_t>((boldAndItalic ? kBoldItalic : 0) |
                                    (strikeOut ? TTbnFontStyles::StrikeOut : 0));
}

// Builds a complete differential record first, then lets the list find an equal one or take this
// one, so a call may grow the list. A null format is stored as a default record and also gets a
// position.
std::int32_t TXlsxTableStyleElementRecord::GetFormatDXF(const TTableFormat* format, TDXFRecordList& dxfs) {
  auto r = std::make_unique<TDXFRecord>();
  if (format != nullptr) {
    // With no font flag on, both font members stay unset, which ConvertFormatToPublic reads as a
    // format that leaves the font alone.
    if (format->Get_HasFontBlock()) {
      // TTableFont holds only colour, style and underline, so the other arguments are constants.
      // Being the same in each call, they cannot make two otherwise equal formats differ in the
      // list.
      r->Font = TTbnFont::Create(u".", 0, format->Font.Color, format->Font.Style, format->Font.Underline, 0,
                                 0, TFontScheme::None);
      r->ApplyFont = TTbnApplyFont::Create();
      r->ApplyFont.Color = format->ApplyFont.Color;
      r->ApplyFont.Style = GetApplyFontStyle(format->ApplyFont.BoldAndItalic, format->ApplyFont.StrikeOut);
      r->ApplyFont.Underline = format->ApplyFont.Underline;
    }
    // Unlike the font and the borders, the fill is written even when none of its flags is on.
    r->ApplyFill = TCondFmtApplyFill::Create(format->ApplyFill.Pattern, format->ApplyFill.FgColor,
                                             format->ApplyFill.BgColor);
    r->FillPattern = format->Fill.Clone();
    if (format->Get_HasBorderBlock()) {
      const TTableApplyBorders& a = format->ApplyBorders;
      const TTableBorders& b = format->Borders;
      r->ApplyBorders = TTbnApplyBorders::Create();
      r->Borders = TTbnBorders::Create();
      r->OutsideBorders = std::make_unique<TTbnOutsideBorders>();
      r->Borders.Left = b.Left;
      r->ApplyBorders.Left = a.Left;
      r->Borders.Top = b.Top;
      r->ApplyBorders.Top = a.Top;
      r->Borders.Right = b.Right;
      r->ApplyBorders.Right = a.Right;
      r->Borders.Bottom = b.Bottom;
      r->ApplyBorders.Bottom = a.Bottom;
      // The vertical and horizontal lines are kept apart from the four sides, with Has flags in
      // the role of the apply flags. ConvertFormatToPublic reads them back from the same place.
      r->OutsideBorders->Vertical = b.Vertical;
      r->OutsideBorders->HasVertical = a.Vertical;
      r->OutsideBorders->Horizontal = b.Horizontal;
      r->OutsideBorders->HasHorizontal = a.Horizontal;
    }
  }
  // Whether the record was already there makes no difference here, since the position is the
  // result in both cases.
  bool existed = false;
  return dxfs.AddIfNotExists(r, existed);
}

// The reverse of GetFormatDXF. It writes into the given format and leaves parts the record lacks
// as they were, so a freshly created section gives a result free of earlier settings.
void TXlsxTableStyleElementRecord::ConvertFormatToPublic(std::int32_t dxfId, TTableFormat& format,
                                                         const TDXFRecordList& dxfs) {
  // A negative position means no differential format, and the target stays untouched.
  if (dxfId < 0) return;
  const TDXFRecord* r = dxfs.Get_Item(dxfId);
  if (r == nullptr) return;
  // The flags and the font are both needed; if either is absent, the font part of the target is
  // not changed.
  if (r->ApplyFont.HasValue() && !r->Font.IsNull()) {
    format.ApplyFont.Color = r->ApplyFont.Color;
    format.Font.Color = r->Font.Color;
    format.ApplyFont.BoldAndItalic = r->ApplyFont.HasStyleBoldAndItalic();
    format.ApplyFont.StrikeOut = r->ApplyFont.HasStyleStrikeout();
    format.Font.Style = r->Font.Style;
    format.ApplyFont.Underline = r->ApplyFont.Underline;
    format.Font.Underline = r->Font.Underline;
  }
  format.ApplyFill =
      TTableApplyFill::Create(r->ApplyFill.Pattern, r->ApplyFill.FgColor, r->ApplyFill.BgColor);
  format.Fill = r->FillPattern.Clone();
  if (r->ApplyBorders.HasValue() && r->Borders.HasValue()) {
    const TTbnApplyBorders& a = r->ApplyBorders;
    format.Borders.Left = r->Borders.Left;
    format.ApplyBorders.Left = a.Left;
    format.Borders.Top = r->Borders.Top;
    format.ApplyBorders.Top = a.Top;
    format.Borders.Right = r->Borders.Right;
    format.ApplyBorders.Right = a.Right;
    format.Borders.Bottom = r->Borders.Bottom;
    format.ApplyBorders.Bottom = a.Bottom;
    if (const TTbnOutsideBorders* inner = r->OutsideBorders.get()) {
      format.Borders.Vertical = inner->Vertical;
      format.ApplyBorders.Vertical = inner->HasVertical;
      format.Borders.Horizontal = inner->Horizontal;
      format.ApplyBorders.Horizontal = inner->HasHorizontal;
    } else {
      // The target may come in with these flags on, so they are cleared when the record has no
      // inner lines; the line values themselves are left alone.
      format.ApplyBorders.Vertical = format.ApplyBorders.Horizontal = false;
    }
  }
}

void TXlsxTableStyleElementRecord::ToCustomTableStyle(TCustomTableStyleSection& section,
                                                      const TDXFRecordList& dxfs) const {
  ConvertFormatToPublic(DxfId, *section.Format, dxfs);
  section.StripeSize = Size;
}

// The first element of a type wins: adding type 1 with DXF 5 and then type 1 with DXF 7 keeps 5
// and a count of 1. ElementCount goes up only when a slot is filled, so it stays equal to the
// number of occupied slots.
void TXlsxTableStyleRecord::AddElement(std::int32_t type, std::int32_t size, std::int32_t dxfId) {
  if (dxfId < 0 || type < 0 || type >= kTableStyleSectionCount) return;
  auto& slot = Elements[static_cast<std::size_t>(type)];
  if (slot) return;
  slot = std::make_unique<TXlsxTableStyleElementRecord>(type, size, dxfId);
  ++ElementCount;
}

// An index in range may still give null, for a type the style does not set. The record keeps
// ownership.
TXlsxTableStyleElementRecord* TXlsxTableStyleRecord::Element(std::int32_t index) const {
  return rtl::CheckedAt(Elements, index).get();
}

TCustomTableStylePtr TXlsxTableStyleRecord::ToCustomTableStyle(const TDXFRecordList& dxfs) const {
  TCustomTableStylePtr style = TCustomTableStyle_Create();
  style->Set_Name(Name);
  style->Set_CanBeUsedAsPivotTable(Pivot);
  style->Set_CanBeUsedAsTable(Table);
  for (std::int32_t i = 0; i < kTableStyleSectionCount; ++i) {
    const TXlsxTableStyleElementRecord* e = Elements[static_cast<std::size_t>(i)].get();
    if (e == nullptr) continue;
    // The section must be created first, because Get_Item returns null for an empty slot and the
    // result is dereferenced on the next line.
    style->CreateSection(i);
    e->ToCustomTableStyle(*style->Get_Item(i), dxfs);
  }
  return style;
}

std::unique_ptr<TXlsxTableStyleRecord> TXlsxTableStyleRecord::FromCustomTableStyle(
    const ICustomTableStyle& style, TDXFRecordList& dxfs) {
  auto r = std::make_unique<TXlsxTableStyleRecord>(style.Get_Name(), style.Get_CanBeUsedAsPivotTable(),
                                                   style.Get_CanBeUsedAsTable());
  // The loop runs over the fixed 28 types and does not ask Get_SectionCount, so an implementation
  // of the interface must accept each index from 0 to 27.
  for (std::int32_t i = 0; i < kTableStyleSectionCount; ++i) {
    auto e = TXlsxTableStyleElementRecord::FromCustomTableStyle(i, style.Get_Item(i), dxfs);
    if (e) ++r->ElementCount;
    r->Elements[static_cast<std::size_t>(i)] = std::move(e);
  }
  return r;
}

// The cloned elements keep their DXF positions, so renaming needs no DXF list and adds no formats.
std::unique_ptr<TXlsxTableStyleRecord> TXlsxTableStyleRecord::WithNewName(const std::u16string& name) const {
  auto r = std::make_unique<TXlsxTableStyleRecord>(name, Pivot, Table);
  for (std::size_t i = 0; i < Elements.size(); ++i)
    if (Elements[i]) r->Elements[i] = Elements[i]->Clone();
  r->ElementCount = ElementCount;
  return r;
}

// ---- the list

TXlsxTableStyleRecordList::TXlsxTableStyleRecordList() : byName_(NameComparer()) {}

// Neither validates the name nor looks for an earlier record with it; SetTableStyle does both
// before it comes here.
void TXlsxTableStyleRecordList::Add(std::unique_ptr<TXlsxTableStyleRecord> record) {
  // The bare pointer is taken first because record is empty once it has been moved into the
  // vector.
  TXlsxTableStyleRecord* r = record.get();
  records_.push_back(std::move(record));
  byName_.SetItem(r->Name, r);
}

bool TXlsxTableStyleRecordList::TryGetValue(const std::u16string& name,
                                            TXlsxTableStyleRecord*& record) const {
  return byName_.TryGetValue(name, record);
}

// Each successful call builds a separate style. An unknown name gives null, whereas the overload
// by position raises an index error outside the list.
TCustomTableStylePtr TXlsxTableStyleRecordList::GetTableStyle(const std::u16string& name,
                                                              const TDXFRecordList& dxfs) const {
  TXlsxTableStyleRecord* r = nullptr;
  if (!TryGetValue(name, r)) return nullptr;
  return r->ToCustomTableStyle(dxfs);
}

TCustomTableStylePtr TXlsxTableStyleRecordList::GetTableStyle(std::int32_t index,
                                                              const TDXFRecordList& dxfs) const {
  return Get_Item(index)->ToCustomTableStyle(dxfs);
}

TXlsxTableStyleRecord* TXlsxTableStyleRecordList::Get_Item(std::int32_t index) const {
  return rtl::CheckedAt(records_, index).get();
}

// Compares addresses and not names, since two records in the list can bear the same name.
std::int32_t TXlsxTableStyleRecordList::IndexOf(const TXlsxTableStyleRecord* record) const {
  for (std::size_t i = 0; i < records_.size(); ++i)
    if (records_[i].get() == record) return static_cast<std::int32_t>(i);
  return -1;
}

void TXlsxTableStyleRecordList::ValidateName(const std::u16string& name) {
  if (name.empty()) TTbnMessages::ThrowException(TbnErr{198});
  // The length is counted in UTF-16 units: 255 pass and 256 raise, and a character outside the
  // basic plane counts as two.
  if (name.size() > 255) TTbnMessages::ThrowException(TbnErr{154}, {255});
}

// A style whose name matches, ignoring case, is replaced at its old position, so the order of the
// list does not change; a new name goes to the end. The DXF entries of the replaced record are
// left in place, as other elements may share them.
void TXlsxTableStyleRecordList::SetTableStyle(const ICustomTableStyle& style, TDXFRecordList& dxfs) {
  const std::u16string name = style.Get_Name();
  ValidateName(name);
  TXlsxTableStyleRecord* old = nullptr;
  if (TryGetValue(name, old)) {
    const std::int32_t index = IndexOf(old);
    // The conversion comes before any change to the list, so if it raises, the old record and its
    // lookup entry are still there.
    auto r = TXlsxTableStyleRecord::FromCustomTableStyle(style, dxfs);
    TXlsxTableStyleRecord* added = r.get();
    // This must precede the assignment below, which destroys old and its name. Removing the entry
    // before setting it again also lets the key take the new spelling.
    byName_.Remove(old->Name);
    if (index >= 0)
      records_[static_cast<std::size_t>(index)] = std::move(r);
    else
      records_.push_back(std::move(r));
    byName_.SetItem(name, added);
    return;
  }
  Add(TXlsxTableStyleRecord::FromCustomTableStyle(style, dxfs));
}

// All the checks come before the first change, so a refused rename leaves the list as it was. The
// test for the new name ignores case and also sees the style's own entry, so "Blue" to "BLUE"
// raises message 200.
void TXlsxTableStyleRecordList::Rename(const std::u16string& oldName, const std::u16string& newName) {
  ValidateName(newName);
  TXlsxTableStyleRecord* old = nullptr;
  if (!TryGetValue(oldName, old)) TTbnMessages::ThrowException(TbnErr{199}, {oldName});
  if (ContainsName(newName)) TTbnMessages::ThrowException(TbnErr{200}, {newName});
  // The record came from the lookup, whose entries point into records_, so the position is used
  // without a test for -1.
  const std::int32_t index = IndexOf(old);
  auto r = old->WithNewName(newName);
  TXlsxTableStyleRecord* added = r.get();
  byName_.Remove(oldName);
  // The old record is destroyed here, after its copy was made and its lookup entry removed; old
  // must not be used below.
  records_[static_cast<std::size_t>(index)] = std::move(r);
  byName_.SetItem(newName, added);
}

void TXlsxTableStyleRecordList::RemoveAt(std::int32_t index) {
  // Get_Item raises for a position outside the list, so the erase at the end gets a valid one.
  TXlsxTableStyleRecord* r = Get_Item(index);
  TXlsxTableStyleRecord* named = nullptr;
  // A name read twice maps to the last record only: leave that entry alone when removing another.
  if (byName_.TryGetValue(r->Name, named) && named == r) byName_.Remove(r->Name);
  // Destroys the record, so its name had to be used before this; later records move down one
  // position.
  records_.erase(records_.begin() + index);
}

void TXlsxTableStyleRecordList::Remove(const std::u16string& name) {
  TXlsxTableStyleRecord* r = nullptr;
  if (!TryGetValue(name, r)) TTbnMessages::ThrowException(TbnErr{199}, {name});
  // Removes the one record the lookup holds for the name.
  RemoveAt(IndexOf(r));
}

void TXlsxTableStyleRecordList::Clear() {
  // The lookup goes first, so it never holds pointers to destroyed records.
  byName_.Clear();
  records_.clear();
}

}  // namespace tabulon
