#pragma once
// The drawing surfaces of the Linux binding on cairo contexts: a surface bound to a picture or to
// a caller's context, an off-screen bitmap to draw on, and the drawing interface on a context,
// with its pen and solid brush.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/graphics/graphics_factory.h"

struct _cairo;

namespace tabulon {

class TLinuxUIFont;

class TLinuxUIPen : public TUIPen {
 public:
  TLinuxUIPen(TUIColor color, double width) : color_(color), width_(width) {}
  TUIColor Get_Color() const override { return color_; }
  void Set_Color(TUIColor value) override { color_ = value; }
  double Get_Width() const override { return width_; }
  void Set_Width(double value) override { width_ = value; }
  TUIDashStyle Get_DashStyle() const override { return dash_; }
  void Set_DashStyle(TUIDashStyle value) override { dash_ = value; }
  // Dash lengths in drawing units, not scaled by the width; empty for a solid line.
  static std::vector<double> DashPattern(TUIDashStyle style);

 private:
  TUIColor color_;
  double width_;
  TUIDashStyle dash_ = TUIDashStyle::Solid;
};

class TLinuxUISolidBrush : public TUISolidBrush {
 public:
  explicit TLinuxUISolidBrush(TUIColor color) : color_(color) {}
  TUIColor Get_Color() const override { return color_; }

 private:
  TUIColor color_;
};

// Page size in hundredths of an inch.
struct TLinuxPageSize {
  double Width = 0;
  double Height = 0;
};

class TLinuxUIGraphics : public TUIGraphics {
 public:
  // On a picture's pixels (a Linux image), one unit per pixel; resolution 96 x scale.
  TLinuxUIGraphics(TUIImage& image, double scale);
  // On a caller's cairo context (kept referenced), one unit per device unit; resolution 96 x scale.
  TLinuxUIGraphics(_cairo* context, double scale);
  // On a context with the given values; nothing is pushed.
  TLinuxUIGraphics(_cairo* context, double resolution, double height, double width, TLinuxPageSize pageSize);
  ~TLinuxUIGraphics() override;

  // Fills a margin of 10 units around the surface too; the empty colour clears to transparent.
  void Clear(TUIColor color) override;
  void PushPageUnitAndSetPoints() override;
  void RestorePageUnit() override;
  void SetMode(TUISmoothingMode, TUIInterpolationMode) override {}
  _cairo* Handle() const { return cr_; }
  TLinuxPageSize PageSize() const { return pageSize_; }

 private:
  void PushUnits(double resolution);
  _cairo* cr_;
  double resolution_;
  double height_;
  double width_;
  TLinuxPageSize pageSize_;
};

class TLinuxUIGraphicsCreator : public TUIGraphicsCreator {
 public:
  // Width and height are rounded to pixels; a negative one raises the range error.
  TLinuxUIGraphicsCreator(TUISize size, double resolution, TUIColor background, TUISmoothingMode smoothing);
  ~TLinuxUIGraphicsCreator() override;
  TUISmoothingMode Get_SmoothingMode() const override { return smoothing_; }
  void Set_SmoothingMode(TUISmoothingMode value) override { smoothing_ = value; }
  std::shared_ptr<ITbnGraphics> GetCanvas() override;
  TUIGraphics* GetGraphics() override;
  std::unique_ptr<TUIImage> UnlockImage() override;

 private:
  _cairo* cr_;
  TUISmoothingMode smoothing_;
  std::unique_ptr<TLinuxUIGraphics> graphics_;
  TLinuxPageSize pageSize_;
  std::int32_t width_;
  std::int32_t height_;
  double resolution_;
};

class TLinuxGraphics : public ITbnGraphics {
 public:
  // Keeps the context referenced until ReleaseGraphics or destruction.
  TLinuxGraphics(_cairo* context, TLinuxPageSize pageSize);
  ~TLinuxGraphics() override;

  void CreateSFormat() override;
  void DestroySFormat() override;
  void ReleaseGraphics() override;
  void Rotate(double x, double y, double angle) override;
  void Scale(double sx, double sy) override;
  TUIPointF Transform(TUIPointF point) override;
  TUIPointF Transform(const TUIMatrix& matrix, TUIPointF point) override;
  TUIMatrix GetMatrix() override;
  void SaveTransform() override;
  void ResetTransform() override;

  void DrawString(TTextAndUnicodeInfo& text, const TUIFont& font, const TUITextDecoration& decoration,
                  const TUIPen* outlinePen, const TUIBrush* brush, double& x, double y, bool advance,
                  double width, IRichTextResolver* resolver) override;
  void DrawString(TTextAndUnicodeInfo& text, const TUIFont& font, const TUITextDecoration& decoration,
                  const TUIBrush* brush, double& x, double y, bool advance, double width,
                  IRichTextResolver* resolver) override;
  TUISize MeasureString(TTextAndUnicodeInfo& text, const TUIFont& font, TUIPointF position,
                        IRichTextResolver* resolver) override;
  TUISize MeasureString(TTextAndUnicodeInfo& text, const TUIFont& font, IRichTextResolver* resolver) override;
  TUISize MeasureStringEmptyHasHeight(TTextAndUnicodeInfo& text, const TUIFont& font,
                                      IRichTextResolver* resolver) override;
  double IncX(std::int32_t readingOrder, double distance) override {
    return readingOrder == 2 ? -distance : distance;
  }
  double FontDescent(const TUIFont& font) override { return font.FontDescent(); }
  double FontLinespacing(const TUIFont& font) override { return font.FontLinespacing(); }

  void DrawLines(const TUIPen* pen, std::span<const TUIPointF> points) override;
  void DrawLine(const TUIPen* pen, double x1, double y1, double x2, double y2) override;
  void FillRectangle(const TUIBrush* brush, const TUIRectangle& rect) override;
  void FillRectangle(const TUIBrush* brush, double x, double y, double width, double height) override;
  void FillRectangle(const TUIBrush* brush, const TUIRectangle& rect, TClippingStyle clippingStyle) override;
  void DrawRectangle(const TUIPen* pen, double x, double y, double width, double height) override;
  void DrawAndFillRectangle(const TUIPen* pen, const TUIBrush* brush, double x, double y, double width,
                            double height) override;
  void DrawImage(const TUIImage& image, const TUIRectangle& destRect, const TUIRectangle& srcRect,
                 std::int64_t key, const TUIImageAttributes* attributes, std::int32_t adjustment1,
                 std::int32_t adjustment2, TUIColor color) override;
  void DrawAndFillBeziers(const TUIPen* pen, const TUIBrush* brush, TClippingStyle clippingStyle,
                          std::span<const std::vector<TUIPointF>> pointLists) override;
  void DrawAndFillBeziers(const TUIPen* pen, const TUIBrush* brush, TClippingStyle clippingStyle,
                          std::span<const TUIPointF> points) override;
  void DrawAndFillBeziers(const TUIPen* pen, const TUIBrush* brush,
                          std::span<const TUIPointF> points) override;
  void DrawAndFillPolygon(const TUIPen* pen, const TUIBrush* brush, TClippingStyle clippingStyle,
                          std::span<const TUIPointF> points) override;
  void DrawAndFillPolygon(const TUIPen* pen, const TUIBrush* brush,
                          std::span<const TUIPointF> points) override;
  void SetClipIntersect(const TUIRectangle& rect) override;
  // Back to the state of CreateSFormat, then clipped to the rectangle; the same rectangle twice
  // in a row changes nothing.
  void SetClipReplace(const TUIRectangle& rect) override;
  void ResetClip() override;
  void SaveState() override;
  void RestoreState() override;

  void AddHyperlink(const TUIRectangle&, const std::u16string&) override {}
  void AddHyperlinkLocal(const TUIRectangle&, const std::u16string&) override {}
  void AddComment(const TUIRectangle&, const std::u16string&) override {}
  void TagContentBegin(const std::u16string&) override {}
  void TagCellBegin(std::int32_t, std::int32_t) override {}
  void TagContentEnd() override {}
  void ResetCurrentTag() override {}
  void TagRow(std::int32_t) override {}

  TUIRectangle ClipBounds() const override;
  std::int32_t CurrentTagId() const override { return 0; }
  const TUIBrush* BrushesWhite() const override { return white_.get(); }
  const TUIBrush* BrushesBlack() const override { return black_.get(); }
  const TUIPen* PensBlack() const override { return blackPen_.get(); }
  bool CanRenderRichText() const override { return false; }

 private:
  struct TLine;
  TLine LayoutLine(TTextAndUnicodeInfo& text, const TLinuxUIFont& font, IRichTextResolver* resolver) const;
  void SelectPen(const TUIPen& pen);
  void FillPath(const TUIBrush* brush, std::int32_t mode);
  void StrokePath();
  void DrawAndFill(const TUIPen* pen, const TUIBrush* brush, TClippingStyle clippingStyle, bool alwaysClip);
  void RecordClip(const TUIRectangle& rect);

  _cairo* cr_;
  TLinuxPageSize pageSize_;
  std::int32_t sFormatLevel_ = 0;
  std::unique_ptr<TUISolidBrush> black_;
  std::unique_ptr<TUISolidBrush> white_;
  std::unique_ptr<TUIPen> blackPen_;
  bool clipInForce_ = false;
  TUIRectangle clipRect_;
  TUIColor strokeColor_ = TUIColor::FromArgbConst(0xFF000000);
};

}  // namespace tabulon
