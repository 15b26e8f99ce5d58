/*
 * Owns the window's components and keeps its caption, bounds, state and one-time life events.
 * Adopt is where a component enters: it checks the name, takes ownership, links the parent and
 * tells the observer. Parent and child links are plain pointers into the owned list. Find and Get
 * search that list by exact name.
 */
#include "platform/ui/form.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"

namespace ui {

Form::Form(Application& app, std::u16string name) : app_(app), name_(std::move(name)) {}

Form::~Form() = default;

void Form::Adopt(std::unique_ptr<Component> c, Component* parent) {
  // Both checks come before the component is stored; on a throw, c still owns it and destroys it.
  if (c->Name().empty() || Find(c->Name()))
    throw rtl::EArgumentException(u"Duplicate or empty component name '" + c->Name() + u"'");
  if (parent && &parent->Owner() != this)
    throw rtl::EArgumentException(u"A component cannot be placed on another window");
  // Taken before the move, which leaves c empty.
  Component& ref = *c;
  components_.push_back(std::move(c));
  if (parent) {
    // Linked directly rather than through SetParent, so the observer gets one ComponentAdded with
    // the parent already in place.
    ref.parent_ = parent;
    parent->children_.push_back(&ref);
  }
  if (observer_) observer_->ComponentAdded(ref);
}

Component* Form::Find(std::u16string_view name) const {
  for (const auto& c : components_) {
    if (c->Name() == name) return c.get();
  }
  return nullptr;
}

Component& Form::Get(std::u16string_view name) const {
  Component* c = Find(name);
  if (!c) throw rtl::EArgumentException(u"Component '" + std::u16string(name) + u"' not found");
  return *c;
}

void Form::WrongClass(std::u16string_view name) {
  throw rtl::EArgumentException(u"Component '" + std::u16string(name) + u"' is of another class");
}

std::vector<Component*> Form::Components() const {
  std::vector<Component*> all;
  all.reserve(components_.size());
  for (const auto& c : components_) all.push_back(c.get());
  return all;
}

std::vector<Component*> Form::TopLevel() const {
  std::vector<Component*> top;
  for (const auto& c : components_) {
    if (!c->Parent()) top.push_back(c.get());
  }
  return top;
}

void Form::SetCaption(std::u16string c) {
  if (c == caption_) return;
  caption_ = std::move(c);
  NotifyForm(Property::Text);
}

void Form::SetBounds(int left, int top, int width, int height) {
  // Cleared even when the bounds are unchanged: setting them explicitly ends centring.
  centred_ = false;
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  NotifyForm(Property::Geometry);
}

void Form::CentreOnScreen() {
  int sw = 0, sh = 0;
  app_.GetBackend().ScreenSize(sw, sh);
  // A window larger than the screen starts at its top-left corner, so its title bar stays reachable.
  SetBounds(std::max(0, (sw - width_) / 2), std::max(0, (sh - height_) / 2), width_, height_);
  // Must follow SetBounds, which clears the flag. On a screen 1920 wide, a window of 800 starts at
  // 560 and one of 2000 at 0 instead of -40.
  centred_ = true;
  NotifyForm(Property::State);
}

void Form::SetState(WindowState s) {
  if (s == state_) return;
  state_ = s;
  NotifyForm(Property::State);
}

void Form::DoCreate() {
  if (created_) return;
  // Set before the handler runs, so a nested call returns at once and OnCreate is not repeated
  // even if it throws.
  created_ = true;
  if (OnCreate) OnCreate(*this);
}

bool Form::DoCloseQuery() {
  // Without a handler, or with one that leaves the flag alone, the window may close.
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(*this, canClose);
  return canClose;
}

void Form::DoDestroy() {
  if (destroyed_) return;
  // Set first for the same reason as in DoCreate: OnDestroy runs at most once.
  destroyed_ = true;
  if (OnDestroy) OnDestroy(*this);
}

}  // namespace ui
