/*
 * Implements outlines as one file-local class that callers reach through ILineStyle and the
 * TLineStyle_Create overloads. Each shorter overload leaves the remaining values unset and passes
 * on to the next longer one; the longest builds the object. No method changes a line once it is
 * built, which is why clones can share the list of extra XML. That list is not part of the
 * interface, so TLineStyle_FExtra casts down to fetch it.
 */
#include "engine/shapes/line_styles.h"

#include "engine/core/hash_coder.h"

namespace tabulon {

namespace {

template <typename T>
std::int32_t CmpValue(const T& a, const T& b) {
  // An arrow is a struct with no cast to a number, so it is ordered by its own CompareTo.
  if constexpr (std::is_same_v<T, TLineArrow>) {
    return a.CompareTo(b);
  } else {
    // The values are compared, not subtracted, so widths far apart cannot overflow and flip the
    // sign.
    const auto x = static_cast<std::int64_t>(a);
    const auto y = static_cast<std::int64_t>(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
}

// Absent before present, then the values.
template <typename T>
std::int32_t CmpNullable(const Nullable<T>& a, const Nullable<T>& b) {
  if (a.has_value != b.has_value) return a.has_value ? 1 : -1;
  // Two unset values are equal, whatever their value members hold.
  return a.has_value ? CmpValue(a.value, b.value) : 0;
}

// An unset value hashes as 0, just like a set value of 0 such as TPenAlignment::Center. The two
// share a hash but still differ in CompareTo.
template <typename T>
std::int32_t HashNullable(const Nullable<T>& v) {
  return v.has_value ? static_cast<std::int32_t>(v.value) : 0;
}

class TLineStyle : public ILineStyle {
 public:
  TLineStyle(TFillStylePtr fill, const TInt32Nullable& width, const TPenAlignmentNullable& penAlign,
             const TLineCapNullable& cap, const TCompoundLineTypeNullable& compound,
             const TLineDashingNullable& dashing, const TLineJoinNullable& join,
             const TLineArrowNullable& head, const TLineArrowNullable& tail,
             std::shared_ptr<const std::vector<std::u16string>> extra)
      : fill_(std::move(fill)),
        width_(width),
        penAlign_(penAlign),
        cap_(cap),
        compound_(compound),
        dashing_(dashing),
        join_(join),
        head_(head),
        tail_(tail),
        extra_(std::move(extra)) {}

  // The fill is cloned, while the extra list is passed on by pointer, which is sound only as long
  // as that list stays constant.
  TLineStylePtr Clone() const override {
    return std::make_shared<TLineStyle>(fill_ ? fill_->Clone() : nullptr, width_, penAlign_, cap_, compound_,
                                        dashing_, join_, head_, tail_, extra_);
  }
  TFillStylePtr ReplacePhClr(const TDrawingColor& color) const override {
    return fill_ ? fill_->ReplacePhClr(color) : nullptr;
  }
  // The first key that differs decides, and a result of 0 falls through to the next. A width of
  // 9525 against 12700 gives -1 whatever the other parts hold, and an unset width against 9525
  // gives -1 too.
  std::int32_t CompareTo(const TTabulonObject* other) const override {
    const auto* o = dynamic_cast<const TLineStyle*>(other);
    if (o == nullptr) return -1;
    if (std::int32_t r = CmpNullable(width_, o->width_)) return r;
    if (std::int32_t r = CmpNullable(penAlign_, o->penAlign_)) return r;
    if (std::int32_t r = CmpNullable(cap_, o->cap_)) return r;
    if (std::int32_t r = CmpNullable(compound_, o->compound_)) return r;
    if (std::int32_t r = CmpNullable(dashing_, o->dashing_)) return r;
    if (std::int32_t r = CmpNullable(join_, o->join_)) return r;
    if (std::int32_t r = CmpNullable(head_, o->head_)) return r;
    if (std::int32_t r = CmpNullable(tail_, o->tail_)) return r;
    // The fill runs the other way from the nullable values: a line without one sorts after a line
    // that has one.
    if (fill_ == nullptr) {
      if (o->fill_ != nullptr) return 1;
    } else if (std::int32_t r = fill_->CompareTo(o->fill_.get())) {
      return r;
    }
    const auto& a = *extra_;
    const auto& b = *o->extra_;
    // Length outranks content: one string "b" sorts before the two strings "a", "a", because 1 is
    // less than 2.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const int r = a[i].compare(b[i]);
      // The string comparison may return any positive or negative number, so it is brought down to
      // 1 or -1.
      if (r != 0) return r < 0 ? -1 : 1;
    }
    return 0;
  }
  bool Equals(const TTabulonObject* other) const override {
    const auto* o = dynamic_cast<const TLineStyle*>(other);
    if (o == nullptr) return false;
    if (!(width_ == o->width_ && penAlign_ == o->penAlign_ && cap_ == o->cap_ && compound_ == o->compound_ &&
          dashing_ == o->dashing_ && join_ == o->join_ && head_ == o->head_ && tail_ == o->tail_))
      return false;
    if (!FillStylesEqual(fill_.get(), o->fill_.get())) return false;
    // Compares the strings themselves, so lines built separately from the same XML are equal
    // although their lists are different objects.
    return *extra_ == *o->extra_;
  }
  // The fill and the extra XML stay out, so lines differing only there hash alike.
  std::int32_t GetHashCode() const override {
    // An unset arrow hashes like a default TLineArrow (None, Short, Narrow). Any value added here
    // must also count in Equals, or equal lines could hash differently.
    return HashCoder::GetHashObj({HashNullable(width_), HashNullable(penAlign_), HashNullable(cap_),
                                  HashNullable(compound_), HashNullable(dashing_), HashNullable(join_),
                                  head_.has_value ? head_.value.GetHashCode() : TLineArrow{}.GetHashCode(),
                                  tail_.has_value ? tail_.value.GetHashCode() : TLineArrow{}.GetHashCode(),
                                  0});
  }

  const TFillStylePtr& Fill() const override { return fill_; }
  const TInt32Nullable& Width() const override { return width_; }
  const TPenAlignmentNullable& PenAlign() const override { return penAlign_; }
  const TLineCapNullable& LineCap() const override { return cap_; }
  const TCompoundLineTypeNullable& CompoundLineType() const override { return compound_; }
  const TLineDashingNullable& Dashing() const override { return dashing_; }
  const TLineJoinNullable& Join() const override { return join_; }
  const TLineArrowNullable& HeadArrow() const override { return head_; }
  const TLineArrowNullable& TailArrow() const override { return tail_; }
  const std::vector<std::u16string>& Extra() const { return *extra_; }

 private:
  // May be null, meaning the line has no fill, so each use has to allow for that.
  TFillStylePtr fill_;
  TInt32Nullable width_;
  TPenAlignmentNullable penAlign_;
  TLineCapNullable cap_;
  TCompoundLineTypeNullable compound_;
  TLineDashingNullable dashing_;
  TLineJoinNullable join_;
  TLineArrowNullable head_;
  TLineArrowNullable tail_;
  // Never null, as the methods above dereference it unchecked; a line without extra XML holds an
  // empty list.
  std::shared_ptr<const std::vector<std::u16string>> extra_;
};

}  // namespace

// The width stays unset, which is not the same as 9525: a line with that width set compares as
// different.
TLineStylePtr TLineStyle_Create(const TFillStylePtr& fill) { return TLineStyle_Create(fill, {}); }

TLineStylePtr TLineStyle_Create(const TFillStylePtr& fill, const TInt32Nullable& width) {
  return TLineStyle_Create(fill, width, {}, {}, {}, {}, {}, {}, {});
}

TLineStylePtr TLineStyle_Create(const TFillStylePtr& fill, const TInt32Nullable& width,
                                const TPenAlignmentNullable& penAlign, const TLineCapNullable& cap,
                                const TCompoundLineTypeNullable& compound,
                                const TLineDashingNullable& dashing, const TLineJoinNullable& join,
                                const TLineArrowNullable& headArrow, const TLineArrowNullable& tailArrow) {
  return TLineStyle_Create(fill, width, penAlign, cap, compound, dashing, join, headArrow, tailArrow, {});
}

TLineStylePtr TLineStyle_Create(const TFillStylePtr& fill, const TInt32Nullable& width,
                                const TPenAlignmentNullable& penAlign, const TLineCapNullable& cap,
                                const TCompoundLineTypeNullable& compound,
                                const TLineDashingNullable& dashing, const TLineJoinNullable& join,
                                const TLineArrowNullable& headArrow, const TLineArrowNullable& tailArrow,
                                std::span<const std::u16string> extra) {
  // The strings are copied out of the span, so the caller's buffer may go away afterwards. An
  // empty span still gives a list, which keeps extra_ from being null.
  return std::make_shared<TLineStyle>(
      fill, width, penAlign, cap, compound, dashing, join, headArrow, tailArrow,
      std::make_shared<const std::vector<std::u16string>>(extra.begin(), extra.end()));
}

// The cast is unchecked, so the line must come from TLineStyle_Create or from a clone of such a
// line. The reference is good only while a line holding the list is alive.
const std::vector<std::u16string>& TLineStyle_FExtra(const ILineStyle& line) {
  return static_cast<const TLineStyle&>(line).Extra();
}

// Reduced to -1, 0 or 1; Equals and operator== rest on the 0.
std::int32_t TEffectProperties::CompareTo(const TEffectProperties& other) const {
  const int r = Text.compare(other.Text);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace tabulon
