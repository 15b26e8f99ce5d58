/*
 * Builds, loads, saves and copies the OBJ record behind a drawn object: pictures, charts, notes,
 * form controls, ActiveX and OLE objects. A new object starts as template bytes, gets its flags
 * and id, and then, if it needs one, a formula or a chart. A loaded object takes its OBJ record
 * first and then the chart substream or IMDATA record that follows it, leaving in RemainingData
 * the continuations that belong to the drawing around it. Control values and links are not cached
 * here: the getters and setters work on words and token lists inside the record's subrecords, and
 * do nothing or give a neutral value when the subrecord is absent or too short. Range changes go
 * to both the chart and the record, since either can hold formulas.
 */
#include "engine/drawing/ms_obj.h"

#include <algorithm>
#include <atomic>

#include "engine/core/excel_file.h"
#include "engine/core/image_properties.h"
#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/name_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/model/record_loader.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/stream_records.h"

namespace tabulon {

namespace {

// BOF and EOF are compared by id on raw records to count nested substreams; IMDATA is looked for
// only behind the OBJ record of a picture.
constexpr std::int32_t kEofRecordId = 0x000A;
constexpr std::int32_t kBofRecordId = 0x0809;
constexpr std::int32_t kImDataRecordId = 0x007F;

// Shared by the whole process, hence atomic. Null means that charts are kept as raw records by
// TKeptChartSubstream.
std::atomic<IObjChartSheet::TFactory> chartFactory{nullptr};

using TObjBytes = std::vector<std::uint8_t>;

void ObjAppend(TObjBytes& out, std::initializer_list<std::uint8_t> bytes) { out.insert(out.end(), bytes); }

// Builds the common subrecord each template starts with: id 0x15, length 0x12, then 18 bytes of
// data, 22 in all. The type goes into byte 4, and the id word at 6 starts as 1 until CreateEmpty
// numbers the object. Flags are little-endian, so 0x6011 becomes 0x11 in byte 8 and 0x60 in byte
// 9, where CreateEmpty patches them again.
TObjBytes ObjCmo(std::int32_t objType, std::int32_t flags) {
  // Sized first and filled by index: the compiler's bounds check misreads a list grown by resize.
  TObjBytes out(22, 0);
  out[0] = 0x15;
  out[2] = 0x12;
  out[4] = static_cast<std::uint8_t>(objType);
  out[6] = 0x01;
  out[8] = static_cast<std::uint8_t>(flags);
  out[9] = static_cast<std::uint8_t>(flags >> 8);
  return out;
}

// The closing subrecord: id 0 and length 0.
const std::initializer_list<std::uint8_t> kObjEnd = {0, 0, 0, 0};
// Scroll data with its four-byte header, so indexes here match the offsets GetSpinProps uses:
// value 0 at 8, minimum 0 at 10, maximum 100 at 12, step 1 at 14, page 1 at 16, vertical at 18 and
// width 16 at 20.
const std::initializer_list<std::uint8_t> kObjSbs = {0x0C, 0x00, 0x14, 0x00, 0,    0,    0,    0,
                                                     0,    0,    0,    0,    0x64, 0x00, 0x01, 0x00,
                                                     0x01, 0x00, 0,    0,    0x10, 0x00, 0x01, 0x00};
// The same layout for lists and combos, but with a maximum of 0, as a new list has nothing to
// scroll.
const std::initializer_list<std::uint8_t> kObjListSbs = {0x0C, 0x00, 0x14, 0x00, 0,    0,    0,    0,
                                                         0,    0,    0,    0,    0,    0,    0x01, 0x00,
                                                         0x01, 0x00, 0,    0,    0x10, 0x00, 0x01, 0x00};
const std::initializer_list<std::uint8_t> kObjCbls = {0x0A, 0x00, 0x0C, 0x00, 0, 0, 0, 0,
                                                      0,    0,    0,    0,    0, 0, 0, 0};
const std::initializer_list<std::uint8_t> kObjCblsData = {0x12, 0x00, 0x08, 0x00, 0,    0,
                                                          0,    0,    0,    0,    0x03, 0x00};

// Picture kinds of the templates of type 8.
enum TObjPictureVariant : std::int32_t { kPictureImage = 0, kPictureActiveX = 1, kPictureCamera = 2 };

// Detaches the continuation pieces past the picture bytes an IMDATA record announces.
std::unique_ptr<TContinueRecord> SplitImData(TxBaseRecord& imData) {
  const std::vector<std::uint8_t>& d = imData.Data;
  // Too short to hold the byte count at offset 4, so nothing can be split off and the chain stays
  // whole.
  if (d.size() < 8) return nullptr;
  // The count is a little-endian 32-bit number that leaves out the 8 header bytes. The sum is made
  // in 64 bits because a count near 0xFFFFFFFF plus 8 would wrap in 32.
  const std::uint64_t need =
      8 + (static_cast<std::uint64_t>(d[4]) | static_cast<std::uint64_t>(d[5]) << 8 |
           static_cast<std::uint64_t>(d[6]) << 16 | static_cast<std::uint64_t>(d[7]) << 24);
  std::uint64_t have = d.size();
  TxBaseRecord* last = &imData;
  // Walks until the announced bytes are covered. With 8224 bytes in the record and a count of
  // 10000, need is 10008; a first continuation of 1784 bytes reaches it, and whatever follows that
  // piece is split off. If the chain ends early, last has no continuation and the result is null.
  while (have < need && last->Continue != nullptr) {
    last = last->Continue.get();
    have += last->Data.size();
  }
  // Moving the link out also ends the picture's own chain here, so saving the IMDATA record does
  // not write the detached pieces.
  return std::move(last->Continue);
}

std::unique_ptr<TParsedTokenList> ObjOneToken(TTokenPtr token) {
  std::vector<TTokenPtr> tokens;
  tokens.push_back(std::move(token));
  return std::make_unique<TParsedTokenList>(std::move(tokens));
}

// A missing or empty token list gives empty text, not a lone equal sign. The xlsx form leaves the
// equal sign out, while the other form, used for macros, does not ask for that.
std::u16string ObjFormulaText(TExcelFile* workbook, TParsedTokenList* tokens, bool xlsx) {
  if (tokens == nullptr || tokens->Get_Count() == 0) return u"";
  TFormulaTextOptions options;
  options.ForXlsx = xlsx;
  options.OmitEqualSign = xlsx;
  return TFormulaConvertInternalToText::AsString(*tokens, 0, 0, workbook, options);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Chart seam

IObjChartSheet::TFactory IObjChartSheet::InstallFactory(TFactory factory) {
  // Hands back the factory that was installed before, so a caller can put it back later.
  return chartFactory.exchange(factory);
}

std::unique_ptr<IObjChartSheet> IObjChartSheet::Create(TWorkbookGlobals& globals) {
  // Loaded once into a local, so a factory swapped by another thread between the test and the call
  // cannot turn into a null call.
  TFactory factory = chartFactory.load();
  if (factory != nullptr) return factory(globals);
  return std::make_unique<TKeptChartSubstream>();
}

TKeptChartSubstream::TKeptChartSubstream() = default;

TKeptChartSubstream::~TKeptChartSubstream() = default;

void TKeptChartSubstream::LoadFromStream(TBaseRecordLoader& loader, std::unique_ptr<TBOFRecord> bof) {
  // Loading replaces what was held. The BOF was already read by the caller, so it is put in front
  // by hand to keep the saved substream complete.
  records_.clear();
  // Kept as read: a BOF record of its own class would name this writer on save.
  records_.push_back(std::make_unique<TxBaseRecord>(bof->Id, std::move(bof->Data), bof->Continue));
  // Starts at one for the BOF the caller read. A nested substream raises it: BOF, BOF, EOF, EOF
  // runs 1, 2, 1, 0, so only the EOF that matches the first BOF ends the loop, and that EOF is
  // kept too.
  std::int32_t depth = 1;
  while (depth > 0) {
    std::unique_ptr<TxBaseRecord> record = loader.LoadxBaseRecord();
    if (record->Id == kBofRecordId) ++depth;
    if (record->Id == kEofRecordId) --depth;
    records_.push_back(std::move(record));
  }
  // Continuations hanging on the last EOF belong to the drawing, not to the chart. They are cut
  // off here so Save does not write them with the chart, and wait for TakeRemainingData.
  remaining_ = std::move(records_.back()->Continue);
}

void TKeptChartSubstream::Save(IDataStream& stream, TSaveData& saveData) {
  for (const auto& r : records_) r->SaveToStream(stream, saveData, 0);
}

// Must cover the same records as Save, since the sum stands for the bytes Save will write.
std::int64_t TKeptChartSubstream::TotalSize() const {
  std::int64_t size = 0;
  for (const auto& r : records_) size += r->TotalSize();
  return size;
}

// Copies the records one by one through DoCopyTo. The downcast relies on records_ holding plain
// TxBaseRecord objects, which is what LoadFromStream puts there. Data still waiting in remaining_
// is not part of the copy.
std::unique_ptr<IObjChartSheet> TKeptChartSubstream::Clone(TSheetInfo& sheetInfo) const {
  auto copy = std::make_unique<TKeptChartSubstream>();
  for (const auto& r : records_) {
    std::unique_ptr<TBaseRecord> c = r->DoCopyTo(&sheetInfo);
    copy->records_.emplace_back(static_cast<TxBaseRecord*>(c.release()));
  }
  return copy;
}

// Ownership passes to the caller, so a second call returns null until another load.
std::unique_ptr<TContinueRecord> TKeptChartSubstream::TakeRemainingData() { return std::move(remaining_); }

// ---------------------------------------------------------------------------------------------
// Templates

std::vector<std::uint8_t> TMsObj::TemplateBytes(std::int32_t objType, std::int32_t variant) {
  // A template is a run of subrecords, each opening with a two-byte id and a two-byte size word.
  // Their order matters, as the bytes are parsed in sequence by TObjRecord. The variant is looked
  // at only for pictures and combo boxes.
  TObjBytes out;
  switch (static_cast<TObjectType>(objType)) {
    case TObjectType::Picture:
      // The three picture kinds share type 8 and differ in the flags and in subrecords 7 and 8.
      // The last word is 0 for a camera and 1 for a plain image.
      if (variant == kPictureActiveX) {
        out = ObjCmo(8, 0x2015);
        ObjAppend(out, {0x07, 0x00, 0x02, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00, 0x31, 0x00});
      } else {
        out = ObjCmo(8, 0x6011);
        ObjAppend(out, {0x07, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0x08, 0x00, 0x02, 0x00,
                        static_cast<std::uint8_t>(variant == kPictureCamera ? 0 : 1), 0x00});
      }
      ObjAppend(out, kObjEnd);
      break;
    case TObjectType::MicrosoftOfficeDrawing:
      out = ObjCmo(30, 0x6011);
      ObjAppend(out, kObjEnd);
      break;
    case TObjectType::Chart:
      out = ObjCmo(5, 0x4011);
      ObjAppend(out, kObjEnd);
      break;
    case TObjectType::Group:
      out = ObjCmo(0, 0x6011);
      ObjAppend(out, {0x06, 0x00, 0x02, 0x00, 0x00, 0x00});
      ObjAppend(out, kObjEnd);
      break;
    case TObjectType::Comment:
      out = ObjCmo(25, 0x4011);
      ObjAppend(out, {0x0D, 0x00, 0x16, 0x00, 0x00, 0x12, 0x23, 0x8C, 0x6C, 0x50, 0x8B, 0x4D, 0xA8,
                      0xC5, 0x7B, 0x64, 0xFF, 0xA8, 0xC5, 0xA3, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00});
      ObjAppend(out, kObjEnd);
      break;
    case TObjectType::ComboBox:
      // Variant 1 is the dropdown CreateEmptyAutoFilter asks for; other values give the form
      // control.
      if (variant == 1) {
        out = ObjCmo(20, 0x2101);
        ObjAppend(out, {0x0C, 0x00, 0x14, 0x00, 0,    0,    0, 0, 0,    0,    0,    0,
                        0x64, 0x00, 0x01, 0x00, 0x0A, 0x00, 0, 0, 0x10, 0x00, 0x01, 0x00});
        // The list data's size word reads 0x1FEE although only 20 bytes follow, so it cannot be
        // used to step over this subrecord. Combo and list templates therefore put it last, with
        // no closing subrecord behind it.
        ObjAppend(out, {0x13, 0x00, 0xEE, 0x1F, 0,    0,    0,    0,    0x04, 0x00, 0x01, 0x03,
                        0,    0,    0x02, 0x00, 0x08, 0x00, 0x6C, 0x00, 0,    0,    0,    0});
      } else {
        out = ObjCmo(20, 0x0011);
        ObjAppend(out, kObjListSbs);
        ObjAppend(out, {0x13, 0x00, 0xEE, 0x1F, 0,    0,    0, 0, 0, 0, 0x08, 0x00,
                        0,    0,    0,    0,    0x08, 0x00, 0, 0, 0, 0, 0,    0});
      }
      break;
    case TObjectType::CheckBox:
      out = ObjCmo(11, 0x0011);
      ObjAppend(out, kObjCbls);
      ObjAppend(out, kObjCblsData);
      ObjAppend(out, kObjEnd);
      break;
    case TObjectType::OptionButton:
      out = ObjCmo(12, 0x0011);
      ObjAppend(out, kObjCbls);
      ObjAppend(out, {0x0B, 0x00, 0x06, 0x00, 0, 0, 0, 0, 0, 0});
      ObjAppend(out, kObjCblsData);
      ObjAppend(out, {0x11, 0x00, 0x04, 0x00, 0, 0, 0, 0});
      ObjAppend(out, kObjEnd);
      break;
    case TObjectType::GroupBox:
      out = ObjCmo(19, 0x0011);
      ObjAppend(out, {0x0F, 0x00, 0x06, 0x00, 0, 0, 0, 0, 0, 0});
      ObjAppend(out, kObjEnd);
      break;
    case TObjectType::Button:
      out = ObjCmo(7, 0x4001);
      ObjAppend(out, kObjEnd);
      break;
    case TObjectType::ListBox:
      out = ObjCmo(18, 0x0011);
      ObjAppend(out, kObjListSbs);
      ObjAppend(out, {0x13, 0x00, 0xEE, 0x1F, 0, 0, 0, 0, 0, 0, 0x08, 0x00, 0, 0});
      break;
    case TObjectType::Label:
      out = ObjCmo(14, 0x0011);
      ObjAppend(out, kObjEnd);
      break;
    case TObjectType::Spinner:
    case TObjectType::ScrollBar:
      // Both kinds have the same subrecords, so the type that was passed in, 16 or 17 from the
      // creators below, is what tells them apart.
      out = ObjCmo(objType, 0x0011);
      ObjAppend(out, kObjSbs);
      ObjAppend(out, kObjEnd);
      break;
    default:
      // A type without a template raises an error here instead of yielding empty bytes that
      // CreateEmpty would index.
      XlsMessages::ThrowException(XlsErr{0});
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Creation

TMsObj::TMsObj() = default;

TMsObj::~TMsObj() = default;

std::unique_ptr<TMsObj> TMsObj::CreateEmpty(std::int32_t& counter, std::vector<std::uint8_t> bytes,
                                            const TBaseImageProperties* flags, bool autoFillAndLine) {
  // Null flags keep the template's own flags word. Otherwise bytes 8 and 9 are read and written
  // back, which relies on the bytes starting with the common subrecord of ObjCmo.
  if (flags != nullptr) {
    std::int32_t f = bytes[8] | (bytes[9] << 8);
    // Changes just the masked bits and leaves the rest of the template's word alone. Clearing
    // 0x0010 in 0x6011, for example, gives 0x6001.
    const auto set = [&f](std::int32_t mask, bool value) { f = value ? (f | mask) : (f & ~mask); };
    set(0x0001, flags->Lock);
    set(0x0004, flags->DefaultSize);
    set(0x0008, flags->Published);
    set(0x0010, flags->Print);
    set(0x0080, flags->Disabled);
    // When this is false the caller's AutoFill and AutoLine are ignored and bits 0x2000 and 0x4000
    // stay as the template has them.
    if (autoFillAndLine) {
      set(0x2000, flags->AutoFill);
      set(0x4000, flags->AutoLine);
    }
    bytes[8] = static_cast<std::uint8_t>(f);
    bytes[9] = static_cast<std::uint8_t>(f >> 8);
  }
  auto result = std::make_unique<TMsObj>();
  // The record's constructor binds its continuation argument to a named pointer, so an empty one
  // is declared even though a new object has no continuation.
  std::unique_ptr<TContinueRecord> none;
  result->obj_ = std::make_unique<TObjRecord>(kObjRecordId, bytes, TObjFormulaContext{}, none);
  // AutoPic is not in the flags word patched above, so it goes through the finished record.
  if (flags != nullptr) result->obj_->Set_IsAutoPic(flags->AutoPic);
  // Has to come after obj_ is set: without a record SetId does nothing, and the counter would move
  // on with no object carrying the number.
  result->ArrangeId(counter);
  return result;
}

std::unique_ptr<TMsObj> TMsObj::CreateEmptyImg(std::int32_t& counter, const TBaseImageProperties* flags) {
  // The template's flags are 0x6011 and the fill and line choice is off, so an image keeps bits
  // 0x2000 and 0x4000 whatever the flags say.
  return CreateEmpty(counter, TemplateBytes(8, kPictureImage), flags, false);
}

std::unique_ptr<TMsObj> TMsObj::CreateEmptyShape(std::int32_t& counter, const TBaseImageProperties* flags,
                                                 bool autoFillAndLine) {
  // Shapes, groups, notes and charts let the caller decide whether AutoFill and AutoLine apply;
  // the form controls further down pass false.
  return CreateEmpty(counter, TemplateBytes(30), flags, autoFillAndLine);
}

std::unique_ptr<TMsObj> TMsObj::CreateEmptyGroup(std::int32_t& counter, const TBaseImageProperties* flags,
                                                 bool autoFillAndLine) {
  return CreateEmpty(counter, TemplateBytes(0), flags, autoFillAndLine);
}

std::unique_ptr<TMsObj> TMsObj::CreateEmptyNote(std::int32_t& counter, const TBaseImageProperties* flags,
                                                bool autoFillAndLine) {
  return CreateEmpty(counter, TemplateBytes(25), flags, autoFillAndLine);
}

std::unique_ptr<TMsObj> TMsObj::CreateEmptyChart(std::int32_t& counter, const TBaseImageProperties* flags,
                                                 bool autoFillAndLine,
                                                 std::unique_ptr<IObjChartSheet> chart) {
  auto result = CreateEmpty(counter, TemplateBytes(5), flags, autoFillAndLine);
  // The chart is attached after the record exists, and the object owns it from here on.
  result->SetChart(std::move(chart));
  return result;
}

std::unique_ptr<TMsObj> TMsObj::CreateEmptyAutoFilter(std::int32_t& counter) {
  // Takes no properties, so the template's flags word 0x2101 stays as it is and AutoPic is not
  // touched.
  return CreateEmpty(counter, TemplateBytes(20, 1), nullptr, false);
}

std::unique_ptr<TMsObj> TMsObj::CreateEmptyCheckbox(std::int32_t& counter,
                                                    const TBaseImageProperties* flags) {
  // The template's flags are 0x0011 and fill and line are not applied, so bits 0x2000 and 0x4000
  // stay clear even if the properties ask for them.
  return CreateEmpty(counter, TemplateBytes(11), flags, false);
}

std::unique_ptr<TMsObj> TMsObj::CreateEmptyRadioButton(std::int32_t& counter,
                                                       const TBaseImageProperties* flags) {
  return CreateEmpty(counter, TemplateBytes(12), flags, false);
}

std::unique_ptr<TMsObj> TMsObj::CreateEmptyGroupBox(std::int32_t& counter,
                                                    const TBaseImageProperties* flags) {
  return CreateEmpty(counter, TemplateBytes(19), flags, false);
}

std::unique_ptr<TMsObj> TMsObj::CreateEmptyButton(std::int32_t& counter, const TBaseImageProperties* flags) {
  // Unlike the other form controls, the button template has 0x4000 set, and passing false keeps it
  // set whatever AutoLine says.
  return CreateEmpty(counter, TemplateBytes(7), flags, false);
}

std::unique_ptr<TMsObj> TMsObj::CreateEmptyComboBox(std::int32_t& counter,
                                                    const TBaseImageProperties* flags) {
  return CreateEmpty(counter, TemplateBytes(20), flags, false);
}

std::unique_ptr<TMsObj> TMsObj::CreateEmptyListBox(std::int32_t& counter, const TBaseImageProperties* flags) {
  return CreateEmpty(counter, TemplateBytes(18), flags, false);
}

std::unique_ptr<TMsObj> TMsObj::CreateEmptyLabel(std::int32_t& counter, const TBaseImageProperties* flags) {
  return CreateEmpty(counter, TemplateBytes(14), flags, false);
}

std::unique_ptr<TMsObj> TMsObj::CreateEmptySpinner(std::int32_t& counter, const TBaseImageProperties* flags) {
  return CreateEmpty(counter, TemplateBytes(16), flags, false);
}

std::unique_ptr<TMsObj> TMsObj::CreateEmptyScrollBar(std::int32_t& counter,
                                                     const TBaseImageProperties* flags) {
  return CreateEmpty(counter, TemplateBytes(17), flags, false);
}

std::unique_ptr<TMsObj> TMsObj::CreateEmptyActiveX(std::int32_t& counter, const TBaseImageProperties* flags,
                                                   const std::u16string& className,
                                                   TPartsAndRelationships* relatedParts,
                                                   std::unique_ptr<TParsedTokenList> link,
                                                   std::unique_ptr<TParsedTokenList> listRange) {
  // The ActiveX variant differs from an image only in its template bytes; the class name, cell
  // link and list range then go into the picture formula. Both token lists are moved, so the
  // caller no longer has them.
  auto result = CreateEmpty(counter, TemplateBytes(8, kPictureActiveX), flags, false);
  result->obj_->AddPicFmla(className, relatedParts, std::move(link), std::move(listRange));
  return result;
}

std::unique_ptr<TMsObj> TMsObj::CreateEmptyOleObject(std::int32_t& counter, const TBaseImageProperties* flags,
                                                     TPartsAndRelationships* relatedParts,
                                                     std::unique_ptr<TParsedTokenList> link,
                                                     std::unique_ptr<TParsedTokenList> listRange, bool icon,
                                                     bool dde, bool autoLoad, const std::u16string& progId,
                                                     const std::u16string& oleLink,
                                                     const std::u16string& oleUpdate) {
  // An OLE object is stored as a picture, so it starts from the image template and becomes OLE
  // through the record's flags and its picture formula.
  auto result = CreateEmpty(counter, TemplateBytes(8, kPictureImage), flags, false);
  result->obj_->Set_IsOleIcon(icon);
  result->obj_->Set_IsOleDDE(dde);
  result->obj_->Set_IsOleAutoLoad(autoLoad);
  result->obj_->AddPicFmla(progId, relatedParts, std::move(link), std::move(listRange));
  // The program id is held twice, in the picture formula and here. The link and update texts are
  // held only in these fields, not passed to the record.
  result->OleProgId = progId;
  result->OleLink = oleLink;
  result->OleUpdate = oleUpdate;
  return result;
}

std::unique_ptr<TMsObj> TMsObj::CreateEmptyCamera(std::int32_t& counter, const TBaseImageProperties* flags,
                                                  std::unique_ptr<TParsedTokenList> formula) {
  // A camera picture takes its formula through a call of its own, as it has neither a class name
  // nor related parts.
  auto result = CreateEmpty(counter, TemplateBytes(8, kPictureCamera), flags, false);
  result->obj_->AddPicFmlaCamera(std::move(formula));
  return result;
}

// ---------------------------------------------------------------------------------------------
// Client data protocol

std::int32_t TMsObj::GetId() const { return obj_ == nullptr ? 0 : obj_->Get_ObjId(); }

void TMsObj::SetId(std::int32_t id) {
  // An object without a record ignores the id, and GetId then reports 0.
  if (obj_ != nullptr) obj_->Set_ObjId(id);
}

// The counter holds the highest id given out so far, so it is raised before use: 7 becomes 8, and
// 8 is this object's id.
void TMsObj::ArrangeId(std::int32_t& maxId) {
  ++maxId;
  SetId(maxId);
}

// Drops what a load fills in. The OLE texts and the kept extension values are not reset.
void TMsObj::Clear() {
  obj_.reset();
  chart_.reset();
  imData_.reset();
  RemainingData.reset();
}

std::unique_ptr<TBaseClientData> TMsObj::DoCopyTo(TSheetInfo& sheetInfo) const {
  // Objects with a picture formula are refused with error 27 before anything is allocated. This
  // covers ActiveX, OLE and camera objects, whose formula is added at creation.
  if (Get_HasPictFormula()) XlsMessages::ThrowException(XlsErr{27});
  auto copy = std::make_unique<TMsObj>();
  if (obj_ != nullptr) {
    std::unique_ptr<TBaseRecord> c = obj_->DoCopyTo(&sheetInfo);
    copy->obj_.reset(static_cast<TObjRecord*>(c.release()));
  }
  // The chart is cloned under a copied generation of its own. It must be popped on the failing
  // path as well, or sheetInfo would go on to the next object with the wrong generation; hence the
  // catch that rethrows.
  if (chart_ != nullptr) {
    const TCopiedGen saved = sheetInfo.PushCopiedGen();
    try {
      copy->chart_ = chart_->Clone(sheetInfo);
    } catch (...) {
      sheetInfo.PopCopiedGen(saved);
      throw;
    }
    sheetInfo.PopCopiedGen(saved);
  }
  if (imData_ != nullptr) {
    std::unique_ptr<TBaseRecord> c = imData_->DoCopyTo(&sheetInfo);
    copy->imData_.reset(static_cast<TxBaseRecord*>(c.release()));
  }
  // The extension is cloned so that the two objects do not share one. RemainingData is not copied:
  // it is stream data from loading.
  if (ObjectExtension != nullptr) copy->ObjectExtension = ObjectExtension->Clone();
  copy->KeptExtensionXml = KeptExtensionXml;
  copy->KeptCameraRange = KeptCameraRange;
  copy->KeptCameraShapeId = KeptCameraShapeId;
  return copy;
}

void TMsObj::LoadFromStream(TBaseRecordLoader& loader, TWorkbookGlobals& globals,
                            std::unique_ptr<TBaseRecord> first) {
  // Checked before Clear, so a wrong first record raises error 4 and leaves the object as it was.
  if (dynamic_cast<TObjRecord*>(first.get()) == nullptr) XlsMessages::ThrowException(XlsErr{4});
  Clear();
  // Held in a local until the end of the load. If a later step throws, obj_ is still null from
  // Clear and saving raises an error instead of writing a half-read object.
  std::unique_ptr<TObjRecord> record(static_cast<TObjRecord*>(first.release()));
  if (record->Get_ObjType() == static_cast<std::int32_t>(TObjectType::Chart)) {
    // A chart's OBJ record must be followed at once by the BOF of its substream. The chart is
    // stored in chart_ only when its whole substream has been read.
    std::unique_ptr<TBOFRecord> bof = loader.LoadBOFRecord();
    if (bof == nullptr) XlsMessages::ThrowException(XlsErr{4});
    std::unique_ptr<IObjChartSheet> chart = IObjChartSheet::Create(globals);
    chart->LoadFromStream(loader, std::move(bof));
    chart_ = std::move(chart);
  } else if (record->Get_ObjType() == static_cast<std::int32_t>(TObjectType::Picture) &&
             loader.NextRecordId() == kImDataRecordId) {
    imData_ = loader.LoadxBaseRecord();
  }
  // The drawing's continuations may hang on the OBJ record, on the chart's last EOF or behind the
  // picture bytes. Those of the OBJ record come first, and the chart's are taken only if there are
  // none.
  RemainingData = std::move(record->RemainingData);
  if (chart_ != nullptr && RemainingData == nullptr) RemainingData = chart_->TakeRemainingData();
  if (imData_ != nullptr) {
    // The picture's continuations end with its byte count; those behind carry the drawing on.
    std::unique_ptr<TContinueRecord> behind = SplitImData(*imData_);
    if (RemainingData == nullptr) {
      RemainingData = std::move(behind);
    } else if (behind != nullptr) {
      // Both the record and the picture left pieces: the picture's are hung on the end of the
      // chain, as they stood later in the stream and the drawing's bytes must stay in order.
      TxBaseRecord* last = RemainingData.get();
      while (last->Continue != nullptr) last = last->Continue.get();
      static_cast<TContinueRecord*>(last)->AddContinue(std::move(behind));
    }
  }
  // Moved in last, after RemainingData has been taken out of the record, so the continuation has
  // one owner and is not saved with the record.
  obj_ = std::move(record);
}

bool TMsObj::HasPartsOfFileData() const {
  // Without a picture formula subrecord the answer is false.
  const TPicFmlaObjSubrecord* pf = obj_ != nullptr ? obj_->recpf() : nullptr;
  return pf != nullptr && pf->HasPartsOfFileData();
}

// Gives a plain image record to write in place of obj_, or null when obj_ itself is to be written.
// SaveToStream and TotalSize both ask it, and have to, so that the size matches the bytes.
std::unique_ptr<TObjRecord> TMsObj::SavedAsPicture() const {
  // A link read from a package has no formula a binary file could keep; parts made from a binary
  // file's own data go back as they were read.
  if (obj_ == nullptr || HasPartsOfFileData() || (obj_->GetRelatedParts() == nullptr && !IsPackageLink()))
    return nullptr;
  std::unique_ptr<TContinueRecord> none;
  auto picture =
      std::make_unique<TObjRecord>(kObjRecordId, TemplateBytes(8, kPictureImage), TObjFormulaContext{}, none);
  // Only the id, the flags and the AutoPic mark are carried over, so the replacement stays tied to
  // its shape but has no picture formula. The object in memory is not changed by saving.
  picture->Set_ObjId(obj_->Get_ObjId());
  picture->Set_ObjFlags(obj_->Get_ObjFlags());
  picture->Set_IsAutoPic(obj_->Get_IsAutoPic());
  return picture;
}

void TMsObj::SaveToStream(IDataStream& stream, TSaveData& saveData) {
  if (obj_ == nullptr) XlsMessages::ThrowException(XlsErr{4});
  if (const std::unique_ptr<TObjRecord> picture = SavedAsPicture())
    picture->SaveToStream(stream, saveData, 0);
  else
    obj_->SaveToStream(stream, saveData, 0);
  // The same place LoadFromStream expects these parts, directly behind the OBJ record. An object
  // loaded from a stream has at most one of the two.
  if (imData_ != nullptr) imData_->SaveToStream(stream, saveData, 0);
  if (chart_ != nullptr) chart_->Save(stream, saveData);
}

std::int64_t TMsObj::TotalSize() const {
  if (obj_ == nullptr) XlsMessages::ThrowException(XlsErr{4});
  const std::unique_ptr<TObjRecord> picture = SavedAsPicture();
  // Both arms are const lvalues of the same pointer type, so the conditional yields a reference
  // and no unique_ptr is copied.
  return (picture != nullptr ? picture : obj_)->TotalSize() + (chart_ != nullptr ? chart_->TotalSize() : 0) +
         (imData_ != nullptr ? imData_->TotalSize() : 0);
}

void TMsObj::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo& sheetInfo) {
  // The chart and the record hold separate formulas, so both are shifted. A part the object lacks
  // is skipped, as in the other range updates below.
  if (chart_ != nullptr) chart_->ArrangeCopyRange(rowOffset, colOffset, sheetInfo);
  if (obj_ != nullptr) obj_->ArrangeCopyRange(rowOffset, colOffset, &sheetInfo);
}

void TMsObj::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                TSheetInfo& sheetInfo) {
  if (chart_ != nullptr) chart_->ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
  if (obj_ != nullptr) obj_->ArrangeInsertRange(range, rowCount, colCount, &sheetInfo);
}

void TMsObj::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                              TSheetInfo& sheetInfo) {
  if (chart_ != nullptr) chart_->ArrangeMoveRange(range, rowOffset, colOffset, sheetInfo);
  if (obj_ != nullptr) obj_->ArrangeMoveRange(range, rowOffset, colOffset, &sheetInfo);
}

void TMsObj::ArrangeCopySheet(TSheetInfo& sheetInfo) {
  if (chart_ != nullptr) chart_->ArrangeCopySheet(sheetInfo);
  if (obj_ != nullptr) obj_->ArrangeCopySheet(&sheetInfo);
}

void TMsObj::UpdateDeletedRanges(TDeletedRanges& deletedRanges) {
  if (chart_ != nullptr) chart_->UpdateDeletedRanges(deletedRanges);
  if (obj_ != nullptr) obj_->UpdateDeletedRanges(deletedRanges);
}

bool TMsObj::HasExternRefs() const {
  return (chart_ != nullptr && chart_->HasExternRefs()) || (obj_ != nullptr && obj_->ObjsHaveExternRefs());
}

// ---------------------------------------------------------------------------------------------
// Kind

bool TMsObj::IsOleObject() const {
  // The record's own OLE mark is not enough: there must also be related parts, a DDE link or a
  // package link.
  return obj_ != nullptr && obj_->Get_IsOleObject() &&
         (GetRelatedParts() != nullptr || obj_->Get_IsOleDDE() || IsPackageLink());
}

bool TMsObj::IsFormControl() const {
  switch (static_cast<TObjectType>(Get_ObjType())) {
    case TObjectType::Button:
    case TObjectType::CheckBox:
    case TObjectType::OptionButton:
    case TObjectType::Label:
    case TObjectType::Spinner:
    case TObjectType::ScrollBar:
    case TObjectType::ListBox:
    case TObjectType::GroupBox:
      return true;
    case TObjectType::ComboBox:
      // A combo box also serves as a special dropdown, such as an autofilter's, and that is not a
      // control placed by the user. Pictures, charts, groups and notes fall to the default.
      return !Get_IsSpecialDropdown();
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Control values

bool TMsObj::GetRbFirstInGroup() const {
  // Offsets count from the subrecord's header: the next button's id is the word at 4 and the
  // first-in-group mark is bit 0 of the word at 6. Reading the word at 6 needs 8 bytes, hence the
  // size test.
  const TxObjSubrecord* rbo = obj_ == nullptr ? nullptr : obj_->recx(ft::RboData);
  return rbo != nullptr && rbo->Data.size() >= 8 && (rbo->GetWord(6) & 1) != 0;
}

void TMsObj::SetRbFirstInGroup(bool value) {
  TxObjSubrecord* rbo = obj_ == nullptr ? nullptr : obj_->recx(ft::RboData);
  if (rbo != nullptr && rbo->Data.size() >= 8) rbo->SetBoolWord(6, 1, value);
}

std::int32_t TMsObj::GetRbNextId() const {
  const TxObjSubrecord* rbo = obj_ == nullptr ? nullptr : obj_->recx(ft::RboData);
  // Gives 0 when there is no option button data; the word at 4 needs 6 bytes.
  return rbo != nullptr && rbo->Data.size() >= 6 ? rbo->GetWord(4) : 0;
}

void TMsObj::SetRbNextId(std::int32_t value) {
  TxObjSubrecord* rbo = obj_ == nullptr ? nullptr : obj_->recx(ft::RboData);
  if (rbo != nullptr && rbo->Data.size() >= 6) rbo->SetWord(4, value);
}

std::int32_t TMsObj::Get_SelectionType() const {
  const TFmlaObjSubrecord* l = obj_ == nullptr ? nullptr : obj_->recf(ft::LbsData);
  // Offsets here count past the list data's formula, whose length varies. The type sits in bits 4
  // and 5: a word of 0x0028 gives 0x28 >> 4 = 2, and 2 & 3 = 2.
  return l != nullptr && l->HasAfter(4) ? (l->GetAfterWord(4) >> 4) & 3 : 0;
}

void TMsObj::Set_SelectionType(std::int32_t value) {
  TFmlaObjSubrecord* l = obj_ == nullptr ? nullptr : obj_->recf(ft::LbsData);
  if (l == nullptr || !l->HasAfter(4)) return;
  // The two low bits of the value are set one by one, so the other bits of the word stay. A value
  // of 2 clears 0x10 and sets 0x20, which reads back as 2; values above 3 lose their higher bits.
  l->SetAfterBoolWord(4, 0x10, (value & 1) != 0);
  l->SetAfterBoolWord(4, 0x20, (value & 2) != 0);
}

std::int32_t TMsObj::GetObjectSelection() const {
  const TFmlaObjSubrecord* l = obj_ == nullptr ? nullptr : obj_->recf(ft::LbsData);
  // The selected item is the word at 2 past the formula; 0 is also the answer when there is no
  // list data.
  return l != nullptr && l->HasAfter(2) ? l->GetAfterWord(2) : 0;
}

void TMsObj::SetObjectSelection(std::int32_t value) {
  TFmlaObjSubrecord* l = obj_ == nullptr ? nullptr : obj_->recf(ft::LbsData);
  if (l != nullptr && l->HasAfter(2)) l->SetAfterWord(2, value);
}

std::vector<bool> TMsObj::GetObjectMultiSelection() const {
  // The flags for several selected items live in the list data's own class, not in a word, so the
  // cast is needed. An empty vector is returned when the subrecord is missing or of another class.
  const auto* l = obj_ == nullptr ? nullptr : dynamic_cast<const TLbsDataSubrecord*>(obj_->rec(ft::LbsData));
  return l == nullptr ? std::vector<bool>() : l->MultiSelection;
}

void TMsObj::SetObjectMultiSelection(std::vector<bool> flags) {
  auto* l = obj_ == nullptr ? nullptr : dynamic_cast<TLbsDataSubrecord*>(obj_->rec(ft::LbsData));
  if (l != nullptr) l->MultiSelection = std::move(flags);
}

std::int32_t TMsObj::GetComboLines() const {
  const TFmlaObjSubrecord* l = obj_ == nullptr ? nullptr : obj_->recf(ft::LbsData);
  // List boxes have this subrecord too, but the drop line count is read only for combo boxes, so
  // they get 0.
  return l != nullptr && Get_ObjType() == static_cast<std::int32_t>(TObjectType::ComboBox) && l->HasAfter(10)
             ? l->GetAfterWord(10)
             : 0;
}

void TMsObj::SetComboLines(std::int32_t lines) {
  TFmlaObjSubrecord* l = obj_ == nullptr ? nullptr : obj_->recf(ft::LbsData);
  if (l != nullptr && Get_ObjType() == static_cast<std::int32_t>(TObjectType::ComboBox) && l->HasAfter(10))
    l->SetAfterWord(10, lines);
}

std::unique_ptr<TComboBoxProperties> TMsObj::GetComboProps() const {
  const TFmlaObjSubrecord* l = obj_ == nullptr ? nullptr : obj_->recf(ft::LbsData);
  // Null tells the caller that the object has no list at all. For a list box the properties come
  // back with DropLines left at its default.
  if (l == nullptr) return nullptr;
  auto props = std::make_unique<TComboBoxProperties>();
  props->Selection = GetObjectSelection();
  props->SelectedFlags = GetObjectMultiSelection();
  if (Get_ObjType() == static_cast<std::int32_t>(TObjectType::ComboBox)) props->DropLines = GetComboLines();
  return props;
}

void TMsObj::SetComboProps(const TComboBoxProperties* properties) {
  if (properties == nullptr) return;
  // Each setter tests the object itself, so on a list box the line count is ignored while the
  // selection is still stored.
  SetComboLines(properties->DropLines);
  SetObjectSelection(properties->Selection);
  SetObjectMultiSelection(properties->SelectedFlags);
}

TSpinProperties TMsObj::GetSpinProps() const {
  const TxObjSubrecord* sbs = obj_ == nullptr ? nullptr : obj_->recx(ft::Sbs);
  // The last word read is at 20, so 22 bytes are needed; anything shorter counts as having no spin
  // data.
  if (sbs == nullptr || sbs->Data.size() < 22) return TSpinProperties::Null();
  // The arguments are not in offset order: the width at 20 comes before the page at 16. A fresh
  // scroll bar from kObjSbs gives minimum 0, maximum 100, step 1, width 16, page 1 and vertical.
  TSpinProperties p = TSpinProperties::Create(sbs->GetWord(10), sbs->GetWord(12), sbs->GetWord(14),
                                              sbs->GetWord(20), sbs->GetWord(16), sbs->GetWord(18) != 0);
  p.Value = sbs->GetWord(8);
  return p;
}

void TMsObj::SetSpinProps(const TSpinProperties& values) {
  TxObjSubrecord* sbs = obj_ == nullptr ? nullptr : obj_->recx(ft::Sbs);
  // Null properties leave the record unchanged. The current value at 8 is not written here;
  // SetObjectSpinValue does that.
  if (values.IsNull() || sbs == nullptr || sbs->Data.size() < 22) return;
  sbs->SetWord(14, values.Incr);
  sbs->SetWord(16, values.Page);
  sbs->SetWord(18, values.Horizontal ? 1 : 0);
  sbs->SetWord(20, values.Dx);
  const auto type = static_cast<TObjectType>(Get_ObjType());
  // Only scroll bars and spinners take their limits from the caller. A list or combo box has the
  // same subrecord but keeps the limits it has.
  if (type == TObjectType::ScrollBar || type == TObjectType::Spinner) {
    sbs->SetWord(10, values.Min);
    sbs->SetWord(12, values.Max);
  }
}

std::int32_t TMsObj::GetObjectSpinValue(bool fix, double height) {
  TxObjSubrecord* sbs = obj_ == nullptr ? nullptr : obj_->recx(ft::Sbs);
  if (sbs == nullptr || sbs->Data.size() < 10) return 0;
  // Run before the read, so the value returned is the one left after FixValues; this is why the
  // method is not const. List boxes are told apart in the call.
  if (fix) sbs->FixValues(Get_ObjType() == static_cast<std::int32_t>(TObjectType::ListBox), height);
  return sbs->GetWord(8);
}

void TMsObj::SetObjectSpinValue(std::int32_t value) {
  TxObjSubrecord* sbs = obj_ == nullptr ? nullptr : obj_->recx(ft::Sbs);
  if (sbs != nullptr && sbs->Data.size() >= 10) sbs->SetWord(8, value);
}

// ---------------------------------------------------------------------------------------------
// Links, ranges and macros

void TMsObj::SetObjFormulaMacro(std::unique_ptr<TParsedTokenList> tokens) {
  // Null tokens remove the macro, by way of SetObjFormula.
  SetObjFormula(ft::Macro, std::move(tokens), false);
}

// Picks the subrecord that holds the cell link, which depends on the object's kind. Check boxes
// and option buttons fall to the default along with kinds not named here, so a new list-like
// control needs a case of its own.
std::int32_t TMsObj::GetFmlaLinkId() const {
  switch (static_cast<TObjectType>(Get_ObjType())) {
    case TObjectType::Picture:
      return ft::PictFmla;
    case TObjectType::Spinner:
    case TObjectType::ScrollBar:
    case TObjectType::ListBox:
    case TObjectType::ComboBox:
      return ft::SbsFmla;
    default:
      return ft::CblsFmla;
  }
}

TCellAddress TMsObj::GetObjectLink(TExcelFile* workbook) const {
  const TFmlaObjSubrecord* f = obj_ == nullptr ? nullptr : obj_->recf(GetFmlaLinkId());
  return f == nullptr ? TCellAddress::Empty() : f->Address(workbook);
}

bool TMsObj::HasLinkFormula() const {
  if (obj_ == nullptr) return false;
  const TFmlaObjSubrecord* f = obj_->recf(GetFmlaLinkId());
  if (f == nullptr) return false;
  // In a picture formula the linked cell is kept apart from the main tokens, so an ActiveX object
  // with a formula may still have no link. Here AddressTokens decides, and it can be null.
  if (const auto* pf = dynamic_cast<const TPicFmlaObjSubrecord*>(f)) {
    const TParsedTokenList* tokens = pf->AddressTokens();
    return tokens != nullptr && tokens->Get_Count() > 0;
  }
  return f->Get_Tokens().Get_Count() > 0;
}

// Finds the name token of a DDE link. The formula must be exactly that one token; anything else
// gives null. The pointer refers into the record's own token list, so it must not be kept past a
// change of the formula.
const TNameXToken* TMsObj::DdeName() const {
  if (obj_ == nullptr || !obj_->Get_IsOleDDE()) return nullptr;
  const TPicFmlaObjSubrecord* pf = obj_->recpf();
  if (pf == nullptr) return nullptr;
  const TParsedTokenList& tokens = pf->Get_Tokens();
  if (tokens.Get_Count() != 1) return nullptr;
  return dynamic_cast<const TNameXToken*>(tokens.GetToken(0));
}

std::u16string TMsObj::GetDdeLinkXlsx(TExcelFile* workbook) const {
  const TNameXToken* name = DdeName();
  if (name == nullptr || workbook == nullptr) return {};
  // A negative number means the sheet belongs to no numbered external book, so no text can be
  // made.
  const std::int32_t book = workbook->GetExternalLinkNumber(name->ExternSheet);
  if (book < 0) return {};
  std::u16string item, bookName;
  bool isAddin = false;
  std::int32_t nameSheet = 0;
  try {
    workbook->GetNamedRangeData(name->ExternSheet, name->NameIndex, item, isAddin, bookName, nameSheet);
  } catch (const ETabulonException&) {
    // A name past its book's names names no item.
    return {};
  }
  if (isAddin || item.empty()) return {};
  // The item is quoted whatever it holds: DDE items are rarely valid names ("'", "!Mark", "R1C1").
  // Appended piece by piece: g++ warns falsely (-Wrestrict) on a literal joined to a temporary.
  std::u16string text = u"[";
  text += IntToString(book);
  text += u"]!'";
  // A quote inside the item is doubled so that it does not end the quoted part: book 3 with the
  // item it's gives [3]!'it''s'.
  for (char16_t c : item) {
    text += c;
    if (c == u'\'') text += c;
  }
  text += u'\'';
  return text;
}

TClientCellLink TMsObj::GetObjectLink() const {
  // Works without a workbook, for callers that have none. An address without a value becomes a
  // link whose HasLink is false.
  const TCellAddress a = GetObjectLink(nullptr);
  if (!a.HasValue()) return {};
  return {true, a.Sheet, a.Row, a.Col};
}

void TMsObj::SetObjectLink(const TClientCellLink& link) {
  if (!link.HasLink) {
    // No tokens and an empty address together make SetObjFormulaLink remove the link.
    SetObjFormulaLink(nullptr, TCellAddress::Empty(), nullptr);
    return;
  }
  if (!link.Sheet.empty())
    throw ETabulonException(
        u"Not supported: linking a control to a cell of another sheet without its workbook");
  // Built with both absolute marks off and no sheet, so a plain cell reference results and no
  // workbook is needed.
  SetObjFormulaLink(nullptr, TCellAddress::Create(link.Row, link.Col, false, false), nullptr);
}

// The caller names the subrecord, since the input range and other formulas are held in different
// ones; a missing one gives the null range.
TCellAddressRange TMsObj::GetObjectInputRange(TExcelFile* workbook, std::int32_t subrecordType) const {
  const TFmlaObjSubrecord* f = obj_ == nullptr ? nullptr : obj_->recf(subrecordType);
  return f == nullptr ? TCellAddressRange::Null() : f->Range(workbook);
}

std::u16string TMsObj::GetObjectMacro(TExcelFile* workbook) const {
  const TFmlaObjSubrecord* f = obj_ == nullptr ? nullptr : obj_->recf(ft::Macro);
  return f == nullptr ? u"" : ObjFormulaText(workbook, &f->Get_Tokens(), false);
}

std::u16string TMsObj::GetObjFmlaXlsx(TExcelFile* workbook, std::int32_t type) const {
  const TFmlaObjSubrecord* f = obj_ == nullptr ? nullptr : obj_->recf(type);
  return f == nullptr ? u"" : ObjFormulaText(workbook, &f->Get_Tokens(), true);
}

std::u16string TMsObj::GetObjPicFmlaXlsx(TExcelFile* workbook, bool range) const {
  const TPicFmlaObjSubrecord* pf = obj_ == nullptr ? nullptr : obj_->recpf();
  if (pf == nullptr) return u"";
  // One picture formula carries both texts: the list range, or the linked cell when range is
  // false.
  return ObjFormulaText(workbook, range ? pf->RangeTokens() : pf->AddressTokens(), true);
}

std::u16string TMsObj::GetFmlaLinkXlsx(TExcelFile* workbook) const {
  // Of the objects with a picture formula, only ActiveX ones have a cell link to report, and OLE
  // objects give empty text. A camera goes on to the next line, where its picture type leads
  // GetFmlaLinkId to the formula itself.
  if (Get_HasPictFormula() && !IsCamera()) return Get_IsActiveX() ? GetObjPicFmlaXlsx(workbook, false) : u"";
  return GetObjFmlaXlsx(workbook, GetFmlaLinkId());
}

std::u16string TMsObj::GetFmlaRangeXlsx(TExcelFile* workbook) const {
  // ActiveX objects keep their list range in the picture formula, the other controls in the list
  // data.
  if (Get_IsActiveX()) return GetObjPicFmlaXlsx(workbook, true);
  return GetObjFmlaXlsx(workbook, ft::LbsData);
}

void TMsObj::SetObjFormula(std::int32_t type, std::unique_ptr<TParsedTokenList> tokens, bool range) {
  if (obj_ == nullptr) return;
  // Null tokens mean removal. Picture formulas have calls of their own for both removing and
  // setting, and the range argument matters only to them.
  if (tokens == nullptr) {
    if (type == ft::PictFmla)
      obj_->RemovePictFmla(range);
    else
      RemoveObjectFmlas(type, nullptr);
    return;
  }
  if (type == ft::PictFmla)
    obj_->SetPictFormula(std::move(tokens), range);
  else
    obj_->SetObjectFormula(type, std::move(tokens));
}

void TMsObj::SetObjFormulaLink(TExcelFile* workbook, const TCellAddress& address,
                               std::unique_ptr<TParsedTokenList> tokens) {
  // Tokens passed in win over the address. With neither, the null list goes on and removes the
  // link.
  if (tokens == nullptr && address.HasValue()) tokens = GetTokensFromAddress(workbook, address);
  SetObjFormula(GetFmlaLinkId(), std::move(tokens), false);
}

void TMsObj::SetObjFormulaRange(TExcelFile* workbook, const TCellAddressRange& range,
                                std::unique_ptr<TParsedTokenList> tokens, bool picture) {
  // As with the link: given tokens win over the range, and with neither the range is removed. The
  // picture argument sends it to the picture formula instead of the list data.
  if (tokens == nullptr && range.HasValue()) tokens = GetTokensFromRange(workbook, range);
  SetObjFormula(picture ? ft::PictFmla : ft::LbsData, std::move(tokens), true);
}

std::unique_ptr<TParsedTokenList> TMsObj::GetTokensFromAddress(TExcelFile* workbook,
                                                               const TCellAddress& address) {
  // Addresses count from 1 and tokens from 0, so B5, row 5 and column 2, is stored as row 4 and
  // column 1. Without a sheet name the two-dimensional token is used.
  if (address.Sheet.empty())
    return ObjOneToken(MakeToken<TRefToken>(0x24, address.Row - 1, address.Col - 1, address.RowAbsolute,
                                            address.ColAbsolute));
  const std::int32_t externSheet =
      workbook == nullptr ? -1 : workbook->GetExternSheet(address.Sheet, false, false, false);
  return ObjOneToken(MakeToken<TRef3dToken>(0x3A, externSheet, address.Row - 1, address.Col - 1,
                                            address.RowAbsolute, address.ColAbsolute));
}

std::unique_ptr<TParsedTokenList> TMsObj::GetTokensFromRange(TExcelFile* workbook,
                                                             const TCellAddressRange& range) {
  const TCellAddress& a = range.TopLeft();
  const TCellAddress& b = range.BottomRight();
  // One area token holds a single sheet index, so corners on different sheets raise error 85 with
  // both names.
  if (a.Sheet != b.Sheet) XlsMessages::ThrowException(XlsErr{85}, {a.Sheet, b.Sheet});
  if (a.Sheet.empty())
    return ObjOneToken(MakeToken<TAreaToken>(0x25, a.Row - 1, a.Col - 1, a.RowAbsolute, a.ColAbsolute,
                                             b.Row - 1, b.Col - 1, b.RowAbsolute, b.ColAbsolute));
  const std::int32_t externSheet =
      workbook == nullptr ? -1 : workbook->GetExternSheet(a.Sheet, false, false, false);
  return ObjOneToken(MakeToken<TArea3dToken>(0x3B, externSheet, a.Row - 1, a.Col - 1, a.RowAbsolute,
                                             a.ColAbsolute, b.Row - 1, b.Col - 1, b.RowAbsolute,
                                             b.ColAbsolute));
}

void TMsObj::RemoveObjectFmlas(std::int32_t type, TMsObj* other) {
  if (obj_ == nullptr) return;
  TFmlaObjSubrecord* f = obj_->recf(type);
  // The formula must leave this object before RemoveFmla below drops it. When this object has
  // none, the other object keeps its own. The calls between this method and SetObjFormula do not
  // loop, as the removal there passes a null object.
  if (other != nullptr && f != nullptr) other->SetObjFormula(type, f->ReleaseFormula(), false);
  obj_->RemoveFmla(type);
}

void TMsObj::RemoveObjectFmlas(TBaseClientData& target) {
  // Moves the link to the target if that is a TMsObj too. For another kind of client data the cast
  // gives null, and the link is just removed here.
  RemoveObjectFmlas(GetFmlaLinkId(), dynamic_cast<TMsObj*>(&target));
}

}  // namespace tabulon
