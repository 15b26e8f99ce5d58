#pragma once
// Shape geometry as DrawingML describes it: adjust values, guides computed by formulas, adjust
// handles, connection sites, a text rectangle and paths of drawing actions. Every coordinate is a
// guide; a plain number is a nameless guide holding a constant.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/root_object.h"
#include "engine/shapes/drawing_values.h"

namespace tabulon {

class IShapeGeom;
class IShapeGuide;
class TShapeFormula;
using TShapeGuidePtr = std::shared_ptr<IShapeGuide>;
using TShapeGeomPtr = std::shared_ptr<IShapeGeom>;

// Names one evaluation of a geometry in one box (a GUID's 16 bytes); all zero is never evaluated.
struct TShapeEvalKey {
  std::uint64_t Hi = 0;
  std::uint64_t Lo = 0;
  friend bool operator==(const TShapeEvalKey& a, const TShapeEvalKey& b) {
    return a.Hi == b.Hi && a.Lo == b.Lo;
  }
};
TShapeEvalKey NewShapeEvalKey();

class IShapeGuide : public TRefCountObject {
 public:
  virtual const std::u16string& Name() const = 0;
  virtual const TShapeFormula* Fmla() const = 0;
  // Computed once per key; the key names the box.
  virtual double Value(std::int32_t depth, const TDrawingRelativeRect& box, const TShapeEvalKey& key) = 0;
  virtual double AbsValueInPoints(const TDrawingRelativeRect& box, const TShapeEvalKey& key, double pathSize,
                                  double targetSize) = 0;
  virtual double XInPoints(const TDrawingRelativeRect& box, const TShapeEvalKey& key, double pathWidth) = 0;
  virtual double YInPoints(const TDrawingRelativeRect& box, const TShapeEvalKey& key, double pathHeight) = 0;
  // The name, or the value as invariant text for a nameless guide.
  virtual std::u16string NameOrValue() = 0;
  virtual TShapeGuidePtr Clone(IShapeGeom& target) const = 0;
  virtual void SetCachedValue(const TShapeEvalKey& key, double value) = 0;
  virtual std::u16string ToString() const = 0;
};

class TShapeGuide : public IShapeGuide {
 public:
  TShapeGuide(std::u16string name, std::unique_ptr<TShapeFormula> formula);
  ~TShapeGuide() override;
  static TShapeGuidePtr Create(std::u16string name, std::unique_ptr<TShapeFormula> formula);
  // Both null, or same name and equal formulas.
  static bool EqualsIntf(const IShapeGuide* a, const IShapeGuide* b);

  const std::u16string& Name() const override { return name_; }
  const TShapeFormula* Fmla() const override { return formula_.get(); }
  double Value(std::int32_t depth, const TDrawingRelativeRect& box, const TShapeEvalKey& key) override;
  double AbsValueInPoints(const TDrawingRelativeRect& box, const TShapeEvalKey& key, double pathSize,
                          double targetSize) override;
  double XInPoints(const TDrawingRelativeRect& box, const TShapeEvalKey& key, double pathWidth) override;
  double YInPoints(const TDrawingRelativeRect& box, const TShapeEvalKey& key, double pathHeight) override;
  std::u16string NameOrValue() override;
  TShapeGuidePtr Clone(IShapeGeom& target) const override;
  void SetCachedValue(const TShapeEvalKey& key, double value) override;
  std::u16string ToString() const override;
  bool Equals(const TTabulonObject* other) const override;

 private:
  std::u16string name_;
  std::unique_ptr<TShapeFormula> formula_;
  double cached_ = 0;
  TShapeEvalKey cacheKey_;
};

// Formulas: the operators of the guide language, a constant, text that was not understood and
// the formula of a built-in guide.
class TShapeFormula : public TTabulonObject {
 public:
  // 0 above depth 1024, so that a cycle of guides ends.
  double GetValue(std::int32_t depth, const TDrawingRelativeRect& box, const TShapeEvalKey& key) const;
  virtual double InternalVal(std::int32_t depth, const TDrawingRelativeRect& box,
                             const TShapeEvalKey& key) const = 0;
  virtual std::u16string XlsxName() const = 0;
  virtual std::u16string XlsxArgs() const = 0;
  // The fmla attribute text.
  std::u16string XlsxString() const { return XlsxName() + u" " + XlsxArgs(); }
  virtual std::unique_ptr<TShapeFormula> Clone(IShapeGeom& target) const = 0;
  virtual std::u16string ToString() const = 0;

  static double Angle60000(double radians);
  static double AngleRad(double angle);
};

class T1ArgShapeFormula : public TShapeFormula {
 public:
  TShapeGuidePtr X;
  std::u16string XlsxArgs() const override;
  std::u16string ToString() const override;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;

 protected:
  virtual std::int32_t ArgCount() const { return 1; }
  // Fills the arguments of a new formula from this one's, cloned against the target.
  void CloneFmla(T1ArgShapeFormula& result, IShapeGeom& target) const;
  std::vector<const TShapeGuidePtr*> Args() const;
};

class T2ArgShapeFormula : public T1ArgShapeFormula {
 public:
  TShapeGuidePtr Y;

 protected:
  std::int32_t ArgCount() const override { return 2; }
};

class T3ArgShapeFormula : public T2ArgShapeFormula {
 public:
  TShapeGuidePtr Z;

 protected:
  std::int32_t ArgCount() const override { return 3; }
};

#define TABULON_SHAPE_OPERATOR(Name, Base)                                   \
  class Name : public Base {                                                 \
   public:                                                                   \
    double InternalVal(std::int32_t depth, const TDrawingRelativeRect& box,  \
                       const TShapeEvalKey& key) const override;             \
    std::u16string XlsxName() const override;                                \
    std::unique_ptr<TShapeFormula> Clone(IShapeGeom& target) const override; \
  };
TABULON_SHAPE_OPERATOR(TShapeMulDiv, T3ArgShapeFormula)
TABULON_SHAPE_OPERATOR(TShapeAddSub, T3ArgShapeFormula)
TABULON_SHAPE_OPERATOR(TShapeAddDiv, T3ArgShapeFormula)
TABULON_SHAPE_OPERATOR(TShapeIfElse, T3ArgShapeFormula)
TABULON_SHAPE_OPERATOR(TShapeAbs, T1ArgShapeFormula)
TABULON_SHAPE_OPERATOR(TShapeArcTan, T2ArgShapeFormula)
TABULON_SHAPE_OPERATOR(TShapeCosArcTan, T3ArgShapeFormula)
TABULON_SHAPE_OPERATOR(TShapeCos, T2ArgShapeFormula)
TABULON_SHAPE_OPERATOR(TShapeMax, T2ArgShapeFormula)
TABULON_SHAPE_OPERATOR(TShapeMin, T2ArgShapeFormula)
TABULON_SHAPE_OPERATOR(TShapeMod, T3ArgShapeFormula)
TABULON_SHAPE_OPERATOR(TShapePin, T3ArgShapeFormula)
TABULON_SHAPE_OPERATOR(TShapeSinArcTan, T3ArgShapeFormula)
TABULON_SHAPE_OPERATOR(TShapeSin, T2ArgShapeFormula)
TABULON_SHAPE_OPERATOR(TShapeSqrt, T1ArgShapeFormula)
TABULON_SHAPE_OPERATOR(TShapeTan, T2ArgShapeFormula)
#undef TABULON_SHAPE_OPERATOR

class TShapeVal : public TShapeFormula {
 public:
  explicit TShapeVal(double value) : Value(value) {}
  static std::unique_ptr<TShapeVal> Create(double value) { return std::make_unique<TShapeVal>(value); }
  double InternalVal(std::int32_t, const TDrawingRelativeRect&, const TShapeEvalKey&) const override {
    return Value;
  }
  std::u16string XlsxName() const override { return u"val"; }
  std::u16string XlsxArgs() const override;
  std::unique_ptr<TShapeFormula> Clone(IShapeGeom&) const override { return Create(Value); }
  std::u16string ToString() const override { return XlsxArgs(); }
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
  double Value;
};

// Formula text that is not understood, kept to be written back; its value is 0.
class TShapeUndefFormula : public TShapeFormula {
 public:
  explicit TShapeUndefFormula(std::u16string text) : Text(std::move(text)) {}
  double InternalVal(std::int32_t, const TDrawingRelativeRect&, const TShapeEvalKey&) const override {
    return 0;
  }
  std::u16string XlsxName() const override { return {}; }
  std::u16string XlsxArgs() const override { return Text; }
  std::unique_ptr<TShapeFormula> Clone(IShapeGeom&) const override {
    return std::make_unique<TShapeUndefFormula>(Text);
  }
  std::u16string ToString() const override { return Text; }
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
  std::u16string Text;
};

enum class TShapePresetGuideType : std::int32_t {
  Pr_cd = 0,
  Pr_b,
  Pr_h,
  Pr_hc,
  Pr_hd,
  Pr_l,
  Pr_ls,
  Pr_r,
  Pr_ss,
  Pr_ssd,
  Pr_t,
  Pr_vc,
  Pr_w,
  Pr_wd = 13
};
// "Pr_cd" .. "Pr_wd"; empty for any other value.
std::u16string TShapePresetGuideTypeRTTI(std::int32_t kind);

// A built-in guide: the base value of its kind times the multiplier over the divisor.
class TShapePresetFormula : public TShapeFormula {
 public:
  TShapePresetFormula(TShapePresetGuideType kind, double multiplier, double divisor)
      : Multiplier(multiplier), Divisor(divisor), Kind(kind) {}
  double InternalVal(std::int32_t depth, const TDrawingRelativeRect& box,
                     const TShapeEvalKey& key) const override;
  // Built-in guides are written by name: both raise core message 0.
  std::u16string XlsxName() const override;
  std::u16string XlsxArgs() const override;
  std::unique_ptr<TShapeFormula> Clone(IShapeGeom&) const override {
    return std::make_unique<TShapePresetFormula>(Kind, Multiplier, Divisor);
  }
  std::u16string ToString() const override;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
  double Multiplier;
  double Divisor;
  TShapePresetGuideType Kind;
};

struct TShapePresetGuides {
  // "wd2" is w / 2, "3cd4" three quarters of a circle; false for a name without a built-in base.
  static bool FindGuide(const std::u16string& name, TShapeGuidePtr& guide);
  // Splits a built-in name into multiplier, base and divisor; raises the integer-conversion error
  // for numbers that are not 32-bit integers.
  static void CalcPresetMult(const std::u16string& name, std::u16string& base, std::int32_t& multiplier,
                             std::int32_t& divisor);
  static std::u16string GetPresetName(TShapePresetGuideType kind);
};

struct TShapePoint {
  TShapeGuidePtr X;
  TShapeGuidePtr Y;
  bool Equals(const TShapePoint& other) const;
  std::int32_t GetHashCode() const;
  TShapePoint Clone(IShapeGeom& target) const;
};

class TShapeGuideList : public TTabulonObject {
 public:
  // Named guides are found by name; a later guide of the same name hides an earlier one.
  void Add(const TShapeGuidePtr& guide);
  TShapeGuidePtr Find(const std::u16string& name) const;
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(items_.size()); }
  // Raises the index error outside the list.
  const TShapeGuidePtr& Get_Item(std::int32_t index) const;
  bool Equals(const TTabulonObject* other) const override;

 private:
  std::vector<TShapeGuidePtr> items_;
  std::unordered_map<std::u16string, TShapeGuidePtr> index_;
};

class TShapeAdjustHandle : public TTabulonObject {
 public:
  TShapePoint Pos;
  virtual std::unique_ptr<TShapeAdjustHandle> Clone(IShapeGeom& target) const = 0;
};

class TShapeAdjustHandleXY : public TShapeAdjustHandle {
 public:
  TShapeGuidePtr GdRefX, GdRefY, MinX, MaxX, MinY, MaxY;
  std::unique_ptr<TShapeAdjustHandle> Clone(IShapeGeom& target) const override;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
};

class TShapeAdjustHandlePolar : public TShapeAdjustHandle {
 public:
  TShapeGuidePtr GdRefR, GdRefAng, MinR, MaxR, MinAng, MaxAng;
  std::unique_ptr<TShapeAdjustHandle> Clone(IShapeGeom& target) const override;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
};

class TShapeConnection : public TTabulonObject {
 public:
  TShapePoint Pos;
  TShapeGuidePtr Ang;  // 60,000ths of a degree
  std::unique_ptr<TShapeConnection> Clone(IShapeGeom& target) const;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
};

class TShapeTextRect : public TTabulonObject {
 public:
  TShapeGuidePtr L, T, R, B;
  std::unique_ptr<TShapeTextRect> Clone(IShapeGeom& target) const;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
};

class TShapeAction : public TTabulonObject {
 public:
  explicit TShapeAction(std::int32_t kind) : Kind(kind) {}
  const std::int32_t Kind;  // 0 close, 1 move, 2 line, 3 arc, 4 cubic, 5 quadratic
  virtual std::unique_ptr<TShapeAction> Clone(IShapeGeom& target) const = 0;
};

class TShapeActionClose : public TShapeAction {
 public:
  TShapeActionClose() : TShapeAction(0) {}
  std::unique_ptr<TShapeAction> Clone(IShapeGeom&) const override {
    return std::make_unique<TShapeActionClose>();
  }
  bool Equals(const TTabulonObject* other) const override;
};

class TShapeActionMoveTo : public TShapeAction {
 public:
  TShapeActionMoveTo() : TShapeAction(1) {}
  TShapePoint Pt;
  std::unique_ptr<TShapeAction> Clone(IShapeGeom& target) const override;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override { return Pt.GetHashCode(); }
};

class TShapeActionLineTo : public TShapeAction {
 public:
  TShapeActionLineTo() : TShapeAction(2) {}
  TShapePoint Pt;
  std::unique_ptr<TShapeAction> Clone(IShapeGeom& target) const override;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override { return Pt.GetHashCode(); }
};

class TShapeActionArcTo : public TShapeAction {
 public:
  TShapeActionArcTo() : TShapeAction(3) {}
  TShapeGuidePtr HR, WR, StAng, SwAng;
  std::unique_ptr<TShapeAction> Clone(IShapeGeom& target) const override;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
};

class TShapeActionBezierTo : public TShapeAction {
 public:
  using TShapeAction::TShapeAction;
  std::vector<TShapePoint> Points;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;

 protected:
  void CloneTo(TShapeActionBezierTo& result, IShapeGeom& target) const;
};

class TShapeActionCubicBezierTo : public TShapeActionBezierTo {
 public:
  TShapeActionCubicBezierTo() : TShapeActionBezierTo(4) {}
  std::unique_ptr<TShapeAction> Clone(IShapeGeom& target) const override;
};

class TShapeActionQuadBezierTo : public TShapeActionBezierTo {
 public:
  TShapeActionQuadBezierTo() : TShapeActionBezierTo(5) {}
  std::unique_ptr<TShapeAction> Clone(IShapeGeom& target) const override;
};

enum class TPathFillMode : std::int32_t { Norm = 0, None, Lighten, LightenLess, Darken, DarkenLess };

class TShapePath : public TTabulonObject {
 public:
  bool ExtrusionOk = false;
  TPathFillMode Fill = TPathFillMode::Norm;
  bool Stroke = false;
  std::int32_t W = 0;  // 0: the shape's own width
  std::int32_t H = 0;
  std::vector<std::unique_ptr<TShapeAction>> Actions;
  std::unique_ptr<TShapePath> Clone(IShapeGeom& target) const;
  bool Equals(const TTabulonObject* other) const override;
  std::int32_t GetHashCode() const override;
};

// An owning list of handles, sites or paths, equal item by item.
template <typename T>
class TShapeObjList : public TTabulonObject {
 public:
  void Add(std::unique_ptr<T> item) { items_.push_back(std::move(item)); }
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  T& Item(std::int32_t index) const { return *items_.at(static_cast<std::size_t>(index)); }
  bool Equals(const TTabulonObject* other) const override {
    const auto* o = dynamic_cast<const TShapeObjList*>(other);
    if (o == nullptr || o->items_.size() != items_.size()) return false;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (!items_[i]->Equals(o->items_[i].get())) return false;
    }
    return true;
  }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

using TShapeAdjustHandleList = TShapeObjList<TShapeAdjustHandle>;
using TShapeConnectionList = TShapeObjList<TShapeConnection>;
using TShapePathList = TShapeObjList<TShapePath>;

class IShapeGeom : public TRefCountObject {
 public:
  // The guides, then the adjust values, then (when allowed) the built-in names.
  virtual bool FindGuide(const std::u16string& name, bool allowBuiltIns, TShapeGuidePtr& guide) const = 0;
  virtual TShapeGeomPtr Clone() const = 0;
  // Adjust values of the same name come from the source.
  virtual TShapeGeomPtr Clone(const TShapeGuideList& adjustSource) const = 0;
  virtual const std::u16string& Get_Name() const = 0;
  virtual TShapeGuideList& AvList() const = 0;
  virtual TShapeGuideList& GdList() const = 0;
  virtual TShapeAdjustHandleList& AhList() const = 0;
  virtual TShapeConnectionList& ConnList() const = 0;
  virtual TShapeTextRect* TextRect() const = 0;
  virtual TShapePathList& PathList() const = 0;
  virtual void SetTextRect(std::unique_ptr<TShapeTextRect> rect) = 0;
};

TShapeGeomPtr TShapeGeom_Create(const std::u16string& name);

struct TShapeGeom {
  // The first guide of the list with that name; null for an empty name.
  static TShapeGuidePtr FindGuide(const TShapeGuideList& list, const std::u16string& name);
};

}  // namespace tabulon
