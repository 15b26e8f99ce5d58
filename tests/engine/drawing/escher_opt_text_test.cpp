// A property table's text body, hyperlinks, tooltips (kept in the container's 0xF122 record) and
// geometry, and the 0xF122 record's own reading of its tooltip and shape definition.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object_records.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_record_types.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/escher_xlsx_shape.h"
#include "engine/package/zip.h"
#include "engine/records/base_record.h"
#include "engine/records/mem_ole2.h"
#include "engine/shapes/drawing_hyperlink.h"
#include "engine/shapes/shape_geom.h"
#include "engine/shapes/shape_presets.h"
#include "platform/rtl/stream.h"
#include "tests/engine/drawing/drawing_fakes.h"

using namespace tabulon;
using namespace drawing_test;

namespace {

using TTextBytes = std::vector<std::uint8_t>;

// Packs one six-byte table entry, low byte first: a 16-bit property word, then a 32-bit value. The
// word's low 14 bits are the property id; with 0x8000 set, the value is the byte length of data
// that follows the whole run of entries. 0xC38D is thus id 0x38D with such data.
TTextBytes TextEntry(std::uint16_t word, std::uint32_t value) {
  return {static_cast<std::uint8_t>(word),        static_cast<std::uint8_t>(word >> 8),
          static_cast<std::uint8_t>(value),       static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A shape container of the given type holding a table (and, when given, more records after it).
struct TTextShape {
  // Roots owns the loaded tree, while Shape and Opt point into it and are good only as long as it
  // lives.
  TEscherRecordList Roots;
  TEscherSpContainerRecord* Shape = nullptr;
  TEscherOPTRecord* Opt = nullptr;

  explicit TTextShape(const TTextBytes& bytes) {
    LoadEscherRecords(bytes, TEscherLoadContext{}, Roots);
    // The cast is unchecked, so the bytes must start with a 0xF004 container. A test that reloads
    // saved bytes asserts on Opt before using it.
    Shape = static_cast<TEscherSpContainerRecord*>(Roots[0]);
    Opt = Shape->FindRec<TEscherOPTRecord>();
  }
};

// The table's header carries its entry count in the upper 12 bits, so entries must match what
// tableBody holds: 7 entries give 0x0073. The shape type travels the same way in the 0xF00A
// record, where type 2 gives 0x0022.
TTextBytes TextShapeBytes(std::uint16_t shapeType, const TTextBytes& tableBody, std::uint16_t entries,
                          const TTextBytes& after = {}) {
  const TTextBytes sp = EscherBytes(static_cast<std::uint16_t>(0x2 | (shapeType << 4)), 0xF00A,
                                    Concat({{1, 4, 0, 0}, {0, 0x0A, 0, 0}}));
  const TTextBytes table = EscherBytes(static_cast<std::uint16_t>(0x3 | (entries << 4)), 0xF00B, tableBody);
  return EscherBytes(0x000F, 0xF004, Concat({sp, table, after}));
}

// Saves the record with its eight-byte header, so the result can be compared byte for byte or, for
// a container, loaded again through TTextShape.
TTextBytes TextSaved(TEscherRecord& r) {
  MemOle2 out;
  TSaveData sd;
  r.SaveToStream(out, sd, nullptr);
  return out.GetBytes();
}

// Hands out what it was told to and records the XML it was given.
class TTextFakeReader : public IXlsxShapeDefinitionReader {
 public:
  bool ReadShape(std::span<const std::uint8_t> xml, TXlsxShapeDefinition& shape) override {
    // Recorded before the check below, so Seen also shows input that the reader then refuses.
    Seen.emplace_back(xml.begin(), xml.end());
    if (Seen.back().empty() || Seen.back()[0] != '<') return false;
    shape.HasBodyPr = true;
    shape.Upright = false;
    shape.Title = u"Title";
    shape.Description = u"Alt";
    shape.Geometry = TShapeGeom_Create(u"rect");
    return true;
  }
  std::vector<std::string> Seen;
};

}  // namespace

TEST(EscherOptText, BodySettingsWriteMarginsAnchorFitAndWrap) {
  // Entry 191 packs flags in its low half and, in the high half, the bits that say which of those
  // flags count; 0x000A000A sets the same two bits in both. While they are set UseTextMargins is
  // false; it is true once the value is 0, and also for a table with no entries.
  const TTextBytes body = Concat({TextEntry(129, 1), TextEntry(130, 2), TextEntry(131, 3), TextEntry(132, 4),
                                  TextEntry(133, 5), TextEntry(135, 1), TextEntry(191, 0x000A000A)});
  TTextShape s(TextShapeBytes(1, body, 7));
  EXPECT_FALSE(s.Opt->UseTextMargins());
  // Settings equal to the defaults are stored by removing their entries, so the margins (91440 and
  // 45720, a tenth and a twentieth of an inch) and the anchor vanish. Entry 133 is left at 5,
  // because this call asks for nothing that changes it.
  s.Opt->SetBodyPr(std::make_unique<TBodyPr>(91440, 45720, 91440, 45720, 0, false, false, u"", true, false));
  for (std::int32_t id : {129, 130, 131, 132, 135}) EXPECT_FALSE(s.Opt->ContainsProperty(id)) << id;
  EXPECT_EQ(s.Opt->GetInt(133, 0), 5);
  // The fallback of 99 would come back if the entry were gone, so 0 shows that 191 is still there
  // with its bits cleared.
  EXPECT_EQ(s.Opt->GetUInt(191, 99), 0u);
  EXPECT_TRUE(s.Opt->UseTextMargins());
  ASSERT_NE(s.Opt->GetRawBodyPr(), nullptr);

  s.Opt->SetBodyPr(std::make_unique<TBodyPr>(0, 0, 100, 45720, 1, true, false, u"", false, true));
  // A margin of zero differs from the default and has to be stored. The fallback of -1 tells a
  // stored 0 from an absent entry.
  EXPECT_EQ(s.Opt->GetInt(129, -1), 0);
  EXPECT_EQ(s.Opt->GetInt(131, -1), 100);
  EXPECT_EQ(s.Opt->GetInt(135, -1), 4);  // top-anchored text centred: 1 + 3
  EXPECT_EQ(s.Opt->GetUInt(191, 0), 0x00020002u);
  EXPECT_EQ(s.Opt->GetInt(133, 0), 2);

  TTextShape plain(TextShapeBytes(1, {}, 0));
  EXPECT_TRUE(plain.Opt->UseTextMargins());
}

TEST(EscherOptText, HintsLiveInTheXlsxShapeRecord) {
  TTextShape s(TextShapeBytes(1, {}, 0));
  // The shape has no 0xF122 record yet, so setting a hint creates one, and it must come directly
  // after the table.
  s.Opt->SetHint(u"abc");
  auto* shape = s.Shape->FindRec<TEscherXlsxShapeRecord>();
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(s.Shape->ContainedRecords.IndexOf(shape), s.Shape->ContainedRecords.IndexOf(s.Opt) + 1);
  // The first word 0x0013 means version 3 with one entry, and the size 0x0E is 14: six bytes for
  // the entry and eight for its text. The text is UTF-16 with a closing zero, so "abc" takes 3 * 2
  // + 2 = 8 bytes.
  const TTextBytes made = {0x13, 0x00, 0x22, 0xF1, 0x0E, 0,    0, 0,    0x8D, 0xC3, 0x08,
                           0,    0,    0,    0x61, 0,    0x62, 0, 0x63, 0,    0,    0};
  EXPECT_EQ(TextSaved(*shape), made);
  EXPECT_EQ(shape->HLinkHint(nullptr), u"abc");

  shape->SetHint(u"de");
  EXPECT_EQ(shape->HLinkHint(nullptr), u"de");
  // An empty hint drops the entry but leaves the record in the container with a count and size of
  // zero, so the shape pointer can still be used afterwards.
  s.Opt->SetHint(u"");
  EXPECT_EQ(TextSaved(*shape), (TTextBytes{0x03, 0x00, 0x22, 0xF1, 0, 0, 0, 0}));
  EXPECT_EQ(shape->HLinkHint(nullptr), u"");

  // The tooltip goes in id order among other entries, the definition's bytes untouched.
  const TTextBytes withDefinition = EscherBytes(
      0x0023, 0xF122, Concat({TextEntry(0x8380, 2), TextEntry(0xC3A9, 3), {'x', 0}, {'<', 'a', '>'}}));
  TTextShape d(TextShapeBytes(1, {}, 0, withDefinition));
  auto* kept = d.Shape->FindRec<TEscherXlsxShapeRecord>();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(TextSaved(*kept), withDefinition);
  // Id 0x38D falls between 0x380 and 0x3A9, so the new entry goes second. Its eight bytes of text
  // must also go second in the data area, since data is matched to entries by order alone. The
  // count rises from 2 to 3, turning 0x0023 into 0x0033.
  kept->SetHint(u"abc");
  EXPECT_EQ(TextSaved(*kept), EscherBytes(0x0033, 0xF122,
                                          Concat({TextEntry(0x8380, 2),
                                                  TextEntry(0xC38D, 8),
                                                  TextEntry(0xC3A9, 3),
                                                  {'x', 0},
                                                  {0x61, 0, 0x62, 0, 0x63, 0, 0, 0},
                                                  {'<', 'a', '>'}})));
  TTextFakeReader reader;
  EXPECT_EQ(kept->Title(&reader), u"Title");
  // The reader is called once and gets just the three bytes of the definition, not the data of the
  // entries before it.
  ASSERT_EQ(reader.Seen.size(), 1u);
  EXPECT_EQ(reader.Seen[0], "<a>");
  EXPECT_EQ(kept->HLinkHint(&reader), u"abc");
  // The answer is the opposite of the definition's Upright, which the fake reader sets to false.
  EXPECT_TRUE(kept->RotateTextWithShape(&reader));
}

TEST(EscherOptText, MalformedXlsxShapeRecordFailsWhenWalked) {
  // The header announces two entries, but the body has room for one. Loading accepts this because
  // entries are not walked then; the failure, code 20, comes when the hint is looked up.
  const TTextBytes shortBody = EscherBytes(0x0023, 0xF122, TextEntry(0xC38D, 0));
  TTextShape s(TextShapeBytes(1, {}, 0, shortBody));
  auto* shape = s.Shape->FindRec<TEscherXlsxShapeRecord>();
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(XlsCode([&] { shape->HLinkHint(nullptr); }), 20);
}

TEST(EscherOptText, ClickLinkRoundTripsThroughTheFile) {
  TTextShape s(TextShapeBytes(1, {}, 0));
  EXPECT_TRUE(s.Opt->GetRawHLinkClick().IsNull());
  const TDrawingHyperlink link =
      TDrawingHyperlink::Create(u"https://example.com/page", u"", u"Go there", u"", false, false, false);
  s.Opt->SetHlinkClick(link);
  EXPECT_TRUE(s.Opt->ContainsProperty(898));
  EXPECT_EQ(s.Opt->GetRawHLinkClick().Uri, link.Uri);

  // The whole container is saved, not just the table, because the tooltip lies in a sibling record
  // and would otherwise be lost.
  TTextShape reloaded(TextSaved(*s.Shape));
  ASSERT_NE(reloaded.Opt, nullptr);
  const TDrawingHyperlink back = reloaded.Opt->GetRawHLinkClick();
  EXPECT_EQ(back.Uri, u"https://example.com/page");
  EXPECT_EQ(back.Tooltip, u"Go there");

  // Removing the link removes the stream and the tooltip.
  reloaded.Opt->SetHlinkClick(TDrawingHyperlink::Null());
  EXPECT_FALSE(reloaded.Opt->ContainsProperty(898));
  EXPECT_TRUE(reloaded.Opt->GetRawHLinkClick().IsNull());
  // The 0xF122 record outlives the link it served, so it can be dereferenced here; just its hint
  // is empty.
  EXPECT_EQ(reloaded.Shape->FindRec<TEscherXlsxShapeRecord>()->HLinkHint(nullptr), u"");
}

TEST(EscherOptText, Geometries) {
  // Kept geometry: written as it is; drawn as the library's preset with the kept adjust values.
  TTextShape rect(TextShapeBytes(1, {}, 0));
  TShapeGeomPtr kept = TShapeGeom_Create(u"rect");
  rect.Opt->SetShapeGeom(kept);
  // The table hands back the very object it was given, so a later change to that object is seen
  // through the table too. The final geometry below is a separate object with paths filled in.
  EXPECT_EQ(rect.Opt->GetGeom(nullptr), kept);
  const TShapeGeomPtr final = rect.Opt->GetFinalShapeGeom();
  ASSERT_NE(final, nullptr);
  EXPECT_NE(final, kept);
  EXPECT_EQ(final->Get_Name(), u"rect");
  EXPECT_GT(final->PathList().Count(), 0);

  TTextShape round(TextShapeBytes(2, {}, 0));
  TShapeGeomPtr adjusted = TShapeGeom_Create(u"roundRect");
  // 25000 differs from the preset's own 16667, so finding it in the drawn geometry proves that the
  // kept value replaced the default.
  adjusted->AvList().Add(TShapeGuide::Create(u"adj", TShapeVal::Create(25000)));
  round.Opt->SetShapeGeom(adjusted);
  const TShapeGeomPtr drawn = round.Opt->GetFinalShapeGeom();
  const auto* v = dynamic_cast<const TShapeVal*>(TShapeGeom::FindGuide(drawn->AvList(), u"adj")->Fmla());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Value, 25000);

  // Without kept geometry: the preset holding only the table's adjust values, or its default.
  TTextShape stored(TextShapeBytes(2, TextEntry(327, 5400), 1));
  const TShapeGeomPtr made = stored.Opt->GetGeom(nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Get_Name(), u"roundRect");
  EXPECT_EQ(made->AvList().Get_Count(), 1);
  EXPECT_EQ(dynamic_cast<const TShapeVal*>(made->AvList().Get_Item(0)->Fmla())->Value, 25000);
  TTextShape defaulted(TextShapeBytes(2, {}, 0));
  EXPECT_EQ(
      dynamic_cast<const TShapeVal*>(defaulted.Opt->GetGeom(nullptr)->AvList().Get_Item(0)->Fmla())->Value,
      16667);

  // No preset for the shape type and nothing kept.
  TTextShape none(TextShapeBytes(0, {}, 0));
  EXPECT_EQ(none.Opt->GetGeom(nullptr), nullptr);
  EXPECT_EQ(none.Opt->GetFinalShapeGeom(), nullptr);
}

TEST(EscherOptText, KeptDrawingMLTravelsWithCopies) {
  TTextShape s(TextShapeBytes(1, {}, 0));
  EXPECT_TRUE(s.Opt->GetRawLstStyle().empty());
  EXPECT_EQ(s.Opt->GetRawBodyPr(), nullptr);
  s.Opt->SetLstStyle(u"<a:lstStyle/>");
  s.Opt->SetHlinkHover(TDrawingHyperlink::Create(u"https://x", u"", u"", u"", false, false, false));
  s.Opt->SetBodyPr(std::make_unique<TBodyPr>(91440, 45720, 91440, 45720, 0, false, true, u"", true, false));
  auto copy = s.Opt->MemberwiseClone();
  auto* c = static_cast<TEscherOPTRecord*>(copy.get());
  EXPECT_EQ(c->GetRawLstStyle(), u"<a:lstStyle/>");
  EXPECT_EQ(c->GetRawHLinkHover().Uri, u"https://x");
  ASSERT_NE(c->GetRawBodyPr(), nullptr);
  // Each table owns its body settings through a unique pointer, so the clone needs an object of
  // its own; sharing one would free it twice.
  EXPECT_NE(c->GetRawBodyPr(), s.Opt->GetRawBodyPr());
  EXPECT_TRUE(c->GetRawBodyPr()->Upright);
}

namespace {

TTextBytes TextPackage(const std::string& shapeXml) {
  rtl::TMemoryStream ms;
  {
    TZippyWriter w;
    w.CreateZip(ms, false);
    const std::string types = "<Types/>";
    w.Add(u"[Content_Types].xml", 8).Write(types.data(), static_cast<std::int32_t>(types.size()));
    w.Add(u"drs/shapexml.xml", 8).Write(shapeXml.data(), static_cast<std::int32_t>(shapeXml.size()));
    // A second XML part that must not be picked: if it were, "<v/>" would turn up in the reader's
    // Seen list.
    w.Add(u"drs/downrev.xml", 8).Write("<v/>", 4);
    w.Close();
  }
  return {ms.Bytes().begin(), ms.Bytes().end()};
}

TTextBytes TextDefinitionRecord(const TTextBytes& definition) {
  return EscherBytes(0x0013, 0xF122,
                     Concat({TextEntry(0xC3A9, static_cast<std::uint32_t>(definition.size())), definition}));
}

}  // namespace

TEST(EscherOptText, DefinitionsComeFromPackagesOrText) {
  struct TCase {
    const char* Name;
    TTextBytes Definition;
    std::vector<std::string> Seen;
  } cases[] = {
      {"package", TextPackage("<xdr:anchor><xdr:sp/></xdr:anchor>"), {"<xdr:anchor><xdr:sp/></xdr:anchor>"}},
      {"XML text", {'<', 'x', '/', '>'}, {"<x/>"}},
      // A package that does not open leaves the values empty.
      {"broken package", {'P', 'K', 3, 4, 1, 2, 3}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTextShape s(TextShapeBytes(1, {}, 0, TextDefinitionRecord(c.Definition)));
    TTextFakeReader reader;
    const std::u16string expected = c.Seen.empty() ? u"" : u"Title";
    EXPECT_EQ(s.Opt->GetTitle(&reader), expected);
    EXPECT_EQ(reader.Seen, c.Seen);
    // The title is kept by the table once read.
    EXPECT_EQ(s.Opt->GetTitle(nullptr), expected);
    // Asked after Seen has been compared, so a further call to the reader cannot upset that check.
    EXPECT_EQ(s.Shape->FindRec<TEscherXlsxShapeRecord>()->ShapeGeom(&reader) != nullptr, !c.Seen.empty());
  }
}
