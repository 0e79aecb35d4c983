// The desktop program's message boxes and modal windows behind IAppDialogs.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/app_ui.h"

namespace vk {

class TQtAppDialogs : public IAppDialogs {
 public:
  // Boxes are centred on parent while it is visible.
  void SetParentWidget(QWidget* parent) { FParent = parent; }
  // What ShowUserManagement runs (the main window's user-management window).
  void SetUserManagement(std::function<bool()> show) { FUserManagement = std::move(show); }

  TMsgAnswer ShowMessage(TMsgKind kind, const std::string& text, TMsgButtons buttons,
                         TMsgAnswer defaultAnswer) override;
  std::unique_ptr<ILoginDialog> CreateLoginDialog() override;
  bool ShowUserManagement() override;
  std::unique_ptr<IPasswordDialog> CreatePasswordDialog() override;
  std::optional<std::filesystem::path> ChooseFile(const TFileRequest& request) override;

 private:
  QWidget* VisibleParent() const;

  QPointer<QWidget> FParent;
  std::function<bool()> FUserManagement;
};

}  // namespace vk
