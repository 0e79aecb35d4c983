// The message boxes and modal windows of the core answered without a person: every box is
// recorded, a box with only OK gets OK and a question the next prepared answer.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_ui.h"

namespace vk::test {

class TFakeDialogs : public IAppDialogs {
 public:
  struct TShown {
    TMsgKind kind;
    std::string text;
    TMsgButtons buttons;
  };

  TMsgAnswer ShowMessage(TMsgKind kind, const std::string& text, TMsgButtons buttons,
                         TMsgAnswer defaultAnswer) override;
  std::unique_ptr<ILoginDialog> CreateLoginDialog() override;
  bool ShowUserManagement() override { return false; }
  std::unique_ptr<IPasswordDialog> CreatePasswordDialog() override {
    return createPassword ? createPassword() : nullptr;
  }
  // The next of files, or nothing (a cancelled window) once they are used up.
  std::optional<std::filesystem::path> ChooseFile(const TFileRequest& request) override;

  // The texts shown, in order; with the kind of each box.
  std::vector<std::string> Texts() const;
  std::vector<std::pair<TMsgKind, std::string>> KindsAndTexts() const;
  bool Said(const std::string& text) const;

  std::vector<TShown> shown;
  // Answers to questions, in order; once they are used up a question gets questionAnswer, or
  // its own default when that is unset.
  std::deque<TMsgAnswer> answers;
  std::optional<TMsgAnswer> questionAnswer;
  // Makes the login windows (none when unset).
  std::function<std::unique_ptr<ILoginDialog>()> createLogin;
  // Makes the new-password windows (none when unset).
  std::function<std::unique_ptr<IPasswordDialog>()> createPassword;
  int loginDialogsCreated = 0;
  // What the file windows answer, in order, and what they were asked.
  std::deque<std::filesystem::path> files;
  std::vector<TFileRequest> fileRequests;
};

// A login window cancelled the moment it is shown.
class TCancelledLogin : public ILoginDialog {
 public:
  void SetCallbacks(const TLoginCallbacks&) override {}
  void SetFormMode(TLoginMode, bool) override {}
  bool Execute() override { return false; }
  void StartBackgroundModeQuietly() override {}
};

// The main window as the core sees it, doing nothing: every box gets OK, every login window is
// cancelled. For the runs that measure the way up to the login.
class TNoWindow : public IAppUi {
 public:
  TMsgAnswer ShowMessage(TMsgKind, const std::string&, TMsgButtons, TMsgAnswer) override {
    return TMsgAnswer::Ok;
  }
  std::unique_ptr<ILoginDialog> CreateLoginDialog() override {
    return std::make_unique<TCancelledLogin>();
  }
  bool ShowUserManagement() override { return false; }
  std::optional<std::filesystem::path> ChooseFile(const TFileRequest&) override { return {}; }
  void PrepareWindow() override {}
  void AddIntegrationMenuEntry() override {}
  void SetVersionText(const std::string&) override {}
  void SetLockedMode(bool) override {}
  void HideMainWindow() override {}
  void ShowMainWindow() override {}
  void RequestTerminate() override {}
  void SetUserText(const std::string&) override {}
  void SetNoeStatusText(const std::string&) override {}
  void SetAutorunChecked(bool) override {}
  void SetSidLoginChecked(bool) override {}
  void OpenReportList() override {}
  void CloseReportList() override {}
  void LogToWindow(const std::string&) override {}
};

}  // namespace vk::test
