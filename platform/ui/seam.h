// A seam: one process-wide instance of a host-service interface (dialogs,
// screen, clock, shell, mail, help) that windows reach through Current(),
// and that a test replaces with a scripted fake for the life of an Override.
//
// Contract: Current() returns the installed fake when one is installed, else
// the real service (defined by the seam's own .cpp through DefaultInstance).
// Overrides nest and restore what was installed before them.
// Who may call: the GUI thread only.
#pragma once

namespace vellora::ui {

template <class Interface>
class TSeam {
 public:
  static Interface& Current() { return installed_ != nullptr ? *installed_ : DefaultInstance(); }

  // Installs fake until the Override is destroyed.
  class Override {
   public:
    explicit Override(Interface& fake) : previous_(installed_) { installed_ = &fake; }
    ~Override() { installed_ = previous_; }
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;

   private:
    Interface* previous_;
  };

 private:
  // The real service; each seam's .cpp specialises it.
  static Interface& DefaultInstance();
  static inline Interface* installed_ = nullptr;
};

}  // namespace vellora::ui
