#pragma once
// A window: owns its components (addressed by name), carries caption and geometry, and fires its
// create / close-query / destroy events when the Application drives it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/components.h"
#include "platform/ui/types.h"

namespace ui {

class Application;

// What a back end implements to follow the model while the window is shown.
class FormObserver {
 public:
  virtual ~FormObserver() = default;
  virtual void ComponentAdded(Component& c) = 0;
  virtual void ComponentChanged(Component& c, Property p) = 0;
  virtual void FormChanged(Property p) = 0;  // Text (caption), Geometry, State
};

class Form {
 public:
  Form(Application& app, std::u16string name);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  Application& App() const { return app_; }
  const std::u16string& Name() const { return name_; }

  // Creates a component owned by the window; parent nullptr puts it directly on the window.
  // Names are unique within the window (a duplicate raises).
  template <class T>
  T& Add(std::u16string name, Component* parent = nullptr) {
    auto owned = std::make_unique<T>(*this, std::move(name));
    T& ref = *owned;
    Adopt(std::move(owned), parent);
    return ref;
  }
  // nullptr when no component has that name.
  Component* Find(std::u16string_view name) const;
  // Raises when absent or of another class.
  template <class T>
  T& Get(std::u16string_view name) const {
    T* t = dynamic_cast<T*>(&Get(name));
    if (!t) WrongClass(name);
    return *t;
  }
  Component& Get(std::u16string_view name) const;
  // Every component in creation order.
  std::vector<Component*> Components() const;
  // Components placed directly on the window, in order.
  std::vector<Component*> TopLevel() const;

  const std::u16string& Caption() const { return caption_; }
  void SetCaption(std::u16string c);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  void SetBounds(int left, int top, int width, int height);
  // Places the window at the centre of the screen with its current size.
  void CentreOnScreen();
  bool Centred() const { return centred_; }  // cleared by any later SetBounds
  WindowState State() const { return state_; }
  void SetState(WindowState s);

  // Events, as the framework names them. OnCloseQuery may set canClose to false.
  std::function<void(Form& sender)> OnCreate;
  std::function<void(Form& sender, bool& canClose)> OnCloseQuery;
  std::function<void(Form& sender)> OnDestroy;

  // Driven by the Application: each fires its event once at most (CloseQuery every time it is asked).
  void DoCreate();
  bool DoCloseQuery();
  void DoDestroy();
  bool Created() const { return created_; }
  bool Destroyed() const { return destroyed_; }

  // The back end that shows this window; nullptr when none does.
  void SetObserver(FormObserver* o) { observer_ = o; }
  FormObserver* Observer() const { return observer_; }

 private:
  void Adopt(std::unique_ptr<Component> c, Component* parent);
  [[noreturn]] static void WrongClass(std::u16string_view name);
  void NotifyForm(Property p) {
    if (observer_) observer_->FormChanged(p);
  }

  Application& app_;
  std::u16string name_;
  std::vector<std::unique_ptr<Component>> components_;
  std::u16string caption_;
  int left_ = 0, top_ = 0, width_ = 640, height_ = 480;
  bool centred_ = false;
  WindowState state_ = WindowState::Normal;
  bool created_ = false, destroyed_ = false;
  FormObserver* observer_ = nullptr;

  friend class Component;
};

}  // namespace ui
