/*
 * Gives each component two lists: components_ points at the living components constructed with it
 * as owner, and owned_ holds the unique_ptr of those it must also free. Constructors and
 * destructors keep the first list in step, while joins and departures travel down through
 * Notification, which recurses into the listed components. Destroying a component calls back into
 * its owner, so entries leave owned_ before they are destroyed.
 */
#include "platform/db/component.h"

#include <algorithm>
#include <stdexcept>

namespace vellora::db {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->InsertComponent(this);
}

TComponent::~TComponent() {
  destroying_ = true;
  // Owned components go first, the last made first; each leaves
  // components_ on its way out.
  while (!owned_.empty()) {
    // Popped before it is destroyed, because its destructor calls RemoveComponent on this owner
    // while the loop is still running.
    std::unique_ptr<TComponent> last = std::move(owned_.back());
    owned_.pop_back();
    last.reset();
  }
  for (TComponent* c : components_) c->owner_ = nullptr;
  components_.clear();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* component) {
  components_.push_back(component);
}

void TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find(components_.begin(), components_.end(), component);
  if (it == components_.end()) return;
  components_.erase(it);
  // An owner on its way out tells nobody: its components go with it.
  if (!destroying_) Notification(component, TOperation::opRemove);
}

void TComponent::CompleteInsert() {
  if (inserted_ || owner_ == nullptr) return;
  inserted_ = true;
  owner_->Notification(this, TOperation::opInsert);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // A receiver may free components (a session freeing a temporary
  // database): re-check the index at every step.
  for (std::size_t i = components_.size(); i-- > 0;) {
    if (i >= components_.size()) continue;
    TComponent* c = components_[i];
    if (c != component) c->Notification(component, operation);
  }
}

TComponent* TComponent::Adopt(std::unique_ptr<TComponent> component) {
  // When this throws, the parameter still holds the component, so the component is destroyed and
  // not handed back.
  if (component == nullptr || component->owner_ != this) {
    throw std::logic_error("component adopted by an owner other than its own");
  }
  TComponent* result = component.get();
  owned_.push_back(std::move(component));
  return result;
}

bool TComponent::Owns(const TComponent* component) const {
  return std::any_of(owned_.begin(), owned_.end(),
                     [&](const std::unique_ptr<TComponent>& p) { return p.get() == component; });
}

bool TComponent::FreeOwned(TComponent* component) {
  auto it = std::find_if(owned_.begin(), owned_.end(), [&](const std::unique_ptr<TComponent>& p) {
    return p.get() == component;
  });
  if (it == owned_.end()) return false;
  // The entry leaves owned_ before the destructor runs, so a nested FreeOwned for the same pointer
  // answers false and cannot free it twice.
  std::unique_ptr<TComponent> doomed = std::move(*it);
  owned_.erase(it);
  doomed.reset();
  return true;
}

bool FreeComponent(TComponent* component) {
  if (component == nullptr || component->Owner() == nullptr) return false;
  return component->Owner()->FreeOwned(component);
}

}  // namespace vellora::db
