// The component base: owner lists, ownership handed to the owner, the
// notifications siblings rely on, and the loading state.
#include "platform/db/component.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vellora::db {
namespace {

// Records every notification it hears as "insert:NAME" or "remove".
class Listener : public TComponent {
 public:
  // The name is set before CompleteInsert because that call tells the siblings, and their log
  // entry quotes the name, as in "a hears insert:b".
  Listener(TComponent* owner, std::string name, std::vector<std::string>* log)
      : TComponent(owner), log_(log) {
    SetName(name);
    CompleteInsert();
  }
  ~Listener() override {
    // This only marks the component. The siblings hear of the removal after this body has run,
    // which is why "free:a" comes before "b hears remove" in the log.
    MarkDestroying();
    if (log_ != nullptr) log_->push_back("free:" + Name());
  }
  int loaded = 0;

 protected:
  // On a removal the name of c is not read, since c is already partly destroyed by then.
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (log_ != nullptr) {
      log_->push_back(Name() + (op == TOperation::opInsert ? " hears insert:" + c->Name()
                                                           : std::string(" hears remove")));
    }
  }
  void Loaded() override {
    TComponent::Loaded();
    ++loaded;
  }

 private:
  // Not owned, and may be null for a component that should log nothing.
  std::vector<std::string>* log_;
};

TEST(ComponentTest, OwnerFreesWhatItOwnsLastFirstAndForgetsTheRest) {
  std::vector<std::string> log;
  auto owner = std::make_unique<TComponent>();
  Listener* a = MakeOwned<Listener>(*owner, "a", &log);
  MakeOwned<Listener>(*owner, "b", &log);
  // Registered with the owner but held by the unique_ptr: it counts among the components, yet the
  // owner does not own it and must not free it.
  auto outside = std::make_unique<Listener>(owner.get(), "c", nullptr);
  EXPECT_EQ(owner->ComponentCount(), 3);
  EXPECT_TRUE(owner->Owns(a));
  EXPECT_FALSE(owner->Owns(outside.get()));
  EXPECT_FALSE(FreeComponent(outside.get()));  // its holder frees it
  log.clear();
  // The owner clears c's back pointer as it goes, so c can be destroyed later without reaching for
  // a dead owner.
  owner.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"free:b", "free:a"}));
  EXPECT_EQ(outside->Owner(), nullptr);
}

TEST(ComponentTest, SiblingsHearInsertAndRemove) {
  std::vector<std::string> log;
  TComponent owner;
  Listener* a = MakeOwned<Listener>(owner, "a", &log);
  MakeOwned<Listener>(owner, "b", &log);
  EXPECT_EQ(log, (std::vector<std::string>{"a hears insert:b"}));
  log.clear();
  EXPECT_TRUE(FreeComponent(a));
  EXPECT_EQ(log, (std::vector<std::string>{"free:a", "b hears remove"}));
  EXPECT_EQ(owner.ComponentCount(), 1);
  // The pointer is stale here and serves only as a key that no longer matches anything.
  EXPECT_FALSE(owner.FreeOwned(a));
}

TEST(ComponentTest, LoadingEndsWithLoaded) {
  Listener c(nullptr, "c", nullptr);
  c.BeginLoading();
  EXPECT_TRUE(c.Loading());
  c.EndLoading();
  EXPECT_FALSE(c.Loading());
  EXPECT_EQ(c.loaded, 1);
}

TEST(ComponentTest, AdoptRefusesAComponentOfAnotherOwner) {
  TComponent owner;
  TComponent other;
  // The refused component is destroyed with its unique_ptr, which also takes it off the other
  // owner's list.
  EXPECT_THROW(owner.Adopt(std::make_unique<TComponent>(&other)), std::logic_error);
  EXPECT_EQ(other.ComponentCount(), 0);
}

}  // namespace
}  // namespace vellora::db
