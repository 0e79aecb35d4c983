// The one conversion between the core's UTF-8 std::string and the windows' QString.
#pragma once

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace vk {

inline QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

inline std::string S(const QString& text) {
  return text.toStdString();
}

// A path as a window shows it (and as Qt's file dialogs take it).
inline QString QFromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(text.data()), qsizetype(text.size()));
}

// A path typed or chosen in a window, the way round.
inline std::filesystem::path PathFromQt(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace vk
