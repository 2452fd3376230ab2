// TComponent: the small component base that sessions, databases and
// datasets build on. A component has a name, an optional owner, the list of
// components it owns, and hears through Notification when a sibling joins
// or leaves the owner. A form that reads its components sets the loading
// state and calls Loaded when done, so properties that only make sense on a
// whole form (Active, Connected) can be held back until then.
//
// Contract:
// - Constructing a component with an owner registers it in the owner's
//   component list. The list does not own it: a component lives as long as
//   whoever holds its unique_ptr. MakeOwned hands that unique_ptr to the
//   owner, which then frees it with itself (last made, first freed) or
//   earlier through FreeComponent.
// - A component freed before its owner leaves the owner's list; when the
//   owner goes first, the components it does not own lose their owner.
// - opInsert is broadcast when a class calls CompleteInsert at the end of its
//   constructor (a sibling can then see its full type); opRemove is broadcast
//   by the destructor (not while the owner itself is being freed). Both go to the owner's
//   Notification, whose default passes them on to every component of the owner, last first. A
//   receiver must only compare the pointer it gets on opRemove: the component is half destroyed by
//   then.
// - Derived destructors call MarkDestroying first, so code they run can ask
//   Destroying() and leave the component alone.
//
// Who may call: components of the engine's component layer and of the
// dataset framework; single-threaded (the caller's thread).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vellora::db {

enum class TOperation { opInsert, opRemove };

class TComponent;
using TNotifyEvent = std::function<void(TComponent& sender)>;

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  virtual ~TComponent();

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { SetNameValue(name); }

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  // Requires 0 <= index < ComponentCount().
  TComponent* Components(int index) const {
    return components_.at(static_cast<std::size_t>(index));
  }

  // Reading from a form: BeginLoading, set properties, EndLoading (which
  // calls Loaded).
  void BeginLoading() { loading_ = true; }
  void EndLoading() { Loaded(); }
  bool Loading() const { return loading_; }
  bool Destroying() const { return destroying_; }

  // Moves ownership of `component` (whose Owner() must be this) into this
  // owner. Answers the component.
  TComponent* Adopt(std::unique_ptr<TComponent> component);
  // Frees a component this owner owns; false (and nothing freed) when it
  // does not own it.
  [[nodiscard]] bool FreeOwned(TComponent* component);
  bool Owns(const TComponent* component) const;

 protected:
  virtual void Notification(TComponent* component, TOperation operation);
  // Ends the loading state; overrides apply the values held back.
  virtual void Loaded() { loading_ = false; }
  virtual void SetNameValue(const std::string& name) { name_ = name; }
  // Tells the owner's components that this one has joined (see file comment).
  void CompleteInsert();
  void MarkDestroying() { destroying_ = true; }

 private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> components_;
  std::vector<std::unique_ptr<TComponent>> owned_;
  bool loading_ = false;
  bool destroying_ = false;
  bool inserted_ = false;
};

// Makes a T with `owner` as its owner and hands it to the owner.
template <typename T, typename... Args>
T* MakeOwned(TComponent& owner, Args&&... args) {
  auto made = std::make_unique<T>(&owner, std::forward<Args>(args)...);
  T* result = made.get();
  owner.Adopt(std::move(made));
  return result;
}

// Frees a component through the owner that owns it; false when no owner
// owns it (its holder frees it).
[[nodiscard]] bool FreeComponent(TComponent* component);

}  // namespace vellora::db
