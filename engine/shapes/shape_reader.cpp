/*
 * Turns the XML of one geometry element into a geometry object in a single forward pass over a
 * package reader that it borrows. ReadShapeDef walks the sections and hands each to a method that
 * builds its entries and stores them in the geometry. Guide references in attributes and formulas
 * go through GetGuide, which looks in the geometry as filled so far, so a guide has to be read
 * before anything that names it. The methods share the reader's position: attributes are read
 * before any move, and the code that handles an element also moves past it.
 */
#include "engine/shapes/shape_reader.h"

#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/xml_reader.h"

namespace tabulon {

namespace {

// Empty text counts as an absent attribute and takes the default. Otherwise just "0" and "false"
// give false, so "1" and "true" both give true.
bool ReadBool(const std::u16string& text, bool defaultValue) {
  if (text.empty()) return defaultValue;
  return !(text == u"0" || text == u"false");
}

// The default applies to empty text alone: "0" gives 0 whatever the default is.
std::int32_t ReadInt(const std::u16string& text, std::int32_t defaultValue) {
  return text.empty() ? defaultValue : Convert::ToInt32(text);
}

// Checked access to the words of a formula: too few words is a range error.
const std::u16string& Word(const std::vector<std::u16string>& words, std::size_t i) {
  if (i >= words.size()) RaiseRangeError();
  return words[i];
}

}  // namespace

// The namespace is copied here, so the reader has to know its namespaces before this object is
// built; IsDml doesn't see a later change to them.
TXlsxShapeReader::TXlsxShapeReader(TOpenXmlReader& reader)
    : reader_(reader), ns_(reader.Namespaces().DrawingMainNamespace) {}

// Compares local name and namespace, not the prefix, so the prefix a document chooses has no
// effect and a same-named element of another namespace fails the test.
bool TXlsxShapeReader::IsDml(std::u16string_view localName) const {
  return reader_.RecordLocalName() == localName && reader_.RecordNamespace() == ns_;
}

// Moves past the current element together with its children. Each turn of the loops below must end
// here or in a method that consumes the element, or the loop would see the same tag forever.
void TXlsxShapeReader::Skip() { reader_.FinishTagAndIgnoreChildren(); }

// Reads from the element the reader stands on now, so callers take the attributes they need before
// NextTag, Skip or a child read moves on.
std::u16string TXlsxShapeReader::Att(std::u16string_view name) const {
  return reader_.XmlReader()->GetAttribute(name);
}

TShapeGeomPtr TXlsxShapeReader::ReadShapeDef(const std::u16string& name) {
  TShapeGeomPtr geom = TShapeGeom_Create(name);
  // An element without content has no end tag of its own, so the loop below would run on into its
  // siblings. One step is enough; the list methods open with the same test.
  if (reader_.Get_IsSimpleTag()) {
    reader_.NextTag();
    return geom;
  }
  // Taken while the reader still stands on the start tag. After NextTag this would be the name of
  // the first child, and the loop would wait for the wrong end tag.
  const std::u16string tag = reader_.RecordRawName();
  if (!reader_.NextTag()) return geom;
  while (!reader_.AtEndElement(tag)) {
    if (IsDml(u"avLst")) {
      ReadGdLst(geom->AvList(), *geom);
    } else if (IsDml(u"gdLst")) {
      ReadGdLst(geom->GdList(), *geom);
    } else if (IsDml(u"ahLst")) {
      ReadAhLst(geom->AhList(), *geom);
    } else if (IsDml(u"cxnLst")) {
      ReadCxnLst(geom->ConnList(), *geom);
    } else if (IsDml(u"rect")) {
      geom->SetTextRect(ReadRect(*geom));
    } else if (IsDml(u"pathLst")) {
      ReadPathLst(*geom);
    } else {
      Skip();
    }
  }
  return geom;
}

void TXlsxShapeReader::ReadGdLst(TShapeGuideList& list, IShapeGeom& geom) {
  if (reader_.Get_IsSimpleTag()) {
    reader_.NextTag();
    return;
  }
  const std::u16string tag = reader_.RecordRawName();
  reader_.NextTag();
  while (!reader_.AtEndElement(tag)) {
    if (IsDml(u"gd")) {
      // Added at once, so that the next gd can refer to this one. ReadGuide reads attributes
      // without moving, which is why a Skip has to follow.
      list.Add(ReadGuide(geom));
      Skip();
    } else {
      Skip();
    }
  }
}

// The formula is resolved before this guide is in any list, so a formula that mentions its own
// name can't end up pointing at itself.
TShapeGuidePtr TXlsxShapeReader::ReadGuide(IShapeGeom& geom) {
  std::u16string fmla = Att(u"fmla");
  const auto first = fmla.find_first_not_of(u" \t\r\n");
  // Blank text is caught first, because substr with npos as its start throws. For " val 5 " the
  // first character kept is at 1 and the last at 5, so the length 5 - 1 + 1 = 5 leaves "val 5".
  fmla = first == std::u16string::npos ? std::u16string()
                                       : fmla.substr(first, fmla.find_last_not_of(u" \t\r\n") - first + 1);
  std::unique_ptr<TShapeFormula> formula = GetShapeFmla(fmla, geom);
  return TShapeGuide::Create(Att(u"name"), std::move(formula));
}

std::unique_ptr<TShapeFormula> TXlsxShapeReader::GetShapeFmla(const std::u16string& text, IShapeGeom& geom) {
  std::vector<std::u16string> words = StrSplit(text, u" \t\r\n", true);
  // An empty word left by a run of blanks would shift the operands. This has to happen before
  // keyword is bound, since keyword refers into the vector.
  std::erase_if(words, [](const std::u16string& w) { return w.empty(); });
  // Text without any word raises here; it doesn't become an undefined formula.
  const std::u16string& keyword = Word(words, 0);
  const auto three = [&](std::unique_ptr<T3ArgShapeFormula> f) -> std::unique_ptr<TShapeFormula> {
    f->X = GetGuide(Word(words, 1), geom);
    f->Y = GetGuide(Word(words, 2), geom);
    f->Z = GetGuide(Word(words, 3), geom);
    return f;
  };
  const auto two = [&](std::unique_ptr<T2ArgShapeFormula> f) -> std::unique_ptr<TShapeFormula> {
    f->X = GetGuide(Word(words, 1), geom);
    f->Y = GetGuide(Word(words, 2), geom);
    return f;
  };
  const auto one = [&](std::unique_ptr<T1ArgShapeFormula> f) -> std::unique_ptr<TShapeFormula> {
    f->X = GetGuide(Word(words, 1), geom);
    return f;
  };
  if (keyword == u"*/") return three(std::make_unique<TShapeMulDiv>());
  if (keyword == u"+-") return three(std::make_unique<TShapeAddSub>());
  if (keyword == u"+/") return three(std::make_unique<TShapeAddDiv>());
  if (keyword == u"?:") return three(std::make_unique<TShapeIfElse>());
  if (keyword == u"cat2") return three(std::make_unique<TShapeCosArcTan>());
  if (keyword == u"mod") return three(std::make_unique<TShapeMod>());
  if (keyword == u"pin") return three(std::make_unique<TShapePin>());
  if (keyword == u"sat2") return three(std::make_unique<TShapeSinArcTan>());
  if (keyword == u"at2") return two(std::make_unique<TShapeArcTan>());
  if (keyword == u"cos") return two(std::make_unique<TShapeCos>());
  if (keyword == u"max") return two(std::make_unique<TShapeMax>());
  if (keyword == u"min") return two(std::make_unique<TShapeMin>());
  if (keyword == u"sin") return two(std::make_unique<TShapeSin>());
  if (keyword == u"tan") return two(std::make_unique<TShapeTan>());
  if (keyword == u"abs") return one(std::make_unique<TShapeAbs>());
  if (keyword == u"sqrt") return one(std::make_unique<TShapeSqrt>());
  if (keyword == u"val") {
    // A name takes a copy of the formula that guide has now: after a guide adj with "val 50000",
    // the text "val adj" gives a second constant of 50000. The lookup comes first, so a guide
    // whose name is all digits wins over the number.
    const std::u16string& arg = Word(words, 1);
    TShapeGuidePtr named;
    if (geom.FindGuide(arg, true, named) && named->Fmla() != nullptr) return named->Fmla()->Clone(geom);
    return TShapeVal::Create(Convert::ToInt32(arg));
  }
  // An unknown keyword isn't an error. The text is kept as it stands, and the rest of the geometry
  // still loads.
  return std::make_unique<TShapeUndefFormula>(text);
}

// A nameless constant isn't added to the geometry; it belongs to whatever asked for it, and the
// next mention of the same number makes another one.
TShapeGuidePtr TXlsxShapeReader::GetGuide(const std::u16string& text, IShapeGeom& geom) {
  TShapeGuidePtr guide;
  if (geom.FindGuide(text, true, guide)) return guide;
  return TShapeGuide::Create(u"", TShapeVal::Create(Convert::ToInt32(text)));
}

// For attributes that must be there: empty text is passed on to GetGuide like any other.
TShapeGuidePtr TXlsxShapeReader::GetGuideFromAtt(std::u16string_view att, IShapeGeom& geom) {
  return GetGuide(Att(att), geom);
}

// For optional attributes: null records that the attribute was absent or empty, which differs from
// a guide with the value 0.
TShapeGuidePtr TXlsxShapeReader::GetGuideFromAttAllowNull(std::u16string_view att, IShapeGeom& geom) {
  const std::u16string text = Att(att);
  return text.empty() ? nullptr : GetGuide(text, geom);
}

void TXlsxShapeReader::ReadAhLst(TShapeAdjustHandleList& list, IShapeGeom& geom) {
  if (reader_.Get_IsSimpleTag()) {
    reader_.NextTag();
    return;
  }
  const std::u16string tag = reader_.RecordRawName();
  reader_.NextTag();
  while (!reader_.AtEndElement(tag)) {
    if (IsDml(u"ahXY")) {
      auto h = std::make_unique<TShapeAdjustHandleXY>();
      h->GdRefX = GetGuideFromAttAllowNull(u"gdRefX", geom);
      h->MinX = GetGuideFromAttAllowNull(u"minX", geom);
      h->MaxX = GetGuideFromAttAllowNull(u"maxX", geom);
      h->GdRefY = GetGuideFromAttAllowNull(u"gdRefY", geom);
      h->MinY = GetGuideFromAttAllowNull(u"minY", geom);
      h->MaxY = GetGuideFromAttAllowNull(u"maxY", geom);
      // Comes last because ReadPoint goes down into the children and on past the end of the
      // handle. The attributes would be out of reach afterwards, and no Skip may follow.
      h->Pos = ReadPoint(geom, u"pos");
      list.Add(std::move(h));
    } else if (IsDml(u"ahPolar")) {
      auto h = std::make_unique<TShapeAdjustHandlePolar>();
      h->GdRefR = GetGuideFromAttAllowNull(u"gdRefR", geom);
      h->MinR = GetGuideFromAttAllowNull(u"minR", geom);
      h->MaxR = GetGuideFromAttAllowNull(u"maxR", geom);
      h->GdRefAng = GetGuideFromAttAllowNull(u"gdRefAng", geom);
      h->MinAng = GetGuideFromAttAllowNull(u"minAng", geom);
      h->MaxAng = GetGuideFromAttAllowNull(u"maxAng", geom);
      h->Pos = ReadPoint(geom, u"pos");
      list.Add(std::move(h));
    } else {
      Skip();
    }
  }
}

void TXlsxShapeReader::ReadCxnLst(TShapeConnectionList& list, IShapeGeom& geom) {
  if (reader_.Get_IsSimpleTag()) {
    reader_.NextTag();
    return;
  }
  const std::u16string tag = reader_.RecordRawName();
  reader_.NextTag();
  while (!reader_.AtEndElement(tag)) {
    if (IsDml(u"cxn")) {
      auto c = std::make_unique<TShapeConnection>();
      c->Ang = GetGuideFromAtt(u"ang", geom);
      c->Pos = ReadPoint(geom, u"pos");
      list.Add(std::move(c));
    } else {
      Skip();
    }
  }
}

// The edges are attributes, so nothing below the element is needed and Skip finishes it. Each edge
// is kept as a guide, whether its text was a name or a number.
std::unique_ptr<TShapeTextRect> TXlsxShapeReader::ReadRect(IShapeGeom& geom) {
  auto r = std::make_unique<TShapeTextRect>();
  r->L = GetGuideFromAtt(u"l", geom);
  r->R = GetGuideFromAtt(u"r", geom);
  r->T = GetGuideFromAtt(u"t", geom);
  r->B = GetGuideFromAtt(u"b", geom);
  Skip();
  return r;
}

void TXlsxShapeReader::ReadPathLst(IShapeGeom& geom) {
  if (reader_.Get_IsSimpleTag()) {
    reader_.NextTag();
    return;
  }
  const std::u16string tag = reader_.RecordRawName();
  reader_.NextTag();
  while (!reader_.AtEndElement(tag)) {
    if (IsDml(u"path")) {
      geom.PathList().Add(ReadPath(geom));
    } else {
      Skip();
    }
  }
}

// Missing or unknown text gives Norm, so an odd fill value never stops the path from loading.
TPathFillMode TXlsxShapeReader::GetPathFill(const std::u16string& text) {
  if (text == u"none") return TPathFillMode::None;
  if (text == u"lighten") return TPathFillMode::Lighten;
  if (text == u"lightenLess") return TPathFillMode::LightenLess;
  if (text == u"darken") return TPathFillMode::Darken;
  if (text == u"darkenLess") return TPathFillMode::DarkenLess;
  return TPathFillMode::Norm;
}

std::unique_ptr<TShapePath> TXlsxShapeReader::ReadPath(IShapeGeom& geom) {
  auto path = std::make_unique<TShapePath>();
  if (reader_.Get_IsSimpleTag()) {
    reader_.NextTag();
    return path;
  }
  // The path's own width and height are plain integers, unlike its points, which may name guides.
  // 0 stands for a size that wasn't given.
  path->W = ReadInt(Att(u"w"), 0);
  path->H = ReadInt(Att(u"h"), 0);
  path->Fill = GetPathFill(Att(u"fill"));
  path->Stroke = ReadBool(Att(u"stroke"), true);
  path->ExtrusionOk = ReadBool(Att(u"extrusionOk"), true);
  const std::u16string tag = reader_.RecordRawName();
  reader_.NextTag();
  while (!reader_.AtEndElement(tag)) {
    if (IsDml(u"close")) {
      path->Actions.push_back(std::make_unique<TShapeActionClose>());
      Skip();
    } else if (IsDml(u"moveTo")) {
      auto a = std::make_unique<TShapeActionMoveTo>();
      // ReadPoint has already passed the whole action element; a Skip here would swallow the next
      // action.
      a->Pt = ReadPoint(geom, u"pt");
      path->Actions.push_back(std::move(a));
    } else if (IsDml(u"lnTo")) {
      auto a = std::make_unique<TShapeActionLineTo>();
      a->Pt = ReadPoint(geom, u"pt");
      path->Actions.push_back(std::move(a));
    } else if (IsDml(u"arcTo")) {
      auto a = std::make_unique<TShapeActionArcTo>();
      a->WR = GetGuideFromAtt(u"wR", geom);
      a->HR = GetGuideFromAtt(u"hR", geom);
      a->StAng = GetGuideFromAtt(u"stAng", geom);
      a->SwAng = GetGuideFromAtt(u"swAng", geom);
      path->Actions.push_back(std::move(a));
      // An arc is described by attributes alone, so nothing has moved the reader yet.
      Skip();
    } else if (IsDml(u"quadBezTo")) {
      auto a = std::make_unique<TShapeActionQuadBezierTo>();
      // A curve has several pt children, so ReadPts is called directly; ReadPoint would raise on
      // the second one.
      a->Points = ReadPts(geom, u"pt");
      path->Actions.push_back(std::move(a));
    } else if (IsDml(u"cubicBezTo")) {
      auto a = std::make_unique<TShapeActionCubicBezierTo>();
      a->Points = ReadPts(geom, u"pt");
      path->Actions.push_back(std::move(a));
    } else {
      Skip();
    }
  }
  return path;
}

// Collects the matching direct children in document order. An element without content gives an
// empty vector, which ReadPoint turns into an error.
std::vector<TShapePoint> TXlsxShapeReader::ReadPts(IShapeGeom& geom, std::u16string_view childName) {
  std::vector<TShapePoint> points;
  if (reader_.Get_IsSimpleTag()) {
    reader_.NextTag();
    return points;
  }
  const std::u16string tag = reader_.RecordRawName();
  reader_.NextTag();
  while (!reader_.AtEndElement(tag)) {
    if (IsDml(childName)) {
      TShapePoint p;
      p.Y = GetGuideFromAtt(u"y", geom);
      p.X = GetGuideFromAtt(u"x", geom);
      points.push_back(std::move(p));
    }
    // Needed for matching children too: their coordinates are attributes, and reading them leaves
    // the reader on the child.
    Skip();
  }
  return points;
}

TShapePoint TXlsxShapeReader::ReadPoint(IShapeGeom& geom, std::u16string_view childName) {
  std::vector<TShapePoint> points = ReadPts(geom, childName);
  if (points.size() != 1) TTbnMessages::ThrowException(TbnErr{0});
  // A plain return would copy an element of the vector; the explicit move hands over its guides.
  return std::move(points[0]);
}

}  // namespace tabulon
