// The one conversion between the core's UTF-8 std::string and the windows' QString.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vk {

inline QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

inline std::string S(const QString& text) {
  return text.toStdString();
}

}  // namespace vk
