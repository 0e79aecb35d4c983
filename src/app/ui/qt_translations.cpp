#include "app/ui/qt_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "base/log.h"

namespace vk {

QString QtTranslationsFolder() {
#ifdef _WIN32
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"));
#else
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
}

bool LoadQtTranslations(QCoreApplication& app) {
  // The program's own texts are Polish whatever the system's language, so Qt's must be too.
  auto* translator = new QTranslator(&app);
  const QString folder = QtTranslationsFolder();
  if (!translator->load(QStringLiteral("qtbase_pl"), folder)) {
    AddToLog(llWarning, "main", "Qt translation qtbase_pl.qm not found in " + folder.toStdString());
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  // Number and date texts of Qt's widgets (spin boxes, date pickers) follow the same language.
  QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
  return true;
}

}  // namespace vk
