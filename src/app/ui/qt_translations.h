// Qt's own Polish texts for its standard dialogs and buttons ("Anuluj", "Otwórz", "Zapisz
// jako"): qtbase_pl.qm from Qt's translations folder on Linux, from the folder "translations"
// beside the program on Windows, where the installer puts it.
#pragma once

#include <QString>

class QCoreApplication;

namespace vk {

// The folder the translation files are looked for in.
QString QtTranslationsFolder();
// Installs the Polish translation of Qt on app; false (logged) when it cannot be loaded.
bool LoadQtTranslations(QCoreApplication& app);

}  // namespace vk
