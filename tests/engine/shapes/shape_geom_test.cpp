/*
 * Reads small pieces of DrawingML geometry into TShapeGeom objects and checks what they evaluate
 * to, how they write back, and how they clone and compare. Geom() wraps a body in a custGeom root
 * and runs it through TXlsxShapeReader, so most tests exercise the reader, the formula classes and
 * the guide lookups together. Values come from asking a guide for its Value with a box and an
 * evaluation key; the key decides whether a cached result may be reused, so a test that wants a
 * fresh computation takes a new key. The later tests cover full geometries, refused input and
 * cloning.
 */
#include "engine/shapes/shape_geom.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/tabulon_exception.h"
#include "engine/package/open_xml_reader.h"
#include "engine/shapes/shape_reader.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

// Bound to the prefix "a" on the root element, which lets the test bodies use a: tags without
// declaring the namespace themselves.
const char kDml[] = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Reads the geometry element of the document (its root) through the geometry reader.
struct TGeomFixture {
  // Writing leaves the stream position at its end, so the rewind must come before the reader is
  // created. The NextTag call then moves onto custGeom, the element ReadShapeDef expects to start
  // from.
  explicit TGeomFixture(const std::string& body) {
    const std::string xml = "<a:custGeom xmlns:a=\"" + std::string(kDml) + "\">" + body + "</a:custGeom>";
    stream.Write(xml.data(), static_cast<std::int32_t>(xml.size()));
    stream.Seek(0, rtl::TSeekOrigin::Beginning);
    reader = TOpenXmlReader::CreateFromSimpleStream(stream);
    reader->NextTag();
  }
  TShapeGeomPtr Read() { return TXlsxShapeReader(*reader).ReadShapeDef(u"custom"); }
  // Declared before the reader because members are destroyed in reverse order: the stream outlives
  // the reader that was created from it.
  rtl::TMemoryStream stream;
  std::unique_ptr<TOpenXmlReader> reader;
};

// The fixture dies when this returns, so the geometry has to stand on its own without stream or
// reader. Exceptions from reading pass straight through, which the failing-input test depends on.
TShapeGeomPtr Geom(const std::string& body) {
  TGeomFixture f(body);
  return f.Read();
}

// Width and height differ on purpose for the tests: w is 2000000 and h is 1000000, so ss (shorter
// side) gives 1000000, ls gives 2000000, and a mix-up of the two sides changes the results.
const TDrawingRelativeRect kBox = TDrawingRelativeRect::Create(0, 0, 2000000, 1000000);

// Evaluates one formula with a = 3 and b = 4 in scope. The formula becomes guide r, the sole entry
// of gdLst and therefore item 0. Each call reads a new geometry and takes a new key, so no value
// carries over from one case to the next.
double Eval(const std::string& fmla, const TDrawingRelativeRect& box = kBox) {
  const TShapeGeomPtr g = Geom(
      "<a:avLst><a:gd name=\"a\" fmla=\"val 3\"/><a:gd name=\"b\" fmla=\"val 4\"/></a:avLst>"
      "<a:gdLst><a:gd name=\"r\" fmla=\"" +
      fmla + "\"/></a:gdLst>");
  return g->GdList().Get_Item(0)->Value(0, box, NewShapeEvalKey());
}

TEST(TShapeFormula, OperatorTable) {
  struct Case {
    const char* fmla;
    double want;
  };
  // Some cases worked out: "+- 10 a b" is 10 + 3 - 4 = 9, "+/ a b 7" is (3 + 4) / 7 = 1, and "mod
  // a b 0" is the root of 9 + 16 + 0, which is 5. "?:" picks its second argument when the first is
  // positive, otherwise the third. Angles are in 60000ths of a degree, so "at2 1 1" gives 45
  // degrees as 2700000 and 7cd8 is 7 * 21600000 / 8 = 18900000. Unknown or wrongly cased operators
  // evaluate to 0 instead of throwing.
  const Case cases[] = {
      {"val 5", 5},
      {"val -8333", -8333},
      {"*/ w 1 4", 500000},
      {"+- 10 a b", 9},
      {"+/ a b 7", 1},
      {"?: a 1 2", 1},
      {"?: -1 1 2", 2},
      {"abs -7", 7},
      {"at2 1 1", 2700000},
      {"max a b", 4},
      {"min a b", 3},
      {"mod a b 0", 5},
      {"pin 0 150000 100000", 100000},
      {"pin 0 -5 100000", 0},
      {"pin 0 50 100000", 50},
      {"sqrt 16", 4},
      {"cat2 10 1 0", 10},
      {"sat2 10 0 1", 10},
      {"sin 10 5400000", 10},
      {"tan 10 2700000", 10},
      {"*/ ss 1 1", 1000000},
      {"val ssd8", 125000},
      {"*/ ls 1 1", 2000000},
      {"*/ hc 1 1", 1000000},
      {"*/ vc 1 1", 500000},
      {"*/ wd4 1 1", 500000},
      {"*/ cd2 1 1", 10800000},
      {"*/ 3cd4 1 1", 16200000},
      {"*/ 7cd8 1 1", 18900000},
      {"*/ -3cd4 1 1", -16200000},
      {"*/ l t 1", 0},
      {"*/ r h 1000000", 2000000},
      {"ss", 0},  // a bare name is not a formula
      {"foo 1 2", 0},
      {"VAL 5", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmla);
    EXPECT_NEAR(Eval(c.fmla), c.want, 1e-6);
  }
  // The cosine of 90 degrees is not exactly 0 in floating point, so this needs a tolerance too,
  // here a tighter one than the table uses.
  EXPECT_NEAR(Eval("cos 100 5400000"), 0, 1e-9);
}

TEST(TShapeFormula, WritingBack) {
  const TShapeGeomPtr g = Geom(
      "<a:avLst><a:gd name=\"adj1\" fmla=\"val 50000\"/></a:avLst>"
      "<a:gdLst><a:gd name=\"x\" fmla=\"  */   w  adj1 100000 \"/><a:gd name=\"u\" fmla=\"foo 1 2\"/>"
      "<a:gd name=\"c\" fmla=\"val -2147483647\"/><a:gd name=\"d\" fmla=\"+- -2147483647 0 0\"/></a:gdLst>");
  // Writing rebuilds the text from the parsed operator and operands, so the extra blanks of the
  // input are gone.
  EXPECT_EQ(U8(g->GdList().Get_Item(0)->Fmla()->XlsxString()), "*/ w adj1 100000");
  // A formula with an unknown operator keeps its text through a round trip, although it evaluates
  // to 0. It comes back with one leading space.
  EXPECT_EQ(U8(g->GdList().Get_Item(1)->Fmla()->XlsxString()), " foo 1 2");
  EXPECT_EQ(U8(g->AvList().Get_Item(0)->Fmla()->XlsxString()), "val 50000");
  EXPECT_EQ(U8(g->GdList().Get_Item(2)->Fmla()->XlsxString()), "val -2147483647");
  // The literal operand has become an unnamed guide, which is how constants and guide references
  // can sit in the same X, Y and Z slots. The value -2147483647 lies one above the 32-bit minimum,
  // so it checks that a large negative literal loses nothing on the way.
  const auto* addSub = dynamic_cast<const TShapeAddSub*>(g->GdList().Get_Item(3)->Fmla());
  ASSERT_NE(addSub, nullptr);
  EXPECT_EQ(addSub->X->Name(), u"");
  EXPECT_EQ(addSub->X->Value(0, kBox, NewShapeEvalKey()), -2147483647.0);
  // Built-in guides are written by name only.
  TShapeGuidePtr w;
  // Looked up without any geometry: built-in guides such as w are available from
  // TShapePresetGuides directly.
  ASSERT_TRUE(TShapePresetGuides::FindGuide(u"w", w));
  EXPECT_THROW(w->Fmla()->XlsxString(), ETabulonCoreException);
}

// "val adj" does not keep a reference to adj. The new guide gets a formula object of its own that
// equals the one of adj, so the pointers differ while Equals holds.
TEST(TShapeFormula, ValOfAGuideCopiesItsFormula) {
  const TShapeGeomPtr g = Geom(
      "<a:avLst><a:gd name=\"adj\" fmla=\"val 7\"/></a:avLst><a:gdLst><a:gd name=\"g\" fmla=\"val "
      "adj\"/></a:gdLst>");
  const TShapeFormula* f = g->GdList().Get_Item(0)->Fmla();
  ASSERT_NE(f, nullptr);
  EXPECT_NE(f, g->AvList().Get_Item(0)->Fmla());
  EXPECT_TRUE(f->Equals(g->AvList().Get_Item(0)->Fmla()));
}

// The guides are laid out so that each comparison changes one thing: m and s have the same
// operands but different operators, x has another operator and one operand fewer, and m2 repeats m
// under another guide name. Equal formulas must also give equal hash codes, or hashed lookups
// would miss them.
TEST(TShapeFormula, EqualityByClassAndArguments) {
  const TShapeGeomPtr g = Geom(
      "<a:gdLst><a:gd name=\"a\" fmla=\"val 1\"/><a:gd name=\"b\" fmla=\"val 2\"/><a:gd name=\"c\" "
      "fmla=\"val 3\"/>"
      "<a:gd name=\"m\" fmla=\"*/ a b c\"/><a:gd name=\"s\" fmla=\"+- a b c\"/><a:gd name=\"x\" fmla=\"max a "
      "b\"/>"
      "<a:gd name=\"m2\" fmla=\"*/ a b c\"/></a:gdLst>");
  // Indexes follow the order in gdLst: 0 to 2 are a, b and c, then 3 is m, 4 is s, 5 is x and 6 is
  // m2.
  const auto f = [&](int i) { return g->GdList().Get_Item(i)->Fmla(); };
  EXPECT_FALSE(f(3)->Equals(f(4)));
  EXPECT_FALSE(f(5)->Equals(f(3)));
  EXPECT_TRUE(f(3)->Equals(f(6)));
  EXPECT_EQ(f(3)->GetHashCode(), f(6)->GetHashCode());
}

TEST(TShapeFormula, BuiltInNames) {
  struct Case {
    const char16_t* name;
    const char* base;
    int mult, div;
  };
  // Leading digits, with their sign, are the multiplier and trailing digits the divisor; either
  // one is 1 when absent. So "-3cd4" splits into -3, "cd" and 4. A plain number leaves the base
  // empty with 1 and 1, which tells it apart from a name.
  const Case cases[] = {{u"wd2", "wd", 1, 2}, {u"3cd4", "cd", 3, 4}, {u"ssd8", "ssd", 1, 8},
                        {u"-8333", "", 1, 1}, {u"18750", "", 1, 1},  {u"-3cd4", "cd", -3, 4},
                        {u"w", "w", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.name));
    std::u16string base;
    std::int32_t mult = 0, div = 0;
    TShapePresetGuides::CalcPresetMult(c.name, base, mult, div);
    EXPECT_EQ(U8(base), c.base);
    EXPECT_EQ(mult, c.mult);
    EXPECT_EQ(div, c.div);
  }
  std::u16string base;
  std::int32_t mult = 0, div = 0;
  // A minus sign needs digits after it; before a bare name it is refused.
  EXPECT_THROW(TShapePresetGuides::CalcPresetMult(u"-w", base, mult, div), std::exception);
  TShapeGuidePtr g;
  // The empty name and a document's own adjust name are not built-ins, so both lookups report
  // false. A scaled name such as hd2 is found and keeps its full name.
  EXPECT_FALSE(TShapePresetGuides::FindGuide(u"", g));
  EXPECT_FALSE(TShapePresetGuides::FindGuide(u"adj", g));
  EXPECT_TRUE(TShapePresetGuides::FindGuide(u"hd2", g));
  EXPECT_EQ(U8(g->Name()), "hd2");
  EXPECT_EQ(U8(TShapePresetGuideTypeRTTI(9)), "Pr_ssd");
  // An index without a name yields an empty string, not an exception.
  EXPECT_EQ(U8(TShapePresetGuideTypeRTTI(14)), "");
}

TEST(TShapeGuide, CacheAndDepthLimit) {
  // A cycle ends at the depth limit instead of recursing without end.
  auto a = TShapeGuide::Create(u"a", nullptr);
  auto f = std::make_unique<TShapeAbs>();
  f->X = a;
  auto cyc = TShapeGuide::Create(u"a", std::move(f));
  // A guide takes ownership of its formula on creation, so the formula can be pointed back at its
  // guide only afterwards. Until then X holds the placeholder a.
  static_cast<TShapeAbs*>(const_cast<TShapeFormula*>(cyc->Fmla()))->X = cyc;
  EXPECT_EQ(cyc->Value(0, kBox, NewShapeEvalKey()), 0);
  static_cast<TShapeAbs*>(const_cast<TShapeFormula*>(cyc->Fmla()))->X = nullptr;  // break the cycle

  const TShapeGeomPtr g = Geom("<a:gdLst><a:gd name=\"x\" fmla=\"*/ w 1 2\"/></a:gdLst>");
  const TShapeGuidePtr& x = g->GdList().Get_Item(0);
  const TShapeEvalKey key = NewShapeEvalKey();
  // 2000000 * 1 / 2, now stored in the guide under this key.
  EXPECT_EQ(x->Value(0, kBox, key), 1000000);
  // Under the same key the cached value stands even for another box; a new key computes again.
  EXPECT_EQ(x->Value(0, TDrawingRelativeRect::Create(0, 0, 10, 10), key), 1000000);
  EXPECT_EQ(x->Value(0, TDrawingRelativeRect::Create(0, 0, 10, 10), NewShapeEvalKey()), 5);
  // A value set from outside is taken as the result for that key, and the formula is not
  // consulted: the box would still give 1000000.
  x->SetCachedValue(key, 42);
  EXPECT_EQ(x->Value(0, kBox, key), 42);

  const TShapeGeomPtr h = Geom("<a:gdLst><a:gd name=\"v\" fmla=\"val 10800\"/></a:gdLst>");
  const TShapeGuidePtr& v = h->GdList().Get_Item(0);
  // The left edge is 12700, one point in EMU, so that the tests can tell a position from a plain
  // length.
  const TDrawingRelativeRect box = TDrawingRelativeRect::Create(12700, 0, 12700 + 914400, 914400);
  // With a path width of 0 the value is already in EMU: it is added to the left edge and the sum
  // divided by 12700.
  EXPECT_DOUBLE_EQ(v->XInPoints(box, NewShapeEvalKey(), 0), (12700 + 10800) / 12700.0);
  // With a path width of 21600 the value is first scaled to the box: 10800 / 21600 * 914400 =
  // 457200, then shifted by the left edge.
  EXPECT_DOUBLE_EQ(v->XInPoints(box, NewShapeEvalKey(), 21600), (12700 + 457200) / 12700.0);
  // Same scaling, but as a length: the left edge is left out, so 457200 / 12700 gives 36 points.
  EXPECT_DOUBLE_EQ(v->AbsValueInPoints(box, NewShapeEvalKey(), 21600, 914400), 36);
}

// Adding never rejects unnamed or repeated guides. For a repeated name the two lookups differ: the
// list's own Find returns the last one added, the static TShapeGeom::FindGuide the first. Callers
// can't swap one for the other.
TEST(TShapeGeom, GuideListsAndLookups) {
  TShapeGuideList list;
  list.Add(TShapeGuide::Create(u"", TShapeVal::Create(1)));
  list.Add(TShapeGuide::Create(u"n", TShapeVal::Create(2)));
  list.Add(TShapeGuide::Create(u"n", TShapeVal::Create(3)));
  EXPECT_EQ(list.Get_Count(), 3);
  EXPECT_EQ(list.Find(u""), nullptr);
  EXPECT_EQ(static_cast<const TShapeVal*>(list.Find(u"n")->Fmla())->Value, 3);
  EXPECT_EQ(static_cast<const TShapeVal*>(TShapeGeom::FindGuide(list, u"n")->Fmla())->Value, 2);
  EXPECT_THROW(list.Get_Item(3), std::exception);

  // A guide named like a built-in hides it.
  const TShapeGeomPtr g =
      Geom("<a:gdLst><a:gd name=\"w\" fmla=\"val 5\"/><a:gd name=\"y\" fmla=\"*/ w 1 1\"/></a:gdLst>");
  // 5 * 1 / 1, from the document's own w; the built-in w would give 2000000.
  EXPECT_EQ(g->GdList().Get_Item(1)->Value(0, kBox, NewShapeEvalKey()), 5);
  TShapeGuidePtr found;
  // The flag says whether built-in names are searched as well. With false, h is not found because
  // the geometry defines no such guide; the empty name fails either way.
  EXPECT_FALSE(g->FindGuide(u"", true, found));
  EXPECT_FALSE(g->FindGuide(u"h", false, found));
  EXPECT_TRUE(g->FindGuide(u"h", true, found));
}

// One geometry with every kind of part, plus content the reader must step over: an extension
// holding a close, an unknown element in the path list, and a foreign element that contains a
// second pathLst. With kBox, guide x is 2000000 * 25000 / 100000 = 500000.
const char kArrowLike[] =
    "<a:avLst><a:gd name=\"adj\" fmla=\"val 25000\"/><a:gd name=\"adj2\" fmla=\"val 1000\"/></a:avLst>"
    "<a:gdLst><a:gd name=\"x\" fmla=\"*/ w adj 100000\"/></a:gdLst>"
    "<a:ahLst><a:ahXY gdRefX=\"adj\" maxX=\"50000\"><a:pos x=\"x\" y=\"t\"/></a:ahXY>"
    "<a:ahPolar gdRefAng=\"adj2\" minAng=\"0\" maxAng=\"21599999\"><a:pos x=\"hc\" "
    "y=\"vc\"/></a:ahPolar></a:ahLst>"
    "<a:cxnLst><a:cxn ang=\"3cd4\"><a:pos x=\"hc\" y=\"t\"/></a:cxn></a:cxnLst>"
    "<a:rect l=\"l\" t=\"t\" r=\"x\" b=\"b\"/>"
    "<a:pathLst><a:path w=\"21600\" h=\"100\" fill=\"none\" stroke=\"0\"><a:moveTo><a:pt x=\"l\" "
    "y=\"t\"/></a:moveTo>"
    "<a:arcTo wR=\"wd2\" hR=\"hd2\" stAng=\"cd2\" swAng=\"cd4\"/><a:quadBezTo/>"
    "<a:cubicBezTo><a:pt x=\"0\" y=\"0\"/><a:pt x=\"1\" y=\"1\"/><a:pt x=\"2\" y=\"2\"/></a:cubicBezTo>"
    "<a:extLst><a:ext uri=\"u\"><a:close/></a:ext></a:extLst><a:close/></a:path><a:path/><a:path></a:path>"
    "<a:foo/></a:pathLst><x:other xmlns:x=\"urn:x\"><a:pathLst/></x:other>";

TEST(TXlsxShapeReader, ReadsEveryPart) {
  const TShapeGeomPtr g = Geom(kArrowLike);
  ASSERT_EQ(g->AhList().Count(), 2);
  const auto& xy = dynamic_cast<const TShapeAdjustHandleXY&>(g->AhList().Item(0));
  EXPECT_EQ(xy.GdRefX, g->AvList().Get_Item(0));  // the adjust value itself
  // Attributes missing from a handle leave null guides, so users of MinX or GdRefY have to test
  // for null.
  EXPECT_EQ(xy.MinX, nullptr);
  EXPECT_EQ(xy.GdRefY, nullptr);
  ASSERT_NE(xy.MaxX, nullptr);
  // A position that names a guide holds that same guide object, not a copy.
  EXPECT_EQ(xy.Pos.X, g->GdList().Get_Item(0));
  const auto& polar = dynamic_cast<const TShapeAdjustHandlePolar&>(g->AhList().Item(1));
  EXPECT_EQ(polar.GdRefAng, g->AvList().Get_Item(1));
  ASSERT_EQ(g->ConnList().Count(), 1);
  // 3cd4 is three quarters of a full turn: 3 * 21600000 / 4.
  EXPECT_EQ(g->ConnList().Item(0).Ang->Value(0, kBox, NewShapeEvalKey()), 16200000);
  ASSERT_NE(g->TextRect(), nullptr);
  EXPECT_EQ(g->TextRect()->R, g->GdList().Get_Item(0));

  // Only the three paths of the real list count; the pathLst nested in the foreign element adds
  // nothing.
  ASSERT_EQ(g->PathList().Count(), 3);
  const TShapePath& p = g->PathList().Item(0);
  EXPECT_EQ(p.W, 21600);
  EXPECT_EQ(p.H, 100);
  EXPECT_EQ(p.Fill, TPathFillMode::None);
  EXPECT_FALSE(p.Stroke);
  EXPECT_TRUE(p.ExtrusionOk);
  ASSERT_EQ(p.Actions.size(), 5u);  // the close inside the extension is skipped
  EXPECT_EQ(p.Actions[0]->Kind, 1);
  EXPECT_EQ(p.Actions[1]->Kind, 3);
  EXPECT_EQ(p.Actions[2]->Kind, 5);
  // A curve without points is accepted and kept as an empty action, whereas a moveTo without its
  // point is refused, as the failing inputs below show.
  EXPECT_TRUE(static_cast<const TShapeActionBezierTo&>(*p.Actions[2]).Points.empty());
  EXPECT_EQ(static_cast<const TShapeActionBezierTo&>(*p.Actions[3]).Points.size(), 3u);
  EXPECT_EQ(p.Actions[4]->Kind, 0);
  // An empty path element keeps every attribute zero; a non-empty one without attributes reads defaults.
  EXPECT_FALSE(g->PathList().Item(1).Stroke);
  EXPECT_TRUE(g->PathList().Item(2).Stroke);
  EXPECT_TRUE(g->PathList().Item(2).ExtrusionOk);
  EXPECT_EQ(g->PathList().Item(2).Fill, TPathFillMode::Norm);
}

// The self-closed root is built by hand because the fixture writes separate start and end tags. It
// must give empty lists and a null text rectangle.
TEST(TXlsxShapeReader, EmptyAndFailingInput) {
  {
    rtl::TMemoryStream s;
    const std::string xml = "<a:custGeom xmlns:a=\"" + std::string(kDml) + "\"/>";
    s.Write(xml.data(), static_cast<std::int32_t>(xml.size()));
    s.Seek(0, rtl::TSeekOrigin::Beginning);
    auto r = TOpenXmlReader::CreateFromSimpleStream(s);
    r->NextTag();
    const TShapeGeomPtr g = TXlsxShapeReader(*r).ReadShapeDef(u"e");
    EXPECT_EQ(g->AvList().Get_Count(), 0);
    EXPECT_EQ(g->PathList().Count(), 0);
    EXPECT_EQ(g->TextRect(), nullptr);
  }
  // Each body breaks one rule. Among them, a line takes exactly one point, and a guide may refer
  // only to guides defined before it, so zz is unknown while a is being read.
  const char* const failing[] = {
      "<a:pathLst><a:path><a:moveTo/></a:path></a:pathLst>",  // no point
      "<a:pathLst><a:path><a:lnTo><a:pt x=\"1\" y=\"1\"/><a:pt x=\"2\" "
      "y=\"2\"/></a:lnTo></a:path></a:pathLst>",
      "<a:gdLst><a:gd name=\"a\" fmla=\"*/ zz 1 1\"/><a:gd name=\"zz\" fmla=\"val 1\"/></a:gdLst>",  // later
                                                                                                     // guide
      "<a:gdLst><a:gd name=\"a\" fmla=\"*/ 1 1\"/></a:gdLst>",         // too few words
      "<a:gdLst><a:gd name=\"a\"/></a:gdLst>",                         // no formula
      "<a:cxnLst><a:cxn><a:pos x=\"1\" y=\"1\"/></a:cxn></a:cxnLst>",  // required angle missing
      "<a:gdLst><a:gd name=\"a\" fmla=\"val 1\"/></a:avLst>",          // wrong end tag
  };
  for (const char* body : failing) {
    SCOPED_TRACE(body);
    EXPECT_ANY_THROW(Geom(body));
  }
}

TEST(TShapeGeom, CloneAndEquality) {
  const TShapeGeomPtr g = Geom(kArrowLike);
  const TShapeGeomPtr same = g->Clone();
  EXPECT_TRUE(same->Equals(g.get()));
  EXPECT_NE(same->GdList().Get_Item(0), g->GdList().Get_Item(0));
  // Guides of the clone refer to the clone's own guides.
  const auto* fx = static_cast<const TShapeMulDiv*>(same->GdList().Get_Item(0)->Fmla());
  // Y is the second operand, here adj. If it still pointed into the original, changing adjust
  // values in the clone would not reach x.
  EXPECT_EQ(fx->Y, same->AvList().Get_Item(0));

  TShapeGuideList source;
  source.Add(TShapeGuide::Create(u"adj", TShapeVal::Create(50000)));
  source.Add(TShapeGuide::Create(u"zzz", TShapeVal::Create(1)));
  // Cloning with a list replaces the adjust values whose names match. With adj at 50000, x becomes
  // 2000000 * 50000 / 100000 = 1000000. The unmatched zzz is not added, adj2 keeps 1000, and the
  // original still gives 500000.
  const TShapeGeomPtr adjusted = g->Clone(source);
  EXPECT_FALSE(adjusted->Equals(g.get()));
  EXPECT_EQ(adjusted->AvList().Get_Count(), 2);
  EXPECT_EQ(adjusted->GdList().Get_Item(0)->Value(0, kBox, NewShapeEvalKey()), 1000000);
  EXPECT_EQ(static_cast<const TShapeVal*>(adjusted->AvList().Get_Item(1)->Fmla())->Value, 1000);
  EXPECT_EQ(g->GdList().Get_Item(0)->Value(0, kBox, NewShapeEvalKey()), 500000);

  const TShapeGeomPtr renamed = TShapeGeom_Create(u"other");
  // The name takes no part in equality.
  EXPECT_TRUE(renamed->Equals(TShapeGeom_Create(u"x").get()));

  auto p1 = std::make_unique<TShapePath>();
  auto p2 = std::make_unique<TShapePath>();
  p2->W = 5;
  EXPECT_FALSE(p1->Equals(p2.get()));
  p2->W = 0;
  EXPECT_TRUE(p1->Equals(p2.get()));
}

}  // namespace
}  // namespace tabulon
