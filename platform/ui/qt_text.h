// Text across the Qt boundary: the program keeps text as UTF-8 in
// std::string; Qt widgets take and give QString.
//
// Contract: ToQ reads its bytes as UTF-8 (an invalid byte becomes U+FFFD,
// as Qt decodes it; an embedded NUL stays a character); FromQ gives the
// UTF-8 bytes of text. FromQ(ToQ(s)) == s for valid UTF-8.
// Who may call: anyone at the Qt boundary; any thread (no shared state).
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vellora::ui {

inline QString ToQ(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string FromQ(const QString& text) {
  return text.toStdString();
}

}  // namespace vellora::ui
