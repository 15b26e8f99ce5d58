/*
 * Turns cell styles into binary records and back, and keeps them in a list searched by name. A
 * style comes from a STYLE record, a built-in id or an xlsx entry; an extended record of the same
 * name may then add flags, category and formatting properties. A catalogue indexed by built-in id
 * supplies names, categories and default formats. The list also holds a name index and a pointer
 * to the style with XF 0, which must follow changes of name and XF.
 */
#include "engine/styles/style_records.h"

#include <array>

#include "engine/core/bit_ops.h"
#include "engine/core/hash_comparers.h"
#include "engine/core/str_ops.h"
#include "engine/core/tbn_messages.h"
#include "engine/records/data_stream.h"
#include "engine/records/excel_string.h"
#include "engine/styles/xf_records.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

struct TCatalogueEntry {
  const char16_t* Name;
  std::int32_t Category;
};

// The position of an entry is the built-in id, which the records store and the switch in
// ApplyCatalogue repeats, so the order must not change. The two outline names end in an underscore
// because GetName appends the level number.
constexpr std::array<TCatalogueEntry, TBuiltInStyles::kCount> kCatalogue = {{
    {u"Normal", 1},
    {u"RowLevel_", 2},
    {u"ColLevel_", 2},
    {u"Comma", 5},
    {u"Currency", 5},
    {u"Percent", 5},
    {u"Comma [0]", 5},
    {u"Currency [0]", 5},
    {u"Hyperlink", 2},
    {u"Followed Hyperlink", 2},
    {u"Note", 2},
    {u"Warning Text", 2},
    {u"Emphasis 1 (obsolete)", 4},
    {u"Emphasis 2 (obsolete)", 4},
    {u"Emphasis 3 (obsolete)", 4},
    {u"Title", 3},
    {u"Heading 1", 3},
    {u"Heading 2", 3},
    {u"Heading 3", 3},
    {u"Heading 4", 3},
    {u"Input", 2},
    {u"Output", 2},
    {u"Calculation", 2},
    {u"Check Cell", 2},
    {u"Linked Cell", 2},
    {u"Total", 3},
    {u"Good", 1},
    {u"Bad", 1},
    {u"Neutral", 1},
    {u"Accent1", 4},
    {u"20% - Accent1", 4},
    {u"40% - Accent1", 4},
    {u"60% - Accent1", 4},
    {u"Accent2", 4},
    {u"20% - Accent2", 4},
    {u"40% - Accent2", 4},
    {u"60% - Accent2", 4},
    {u"Accent3", 4},
    {u"20% - Accent3", 4},
    {u"40% - Accent3", 4},
    {u"60% - Accent3", 4},
    {u"Accent4", 4},
    {u"20% - Accent4", 4},
    {u"40% - Accent4", 4},
    {u"60% - Accent4", 4},
    {u"Accent5", 4},
    {u"20% - Accent5", 4},
    {u"40% - Accent5", 4},
    {u"60% - Accent5", 4},
    {u"Accent6", 4},
    {u"20% - Accent6", 4},
    {u"40% - Accent6", 4},
    {u"60% - Accent6", 4},
    {u"Explanatory Text", 2},
}};

constexpr std::int32_t kRowLevelId = 1;
constexpr std::int32_t kColLevelId = 2;
constexpr std::int32_t kFirstAccentId = 29;
constexpr std::int32_t kLastAccentId = 52;

// Also gives the order of the style list. The same comparer serves its name index, so sorted
// search and index look-up agree on which names are equal.
int CompareNames(std::u16string_view a, std::u16string_view b) {
  return TTbnIStringComparer::Ordinal()->Compare(a, b);
}

TExcelColor Rgb(std::uint32_t rgb) {
  return TExcelColor::FromArgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                               static_cast<std::uint8_t>(rgb), 0);
}

void Solid(TTbnFormat& f, const TExcelColor& color) {
  f.FillPattern.Pattern = TTbnPatternStyle::Solid;
  f.FillPattern.FgColor = color;
}

// Style bits are added to those already set, so the default of 0 changes the colour only.
void FontColor(TTbnFormat& f, const TExcelColor& color, std::uint16_t style = 0) {
  f.Font.Color = color;
  f.Font.Style = static_cast<std::uint16_t>(f.Font.Style | style);
}

void AllSides(TTbnFormat& f, TTbnBorderStyle style, const TExcelColor& color) {
  f.Borders.SetAllBorders(style, color);
}

void Bottom(TTbnFormat& f, TTbnBorderStyle style, const TExcelColor& color) {
  f.Borders.Bottom = TTbnOneBorder::Create(style, color);
}

// The size is in twentieths of a point, so 300 is 15 points; 0 keeps the size of the standard
// format.
void Heading(TTbnFormat& f, std::int32_t size20) {
  if (size20 > 0) f.Font.Size20 = size20;
  FontColor(f, TExcelColor::FromTheme(TThemeColor::Dark2), Bold);
}

void Hyperlink(TTbnFormat& f, TThemeColor theme) {
  f.Font.Color = TExcelColor::FromTheme(theme);
  f.Font.Underline = TTbnUnderline::Single;
  f.VAlignment = TVTbnAlignment::Top;
  f.Locked = false;
}

// Ids 29 to 52 form six accents of four variants each. For id 34, 34 - 29 = 5 gives k = 1,
// Accent2, and remainder 1, the 20% variant. The cast needs the accent members of TThemeColor to
// be consecutive.
void ApplyAccent(TTbnFormat& f, std::int32_t id) {
  const std::int32_t k = (id - kFirstAccentId) / 4;
  const TThemeColor slot = static_cast<TThemeColor>(static_cast<std::int32_t>(TThemeColor::Accent1) + k);
  switch ((id - kFirstAccentId) % 4) {
    case 0:
      FontColor(f, TExcelColor::FromTheme(TThemeColor::Light1));
      Solid(f, TExcelColor::FromTheme(slot));
      break;
    case 1:
      Solid(f, TExcelColor::FromTheme(slot, 0.799981688894314));
      break;
    case 2:
      Solid(f, TExcelColor::FromTheme(slot, 0.599993896298105));
      break;
    default:
      FontColor(f, TExcelColor::FromTheme(TThemeColor::Light1));
      Solid(f, TExcelColor::FromTheme(slot, 0.399975585192419));
      break;
  }
}

// Changes only what sets a style apart, so f must already hold the standard format. Ids with no
// rule here, such as 0 to 2 and 12 to 14, leave f as it was.
void ApplyCatalogue(TTbnFormat& f, std::int32_t id) {
  using B = TTbnBorderStyle;
  switch (id) {
    case 3:
      f.Format = u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)";
      break;
    case 4:
      f.Format = u"_(\"$\"\\ * #,##0.00_);_(\"$\"\\ * \\(#,##0.00\\);_(\"$\"\\ * \"-\"??_);_(@_)";
      break;
    case 5:
      // Like its siblings, the style carries its number format (built-in format 9).
      f.Format = u"0%";
      break;
    case 6:
      f.Format = u"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
      break;
    case 7:
      f.Format = u"_(\"$\"\\ * #,##0_);_(\"$\"\\ * \\(#,##0\\);_(\"$\"\\ * \"-\"_);_(@_)";
      break;
    case 8:
      Hyperlink(f, TThemeColor::HyperLink);
      break;
    case 9:
      Hyperlink(f, TThemeColor::FollowedHyperLink);
      break;
    case 10:
      AllSides(f, B::Thin, Rgb(0xB2B2B2));
      Solid(f, Rgb(0xFFFFCC));
      break;
    case 11:
      FontColor(f, Rgb(0xFF0000));
      break;
    case 15:
      f.Font.Name = u"Cambria";
      f.Font.Size20 = 360;
      f.Font.Scheme = TFontScheme::Major;
      FontColor(f, TExcelColor::FromTheme(TThemeColor::Dark2), Bold);
      break;
    case 16:
      Heading(f, 300);
      Bottom(f, B::Thick, TExcelColor::FromTheme(TThemeColor::Accent1));
      break;
    case 17:
      Heading(f, 260);
      Bottom(f, B::Thick, TExcelColor::FromTheme(TThemeColor::Accent1, 0.499984740745262));
      break;
    case 18:
      Heading(f, 0);
      Bottom(f, B::Medium, TExcelColor::FromTheme(TThemeColor::Accent1, 0.399975585192419));
      break;
    case 19:
      Heading(f, 0);
      break;
    case 20:
      FontColor(f, Rgb(0x3F3F76));
      AllSides(f, B::Thin, Rgb(0x7F7F7F));
      Solid(f, Rgb(0xFFCC99));
      break;
    case 21:
      FontColor(f, Rgb(0x3F3F3F), Bold);
      AllSides(f, B::Thin, Rgb(0x3F3F3F));
      Solid(f, Rgb(0xF2F2F2));
      break;
    case 22:
      FontColor(f, Rgb(0xFA7D00), Bold);
      AllSides(f, B::Thin, Rgb(0x7F7F7F));
      Solid(f, Rgb(0xF2F2F2));
      break;
    case 23:
      FontColor(f, TExcelColor::FromTheme(TThemeColor::Light1), Bold);
      AllSides(f, B::Double, Rgb(0x3F3F3F));
      Solid(f, Rgb(0xA5A5A5));
      break;
    case 24:
      FontColor(f, Rgb(0xFA7D00));
      Bottom(f, B::Double, Rgb(0xFF8001));
      break;
    case 25:
      // Passing the current colour back in adds bold and leaves the colour alone.
      FontColor(f, f.Font.Color, Bold);
      f.Borders.Top = TTbnOneBorder::Create(B::Thin, TExcelColor::FromTheme(TThemeColor::Accent1));
      Bottom(f, B::Double, TExcelColor::FromTheme(TThemeColor::Accent1));
      break;
    case 26:
      FontColor(f, Rgb(0x006100));
      Solid(f, Rgb(0xC6EFCE));
      break;
    case 27:
      FontColor(f, Rgb(0x9C0006));
      Solid(f, Rgb(0xFFC7CE));
      break;
    case 28:
      FontColor(f, Rgb(0x9C6500));
      Solid(f, Rgb(0xFFEB9C));
      break;
    case 53:
      FontColor(f, Rgb(0x7F7F7F), Italic);
      break;
    default:
      if (id >= kFirstAccentId && id <= kLastAccentId) ApplyAccent(f, id);
      break;
  }
}

void PutWord(std::vector<std::uint8_t>& b, std::int32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

std::vector<std::uint8_t> NameString16(const std::u16string& name) {
  const TExcelString s = TExcelString::Create(nullptr, 2, name, {}, false);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(s.TotalSize()));
  s.CopyToPtr(bytes, 0);
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------- TBuiltInStyles

std::u16string TBuiltInStyles::GetName(std::uint8_t id, std::int32_t level) {
  if (id >= kCount) return u"INTERNAL__" + rtl::IntToStr(id);
  std::u16string name = kCatalogue[id].Name;
  // Levels count from 0 but names from 1, so id 1 with level 0 is RowLevel_1.
  if (id == kRowLevelId || id == kColLevelId) name += rtl::IntToStr(level + 1);
  return name;
}

// Reverse of GetName: answers the built-in id, -1 for a name that is not built in, and 0 (Normal)
// for an empty name. The level is 0 unless an outline name matches.
std::int32_t TBuiltInStyles::GetIdAndLevel(const std::u16string& name, std::int32_t& level) {
  level = 0;
  if (name.empty()) return 0;
  const std::u16string trimmed = rtl::Trim(name);
  for (std::int32_t id = 0; id < kCount; ++id) {
    if (id == kRowLevelId || id == kColLevelId) continue;
    if (CompareNames(trimmed, kCatalogue[static_cast<std::size_t>(id)].Name) == 0) return id;
  }
  for (std::int32_t id : {kRowLevelId, kColLevelId}) {
    const std::u16string_view prefix = kCatalogue[static_cast<std::size_t>(id)].Name;
    // Exactly one digit from 1 to 9 must follow the prefix: RowLevel_3 gives id 1 and level 2,
    // while RowLevel_0 and RowLevel_10 give -1.
    if (trimmed.size() != prefix.size() + 1) continue;
    if (CompareNames(std::u16string_view(trimmed).substr(0, prefix.size()), prefix) != 0) continue;
    const char16_t digit = trimmed.back();
    if (digit < u'1' || digit > u'9') continue;
    level = digit - u'1';
    return id;
  }
  return -1;
}

std::int32_t TBuiltInStyles::GetCategory(std::int32_t id) {
  if (id < 0 || id >= kCount) return 0;
  return kCatalogue[static_cast<std::size_t>(id)].Category;
}

// The level has no effect on the format. A negative id gives the null format; an id past the
// catalogue gives the plain standard one, marked as a style.
TTbnFormat TBuiltInStyles::GetDefaultStyle(std::int32_t id, std::int32_t) {
  if (id < 0) return TTbnFormat::Null();
  TTbnFormat f = TTbnFormat::CreateStandard2007();
  f.IsStyle = true;
  ApplyCatalogue(f, id);
  return f;
}

// ---------------------------------------------------------------- TStyleExRecord

bool TStyleExRecord::Get_IsBuiltIn() const { return (GetWord(12) & 0x01) != 0; }
// The word at offset 12 also takes in the category at byte 13, so flags may only be tested in its
// low byte.
bool TStyleExRecord::Get_Hidden() const { return (GetWord(12) & 0x02) != 0; }
bool TStyleExRecord::Get_CustomBuitIn() const { return (GetWord(12) & 0x04) != 0; }
std::int32_t TStyleExRecord::Get_Category() const { return rtl::CheckedAt(Data, 13); }
std::int32_t TStyleExRecord::Get_BuiltInId() const { return rtl::CheckedAt(Data, 14); }

// Tells whether the body reaches to the end of the name. A built-in name is made from the bytes at
// 14 and 15, so 16 bytes are enough; another needs its text too, so 5 characters need 18 + 10 = 28
// bytes. Testing for 18 first keeps the unsigned subtraction from wrapping.
bool TStyleExRecord::Get_HoldsName() const {
  if (Data.size() < 16) return false;
  if (Get_IsBuiltIn()) return true;
  return Data.size() >= 18 && Data.size() - 18 >= 2 * static_cast<std::size_t>(GetWord(16));
}

std::u16string TStyleExRecord::Get_Name() const {
  if (Get_IsBuiltIn()) {
    const std::int32_t level = rtl::CheckedAt(Data, 15);
    return TBuiltInStyles::GetName(rtl::CheckedAt(Data, 14), level == 0xFF ? -1 : level);
  }
  const std::int32_t count = GetWord(16);
  rtl::CheckSpan(Data.size(), 18, 2 * count);
  std::u16string name(static_cast<std::size_t>(count), u'\0');
  for (std::int32_t i = 0; i < count; ++i)
    name[static_cast<std::size_t>(i)] = static_cast<char16_t>(GetWord(18 + 2 * i));
  return name;
}

// The properties are whatever follows the name text: after 6 characters they start at 18 + 12 =
// 30. Nothing left, a count reaching past the end, or a rest of 7000 bytes or more gives an empty
// result.
std::vector<std::uint8_t> TStyleExRecord::Get_XFProps() const {
  const std::int64_t start = 18 + 2 * std::int64_t{GetWord(16)};
  const std::int64_t length = static_cast<std::int64_t>(Data.size()) - start;
  if (length <= 0 || length >= 7000) return {};
  return {Data.begin() + start, Data.end()};
}

std::unique_ptr<TBaseRecord> TStyleExRecord::MemberwiseClone() const {
  return std::make_unique<TStyleExRecord>(Id, Data);
}

// ---------------------------------------------------------------- TStyleRecord

TStyleRecord::TStyleRecord(std::span<const std::uint8_t> body, const TBiff8XFMap* xfMap,
                           const TEncoding* encoding) {
  // The low 12 bits are the XF index and the top bit marks a built-in style: 0x8010 is built-in
  // with index 16.
  const std::int32_t value = BitOps::GetWord(body, 0);
  const std::int32_t fileXF = value & 0x0FFF;
  XF = xfMap != nullptr ? xfMap->GetStyleXF2007(fileXF) : fileXF;
  if ((value & 0x8000) != 0) {
    rtl::CheckSpan(body.size(), 2, 2);
    BuiltInId = body[2];
    Level = body[3] == 0xFF ? -1 : body[3];
    name_ = TBuiltInStyles::GetName(body[2], Level);
  } else {
    BuiltInId = -1;
    Level = -1;
    StrOps::GetBiff5String(encoding == nullptr, body, 2, encoding, name_);
  }
}

// Raises message 153 for an empty name and 154 for one that is too long; code that must hold an
// unnamed style starts from TBlank instead.
TStyleRecord::TStyleRecord(const std::u16string& name, std::int32_t xf, std::int32_t builtInId,
                           std::int32_t level, bool hidden, bool customBuiltIn, std::int32_t category)
    : Category(category),
      XF(xf),
      BuiltInId(builtInId),
      Level(level),
      Hidden(hidden),
      CustomBuiltIn(customBuiltIn),
      name_(ValidateName(name, true)) {}

std::unique_ptr<TStyleRecord> TStyleRecord::CreateBuiltIn(std::int32_t id, std::int32_t xf,
                                                          std::int32_t level) {
  // Only the outline styles have a level; the name lookup answers 0 for the others.
  if (id != kRowLevelId && id != kColLevelId) level = -1;
  return std::make_unique<TStyleRecord>(TBuiltInStyles::GetName(static_cast<std::uint8_t>(id), level), xf, id,
                                        level, false, false, TBuiltInStyles::GetCategory(id));
}

std::unique_ptr<TStyleRecord> TStyleRecord::CreateUserDefined(const std::u16string& name, std::int32_t xf,
                                                              bool hidden) {
  return std::make_unique<TStyleRecord>(name, xf, -1, -1, hidden, false, 0);
}

// A built-in id wins over the name given: the name is then rebuilt from id and level. Without an
// id, the name makes a user style of category 0.
std::unique_ptr<TStyleRecord> TStyleRecord::CreateFromXlsx(const std::u16string& name, std::int32_t xf,
                                                           std::int32_t builtInId, std::int32_t level,
                                                           bool hidden, bool customBuiltIn) {
  if (builtInId < 0 && name.empty()) {
    // Some writers leave both out; the style is kept as an unnamed user style.
    auto style = std::make_unique<TStyleRecord>(TBlank{});
    style->XF = xf;
    style->BuiltInId = -1;
    style->Level = level;
    style->Hidden = hidden;
    style->CustomBuiltIn = customBuiltIn;
    return style;
  }
  if (builtInId < 0)
    return std::make_unique<TStyleRecord>(name, xf, builtInId, level, hidden, customBuiltIn, 0);
  return std::make_unique<TStyleRecord>(TBuiltInStyles::GetName(static_cast<std::uint8_t>(builtInId), level),
                                        xf, builtInId, level, hidden, customBuiltIn,
                                        TBuiltInStyles::GetCategory(builtInId));
}

// With raiseErrors false an unusable name comes back as an empty string, which the caller tests
// for; a usable name is returned unchanged, not trimmed.
std::u16string TStyleRecord::ValidateName(const std::u16string& name, bool raiseErrors) {
  if (name.empty()) {
    if (raiseErrors) TTbnMessages::ThrowException(TbnErr{153});
    return {};
  }
  if (name.size() > kMaxStyleNameLength) {
    if (raiseErrors) TTbnMessages::ThrowException(TbnErr{154}, {kMaxStyleNameLength});
    return {};
  }
  return name;
}

// The names must match exactly here, even when the list found this style through its comparer. XF
// and Level keep the values they had.
void TStyleRecord::AddStyleEx(const TStyleExRecord& styleEx) {
  if (styleEx.Get_Name() != name_) return;
  Hidden = styleEx.Get_Hidden();
  CustomBuiltIn = styleEx.Get_CustomBuitIn();
  Category = styleEx.Get_Category();
  BuiltInId = styleEx.Get_IsBuiltIn() ? styleEx.Get_BuiltInId() : -1;
  XFProps = styleEx.Get_XFProps();
}

std::unique_ptr<TBaseRecord> TStyleRecord::DoCopyTo(TSheetInfo*) const { return MemberwiseClone(); }

// Starts from TBlank so that an unnamed style can be copied without the name check raising.
// FutureStorage is cloned rather than shared with the copy.
std::unique_ptr<TBaseRecord> TStyleRecord::MemberwiseClone() const {
  auto c = std::make_unique<TStyleRecord>(TBlank{});
  c->Category = Category;
  c->XF = XF;
  c->BuiltInId = BuiltInId;
  c->Level = Level;
  c->Hidden = Hidden;
  c->CustomBuiltIn = CustomBuiltIn;
  c->XFProps = XFProps;
  c->AutoAdded = AutoAdded;
  c->FutureStorage = TFutureStorage::Clone(FutureStorage.get());
  c->name_ = name_;
  return c;
}

std::int32_t TStyleRecord::StyleSize() const {
  if (Get_IsBiff8BuiltIn()) return 4;
  return 2 + TExcelString::Create(nullptr, 2, name_, {}, false).TotalSize();
}

// The fixed part is 18 bytes and each character takes 2; empty properties still take 4 zero bytes,
// so a six-letter name without properties needs 18 + 12 + 4 = 34.
std::int32_t TStyleRecord::StyleExSize() const {
  return 18 + 2 * static_cast<std::int32_t>(name_.size()) +
         (XFProps.empty() ? 4 : static_cast<std::int32_t>(XFProps.size()));
}

std::int32_t TStyleRecord::TotalSizeNoHeaders() const {
  if (AutoAdded) return 0;
  // The first record's header is left to TotalSize, but the 4 header bytes of the extended record
  // are counted here.
  return StyleSize() + (Get_NeedsStyleEx() ? StyleExSize() + 4 : 0);
}

std::int32_t TStyleRecord::TotalSize() const {
  if (AutoAdded) return 0;
  return TotalSizeNoHeaders() + 4;
}

std::int32_t TStyleRecord::CompareTo(const TBaseRecord* other) const {
  const auto* o = static_cast<const TStyleRecord*>(other);
  return CompareNames(name_, o->name_);
}

void TStyleRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t) const {
  // Both total sizes answer 0 for such a style, so the writer must skip it too; the sizes have to
  // equal the bytes written.
  if (AutoAdded) return;
  // XF is the index in memory; the map held by the save data gives the index to write.
  const std::int32_t fileXF = rtl::CheckedAt(saveData.StyleXFMap, XF);
  Biff8Utils::CheckXF(fileXF);
  std::vector<std::uint8_t> body;
  PutWord(body, fileXF | (Get_IsBiff8BuiltIn() ? 0x8000 : 0));
  if (Get_IsBiff8BuiltIn()) {
    body.push_back(static_cast<std::uint8_t>(BuiltInId));
    // Only the outline styles store a level; the others write FF, which the reading constructor
    // turns into -1.
    body.push_back(static_cast<std::uint8_t>(
        BuiltInId == kRowLevelId || BuiltInId == kColLevelId ? Get_iLevelBiff8() : 0xFF));
  } else {
    const std::vector<std::uint8_t> text = NameString16(name_);
    body.insert(body.end(), text.begin(), text.end());
  }
  stream.WriteHeader(kStyleRecordId, static_cast<std::uint16_t>(body.size()));
  stream.Write(body, static_cast<std::int32_t>(body.size()));
  if (Get_NeedsStyleEx()) WriteStyleEx(stream);
}

// Writes the layout that TStyleExRecord reads: record id and ten zero bytes fill offsets 0 to 11,
// then come flags at 12, category at 13, id at 14, level at 15, name length at 16 and text from
// 18. A change here must be repeated in StyleExSize.
void TStyleRecord::WriteStyleEx(IDataStream& stream) const {
  std::vector<std::uint8_t> body;
  PutWord(body, kStyleExRecordId);
  body.insert(body.end(), 10, 0);
  body.push_back(
      static_cast<std::uint8_t>((IsBuiltInStyle() ? 1 : 0) | (Hidden ? 2 : 0) | (CustomBuiltIn ? 4 : 0)));
  body.push_back(static_cast<std::uint8_t>(Category));
  body.push_back(BuiltInId < 0 ? 0xFF : static_cast<std::uint8_t>(BuiltInId));
  body.push_back(static_cast<std::uint8_t>(Get_iLevelBiff8()));
  PutWord(body, static_cast<std::int32_t>(name_.size()));
  for (char16_t c : name_) PutWord(body, c);
  if (XFProps.empty()) {
    body.insert(body.end(), 4, 0);
  } else {
    body.insert(body.end(), XFProps.begin(), XFProps.end());
  }
  stream.WriteHeader(kStyleExRecordId, rtl::CheckedNarrow<std::uint16_t>(body.size()));
  stream.Write(body, static_cast<std::int32_t>(body.size()));
}

// ---------------------------------------------------------------- TStyleRecordList

TStyleRecordList::TStyleRecordList()
    : TBaseRecordList<TStyleRecord>(
          [](const TStyleRecord* a, const TStyleRecord* b) { return a->CompareTo(b); }),
      stylesByName_(TTbnIStringComparer::Ordinal()) {}

TStyleRecordList::~TStyleRecordList() = default;

// A later style with the same name takes over the index entry. The style with XF 0 is remembered
// as the Normal style, through a plain pointer that does not own it.
void TStyleRecordList::OnAdd(TStyleRecord* rec, std::int32_t) {
  if (rec == nullptr) return;
  if (rec->XF == 0) normalStyle_ = rec;
  stylesByName_.SetItem(rec->Get_Name(), rec);
}

void TStyleRecordList::OnDelete(TStyleRecord* rec, std::int32_t) {
  if (rec == nullptr) return;
  if (rec->XF == 0 && normalStyle_ == rec) normalStyle_ = nullptr;
  // The index may by now point to another record of the same name, which must stay findable.
  TStyleRecord* found = nullptr;
  if (stylesByName_.TryGetValue(rec->Get_Name(), found) && found == rec)
    stylesByName_.Remove(rec->Get_Name());
}

bool TStyleRecordList::Find(const std::u16string& name, TStyleRecord*& record) const {
  record = nullptr;
  return stylesByName_.TryGetValue(name, record);
}

bool TStyleRecordList::HasStyle(const std::u16string& name) const {
  TStyleRecord* r = nullptr;
  return Find(name, r);
}

// Answers -1 for an unknown or unusable name. Callers must test for below zero, as 0 is a valid
// XF, that of the Normal style.
std::int32_t TStyleRecordList::GetStyle(const std::u16string& name) const {
  if (TStyleRecord::ValidateName(name, false).empty()) return -1;
  TStyleRecord* r = nullptr;
  return Find(name, r) ? r->XF : -1;
}

std::int32_t TStyleRecordList::GetStyle(std::int32_t position) const {
  if (position < 0 || position >= Get_Count()) TTbnMessages::ThrowException(TbnErr{155}, {position});
  return Get_Item(position)->XF;
}

std::u16string TStyleRecordList::GetStyleName(std::int32_t position) const {
  if (position < 0 || position >= Get_Count()) TTbnMessages::ThrowException(TbnErr{155}, {position});
  return Get_Item(position)->Get_Name();
}

// Searches from the end, so when styles share an XF the last in the list answers. XF 0 is taken
// from the remembered pointer instead. No match gives an empty string.
std::u16string TStyleRecordList::GetStyleNameFromXF(std::int32_t xf) const {
  if (xf == 0) return normalStyle_ != nullptr ? normalStyle_->Get_Name() : std::u16string();
  for (std::int32_t i = Get_Count() - 1; i >= 0; --i) {
    const TStyleRecord* r = Get_Item(i);
    if (r != nullptr && r->XF == xf) return r->Get_Name();
  }
  return {};
}

// The probe is built by the checking constructor, so an empty or too long name raises here. When
// nothing matches, index is where SetStyle inserts the new style.
bool TStyleRecordList::FindSorted(const std::u16string& name, std::int32_t& index) {
  const TStyleRecord probe(name, 0, -1, -1, false, false, 0);
  return TBaseRecordList<TStyleRecord>::Find(&probe, index);
}

void TStyleRecordList::SetStyle(const std::u16string& name, std::int32_t xf) {
  TStyleRecord::ValidateName(name, true);
  std::int32_t index = 0;
  if (FindSorted(name, index)) {
    TStyleRecord* r = Get_Item(index);
    // The remembered Normal pointer must follow the XF: it is dropped when this style leaves XF 0
    // and set when it takes it.
    if (normalStyle_ == r && xf != 0) normalStyle_ = nullptr;
    r->XF = xf;
    if (xf == 0) normalStyle_ = r;
    // The stored properties came with the previous format and would otherwise be written out
    // beside the new XF.
    r->XFProps.clear();
    r->AutoAdded = false;
    return;
  }
  std::int32_t level = 0;
  const std::int32_t id = TBuiltInStyles::GetIdAndLevel(name, level);
  Insert(index, id >= 0 ? TStyleRecord::CreateBuiltIn(id, xf, level)
                        : TStyleRecord::CreateUserDefined(name, xf, false));
}

// The checks all come before the first change, so a refused rename leaves the styles as they were.
// Renaming a style to its own name raises message 156, since that name is taken; built-in names
// are refused on either side.
void TStyleRecordList::RenameStyle(const std::u16string& oldName, const std::u16string& newName) {
  TStyleRecord::ValidateName(oldName, true);
  TStyleRecord::ValidateName(newName, true);
  if (HasStyle(newName)) TTbnMessages::ThrowException(TbnErr{156}, {newName});
  TStyleRecord* r = nullptr;
  if (!Find(oldName, r)) TTbnMessages::ThrowException(TbnErr{155}, {oldName});
  std::int32_t level = 0;
  if (TBuiltInStyles::GetIdAndLevel(newName, level) >= 0)
    TTbnMessages::ThrowException(TbnErr{157}, {newName});
  if (r->IsBuiltInStyle()) TTbnMessages::ThrowException(TbnErr{157}, {oldName});
  // Kept as a copy, because Set_Name overwrites the name under which the index still holds the
  // style.
  const std::u16string previous = r->Get_Name();
  r->Set_Name(newName);
  stylesByName_.Remove(previous);
  stylesByName_.SetItem(newName, r);
  // The new name may belong elsewhere in the order, so the list no longer counts as sorted.
  sorted_ = false;
}

void TStyleRecordList::DeleteStyle(const std::u16string& name, TXFRecordList& cellXFs) {
  TStyleRecord::ValidateName(name, true);
  std::int32_t index = 0;
  if (!FindSorted(name, index)) TTbnMessages::ThrowException(TbnErr{155}, {name});
  const TStyleRecord* r = Get_Item(index);
  if (r->IsBuiltInStyle()) TTbnMessages::ThrowException(TbnErr{158}, {name});
  // Read before Delete, after which r may no longer be valid.
  const std::int32_t xf = r->XF;
  Delete(index);
  // Cell formats based on the deleted style have to be updated, or they would keep referring to
  // its XF.
  cellXFs.UpdateChangedStyleInCellXF(xf, nullptr, true);
}

void TStyleRecordList::AddStyleEx(const TStyleExRecord& styleEx) {
  // A record cut before the end of the name it gives extends no style: the STYLE record stands.
  if (!styleEx.Get_HoldsName()) return;
  TStyleRecord* r = nullptr;
  if (Find(styleEx.Get_Name(), r)) r->AddStyleEx(styleEx);
}

// Adds the row and column outline styles for seven levels, leaving alone those already present.
// For k = 5, which is odd, it makes the column style of level 2, named ColLevel_3, with XF 5 + 1 =
// 6.
void TStyleRecordList::AddBiff8Outlines() {
  for (std::int32_t k = 0; k < 14; ++k) {
    const std::int32_t id = k % 2 == 0 ? kRowLevelId : kColLevelId;
    const std::int32_t level = k / 2;
    if (GetStyle(TBuiltInStyles::GetName(static_cast<std::uint8_t>(id), level)) >= 0) continue;
    std::unique_ptr<TStyleRecord> r = TStyleRecord::CreateBuiltIn(id, k + 1, level);
    // Keeps the style out of the sizes and the saved file until SetStyle assigns it an XF and
    // clears the mark.
    r->AutoAdded = true;
    Add(std::move(r));
  }
}

}  // namespace tabulon
