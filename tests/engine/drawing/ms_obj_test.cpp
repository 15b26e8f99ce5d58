// The client data of OBJ records: the templates of new objects, the object's kind and flags, its
// control values, and its links, ranges and macros.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/image_properties.h"
#include "engine/core/parts_and_relationships.h"
#include "engine/core/tabulon_exception.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/txo.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/model/formula_adjuster.h"
#include "tests/engine/drawing/drawing_fakes.h"
#include "tests/engine/drawing/obj_test_workbook.h"
#include "tests/support/process_slots.h"

using namespace tabulon;
using namespace objtest;

namespace {

// Reads pairs of hex digits, with spaces allowed between pairs but not inside one. A single digit
// left at the end is ignored.
Bytes MsObjHex(const char* text) {
  Bytes out;
  std::string s(text);
  for (std::size_t i = 0; i + 1 < s.size();) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Builds the subrecord that opens an OBJ body: 4 bytes of type and length, then 18 bytes of data,
// padded with zeros to 22. The object id is fixed at 1, so it matches only an object created from
// a counter at 0.
Bytes MsObjCmo(std::uint8_t objType, std::int32_t flags) {
  Bytes out = {0x15,
               0,
               0x12,
               0,
               objType,
               0,
               1,
               0,
               static_cast<std::uint8_t>(flags),
               static_cast<std::uint8_t>(flags >> 8)};
  out.resize(22, 0);
  return out;
}

// Returns the saved body without its 4-byte record header. It also checks on each call that
// TotalSize() foretells the exact number of bytes written, which the lengths of enclosing records
// depend on.
Bytes MsObjSaved(TMsObj& obj) {
  MemOle2 out;
  TSaveData sd;
  obj.SaveToStream(out, sd);
  const Bytes bytes = out.GetBytes();
  EXPECT_EQ(obj.TotalSize(), static_cast<std::int64_t>(bytes.size()));
  return Bytes(bytes.begin() + 4, bytes.end());
}

// Wraps one token as a whole formula. The token is moved in, so the list owns it and the caller
// hands the list on to the object under test.
std::unique_ptr<TParsedTokenList> MsObjToken(TTokenPtr token) {
  std::vector<TTokenPtr> tokens;
  tokens.push_back(std::move(token));
  return std::make_unique<TParsedTokenList>(std::move(tokens));
}

// Takes the path of a file's OBJ record, parsing the body instead of using a template. No CONTINUE
// record follows, so the last argument is an empty pointer.
std::unique_ptr<TMsObj> MsObjFromBody(const Bytes& body) {
  auto obj = std::make_unique<TMsObj>();
  std::unique_ptr<TContinueRecord> none;
  obj->SetObj(std::make_unique<TObjRecord>(kObjRecordId, body, TObjFormulaContext{}, none));
  return obj;
}

}  // namespace

TEST(MsObj, TemplatesOfNewObjects) {
  const Bytes end = MsObjHex("00 00 00 00");
  // The two blocks differ in a single value, 64 00 against 00 00: spinners and scroll bars start
  // with a range up to 100, lists with an empty one.
  const Bytes sbs = MsObjHex("0C 00 14 00 00 00 00 00 00 00 00 00 64 00 01 00 01 00 00 00 10 00 01 00");
  const Bytes listSbs = MsObjHex("0C 00 14 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 00 00 10 00 01 00");
  const Bytes cbls = Cat({MsObjHex("0A 00 0C 00"), Bytes(12, 0)});
  const Bytes cblsData = MsObjHex("12 00 08 00 00 00 00 00 00 00 03 00");
  using TCreate = std::function<std::unique_ptr<TMsObj>(std::int32_t&)>;
  // Each case pairs a factory with the whole body it must write. The factories have different
  // parameters, so lambdas bring them to one signature that takes only the counter.
  struct TCase {
    const char* what;
    TCreate create;
    Bytes expected;
  } cases[] = {
      {"image", [](std::int32_t& c) { return TMsObj::CreateEmptyImg(c, nullptr); },
       Cat({MsObjCmo(8, 0x6011), MsObjHex("07 00 02 00 FF FF 08 00 02 00 01 00"), end})},
      {"shape", [](std::int32_t& c) { return TMsObj::CreateEmptyShape(c, nullptr, true); },
       Cat({MsObjCmo(30, 0x6011), end})},
      {"chart", [](std::int32_t& c) { return TMsObj::CreateEmptyChart(c, nullptr, true, nullptr); },
       Cat({MsObjCmo(5, 0x4011), end})},
      {"group", [](std::int32_t& c) { return TMsObj::CreateEmptyGroup(c, nullptr, true); },
       Cat({MsObjCmo(0, 0x6011), MsObjHex("06 00 02 00 00 00"), end})},
      {"note", [](std::int32_t& c) { return TMsObj::CreateEmptyNote(c, nullptr, true); },
       Cat({MsObjCmo(25, 0x4011),
            MsObjHex("0D 00 16 00 00 12 23 8C 6C 50 8B 4D A8 C5 7B 64 FF A8 C5 A3 00 00 10 00 00 00"), end})},
      {"autofilter", [](std::int32_t& c) { return TMsObj::CreateEmptyAutoFilter(c); },
       Cat({MsObjCmo(20, 0x2101),
            MsObjHex("0C 00 14 00 00 00 00 00 00 00 00 00 64 00 01 00 0A 00 00 00 10 00 01 00"),
            MsObjHex("13 00 EE 1F 00 00 00 00 04 00 01 03 00 00 02 00 08 00 6C 00 00 00 00 00")})},
      {"check box", [](std::int32_t& c) { return TMsObj::CreateEmptyCheckbox(c, nullptr); },
       Cat({MsObjCmo(11, 0x0011), cbls, cblsData, end})},
      {"option button", [](std::int32_t& c) { return TMsObj::CreateEmptyRadioButton(c, nullptr); },
       Cat({MsObjCmo(12, 0x0011), cbls, MsObjHex("0B 00 06 00 00 00 00 00 00 00"), cblsData,
            MsObjHex("11 00 04 00 00 00 00 00"), end})},
      {"group box", [](std::int32_t& c) { return TMsObj::CreateEmptyGroupBox(c, nullptr); },
       Cat({MsObjCmo(19, 0x0011), MsObjHex("0F 00 06 00 00 00 00 00 00 00"), end})},
      {"button", [](std::int32_t& c) { return TMsObj::CreateEmptyButton(c, nullptr); },
       Cat({MsObjCmo(7, 0x4001), end})},
      {"combo box", [](std::int32_t& c) { return TMsObj::CreateEmptyComboBox(c, nullptr); },
       Cat({MsObjCmo(20, 0x0011), listSbs,
            MsObjHex("13 00 EE 1F 00 00 00 00 00 00 08 00 00 00 00 00 08 00 00 00 00 00 00 00")})},
      {"list box", [](std::int32_t& c) { return TMsObj::CreateEmptyListBox(c, nullptr); },
       Cat({MsObjCmo(18, 0x0011), listSbs, MsObjHex("13 00 EE 1F 00 00 00 00 00 00 08 00 00 00")})},
      {"label", [](std::int32_t& c) { return TMsObj::CreateEmptyLabel(c, nullptr); },
       Cat({MsObjCmo(14, 0x0011), end})},
      {"spinner", [](std::int32_t& c) { return TMsObj::CreateEmptySpinner(c, nullptr); },
       Cat({MsObjCmo(16, 0x0011), sbs, end})},
      {"scroll bar", [](std::int32_t& c) { return TMsObj::CreateEmptyScrollBar(c, nullptr); },
       Cat({MsObjCmo(17, 0x0011), sbs, end})},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh counter for each case gives each object the id 1 that MsObjCmo writes. The factory
    // raises the counter first and then uses it.
    std::int32_t counter = 0;
    auto obj = c.create(counter);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(MsObjSaved(*obj), c.expected);
  }
  // The three picture templates that carry a picture formula, before it is added.
  EXPECT_EQ(TMsObj::TemplateBytes(8, 1),
            Cat({MsObjCmo(8, 0x2015), MsObjHex("07 00 02 00 02 00 08 00 02 00 31 00"), end}));
  EXPECT_EQ(TMsObj::TemplateBytes(8, 2),
            Cat({MsObjCmo(8, 0x6011), MsObjHex("07 00 02 00 FF FF 08 00 02 00 00 00"), end}));
  // These sizes guard the expected bytes themselves against typing errors. The image, for example,
  // is 22 + 6 + 6 + 4 = 38. The list must stay in the order of the cases above.
  const std::size_t sizes[] = {38, 26, 26, 32, 52, 70, 54, 72, 36, 26, 70, 60, 26, 50, 50};
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].expected.size(), sizes[i]) << cases[i].what;
}

TEST(MsObj, PictureFormulaTemplatesGetTheirFormula) {
  std::int32_t counter = 0;
  TPartsAndRelationships parts;
  parts.PartName = u"/xl/embeddings/oleObject1.bin";
  auto ole = TMsObj::CreateEmptyOleObject(counter, nullptr, &parts, nullptr, nullptr, true, false, true,
                                          u"Package", u"", u"OLEUPDATE_ALWAYS");
  // The template, then the picture formula: type, length, a table token with the class name
  // (26 bytes), the 12-byte tail and two empty link formulas.
  EXPECT_EQ(ole->Obj()->TotalSizeNoHeaders(), 38 + 2 + 2 + 26 + 12 + 2 + 2);
  // The embedded object is a part of a package, which a binary file has no place for: it saves the
  // picture it shows, under its own id and flags.
  EXPECT_EQ(MsObjSaved(*ole), TMsObj::TemplateBytes(8, 0));
  EXPECT_TRUE(ole->IsOleObject());
  EXPECT_TRUE(ole->IsOleIcon());
  EXPECT_TRUE(ole->IsOleAutoload());
  EXPECT_FALSE(ole->IsOleDDE());
  EXPECT_EQ(ole->OleProgId, u"Package");
  EXPECT_EQ(ole->GetId(), 1);

  // Token rows and columns count from 0, so rows 0 to 4 and columns 0 to 2 are written as A1:C5.
  // The counter continues from the OLE object, which gives the camera id 2.
  auto camera = TMsObj::CreateEmptyCamera(
      counter, nullptr, MsObjToken(MakeToken<TAreaToken>(0x25, 0, 0, false, false, 4, 2, false, false)));
  EXPECT_TRUE(camera->IsCamera());
  EXPECT_FALSE(camera->IsOleObject());
  EXPECT_EQ(camera->GetId(), 2);
  TObjWorkbook wb;
  EXPECT_EQ(camera->GetFmlaLinkXlsx(&wb), u"A1:C5");
  // An object without a link gives an empty text and not an error.
  EXPECT_EQ(ole->GetFmlaLinkXlsx(&wb), u"");
}

// An OLE object without parts counts as one when it is linked: by DDE (a binary file's, whose OBJ
// keeps its link formula) or by a link text read from a package (which a binary file has no
// formula for: it saves the picture).
// A linked object of a package has no formula a binary file could keep: a binary save writes its
// picture. A DDE object with its link formula, as a binary file gives it, is saved as it is.
TEST(MsObj, OleObjectsWithoutPartsCountWhenLinked) {
  // The dde, formula and link fields are what goes in; isOle and packageLink are what must come
  // out. The last case, with none of the three, is the one that does not count as an OLE object.
  const struct {
    const char* what;
    bool dde;
    bool formula;
    const char16_t* link;
    bool isOle;
    bool packageLink;
  } cases[] = {
      {"DDE", true, false, u"", true, true},
      {"DDE with its link formula", true, true, u"", true, false},
      {"package link", false, false, u"[1]!''''", true, true},
      {"neither", false, false, u"", false, false},
  };
  for (const auto& c : cases) {
    std::int32_t counter = 0;
    // The null third argument leaves out the parts, so only the link can make this an OLE object.
    // The counter restarts at 0 in each round to keep the id at 1 for the byte comparison.
    auto ole = TMsObj::CreateEmptyOleObject(
        counter, nullptr, nullptr,
        c.formula ? MsObjToken(MakeToken<TRefToken>(0x24, 0, 0, false, false)) : nullptr, nullptr, false,
        c.dde, false, u"Word.Document.12", c.link, u"");
    EXPECT_EQ(ole->IsOleObject(), c.isOle) << c.what;
    EXPECT_EQ(ole->IsPackageLink(), c.packageLink) << c.what;
    // The comparison must hold in both directions: package links save exactly the picture
    // template, and the other objects must save something different.
    EXPECT_EQ(MsObjSaved(*ole) == TMsObj::TemplateBytes(8, 0), c.packageLink) << c.what;
  }
}

TEST(MsObj, FlagsOfNewObjectsComeFromTheirProperties) {
  std::int32_t counter = 4;
  TImageProperties locked;
  locked.Lock = true;
  locked.Print = true;
  locked.Disabled = false;
  auto checkbox = TMsObj::CreateEmptyCheckbox(counter, &locked);
  // Locked and printed give 0x0011. The next object adds automatic fill and line, which bring in
  // 0x6000, and shows that locked and printed are also the defaults.
  EXPECT_EQ(checkbox->Get_ObjFlags(), 0x0011);
  TImageProperties automatic;
  automatic.AutoFill = true;
  automatic.AutoLine = true;
  auto shape = TMsObj::CreateEmptyShape(counter, &automatic, true);
  EXPECT_EQ(shape->Get_ObjFlags(), 0x6011);
  // The counter held 4, the last id in use, so the two objects get 5 and 6 and the counter is left
  // at the last id given.
  EXPECT_EQ(checkbox->GetId(), 5);
  EXPECT_EQ(shape->GetId(), 6);
  EXPECT_EQ(counter, 6);
  TImageProperties plain;
  plain.Lock = false;
  plain.Print = false;
  plain.Disabled = true;
  plain.Published = true;
  // With the last argument true, the fill and line bits follow the properties, and plain asks for
  // neither. With false both bits are set regardless, so the same properties give 0x6088.
  EXPECT_EQ(TMsObj::CreateEmptyShape(counter, &plain, true)->Get_ObjFlags(), 0x0088);
  EXPECT_EQ(TMsObj::CreateEmptyShape(counter, &plain, false)->Get_ObjFlags(), 0x6088);
}

TEST(MsObj, WithoutAnObjRecord) {
  // Questions about an object without its OBJ record get neutral answers, but saving or sizing it
  // fails with code 4, since there are no bytes that could stand for it.
  TMsObj obj;
  EXPECT_EQ(obj.Get_ObjType(), -1);
  EXPECT_TRUE(obj.Get_IsAutoPic());
  EXPECT_EQ(obj.Get_ObjFlags(), 0);
  EXPECT_EQ(obj.GetId(), 0);
  EXPECT_EQ(obj.ObjRecord(), TClientType::Obj);
  MemOle2 out;
  TSaveData sd;
  EXPECT_EQ(drawing_test::XlsCode([&] { obj.SaveToStream(out, sd); }), 4);
  EXPECT_EQ(drawing_test::XlsCode([&] { (void)obj.TotalSize(); }), 4);
}

TEST(MsObj, AComboBoxIsAFormControlUnlessItIsASpecialDropDown) {
  struct TCase {
    std::uint8_t kind;
    bool formControl;
  } cases[] = {{0, true}, {3, false}, {1, false}};
  for (const TCase& c : cases) {
    // Only the kind byte differs between the rounds. The subrecord's length field holds 0x1FEE, as
    // in the templates, and not the number of bytes that follow.
    auto obj = MsObjFromBody(Cat({MsObjCmo(20, 0x11), W16(0x13), W16(0x1FEE), W16(0),
                                  Bytes{0, 0, 0, 0, 0x01, c.kind, 0, 0, 0, 0, 8, 0}}));
    EXPECT_EQ(obj->IsFormControl(), c.formControl) << int(c.kind);
    // Kind 3 alone is an autofilter. Kind 1 is neither an autofilter nor a form control, so the
    // two questions are not opposites.
    EXPECT_EQ(obj->Get_IsAutoFilter(), c.kind == 3);
  }
}

TEST(MsObj, SpinSettingsKeepTheRangeOfAListBox) {
  std::int32_t counter = 0;
  auto list = TMsObj::CreateEmptyListBox(counter, nullptr);
  auto scroll = TMsObj::CreateEmptyScrollBar(counter, nullptr);
  // The arguments are minimum 3, maximum 40, increment 2, scroll width 20, page 7 and horizontal.
  const TSpinProperties values = TSpinProperties::Create(3, 40, 2, 20, 7, true);
  list->SetSpinProps(values);
  scroll->SetSpinProps(values);
  const TSpinProperties l = list->GetSpinProps();
  // A list box takes the other settings but keeps its own range of 0 to 0, so the 3 and 40 passed
  // in are dropped.
  EXPECT_EQ(l.Min, 0);
  EXPECT_EQ(l.Max, 0);
  EXPECT_EQ(l.Incr, 2);
  EXPECT_EQ(l.Page, 7);
  EXPECT_TRUE(l.Horizontal);
  EXPECT_EQ(l.Dx, 20);
  const TSpinProperties s = scroll->GetSpinProps();
  EXPECT_EQ(s.Min, 3);
  EXPECT_EQ(s.Max, 40);
  // The stored value is still the template's 0, below the new minimum, so reading it with bounds
  // applied gives 3.
  EXPECT_EQ(scroll->GetObjectSpinValue(true, 0), 3);  // put in bounds first
  auto button = TMsObj::CreateEmptyButton(counter, nullptr);
  EXPECT_FALSE(button->HasSpinProps());
  EXPECT_TRUE(button->GetSpinProps().IsNull());
  // Null settings mean no change and do not reset the object: the maximum of 40 stays.
  scroll->SetSpinProps(TSpinProperties::Null());
  EXPECT_EQ(scroll->GetSpinProps().Max, 40);
}

TEST(MsObj, AListRangeOnTwoSheetsIsRefused) {
  TObjWorkbook wb;
  std::int32_t counter = 0;
  auto list = TMsObj::CreateEmptyListBox(counter, nullptr);
  // A range formula can name one sheet only, and these two corners name different ones.
  const TCellAddressRange range =
      TCellAddressRange::Create(TCellAddress::Create(u"Sheet1", 1, 1, false, false),
                                TCellAddress::Create(u"Sheet2", 5, 1, false, false));
  try {
    list->SetObjFormulaRange(&wb, range, nullptr, false);
    FAIL() << "no error";
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 85);
    EXPECT_NE(e.Message().find(u"Sheet1"), std::u16string::npos);
    EXPECT_NE(e.Message().find(u"Sheet2"), std::u16string::npos);
  }
  // The refusal must come before anything is stored, so the list still has no input range.
  EXPECT_EQ(list->GetObjectInputRange(&wb).IsNull(), true);
  // Corners on the same sheet are accepted. The formula text names that sheet once, before the
  // first corner.
  list->SetObjFormulaRange(&wb,
                           TCellAddressRange::Create(TCellAddress::Create(u"Sheet2", 2, 1, true, true),
                                                     TCellAddress::Create(u"Sheet2", 4, 1, true, true)),
                           nullptr, false);
  const TCellAddressRange r = list->GetObjectInputRange(&wb);
  EXPECT_EQ(r.TopLeft().Sheet, u"Sheet2");
  EXPECT_EQ(r.BottomRight().Row, 4);
  EXPECT_EQ(list->GetFmlaRangeXlsx(&wb), u"Sheet2!$A$2:$A$4");
}

TEST(MsObj, LinksGoToTheSubrecordOfTheObjectKind) {
  TObjWorkbook wb;
  std::int32_t counter = 0;
  // A check box keeps its link in the CblsFmla subrecord and a spinner in SbsFmla. The caller uses
  // the same method for both, and the object's kind chooses the place.
  auto checkbox = TMsObj::CreateEmptyCheckbox(counter, nullptr);
  auto spinner = TMsObj::CreateEmptySpinner(counter, nullptr);
  checkbox->SetObjFormulaLink(&wb, TCellAddress::Create(3, 2, true, true), nullptr);
  spinner->SetObjFormulaLink(&wb, TCellAddress::Create(u"Sheet2", 6, 1, false, false), nullptr);
  EXPECT_NE(checkbox->Obj()->recf(ft::CblsFmla), nullptr);
  EXPECT_NE(spinner->Obj()->recf(ft::SbsFmla), nullptr);
  EXPECT_EQ(checkbox->GetFmlaLinkXlsx(&wb), u"$B$3");
  EXPECT_EQ(spinner->GetObjectLink(&wb).Sheet, u"Sheet2");
  EXPECT_EQ(spinner->GetObjectLink(&wb).Row, 6);
  // Without a workbook the link can still be read as long as only the row and column are needed.
  EXPECT_EQ(checkbox->GetObjectLink().Row, 3);
  // Removing the link drops the subrecord.
  checkbox->SetObjFormulaLink(&wb, TCellAddress::Empty(), nullptr);
  EXPECT_EQ(checkbox->Obj()->rec(ft::CblsFmla), nullptr);
  // The radio groups' form of a link.
  checkbox->SetObjectLink({true, u"", 7, 2});
  // This form of the link is relative, so row 7 and column 2 come back as B7 without dollar signs.
  EXPECT_EQ(checkbox->GetFmlaLinkXlsx(&wb), u"B7");
  // An empty link value removes the subrecord, just as an empty cell address does.
  checkbox->SetObjectLink({});
  EXPECT_EQ(checkbox->Obj()->rec(ft::CblsFmla), nullptr);
  // The call has no workbook to resolve a sheet name with, so a link that names a sheet is
  // refused.
  EXPECT_THROW(checkbox->SetObjectLink({true, u"Sheet2", 7, 2}), ETabulonException);
  // A macro is set and read back.
  checkbox->SetObjFormulaMacro(MsObjToken(MakeToken<TRefToken>(0x24, 0, 0, false, false)));
  EXPECT_EQ(checkbox->GetFmlaMacroXlsx(&wb), u"A1");
  // The link moves to another object.
  auto other = TMsObj::CreateEmptyCheckbox(counter, nullptr);
  // The formula is taken off the spinner and given to the check box under the same subrecord type.
  // It does not become the check box's own link type, which is why it is read back by naming
  // SbsFmla.
  spinner->RemoveObjectFmlas(ft::SbsFmla, other.get());
  EXPECT_EQ(spinner->Obj()->rec(ft::SbsFmla), nullptr);
  EXPECT_EQ(other->GetObjectInputRange(&wb, ft::SbsFmla).TopLeft().Row, 6);
}

TEST(MsObj, ChangingTheLinkOfAnActiveXControlKeepsItsClass) {
  TObjWorkbook wb;
  std::int32_t counter = 0;
  TPartsAndRelationships parts;
  parts.PartName = u"/xl/activeX/activeX1.xml";
  auto control = TMsObj::CreateEmptyActiveX(counter, nullptr, u"Forms.CheckBox.1", &parts, nullptr, nullptr);
  EXPECT_TRUE(control->Get_IsActiveX());
  EXPECT_TRUE(control->IsActiveXWithData());
  EXPECT_TRUE(control->IsActiveXOrFormControl());
  // An ActiveX control keeps its class data behind its picture formula, in the same subrecord as
  // the link. Setting a link must replace only the link, so the extra bytes are remembered here
  // for comparison.
  const Bytes classBytes = control->Obj()->recpf()->Formula().Extra();
  control->SetObjFormulaLink(&wb, TCellAddress::Create(4, 3, false, false), nullptr);
  EXPECT_EQ(control->Obj()->recpf()->Formula().Extra(), classBytes);
  EXPECT_TRUE(control->Obj()->recpf()->Formula().IsTable());
  EXPECT_EQ(control->GetFmlaLinkXlsx(&wb), u"C4");
  EXPECT_EQ(control->GetObjectLink(&wb).Col, 3);
  // Copying such a control is refused with code 27 instead of giving a copy.
  EXPECT_EQ(drawing_test::XlsCode([&] {
              drawing_test::TCopyContext ctx;
              control->DoCopyTo(ctx.Info);
            }),
            27);
}

TEST(MsObj, CopiesKeepSelectionsAndRadioSettings) {
  std::int32_t counter = 0;
  auto list = TMsObj::CreateEmptyListBox(counter, nullptr);
  list->Set_SelectionType(2);
  list->SetObjectSelection(3);
  list->SetObjectMultiSelection({true, false, true});
  auto radio = TMsObj::CreateEmptyRadioButton(counter, nullptr);
  radio->SetRbFirstInGroup(true);
  radio->SetRbNextId(9);
  drawing_test::TCopyContext ctx;
  auto listCopy = list->DoCopyTo(ctx.Info);
  auto radioCopy = radio->DoCopyTo(ctx.Info);
  auto& l = static_cast<TMsObj&>(*listCopy);
  EXPECT_EQ(l.Get_SelectionType(), 2);
  EXPECT_EQ(l.GetObjectSelection(), 3);
  EXPECT_EQ(l.GetObjectMultiSelection(), (std::vector<bool>{true, false, true}));
  // DoCopyTo copies the object id unchanged, so it does not give the copy a new one.
  EXPECT_EQ(l.GetId(), list->GetId());
  EXPECT_TRUE(radioCopy->GetRbFirstInGroup());
  EXPECT_EQ(radioCopy->GetRbNextId(), 9);
  auto combo = TMsObj::CreateEmptyComboBox(counter, nullptr);
  // A new combo box drops 8 lines, the value in its template.
  EXPECT_EQ(combo->GetComboProps()->DropLines, 8);
  TComboBoxProperties props(u"", 2, {false, true});
  props.DropLines = 12;
  combo->SetComboProps(&props);
  EXPECT_EQ(combo->GetComboLines(), 12);
  EXPECT_EQ(combo->GetObjectSelection(), 2);
  // A list box has no drop-down, so the 12 lines are ignored and read back as 0, while the
  // selected flags from the same properties are taken over.
  list->SetComboProps(&props);
  EXPECT_EQ(list->GetComboLines(), 0);
  EXPECT_EQ(list->GetComboProps()->SelectedFlags, (std::vector<bool>{false, true}));
  EXPECT_EQ(TMsObj::CreateEmptyButton(counter, nullptr)->GetComboProps(), nullptr);
}

namespace {

// The formula layer's adjuster for one test.
struct TMsObjAdjusterScope : morvane::testing::TFormulaAdjusterScope {
  // The adjuster is in place only while this object lives, so formula edits work inside the block
  // that declares it and nowhere else in the test.
  TMsObjAdjusterScope() : morvane::testing::TFormulaAdjusterScope(std::make_unique<TFormulaAdjuster>()) {}
};

}  // namespace

TEST(MsObj, RangeEditsMoveTheFormulasOfObjectsAndTexts) {
  // Starts the test with no adjuster at all, so the result does not depend on what other tests
  // have set up.
  const morvane::testing::TFormulaAdjusterScope noAdjuster(nullptr);
  TObjWorkbook wb;
  drawing_test::TCopyContext ctx;
  std::int32_t counter = 0;
  auto checkbox = TMsObj::CreateEmptyCheckbox(counter, nullptr);
  checkbox->SetObjFormulaLink(&wb, TCellAddress::Create(3, 2, true, true), nullptr);
  TTXO text;
  text.SetLinkedCell(MsObjToken(MakeToken<TRefToken>(0x24, 3, 0, false, false)));
  // Rows and columns count from 0 here: this is the first two rows, across columns 0 to 255.
  // Inserting it once moves everything below down by two rows.
  const TXlsCellRange topRows = TXlsCellRange::Create(0, 0, 1, 255);
  // Without an adjuster an edit must fail loudly, not leave a stale reference. The formula is
  // untouched by the failure, as the later insert moves it from row 3 straight to row 5.
  EXPECT_THROW(checkbox->ArrangeInsertRange(topRows, 1, 0, ctx.Info), ETabulonException);
  EXPECT_THROW(text.ArrangeInsertRange(topRows, 1, 0, ctx.Info), ETabulonException);
  {
    TMsObjAdjusterScope adjuster;
    checkbox->ArrangeInsertRange(topRows, 1, 0, ctx.Info);
    text.ArrangeInsertRange(topRows, 1, 0, ctx.Info);
    EXPECT_EQ(checkbox->GetFmlaLinkXlsx(&wb), u"$B$5");
    // The text's link was set with row 3 counted from 0, which is row 4 as an address, and two
    // inserted rows make it 6.
    EXPECT_EQ(text.CellLink()->Address(&wb).Row, 6);
    // The moved range is the single cell B5, to which the check box is linked, and it goes two
    // columns right, so the link follows to D5.
    checkbox->ArrangeMoveRange(TXlsCellRange::Create(4, 1, 4, 1), 0, 2, ctx.Info);
    EXPECT_EQ(checkbox->GetFmlaLinkXlsx(&wb), u"$D$5");
  }
  // A copy's offsets move relative references only.
  text.ArrangeCopyRange(1, 1, ctx.Info);
  // The adjuster's scope has ended by now, so applying copy offsets must work without it. The
  // relative link goes from row 6, column 1 to row 7, column 2, while $D$5 stays.
  checkbox->ArrangeCopyRange(1, 1, ctx.Info);
  EXPECT_EQ(text.CellLink()->Address(&wb).Row, 7);
  EXPECT_EQ(text.CellLink()->Address(&wb).Col, 2);
  EXPECT_EQ(checkbox->GetFmlaLinkXlsx(&wb), u"$D$5");
  // Objects without formulas need no adjuster.
  auto button = TMsObj::CreateEmptyButton(counter, nullptr);
  button->ArrangeInsertRange(topRows, 1, 0, ctx.Info);
  EXPECT_FALSE(checkbox->HasExternRefs());
}

namespace {

// The chart model's side of a chart object: what it was asked, and a few bytes it writes.
class TMsObjFakeChart : public IObjChartSheet {
 public:
  // The log belongs to the test and is only pointed to. It must outlive the chart and each clone,
  // since all of them write to the same one.
  explicit TMsObjFakeChart(std::vector<std::string>* calls) : calls_(calls) {}
  void LoadFromStream(TBaseRecordLoader&, std::unique_ptr<TBOFRecord>) override { calls_->push_back("load"); }
  // The four bytes written here must match TotalSize(), which the chart object adds to its own
  // size.
  void Save(IDataStream& stream, TSaveData&) override {
    const Bytes b = {0x09, 0x08, 0, 0};
    stream.WriteRaw(b, 4);
  }
  std::int64_t TotalSize() const override { return 4; }
  // Hands the log on to the clone, so calls on a copy would show up in the same list as calls on
  // the original.
  std::unique_ptr<IObjChartSheet> Clone(TSheetInfo&) const override {
    calls_->push_back("clone");
    return std::make_unique<TMsObjFakeChart>(calls_);
  }
  void ArrangeCopyRange(std::int32_t, std::int32_t, TSheetInfo&) override { calls_->push_back("copy"); }
  void ArrangeInsertRange(const TXlsCellRange&, std::int32_t, std::int32_t, TSheetInfo&) override {
    calls_->push_back("insert");
  }
  void ArrangeMoveRange(const TXlsCellRange&, std::int32_t, std::int32_t, TSheetInfo&) override {
    calls_->push_back("move");
  }
  void ArrangeCopySheet(TSheetInfo&) override { calls_->push_back("sheet"); }
  void UpdateDeletedRanges(TDeletedRanges&) override { calls_->push_back("deleted"); }
  bool HasExternRefs() const override { return true; }
  bool IsXlsxChart() const override { return true; }
  std::unique_ptr<TContinueRecord> TakeRemainingData() override { return nullptr; }

 private:
  std::vector<std::string>* calls_;
};

}  // namespace

TEST(MsObj, AChartObjectCarriesItsChartSheet) {
  std::vector<std::string> calls;
  std::int32_t counter = 0;
  auto chart = TMsObj::CreateEmptyChart(counter, nullptr, true, std::make_unique<TMsObjFakeChart>(&calls));
  EXPECT_TRUE(chart->IsXlsxChart());
  EXPECT_TRUE(chart->HasExternRefs());
  MemOle2 out;
  TSaveData sd;
  chart->SaveToStream(out, sd);
  const Bytes saved = out.GetBytes();
  // The 4-byte record header and 26 bytes of OBJ body come first, and the chart sheet's 4 bytes
  // follow them as the last part of the object.
  EXPECT_EQ(saved.size(), 4u + 26 + 4);
  EXPECT_EQ(Bytes(saved.end() - 4, saved.end()), (Bytes{0x09, 0x08, 0, 0}));
  EXPECT_EQ(chart->TotalSize(), 34);
  drawing_test::TCopyContext ctx;
  chart->ArrangeInsertRange(TXlsCellRange::Create(0, 0, 1, 255), 1, 0, ctx.Info);
  chart->ArrangeCopyRange(1, 0, ctx.Info);
  // Copying a chart must leave the caller's copy stamp as it was, because the shapes and rules
  // copied afterwards with the same info still rely on it.
  const TCopiedGen before = ctx.Info.CopiedGen();
  auto copy = chart->DoCopyTo(ctx.Info);
  EXPECT_EQ(ctx.Info.CopiedGen(), before);
  EXPECT_TRUE(copy->IsXlsxChart());
  // Each edit reaches the chart sheet exactly once and in order, and the copy is made through
  // Clone. Saving, sizing and the yes-or-no questions are not logged.
  EXPECT_EQ(calls, (std::vector<std::string>{"insert", "copy", "clone"}));
}
