/*
 * Holds and evaluates the geometry of a drawing shape: named guides with formulas, and the
 * handles, connection points, text rectangle and paths that refer to those guides. A request for a
 * value runs from a guide to its formula and on to the argument guides, with the same box and
 * evaluation key all the way down. A guide keeps its last result under that key, so callers take a
 * new key from NewShapeEvalKey whenever the box or a guide has changed. Cloning looks guides up by
 * name in the target geometry, which is why the guide lists are copied before the parts that use
 * them. Names missing from a geometry's own lists can resolve to preset guides, which are computed
 * from the box alone and shared by all geometries.
 */
#include "engine/shapes/shape_geom.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "engine/core/core_errors.h"
#include "engine/core/hash_coder.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"

namespace tabulon {

namespace {

// Bounds the recursion through guides that refer to each other. Formulas entered at depths 0 to
// 1024 are computed; one entered at 1025 yields 0.
constexpr std::int32_t kMaxFormulaDepth = 1024;

TShapeGuidePtr CloneGuide(const TShapeGuidePtr& guide, IShapeGeom& target) {
  return guide ? guide->Clone(target) : nullptr;
}

bool Same(const TShapeGuidePtr& a, const TShapeGuidePtr& b) {
  return TShapeGuide::EqualsIntf(a.get(), b.get());
}

std::int32_t GuideHash(const TShapeGuidePtr& g) { return g ? g->GetHashCode() : 0; }

std::u16string Invariant(double value) { return Convert::ToString(value, 0); }

// The geometry behind the IShapeGeom interface. It owns its lists and text rectangle, while the
// guides in them are shared pointers, so a handle or path can hold the very guide object that
// stands in a list.
class TShapeGeomImpl : public IShapeGeom {
 public:
  explicit TShapeGeomImpl(std::u16string name) : name_(std::move(name)) {}

  // Looks in the formula guides first, then the adjust values, then, if allowed, the presets, so a
  // shape's own guide hides a preset of the same name. On false, guide is null.
  bool FindGuide(const std::u16string& name, bool allowBuiltIns, TShapeGuidePtr& guide) const override {
    guide = nullptr;
    if (name.empty()) return false;
    guide = gd_.Find(name);
    if (guide == nullptr) guide = av_.Find(name);
    if (guide == nullptr && allowBuiltIns) TShapePresetGuides::FindGuide(name, guide);
    return guide != nullptr;
  }
  // Passing the geometry's own list makes the address test in the other overload skip the lookup
  // of replacements.
  TShapeGeomPtr Clone() const override { return Clone(av_); }
  // Copies the geometry but takes adjust values from adjustSource where the names match. With adj
  // = 50000 here and adj = 25000 and x = 1 in adjustSource, the copy gets adj = 25000 and no x,
  // because only the names in av_ are walked.
  TShapeGeomPtr Clone(const TShapeGuideList& adjustSource) const override {
    auto r = std::make_shared<TShapeGeomImpl>(name_);
    for (std::int32_t i = 0; i < av_.Get_Count(); ++i) {
      TShapeGuidePtr taken = av_.Get_Item(i);
      if (&adjustSource != &av_ && taken) {
        if (TShapeGuidePtr found = TShapeGeom::FindGuide(adjustSource, taken->Name())) taken = found;
      }
      // The adjust values go in first, so the formulas copied next can find them in r by name.
      r->av_.Add(CloneGuide(taken, *r));
    }
    // Each copied guide joins the list before the next is cloned, so a formula that names an
    // earlier guide gets that same object. One that names a later guide gets a separate copy of
    // it.
    for (std::int32_t i = 0; i < gd_.Get_Count(); ++i) r->gd_.Add(CloneGuide(gd_.Get_Item(i), *r));
    // From here both guide lists of r are filled, so the named guides used by handles,
    // connections, paths and text rectangle resolve to the copy's own objects instead of new ones.
    for (std::int32_t i = 0; i < ah_.Count(); ++i) r->ah_.Add(ah_.Item(i).Clone(*r));
    for (std::int32_t i = 0; i < cxn_.Count(); ++i) r->cxn_.Add(cxn_.Item(i).Clone(*r));
    for (std::int32_t i = 0; i < paths_.Count(); ++i) r->paths_.Add(paths_.Item(i).Clone(*r));
    if (rect_) r->rect_ = rect_->Clone(*r);
    return r;
  }
  const std::u16string& Get_Name() const override { return name_; }
  TShapeGuideList& AvList() const override { return av_; }
  TShapeGuideList& GdList() const override { return gd_; }
  TShapeAdjustHandleList& AhList() const override { return ah_; }
  TShapeConnectionList& ConnList() const override { return cxn_; }
  // The geometry keeps ownership; the result is null when there is no text rectangle, and
  // SetTextRect ends the life of the one returned earlier.
  TShapeTextRect* TextRect() const override { return rect_.get(); }
  TShapePathList& PathList() const override { return paths_; }
  void SetTextRect(std::unique_ptr<TShapeTextRect> rect) override { rect_ = std::move(rect); }

  // The name takes no part.
  bool Equals(const TTabulonObject* other) const override {
    const auto* o = dynamic_cast<const TShapeGeomImpl*>(other);
    if (o == nullptr) return false;
    return av_.Equals(&o->av_) && gd_.Equals(&o->gd_) && ah_.Equals(&o->ah_) && cxn_.Equals(&o->cxn_) &&
           TTabulonObject::EqualsObj(rect_.get(), o->rect_.get()) && paths_.Equals(&o->paths_);
  }
  std::int32_t GetHashCode() const override { return HashCoder::GetHashObj({name_, &paths_}); }

 private:
  std::u16string name_;
  // The lists are mutable because the const accessors hand out non-const references. A const
  // geometry can therefore still have its guides, handles and paths changed.
  mutable TShapeGuideList av_;
  mutable TShapeGuideList gd_;
  mutable TShapeAdjustHandleList ah_;
  mutable TShapeConnectionList cxn_;
  std::unique_ptr<TShapeTextRect> rect_;
  mutable TShapePathList paths_;
};

// Indexed by the numeric value of TShapePresetGuideType, so the order here must follow the
// enumeration.
const char16_t* const kPresetGuideNames[14] = {u"Pr_cd", u"Pr_b",  u"Pr_h", u"Pr_hc", u"Pr_hd",
                                               u"Pr_l",  u"Pr_ls", u"Pr_r", u"Pr_ss", u"Pr_ssd",
                                               u"Pr_t",  u"Pr_vc", u"Pr_w", u"Pr_wd"};

// Built once on first use and kept for the life of the process. The keys are the names without
// their prefix, such as hc, and every formula has multiplier and divisor 1.
const std::unordered_map<std::u16string, TShapeGuidePtr>& BuiltInGuides() {
  static const std::unordered_map<std::u16string, TShapeGuidePtr> guides = [] {
    std::unordered_map<std::u16string, TShapeGuidePtr> m;
    for (std::int32_t k = 0; k < 14; ++k) {
      const auto kind = static_cast<TShapePresetGuideType>(k);
      const std::u16string name = TShapePresetGuides::GetPresetName(kind);
      m[name] = TShapeGuide::Create(name, std::make_unique<TShapePresetFormula>(kind, 1, 1));
    }
    return m;
  }();
  return guides;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// Makes the key for one evaluation run. Guides evaluated under an earlier key see a mismatch and
// compute again.
TShapeEvalKey NewShapeEvalKey() {
  // Keys only need to differ within the process; all-zero is the "never evaluated" key.
  static std::atomic<std::uint64_t> counter{0};
  // The atomic increment gives 1 on the first call and a different number to each caller, also
  // when several threads ask at once.
  const std::uint64_t n = ++counter;
  return TShapeEvalKey{0x5A, n};
}

// --- Guides ---

TShapeGuide::TShapeGuide(std::u16string name, std::unique_ptr<TShapeFormula> formula)
    : name_(std::move(name)), formula_(std::move(formula)) {}
TShapeGuide::~TShapeGuide() = default;

// Takes over the formula, which may be null; such a guide evaluates to 0.
TShapeGuidePtr TShapeGuide::Create(std::u16string name, std::unique_ptr<TShapeFormula> formula) {
  return std::make_shared<TShapeGuide>(std::move(name), std::move(formula));
}

// Two missing guides are equal, a missing and a present one are not. Otherwise name and formula
// decide, and the formula comparison descends into the argument guides; cached values play no
// part.
bool TShapeGuide::EqualsIntf(const IShapeGuide* a, const IShapeGuide* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->Name() == b->Name() && TTabulonObject::EqualsObj(a->Fmla(), b->Fmla());
}

// Returns the cached result when the key matches. The box is not part of that test: a second call
// with the same key and another box gives the value for the first box.
double TShapeGuide::Value(std::int32_t depth, const TDrawingRelativeRect& box, const TShapeEvalKey& key) {
  if (cacheKey_ == key) return cached_;
  const double v = formula_ ? formula_->GetValue(depth, box, key) : 0;
  cached_ = v;
  // The key is stored only after the formula has returned. A guide that leads back to itself thus
  // finds no cached value on the way down, and the depth limit ends the descent.
  cacheKey_ = key;
  return v;
}

// For lengths such as radii: the value is scaled from path units to the target size, and no box
// offset is added. Value 50 with pathSize 100 and targetSize 254000 gives 127000, which is 10
// points. A pathSize of 0 means the value is already in the target's units.
double TShapeGuide::AbsValueInPoints(const TDrawingRelativeRect& box, const TShapeEvalKey& key,
                                     double pathSize, double targetSize) {
  double v = Value(0, box, key);
  if (pathSize != 0) v = v * targetSize / pathSize;
  return v / 12700;
}

// For horizontal positions: scales from path units to the box, then adds the box's left edge,
// which must stay outside the scaling. Value 50, pathWidth 200, box width 254000 and left edge
// 12700 give 63500 + 12700 = 76200, or 6 points.
double TShapeGuide::XInPoints(const TDrawingRelativeRect& box, const TShapeEvalKey& key, double pathWidth) {
  double v = Value(0, box, key);
  if (pathWidth != 0) v = v * box.Get_Width() / pathWidth;
  return (v + box.Left) / 12700;
}

// The vertical counterpart of XInPoints, using the height and top edge of the box.
double TShapeGuide::YInPoints(const TDrawingRelativeRect& box, const TShapeEvalKey& key, double pathHeight) {
  double v = Value(0, box, key);
  if (pathHeight != 0) v = v * box.Get_Height() / pathHeight;
  return (v + box.Top) / 12700;
}

// The text by which a formula's argument is written: the name, or the number for an unnamed guide.
std::u16string TShapeGuide::NameOrValue() {
  if (!name_.empty()) return name_;
  // Calls the formula directly, so this guide's own cached value is left alone. The new key keeps
  // argument guides from answering with results of an earlier box.
  const double v = formula_ ? formula_->GetValue(0, TDrawingRelativeRect(), NewShapeEvalKey()) : 0;
  return Invariant(v);
}

// Returns the target's guide of the same name if it has one, and then this guide's formula is not
// copied. Otherwise a new guide is made but not added to the target's lists; that is left to the
// caller. Presets are excluded from the lookup, so only the target's own guides count as found.
TShapeGuidePtr TShapeGuide::Clone(IShapeGeom& target) const {
  TShapeGuidePtr found;
  if (!name_.empty() && target.FindGuide(name_, false, found)) return found;
  return Create(name_, formula_ ? formula_->Clone(target) : nullptr);
}

// Fixes the guide's value for one run: Value returns it for this key without asking the formula,
// until a call with another key computes and replaces it.
void TShapeGuide::SetCachedValue(const TShapeEvalKey& key, double value) {
  cacheKey_ = key;
  cached_ = value;
}

std::u16string TShapeGuide::ToString() const {
  return u"[" + name_ + u": (" + (formula_ ? formula_->ToString() : std::u16string()) + u")] ";
}

// The cast is to the interface, so another implementation of IShapeGuide can also be equal.
bool TShapeGuide::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const IShapeGuide*>(other);
  return o != nullptr && EqualsIntf(this, o);
}

// --- Formulas ---

double TShapeFormula::GetValue(std::int32_t depth, const TDrawingRelativeRect& box,
                               const TShapeEvalKey& key) const {
  // Depth rises by one for each nested formula, and the operators pass the raised value on to
  // their argument guides. Beyond the limit the result is 0 rather than an error.
  if (depth > kMaxFormulaDepth) return 0;
  return InternalVal(depth + 1, box, key);
}

// Formula angles are in 60000ths of a degree: a quarter turn is 90 * 60000 = 5400000. AngleRad is
// the inverse.
double TShapeFormula::Angle60000(double radians) { return radians * 180 / std::numbers::pi * 60000; }
double TShapeFormula::AngleRad(double angle) { return angle / 180 * std::numbers::pi / 60000; }

// Returns the addresses of the argument fields in the order X, Y, Z, not copies of them, so that
// CloneFmla can write through them. They are valid only while this formula lives.
std::vector<const TShapeGuidePtr*> T1ArgShapeFormula::Args() const {
  std::vector<const TShapeGuidePtr*> args = {&X};
  if (const auto* two = dynamic_cast<const T2ArgShapeFormula*>(this)) args.push_back(&two->Y);
  if (const auto* three = dynamic_cast<const T3ArgShapeFormula*>(this)) args.push_back(&three->Z);
  return args;
}

// Joins names or literal numbers with spaces, as in "h 1 2", without expanding the named guides.
std::u16string T1ArgShapeFormula::XlsxArgs() const {
  std::u16string s;
  for (const TShapeGuidePtr* a : Args()) {
    if (!s.empty()) s += u' ';
    s += *a ? (*a)->NameOrValue() : std::u16string();
  }
  return s;
}

// Unlike XlsxArgs, this prints each argument guide together with its formula, so the whole tree
// below the formula appears.
std::u16string T1ArgShapeFormula::ToString() const {
  std::u16string s = u"{";
  bool first = true;
  for (const TShapeGuidePtr* a : Args()) {
    if (!first) s += u", ";
    first = false;
    s += *a ? (*a)->ToString() : std::u16string();
  }
  return s + u"}";
}

bool T1ArgShapeFormula::Equals(const TTabulonObject* other) const {
  // The exact class must match, which keeps max and min of the same arguments apart. It also gives
  // both sides the same number of arguments, so one index serves both lists.
  if (other == nullptr || typeid(*other) != typeid(*this)) return false;
  const auto& o = static_cast<const T1ArgShapeFormula&>(*other);
  const auto mine = Args();
  const auto theirs = o.Args();
  for (std::size_t i = 0; i < mine.size(); ++i) {
    if (!Same(*mine[i], *theirs[i])) return false;
  }
  return true;
}

// The operator itself is not hashed: max and min of the same two guides collide, and Equals tells
// them apart.
std::int32_t T1ArgShapeFormula::GetHashCode() const {
  const auto args = Args();
  if (args.size() == 1) return GuideHash(X);
  if (args.size() == 2) return HashCoder::GetHashObj({GuideHash(*args[0]), GuideHash(*args[1])});
  return HashCoder::GetHashObj({GuideHash(*args[0]), GuideHash(*args[1]), GuideHash(*args[2])});
}

// Fills the arguments of a new formula, which must be of the same class as this one so that both
// lists have equal length. Missing arguments stay null. The const_cast only undoes the const that
// Args adds, as result itself is writable.
void T1ArgShapeFormula::CloneFmla(T1ArgShapeFormula& result, IShapeGeom& target) const {
  const auto from = Args();
  const auto to = result.Args();
  for (std::size_t i = 0; i < from.size(); ++i) {
    *const_cast<TShapeGuidePtr*>(to[i]) = CloneGuide(*from[i], target);
  }
}

// Defines evaluation, keyword and cloning for one operator class. Expr becomes the whole body of
// InternalVal, so it may hold several statements and must return; a comma in it has to stand
// inside parentheses, or the preprocessor splits the argument there.
#define TABULON_SHAPE_OPERATOR_IMPL(Name, Keyword, Expr)                                                  \
  double Name::InternalVal(std::int32_t depth, const TDrawingRelativeRect& box, const TShapeEvalKey& key) \
      const {Expr} std::u16string                                                                         \
      Name::XlsxName() const {                                                                            \
    return Keyword;                                                                                       \
  }                                                                                                       \
  std::unique_ptr<TShapeFormula> Name::Clone(IShapeGeom& target) const {                                  \
    auto r = std::make_unique<Name>();                                                                    \
    CloneFmla(*r, target);                                                                                \
    return r;                                                                                             \
  }

// Arguments are evaluated where they are mentioned, so ?: computes only the chosen branch.
// Mentioning one twice is cheap because its guide has cached the result. An argument the operator
// reads must not be null.
#define XV X->Value(depth, box, key)
#define YV Y->Value(depth, box, key)
#define ZV Z->Value(depth, box, key)

// All arithmetic is in double: 7 * 1 / 2 gives 3.5. The mod operator is no remainder but the
// length of a three-part vector, so 3, 4, 12 gives 13. With X = 10, Y = 3, Z = 4, cat2 gives 6 and
// sat2 gives 8. For pin, Y is held between X and Z; 0, 5, 3 gives 3, and when Y lies below X the
// result is X and Z is not evaluated.
TABULON_SHAPE_OPERATOR_IMPL(TShapeMulDiv, u"*/", return XV * YV / ZV;)
TABULON_SHAPE_OPERATOR_IMPL(TShapeAddSub, u"+-", return (XV + YV) - ZV;)
TABULON_SHAPE_OPERATOR_IMPL(TShapeAddDiv, u"+/", return (XV + YV) / ZV;)
TABULON_SHAPE_OPERATOR_IMPL(TShapeIfElse, u"?:", return XV > 0 ? YV : ZV;)
TABULON_SHAPE_OPERATOR_IMPL(TShapeAbs, u"abs", return std::fabs(XV);)
TABULON_SHAPE_OPERATOR_IMPL(TShapeArcTan, u"at2", return Angle60000(std::atan2(YV, XV));)
TABULON_SHAPE_OPERATOR_IMPL(TShapeCosArcTan, u"cat2", return XV * std::cos(std::atan2(ZV, YV));)
TABULON_SHAPE_OPERATOR_IMPL(TShapeCos, u"cos", return XV * std::cos(AngleRad(YV));)
TABULON_SHAPE_OPERATOR_IMPL(TShapeMax, u"max", return std::max(XV, YV);)
TABULON_SHAPE_OPERATOR_IMPL(TShapeMin, u"min", return std::min(XV, YV);)
TABULON_SHAPE_OPERATOR_IMPL(TShapeMod, u"mod", const double x = XV; const double y = YV; const double z = ZV;
                            return std::sqrt(x * x + y * y + z * z);)
TABULON_SHAPE_OPERATOR_IMPL(TShapePin, u"pin", const double x = XV; const double y = YV; if (y < x) return x;
                            const double z = ZV; return y > z ? z : y;)
TABULON_SHAPE_OPERATOR_IMPL(TShapeSinArcTan, u"sat2", return XV * std::sin(std::atan2(ZV, YV));)
TABULON_SHAPE_OPERATOR_IMPL(TShapeSin, u"sin", return XV * std::sin(AngleRad(YV));)
TABULON_SHAPE_OPERATOR_IMPL(TShapeSqrt, u"sqrt", return std::sqrt(XV);)
TABULON_SHAPE_OPERATOR_IMPL(TShapeTan, u"tan", return XV * std::tan(AngleRad(YV));)

#undef XV
#undef YV
#undef ZV
#undef TABULON_SHAPE_OPERATOR_IMPL

std::u16string TShapeVal::XlsxArgs() const { return Invariant(Value); }

bool TShapeVal::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TShapeVal*>(other);
  return o != nullptr && o->Value == Value;
}

std::int32_t TShapeVal::GetHashCode() const { return HashCoder::GetHashObj({Value}); }

bool TShapeUndefFormula::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TShapeUndefFormula*>(other);
  return o != nullptr && o->Text == Text;
}

std::int32_t TShapeUndefFormula::GetHashCode() const { return HashCoder::GetHashObj({Text}); }

// A kind outside the table gives an empty string.
std::u16string TShapePresetGuideTypeRTTI(std::int32_t kind) {
  if (kind < 0 || kind > 13) return {};
  return kPresetGuideNames[kind];
}

// Depends on the box alone. Positions are relative to the box's corner: left and top are 0, right
// and bottom are the width and height. The box's own offset is added later, by XInPoints and
// YInPoints.
double TShapePresetFormula::InternalVal(std::int32_t, const TDrawingRelativeRect& box,
                                        const TShapeEvalKey&) const {
  const double w = box.Get_Width();
  const double h = box.Get_Height();
  double base = 0;
  switch (Kind) {
    case TShapePresetGuideType::Pr_cd:
      // A full turn in the formulas' angle unit, 360 * 60000.
      base = 21600000;
      break;
    case TShapePresetGuideType::Pr_b:
    case TShapePresetGuideType::Pr_h:
    // hd is the stem of names like hd2, where the divisor comes from the name. Its base must
    // therefore be the whole height; wd and ssd work in the same way.
    case TShapePresetGuideType::Pr_hd:
      base = h;
      break;
    case TShapePresetGuideType::Pr_hc:
      base = w / 2;
      break;
    case TShapePresetGuideType::Pr_l:
    case TShapePresetGuideType::Pr_t:
      base = 0;
      break;
    case TShapePresetGuideType::Pr_ls:
      base = std::max(w, h);
      break;
    case TShapePresetGuideType::Pr_r:
    case TShapePresetGuideType::Pr_w:
    case TShapePresetGuideType::Pr_wd:
      base = w;
      break;
    case TShapePresetGuideType::Pr_ss:
    case TShapePresetGuideType::Pr_ssd:
      base = std::min(w, h);
      break;
    case TShapePresetGuideType::Pr_vc:
      base = h / 2;
      break;
  }
  // The base is a double and is multiplied first, so nothing is cut off: 3cd4 gives 21600000 * 3 /
  // 4 = 16200000.
  return base * Multiplier / Divisor;
}

// A preset has no operator keyword or arguments to write, so both requests raise an error.
// NameOrValue does not get here for a named preset guide, as it returns the name.
std::u16string TShapePresetFormula::XlsxName() const { TTbnMessages::ThrowException(TbnErr{0}); }
std::u16string TShapePresetFormula::XlsxArgs() const { TTbnMessages::ThrowException(TbnErr{0}); }

// The guide wd2 prints as "Pr_wd 1/2".
std::u16string TShapePresetFormula::ToString() const {
  return TShapePresetGuideTypeRTTI(static_cast<std::int32_t>(Kind)) + u" " + Invariant(Multiplier) + u"/" +
         Invariant(Divisor);
}

bool TShapePresetFormula::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TShapePresetFormula*>(other);
  return o != nullptr && o->Kind == Kind && o->Multiplier == Multiplier && o->Divisor == Divisor;
}

std::int32_t TShapePresetFormula::GetHashCode() const {
  return HashCoder::GetHashObj(
      {static_cast<std::int32_t>(static_cast<std::int8_t>(Kind)), Multiplier, Divisor});
}

// Cuts off the three characters "Pr_", so Pr_hc becomes hc. The kind must be one of the table's
// entries: for others the string is empty and substr throws.
std::u16string TShapePresetGuides::GetPresetName(TShapePresetGuideType kind) {
  return TShapePresetGuideTypeRTTI(static_cast<std::int32_t>(kind)).substr(3);
}

// Splits a preset name into leading number, stem and trailing number: 3cd4 gives multiplier 3,
// base cd, divisor 4, and wd2 gives 1, wd, 2. A number that is absent counts as 1, and an empty
// base means that no stem was found.
void TShapePresetGuides::CalcPresetMult(const std::u16string& name, std::u16string& base,
                                        std::int32_t& multiplier, std::int32_t& divisor) {
  multiplier = 1;
  divisor = 1;
  // The name is still read after this, so base must not be the same string as name.
  base.clear();
  const auto n = static_cast<std::int32_t>(name.size());
  std::int32_t i = 0;
  // A leading sign belongs to the multiplier: -3w gives -3 and w.
  if (n > 0 && (name[0] == u'-' || name[0] == u'+')) i = 1;
  while (i < n && IsDigit(name[static_cast<std::size_t>(i)])) ++i;
  // Nothing but a sign or digits, or an empty name. The base stays empty, so a plain number such
  // as 100 is not taken for a preset.
  if (i >= n) return;
  std::int32_t j = n - 1;
  while (j >= 0 && IsDigit(name[static_cast<std::size_t>(j)])) --j;
  if (i > j) return;
  if (i > 0) multiplier = Convert::ToInt32(std::u16string_view(name).substr(0, static_cast<std::size_t>(i)));
  if (j < n - 1)
    divisor = Convert::ToInt32(std::u16string_view(name).substr(static_cast<std::size_t>(j + 1)));
  base = name.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(j - i + 1));
}

// Resolves a preset name by its stem. On failure the result is false and guide is null.
bool TShapePresetGuides::FindGuide(const std::u16string& name, TShapeGuidePtr& guide) {
  guide = nullptr;
  std::u16string base;
  std::int32_t multiplier = 1;
  std::int32_t divisor = 1;
  CalcPresetMult(name, base, multiplier, divisor);
  const auto& guides = BuiltInGuides();
  const auto it = guides.find(base);
  if (it == guides.end()) return false;
  // The plain preset is the shared object, so 1w yields the guide named w. Scaled names get a new
  // guide on each call; two lookups of wd2 give equal but separate objects, each with its own
  // cached value.
  if (multiplier == 1 && divisor == 1) {
    guide = it->second;
  } else {
    // The cast holds because BuiltInGuides puts nothing but preset formulas into the map.
    const auto* f = static_cast<const TShapePresetFormula*>(it->second->Fmla());
    guide = TShapeGuide::Create(name, std::make_unique<TShapePresetFormula>(f->Kind, multiplier, divisor));
  }
  return true;
}

// --- Geometry parts ---

bool TShapePoint::Equals(const TShapePoint& other) const { return Same(X, other.X) && Same(Y, other.Y); }
std::int32_t TShapePoint::GetHashCode() const { return HashCoder::GetHashObj({GuideHash(X), GuideHash(Y)}); }
TShapePoint TShapePoint::Clone(IShapeGeom& target) const {
  return {CloneGuide(X, target), CloneGuide(Y, target)};
}

// Every guide keeps its position in items_, but null and unnamed ones stay out of the index. When
// a name is repeated, Find returns the guide added last.
void TShapeGuideList::Add(const TShapeGuidePtr& guide) {
  items_.push_back(guide);
  if (guide && !guide->Name().empty()) index_[guide->Name()] = guide;
}

TShapeGuidePtr TShapeGuideList::Find(const std::u16string& name) const {
  const auto it = index_.find(name);
  return it == index_.end() ? nullptr : it->second;
}

const TShapeGuidePtr& TShapeGuideList::Get_Item(std::int32_t index) const {
  // RaiseArgEx has to leave the method by throwing, since the access below is not checked again.
  if (index < 0 || index >= Get_Count()) RaiseArgEx();
  return items_[static_cast<std::size_t>(index)];
}

// Compares position by position, so the same guides in another order make a different list.
bool TShapeGuideList::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TShapeGuideList*>(other);
  if (o == nullptr || o->items_.size() != items_.size()) return false;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!Same(items_[i], o->items_[i])) return false;
  }
  return true;
}

// Each reference goes through the target's lookup, so GdRefX of the copy is the adjust value in
// the copy's own list and not a detached twin. Limits that are not set stay null.
std::unique_ptr<TShapeAdjustHandle> TShapeAdjustHandleXY::Clone(IShapeGeom& target) const {
  auto r = std::make_unique<TShapeAdjustHandleXY>();
  r->Pos = Pos.Clone(target);
  r->GdRefX = CloneGuide(GdRefX, target);
  r->GdRefY = CloneGuide(GdRefY, target);
  r->MinX = CloneGuide(MinX, target);
  r->MaxX = CloneGuide(MaxX, target);
  r->MinY = CloneGuide(MinY, target);
  r->MaxY = CloneGuide(MaxY, target);
  return r;
}

// A limit missing on both sides counts as equal; one missing on a single side makes the handles
// differ.
bool TShapeAdjustHandleXY::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TShapeAdjustHandleXY*>(other);
  return o != nullptr && Pos.Equals(o->Pos) && Same(GdRefX, o->GdRefX) && Same(GdRefY, o->GdRefY) &&
         Same(MinX, o->MinX) && Same(MaxX, o->MaxX) && Same(MinY, o->MinY) && Same(MaxY, o->MaxY);
}

std::int32_t TShapeAdjustHandleXY::GetHashCode() const {
  return HashCoder::GetHashObj({Pos.GetHashCode(), GuideHash(GdRefX), GuideHash(GdRefY), GuideHash(MinX),
                                GuideHash(MaxX), GuideHash(MinY), GuideHash(MaxY)});
}

// Follows the same lookup rules as the XY handle, for a radius and an angle.
std::unique_ptr<TShapeAdjustHandle> TShapeAdjustHandlePolar::Clone(IShapeGeom& target) const {
  auto r = std::make_unique<TShapeAdjustHandlePolar>();
  r->Pos = Pos.Clone(target);
  r->GdRefR = CloneGuide(GdRefR, target);
  r->GdRefAng = CloneGuide(GdRefAng, target);
  r->MinR = CloneGuide(MinR, target);
  r->MaxR = CloneGuide(MaxR, target);
  r->MinAng = CloneGuide(MinAng, target);
  r->MaxAng = CloneGuide(MaxAng, target);
  return r;
}

bool TShapeAdjustHandlePolar::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TShapeAdjustHandlePolar*>(other);
  return o != nullptr && Pos.Equals(o->Pos) && Same(GdRefR, o->GdRefR) && Same(GdRefAng, o->GdRefAng) &&
         Same(MinR, o->MinR) && Same(MaxR, o->MaxR) && Same(MinAng, o->MinAng) && Same(MaxAng, o->MaxAng);
}

std::int32_t TShapeAdjustHandlePolar::GetHashCode() const {
  return HashCoder::GetHashObj({Pos.GetHashCode(), GuideHash(GdRefR), GuideHash(GdRefAng), GuideHash(MinR),
                                GuideHash(MaxR), GuideHash(MinAng), GuideHash(MaxAng)});
}

std::unique_ptr<TShapeConnection> TShapeConnection::Clone(IShapeGeom& target) const {
  auto r = std::make_unique<TShapeConnection>();
  r->Pos = Pos.Clone(target);
  r->Ang = CloneGuide(Ang, target);
  return r;
}

bool TShapeConnection::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TShapeConnection*>(other);
  return o != nullptr && Pos.Equals(o->Pos) && Same(Ang, o->Ang);
}

std::int32_t TShapeConnection::GetHashCode() const {
  return HashCoder::GetHashObj({Pos.GetHashCode(), GuideHash(Ang)});
}

// The four edges are cloned separately; edges that name the same guide of the target share one
// object again.
std::unique_ptr<TShapeTextRect> TShapeTextRect::Clone(IShapeGeom& target) const {
  auto r = std::make_unique<TShapeTextRect>();
  r->L = CloneGuide(L, target);
  r->T = CloneGuide(T, target);
  r->R = CloneGuide(R, target);
  r->B = CloneGuide(B, target);
  return r;
}

bool TShapeTextRect::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TShapeTextRect*>(other);
  return o != nullptr && Same(L, o->L) && Same(T, o->T) && Same(R, o->R) && Same(B, o->B);
}

std::int32_t TShapeTextRect::GetHashCode() const {
  return HashCoder::GetHashObj({GuideHash(L), GuideHash(T), GuideHash(R), GuideHash(B)});
}

// A close action has no data to compare, so two of them are equal by type alone.
bool TShapeActionClose::Equals(const TTabulonObject* other) const {
  return dynamic_cast<const TShapeActionClose*>(other) != nullptr;
}

std::unique_ptr<TShapeAction> TShapeActionMoveTo::Clone(IShapeGeom& target) const {
  auto r = std::make_unique<TShapeActionMoveTo>();
  r->Pt = Pt.Clone(target);
  return r;
}

bool TShapeActionMoveTo::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TShapeActionMoveTo*>(other);
  return o != nullptr && Pt.Equals(o->Pt);
}

std::unique_ptr<TShapeAction> TShapeActionLineTo::Clone(IShapeGeom& target) const {
  auto r = std::make_unique<TShapeActionLineTo>();
  r->Pt = Pt.Clone(target);
  return r;
}

bool TShapeActionLineTo::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TShapeActionLineTo*>(other);
  return o != nullptr && Pt.Equals(o->Pt);
}

// Radii and angles are guides like the points of other actions, so an arc in the copy follows the
// copy's adjust values.
std::unique_ptr<TShapeAction> TShapeActionArcTo::Clone(IShapeGeom& target) const {
  auto r = std::make_unique<TShapeActionArcTo>();
  r->HR = CloneGuide(HR, target);
  r->WR = CloneGuide(WR, target);
  r->StAng = CloneGuide(StAng, target);
  r->SwAng = CloneGuide(SwAng, target);
  return r;
}

bool TShapeActionArcTo::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TShapeActionArcTo*>(other);
  return o != nullptr && Same(HR, o->HR) && Same(WR, o->WR) && Same(StAng, o->StAng) && Same(SwAng, o->SwAng);
}

std::int32_t TShapeActionArcTo::GetHashCode() const {
  return HashCoder::GetHashObj({GuideHash(HR), GuideHash(WR), GuideHash(StAng), GuideHash(SwAng)});
}

bool TShapeActionBezierTo::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TShapeActionBezierTo*>(other);
  // The cast above is to the base that both curve kinds share, so Kind has to be compared too. The
  // size test must come before the loop, which indexes both point lists.
  if (o == nullptr || o->Kind != Kind || o->Points.size() != Points.size()) return false;
  for (std::size_t i = 0; i < Points.size(); ++i) {
    if (!Points[i].Equals(o->Points[i])) return false;
  }
  return true;
}

// The number of points varies, so their hashes are folded one by one into a running value that
// starts at 7; without points that start value alone is hashed.
std::int32_t TShapeActionBezierTo::GetHashCode() const {
  std::int32_t h = 7;
  for (const TShapePoint& p : Points) h = HashCoder::GetHashIncremental(h, p.GetHashCode());
  return HashCoder::GetHashObj({h});
}

// Shared by both curve kinds. The result ends up with exactly this curve's points, and it must be
// another object, because clearing it would otherwise empty the source.
void TShapeActionBezierTo::CloneTo(TShapeActionBezierTo& result, IShapeGeom& target) const {
  result.Points.clear();
  for (const TShapePoint& p : Points) result.Points.push_back(p.Clone(target));
}

std::unique_ptr<TShapeAction> TShapeActionCubicBezierTo::Clone(IShapeGeom& target) const {
  auto r = std::make_unique<TShapeActionCubicBezierTo>();
  CloneTo(*r, target);
  return r;
}

std::unique_ptr<TShapeAction> TShapeActionQuadBezierTo::Clone(IShapeGeom& target) const {
  auto r = std::make_unique<TShapeActionQuadBezierTo>();
  CloneTo(*r, target);
  return r;
}

std::unique_ptr<TShapePath> TShapePath::Clone(IShapeGeom& target) const {
  auto r = std::make_unique<TShapePath>();
  r->ExtrusionOk = ExtrusionOk;
  r->Fill = Fill;
  r->Stroke = Stroke;
  r->W = W;
  r->H = H;
  // Actions are cloned through their virtual Clone, so each keeps its own class and the drawing
  // order is preserved. The list must not contain null entries.
  for (const auto& a : Actions) r->Actions.push_back(a->Clone(target));
  return r;
}

bool TShapePath::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TShapePath*>(other);
  if (o == nullptr || o->ExtrusionOk != ExtrusionOk || o->Fill != Fill || o->Stroke != Stroke || o->W != W ||
      o->H != H || o->Actions.size() != Actions.size())
    return false;
  // Actions are compared in order; the equal counts tested above keep the index valid in both
  // lists.
  for (std::size_t i = 0; i < Actions.size(); ++i) {
    if (!Actions[i]->Equals(o->Actions[i].get())) return false;
  }
  return true;
}

// Takes in only the number of actions, not their contents. Paths with the same settings and as
// many actions collide, and Equals decides between them.
std::int32_t TShapePath::GetHashCode() const {
  return HashCoder::GetHashObj({ExtrusionOk, static_cast<std::int32_t>(Fill), Stroke, W, H,
                                static_cast<std::int32_t>(Actions.size())});
}

// Returns a geometry with nothing but its name; callers fill it through the list accessors and
// SetTextRect.
TShapeGeomPtr TShapeGeom_Create(const std::u16string& name) { return std::make_shared<TShapeGeomImpl>(name); }

// Walks the list and returns the first guide of that name, whereas TShapeGuideList::Find gives the
// last one added. An empty name finds nothing, so unnamed guides cannot be matched.
TShapeGuidePtr TShapeGeom::FindGuide(const TShapeGuideList& list, const std::u16string& name) {
  if (name.empty()) return nullptr;
  for (std::int32_t i = 0; i < list.Get_Count(); ++i) {
    const TShapeGuidePtr& g = list.Get_Item(i);
    if (g && g->Name() == name) return g;
  }
  return nullptr;
}

}  // namespace tabulon
