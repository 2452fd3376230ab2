// The failure of reading or writing a picture file (the icon list file, a
// JPEG picture): the exception carries a clear text naming the file, when
// there is one, and the reason.
// Who may call: anyone.
#pragma once

#include <stdexcept>

namespace vellora::ui {

class EImageFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vellora::ui
