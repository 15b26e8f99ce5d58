/*
 * Checks the preset shape definitions and the tables around them: loading the embedded
 * definitions, reading a definition file, converting adjust names and values to and from the
 * binary format, and mapping shape types to preset names in both directions. The embedded list is
 * loaded once and shared; one test walks all of it to confirm that each preset name has a shape
 * type. The remaining tests are tables of inputs and expected results.
 */
#include "engine/shapes/shape_presets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

TEST(TShapePresets, EmbeddedDefinitionsLoadOnce) {
  const TShapeGeomDictionary& list = TShapePresets::ShapeList();
  EXPECT_EQ(list.size(), 187u);
  // The same address on a second call shows that the dictionary is kept rather than read again, so
  // references into it can be held.
  EXPECT_EQ(&TShapePresets::ShapeList(), &list);
  const auto it = list.find(u"rect");
  ASSERT_NE(it, list.end());
  const IShapeGeom& rect = *it->second;
  EXPECT_EQ(U8(rect.Get_Name()), "rect");
  EXPECT_EQ(rect.AvList().Get_Count(), 0);
  EXPECT_EQ(rect.GdList().Get_Count(), 0);
  EXPECT_EQ(rect.AhList().Count(), 0);
  EXPECT_EQ(rect.ConnList().Count(), 4);
  ASSERT_NE(rect.TextRect(), nullptr);
  EXPECT_EQ(U8(rect.TextRect()->L->Name()), "l");
  EXPECT_EQ(U8(rect.TextRect()->T->Name()), "t");
  EXPECT_EQ(U8(rect.TextRect()->R->Name()), "r");
  EXPECT_EQ(U8(rect.TextRect()->B->Name()), "b");
  ASSERT_EQ(rect.PathList().Count(), 1);
  const TShapePath& path = rect.PathList().Item(0);
  ASSERT_EQ(path.Actions.size(), 5u);
  // A rectangle is one move (1), three lines (2) and a close (0); the close draws the fourth side.
  const int kinds[] = {1, 2, 2, 2, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(path.Actions[static_cast<std::size_t>(i)]->Kind, kinds[i]);
  // Every preset names a shape type except the ones the binary format has no type for.
  EXPECT_NE(list.find(u"upDownArrow"), list.end());
  EXPECT_NE(list.find(u"smileyFace"), list.end());
}

// The embedded copy is the reference data, byte for byte.
TEST(TShapePresets, EmbeddedCopyMatchesTheReferenceData) {
  const std::filesystem::path ref =
      std::filesystem::path(MORVANE_SHARED_REFDATA) / "ecma376-presetShapeDefinitions.xml";
  // Reference data may be absent on a machine, in which case the test is skipped rather than
  // failed.
  if (!std::filesystem::exists(ref)) GTEST_SKIP() << "no reference data";
  rtl::TFileStream file(rtl::Utf8ToUtf16(ref.string()), rtl::TFileMode::OpenRead);
  const std::unique_ptr<rtl::TStream> embedded = TShapePresets::GetPresetStream();
  // Fatal on a mismatch, because both buffers below are sized from the file alone.
  ASSERT_EQ(embedded->GetSize(), file.GetSize());
  std::vector<std::uint8_t> a(static_cast<std::size_t>(file.GetSize())), b(a.size());
  file.Read(a.data(), static_cast<std::int32_t>(a.size()));
  embedded->Read(b.data(), static_cast<std::int32_t>(b.size()));
  EXPECT_EQ(a, b);
}

TEST(TShapePresets, LaterDefinitionOfANameWins) {
  const std::filesystem::path fixture =
      std::filesystem::path(MORVANE_FIXTURES) / "shapes/duplicate_presets.xml";
  rtl::TFileStream file(rtl::Utf8ToUtf16(fixture.string()), rtl::TFileMode::OpenRead);
  const auto dict = TShapePresets::ReadShapes(file);
  // Repeated names collapse into one entry, so the size counts names, not elements in the file.
  // The values below come from the definition that appears last.
  EXPECT_EQ(dict->size(), 2u);
  const IShapeGeom& arrow = *dict->at(u"upDownArrow");
  ASSERT_EQ(arrow.AvList().Get_Count(), 2);
  EXPECT_EQ(U8(arrow.AvList().Get_Item(0)->Fmla()->XlsxString()), "val 50000");
  EXPECT_EQ(dict->at(u"rect")->PathList().Count(), 0);

  rtl::TMemoryStream empty;
  const std::string root = "<presetShapeDefinitons/>";
  empty.Write(root.data(), static_cast<std::int32_t>(root.size()));
  empty.Seek(0, rtl::TSeekOrigin::Beginning);
  // A root without any shape is refused instead of giving an empty dictionary.
  EXPECT_ANY_THROW(TShapePresets::ReadShapes(empty));
}

TEST(TShapePresets, AdjustNames) {
  struct Case {
    const char16_t* name;
    bool ok;
    int id;
  };
  // adj and adj1 mean the same property, 327, and the number then counts up: adj10 is 327 + 9 =
  // 336. Case is ignored. Numbers outside 1 to 10 and other suffixes are rejected, and then the id
  // is not looked at.
  const Case cases[] = {{u"adj", true, 327},   {u"adj1", true, 327}, {u"ADJ1", true, 327},
                        {u"adj10", true, 336}, {u"adj2", true, 328}, {u"adj0", false, 0},
                        {u"adj11", false, 0},  {u"adjx", false, 0},  {u"foo", false, 0},
                        {u"ad", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.name));
    std::int32_t id = 0;
    EXPECT_EQ(TShapePresets::GetBiff8Adjust(c.name, id), c.ok);
    if (c.ok) {
      EXPECT_EQ(id, c.id);
    }
  }
}

TEST(TShapePresets, AdjustConversions) {
  struct Case {
    int prop;
    TShapeType type;
    double value;
    std::int64_t want, wantDefault;
  };
  // The plain scale is value * 21600 / 100000, so 50000 gives 10800. Values for property 327 are
  // capped at 21600 in these cases, while 328 on a left arrow goes through as 43200; negative
  // values are not raised to 0. SmileyFace departs from the scale, which would give about 1005 for
  // 4653. The last column is the default reported for the shape, which can differ from the
  // converted value: RoundRectangle converts 16667 to 3600 but has the default 3424.
  const Case cases[] = {
      {327, TShapeType::Rectangle, 50000, 10800, 10800},
      {327, TShapeType::Rectangle, 200000, 21600, 10800},
      {328, TShapeType::LeftArrow, 200000, 43200, 10800},
      {327, TShapeType::LeftArrow, 200000, 21600, 10800},
      {327, TShapeType::Rectangle, -10000, -2160, 10800},
      {327, TShapeType::SmileyFace, 4653, 17520, 17400},
      {327, TShapeType::RoundRectangle, 16667, 3600, 3424},
      {327, TShapeType::Octagon, 29289, 6326, 6171},
      {327, TShapeType::Can, 25000, 5400, 5400},
      {327, TShapeType::FlowChartPreparation, 20000, 4320, 4320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::int64_t def = 0;
    EXPECT_EQ(TShapePresets::ConvertAdjustToBiff8(c.prop, c.type, c.value, def), c.want);
    EXPECT_EQ(def, c.wantDefault);
  }
  EXPECT_EQ(TShapePresets::ConvertAdjustFromBiff8(21600), 100000);
  EXPECT_EQ(TShapePresets::ConvertAdjustFromBiff8(10800), 50000);
  // Scaled up by 100000 / 21600 this would be about 9.26 billion, too large for 32 bits, so the
  // call throws instead of wrapping.
  EXPECT_ANY_THROW(TShapePresets::ConvertAdjustFromBiff8(2000000000));
}

TEST(TDrawingPresetGeom, TypeAndNameMaps) {
  EXPECT_EQ(TDrawingPresetGeom::ShapeTypeCount(), 188);
  EXPECT_EQ(TDrawingPresetGeom::PresetNameCount(), 187);
  struct Case {
    TShapeType type;
    const char* name;
  };
  // Several types may share a preset name: Arrow and RightArrow both give rightArrow. The way back
  // must settle on one, and it picks RightArrow.
  const Case cases[] = {{TShapeType::Arrow, "rightArrow"}, {TShapeType::RightArrow, "rightArrow"},
                        {TShapeType::Rectangle, "rect"},   {TShapeType::FlowChartProcess, "flowChartProcess"},
                        {TShapeType::Gear6, "gear6"},      {TShapeType::Trapezoid2007, "trapezoid"},
                        {TShapeType::Seal8, "star8"}};
  for (const Case& c : cases) {
    std::u16string name;
    ASSERT_TRUE(TDrawingPresetGeom::TryGetPresetName(c.type, name));
    EXPECT_EQ(U8(name), c.name);
  }
  std::u16string none;
  // These types have no preset name although similar ones do: trapezoid belongs to Trapezoid2007
  // and star8 to Seal8.
  EXPECT_FALSE(TDrawingPresetGeom::TryGetPresetName(TShapeType::Trapezoid, none));
  EXPECT_FALSE(TDrawingPresetGeom::TryGetPresetName(TShapeType::Star8, none));
  EXPECT_FALSE(TDrawingPresetGeom::TryGetPresetName(TShapeType::Nil, none));
  TShapeType t{};
  ASSERT_TRUE(TDrawingPresetGeom::TryGetShapeType(u"rightArrow", t));
  EXPECT_EQ(t, TShapeType::RightArrow);
  ASSERT_TRUE(TDrawingPresetGeom::TryGetShapeType(u"trapezoid", t));
  EXPECT_EQ(t, TShapeType::Trapezoid2007);
  // Preset names are matched with their exact case, unlike the adjust names.
  EXPECT_FALSE(TDrawingPresetGeom::TryGetShapeType(u"Rect", t));
  // Every preset of the definitions has a shape type.
  for (const auto& [name, geom] : TShapePresets::ShapeList()) {
    EXPECT_TRUE(TDrawingPresetGeom::TryGetShapeType(name, t)) << U8(name);
  }
}

TEST(TShapeType, Names) {
  struct Case {
    int value;
    const char* name;
  };
  // The numbering has gaps: 203, 1005 and 1048 carry no name and give an empty string.
  const Case cases[] = {{0, "NotPrimitive"}, {5, "IsocelesTriangle"},
                        {202, "TextBox"},    {1047, "Trapezoid2007"},
                        {4095, "Nil"},       {203, ""},
                        {1005, ""},          {1048, ""},
                        {96, "SmileyFace"},  {1000, "LineInv"}};
  for (const Case& c : cases) EXPECT_EQ(U8(TShapeTypeRTTI(c.value)), c.name) << c.value;
  // Object types start at -1, and unused numbers such as 10 give an empty string here too.
  EXPECT_EQ(U8(TObjectTypeRTTI(-1)), "Undefined");
  EXPECT_EQ(U8(TObjectTypeRTTI(25)), "Comment");
  EXPECT_EQ(U8(TObjectTypeRTTI(30)), "MicrosoftOfficeDrawing");
  EXPECT_EQ(U8(TObjectTypeRTTI(10)), "");
}

}  // namespace
}  // namespace tabulon
