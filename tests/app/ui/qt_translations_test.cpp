// Qt's own dialogs speak Polish once the program has loaded Qt's translation.
#include "app/ui/qt_translations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

namespace vk {

class QtTranslationsTest : public QObject {
  Q_OBJECT

 private slots:
  void theFileDialogSaysAnuluj() {
    // Checked first, so a missing catalogue fails here and names the folder searched, not later as
    // an untranslated caption.
    QVERIFY2(QFileInfo::exists(QtTranslationsFolder() + "/qtbase_pl.qm"),
             qPrintable(QtTranslationsFolder()));
    QVERIFY(LoadQtTranslations(*QCoreApplication::instance()));
    QFileDialog dialog(nullptr, QString(), QString(), QString());
    // A native dialog takes its captions from the platform; Qt's own builds its buttons as child
    // widgets, which the search below can find.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList captions;
    // The mnemonic marker is stripped, so a caption such as "&Anuluj" still matches.
    for (QDialogButtonBox* box : dialog.findChildren<QDialogButtonBox*>())
      for (QAbstractButton* b : box->buttons()) captions << b->text().remove('&');
    QVERIFY2(captions.contains("Anuluj"), qPrintable(captions.join(", ")));
  }
};

}  // namespace vk

QTEST_MAIN(vk::QtTranslationsTest)
#include "qt_translations_test.moc"
