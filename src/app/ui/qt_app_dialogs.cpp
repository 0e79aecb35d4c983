/*
 * Puts the program's questions to the user in modal Qt windows and turns the outcome into the
 * program's own answer types. Message boxes and the file window live on the stack of one call,
 * which blocks until they close; the login and password windows are handed to the caller, who owns
 * them. Paths are converted on the way into and out of the file window. User management is passed
 * on to a callback that has to be set beforehand.
 */
#include "app/ui/qt_app_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <system_error>

#include "users/ui/login_form.h"
#include "users/ui/password_form.h"

namespace vk {

// Looked up anew for each window: a parent that was destroyed (the QPointer is then null) or is
// hidden gives nullptr, and the window stands on its own.
QWidget* TQtAppDialogs::VisibleParent() const {
  return FParent && FParent->isVisible() ? FParent.data() : nullptr;
}

TMsgAnswer TQtAppDialogs::ShowMessage(TMsgKind kind, const std::string& text, TMsgButtons buttons,
                                      TMsgAnswer defaultAnswer) {
  QMessageBox box(VisibleParent());
  switch (kind) {
    case TMsgKind::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case TMsgKind::Confirmation:
      box.setIcon(QMessageBox::Question);
      break;
    case TMsgKind::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case TMsgKind::Error:
      box.setIcon(QMessageBox::Critical);
      break;
  }
  box.setWindowTitle("Varnel kasjer");
  box.setText(QString::fromStdString(text));
  if (buttons == TMsgButtons::YesNo) {
    QPushButton* yes = box.addButton("Tak", QMessageBox::YesRole);
    QPushButton* no = box.addButton("Nie", QMessageBox::NoRole);
    box.setDefaultButton(defaultAnswer == TMsgAnswer::No ? no : yes);
    // Escape or the window's close button counts as "Nie", so closing the box without choosing
    // never confirms anything, even when "Tak" is the default.
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes ? TMsgAnswer::Yes : TMsgAnswer::No;
  }
  if (buttons == TMsgButtons::Yes) {
    box.setDefaultButton(box.addButton("Tak", QMessageBox::YesRole));
    // The result of exec is not looked at: with a single button, closing the box in any way
    // answers Yes, and defaultAnswer plays no part.
    box.exec();
    return TMsgAnswer::Yes;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return TMsgAnswer::Ok;
}

std::unique_ptr<ILoginDialog> TQtAppDialogs::CreateLoginDialog() {
  return std::make_unique<TfrmLogin>(*this, nullptr);
}

std::unique_ptr<IPasswordDialog> TQtAppDialogs::CreatePasswordDialog() {
  return std::make_unique<TfrmPassword>(VisibleParent());
}

namespace {

// Goes through UTF-8 because path::string() on Windows uses the local code page, which can lose
// letters. The cast is needed since char8_t is a type distinct from char.
QString QPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(text.data()),
                           static_cast<qsizetype>(text.size()));
}

std::filesystem::path PathFromQString(const QString& name) {
#ifdef _WIN32
  // Qt's file windows answer with "/"; the path is kept, shown and logged as Windows writes it.
  return std::filesystem::path(QDir::toNativeSeparators(name).toStdWString());
#else
  // The file system's own encoding of the name, so any name the window offered opens.
  return std::filesystem::path(QFile::encodeName(name).toStdString());
#endif
}

}  // namespace

std::optional<std::filesystem::path> TQtAppDialogs::ChooseFile(const TFileRequest& request) {
  QFileDialog dialog(VisibleParent(), QString::fromStdString(request.title));
  dialog.setObjectName("dlgChooseFile");
  const bool save = request.action == TFileAction::Save;
  // AnyFile lets the user type a name that does not exist yet; ExistingFile accepts only a file
  // already there.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (!request.filter.empty()) dialog.setNameFilter(QString::fromStdString(request.filter));
  if (!request.proposed.empty()) {
    // A folder is where the window opens; a file is offered by its name in its folder.
    std::error_code ec;
    // The error_code overload does not throw: a path that is missing or cannot be read gives false
    // and is offered as a file name, as a new file to save must be.
    if (std::filesystem::is_directory(request.proposed, ec)) {
      dialog.setDirectory(QPath(request.proposed));
    } else {
      dialog.selectFile(QPath(request.proposed));
    }
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
  return PathFromQString(files.first());
}

bool TQtAppDialogs::ShowUserManagement() {
  // Answers false while no callback is set; calling an empty std::function would throw.
  return FUserManagement && FUserManagement();
}

}  // namespace vk
