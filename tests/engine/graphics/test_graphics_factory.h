#pragma once
// A graphics factory for tests, with fixed metrics that do not depend on the machine's fonts:
//   - a font of size s points at d dots per inch is s * 1.2 * d / 72 pixels high, and every
//     character of a text is s * 0.6 * d / 72 pixels wide; line spacing is 1.2 * s, descent 0.2 * s;
//   - every family is available except names starting with "Missing", for which the factory
//     chooses the family "Fallback"; the family "Broken" makes CreateFont raise;
//   - pens and solid brushes keep what they were made with; images and surfaces are not made.
// Counters tell tests how often each creation ran.
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/graphics/graphics_factory.h"

#include "tests/support/process_slots.h"

namespace tabulon::testing {

class TTestFont : public TUIFont {
 public:
  TTestFont(std::u16string name, TUIFontStyleSet style, double size)
      : name_(std::move(name)), style_(style), size_(size) {}
  std::u16string Get_Name() const override { return name_; }
  double Get_SizeInPoints() const override { return size_; }
  TUIFontStyleSet Get_Style() const override { return style_; }
  double GetHeight(std::int32_t dpi) const override { return size_ * 1.2 * dpi / 72; }
  double GetWidth(std::u16string_view text, std::int32_t dpi, bool) const override {
    return static_cast<double>(text.size()) * size_ * 0.6 * dpi / 72;
  }
  double FontLinespacing() const override { return 1.2 * size_; }
  double FontDescent() const override { return 0.2 * size_; }

 private:
  std::u16string name_;
  TUIFontStyleSet style_;
  double size_;
};

class TTestPen : public TUIPen {
 public:
  TTestPen(TUIColor color, double width) : color_(color), width_(width) {}
  TUIColor Get_Color() const override { return color_; }
  void Set_Color(TUIColor value) override { color_ = value; }
  double Get_Width() const override { return width_; }
  void Set_Width(double value) override { width_ = value; }
  TUIDashStyle Get_DashStyle() const override { return dash_; }
  void Set_DashStyle(TUIDashStyle value) override { dash_ = value; }

 private:
  TUIColor color_;
  double width_;
  TUIDashStyle dash_ = TUIDashStyle::Solid;
};

class TTestSolidBrush : public TUISolidBrush {
 public:
  explicit TTestSolidBrush(TUIColor color) : color_(color) {}
  TUIColor Get_Color() const override { return color_; }

 private:
  TUIColor color_;
};

struct TTestFactoryCounters {
  int fonts = 0;
  int similarFonts = 0;
  int destroyed = 0;
};

class TTestGraphicsFactory : public TGraphicsFactory {
 public:
  explicit TTestGraphicsFactory(TTestFactoryCounters* counters = nullptr) : counters_(counters) {}
  ~TTestGraphicsFactory() override {
    if (counters_ != nullptr) ++counters_->destroyed;
  }

  std::unique_ptr<TUIFont> CreateFont(const std::u16string& name, TUIFontStyleSet style,
                                      double size) override {
    if (counters_ != nullptr) ++counters_->fonts;
    if (name == u"Broken") throw std::runtime_error("no such font");
    const bool missing = name.rfind(u"Missing", 0) == 0;
    return std::make_unique<TTestFont>(missing ? u"Fallback" : name, style, size);
  }
  std::unique_ptr<TUIFont> CreateFontFromMemory(std::span<const std::uint8_t>, TUIFontStyleSet style,
                                                double size, const std::u16string& name) override {
    return std::make_unique<TTestFont>(name, style, size);
  }
  std::unique_ptr<TUIFont> CreateSimilarFont(const std::u16string& name, TUIFontStyleSet style,
                                             double size) override {
    if (counters_ != nullptr) ++counters_->similarFonts;
    return std::make_unique<TTestFont>(u"Similar " + name, style, size);
  }
  std::unique_ptr<TUIGraphics> CreateGraphics(TUIImage&) override { return NotMade<TUIGraphics>(); }
  std::unique_ptr<TUIGraphics> CreateNativeGraphics(void*, float) override { return NotMade<TUIGraphics>(); }
  std::unique_ptr<TUIImage> CreateImage(rtl::TStream&) override { return NotMade<TUIImage>(); }
  std::unique_ptr<TUIImage> CreateBitmap(std::int32_t, std::int32_t) override { return NotMade<TUIImage>(); }
  std::unique_ptr<TUIImageAttributes> CreateImageAttributes() override {
    return NotMade<TUIImageAttributes>();
  }
  std::unique_ptr<TUIGraphicsCreator> CreateGraphicsCreator(TUISize, double, TUIColor,
                                                            TUISmoothingMode) override {
    return NotMade<TUIGraphicsCreator>();
  }
  std::shared_ptr<ITbnGraphics> CreateGraphicsCreator(TUIGraphics&) override { return nullptr; }
  std::unique_ptr<TUIPen> CreatePen(TUIColor color, double width) override {
    return std::make_unique<TTestPen>(color, width);
  }
  std::unique_ptr<TUISolidBrush> CreateSolidBrush(TUIColor color) override {
    return std::make_unique<TTestSolidBrush>(color);
  }
  std::unique_ptr<TUIHatchBrush> CreateHatchBrush(TUIHatchStyle, TUIColor, TUIColor) override {
    return NotMade<TUIHatchBrush>();
  }
  std::unique_ptr<TUITextureBrush> CreateTextureBrush(const TUIImage&, const TUIMatrix&,
                                                      const TUIMatrix&) override {
    return NotMade<TUITextureBrush>();
  }
  std::unique_ptr<TUILinearGradientBrush> CreateLinearGradientBrush(const TUIRectangle&, TUIColor, TUIColor,
                                                                    double, bool) override {
    return NotMade<TUILinearGradientBrush>();
  }
  std::unique_ptr<TUIPathGradientBrush> CreatePathGradientBrush(const TUIRectangle&) override {
    return NotMade<TUIPathGradientBrush>();
  }

 private:
  template <typename T>
  static std::unique_ptr<T> NotMade() {
    throw std::logic_error("the test graphics factory does not make this object");
  }
  TTestFactoryCounters* counters_;
};

// Registers a test factory for the scope of a test; the factory registered before comes back.
class TTestFactoryScope : public morvane::testing::TGraphicsFactoryScope {
 public:
  explicit TTestFactoryScope(TTestFactoryCounters* counters = nullptr)
      : morvane::testing::TGraphicsFactoryScope(std::make_unique<TTestGraphicsFactory>(counters)) {}
};

}  // namespace tabulon::testing
