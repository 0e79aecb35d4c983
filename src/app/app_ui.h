// What the application core asks of the user interface: message boxes, the modal login and
// user-management windows, and the few things it does to the main window. The desktop program
// implements these with Qt; the core's tests answer them with fakes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "users/user.h"

namespace vk {

enum class TMsgKind { Information, Confirmation, Warning, Error };
// Yes: a single "Tak" button, for a box that only informs but is answered as a question is.
enum class TMsgButtons { Ok, YesNo, Yes };
enum class TMsgAnswer { Ok, Yes, No, Cancel };

// What a file window asks for: an existing file to open, or a file to save.
enum class TFileAction { Open, Save };
struct TFileRequest {
  TFileAction action = TFileAction::Open;
  std::string title;
  // The folder and name offered first; empty leaves the window's own choice.
  std::filesystem::path proposed;
  // "Pliki tekstowe (*.txt);;Wszystkie pliki (*)"; empty: every file.
  std::string filter;
};

// The callbacks a login window reaches the accounts and the background mode through; any may
// be left unset.
struct TLoginCallbacks {
  TOnPswdVerify OnPasswordVerify;
  TOnNeedUsersBaseList OnNeedUsersBaseList;
  TOnNeedGroupsList OnNeedGroupsList;
  TOnAddNewUser OnAddNewUser;
  TOnBackGroungModeClick OnBackgroundMode;
};

// One login window, used for one login (and the add-administrator step before it).
class ILoginDialog {
 public:
  virtual ~ILoginDialog() = default;
  // Callbacks set before the window is shown; a set OnBackgroundMode shows its button.
  virtual void SetCallbacks(const TLoginCallbacks& callbacks) = 0;
  virtual void SetFormMode(TLoginMode mode, bool showSoftNetId) = 0;
  // Shows the window modally; true when it ended with OK.
  virtual bool Execute() = 0;
  // Runs the window's background-mode start as the silent start does: without any message.
  virtual void StartBackgroundModeQuietly() = 0;
};

// The window that takes a new password twice ("Zmień hasło", "Ustaw nowe hasło").
class IPasswordDialog {
 public:
  // Called on OK with the old password (empty when it is not asked) and the new one; returns an
  // empty text when the change is done (the window closes), otherwise the reason to show (the
  // window stays open).
  using TApply =
      std::function<std::string(const std::string& oldPassword, const std::string& newPassword)>;
  virtual ~IPasswordDialog() = default;
  // askOld: one's own password, the old one asked first. account: whose password it is, as the
  // window names it. True when the window ended with a change done.
  virtual bool Execute(bool askOld, const std::string& account, const TApply& apply) = 0;
};

// Modal things: a test answers them without a person.
class IAppDialogs {
 public:
  virtual ~IAppDialogs() = default;
  virtual TMsgAnswer ShowMessage(TMsgKind kind, const std::string& text, TMsgButtons buttons,
                                 TMsgAnswer defaultAnswer) = 0;
  virtual std::unique_ptr<ILoginDialog> CreateLoginDialog() = 0;
  // The user-management window, modal. False when it is not available.
  virtual bool ShowUserManagement() = 0;
  // A new password window; none where there is no such window.
  virtual std::unique_ptr<IPasswordDialog> CreatePasswordDialog() { return nullptr; }
  // A file window, modal; nothing when it was cancelled.
  virtual std::optional<std::filesystem::path> ChooseFile(const TFileRequest& request) = 0;
};

// The main window as the core sees it.
class IAppUi : public IAppDialogs {
 public:
  // The window's part of the start, before the configuration exists: title, lock panel hidden,
  // tray icon, the hidden-by-design menu entries shown.
  virtual void PrepareWindow() = 0;
  // Appends "Konfiguracja integracji..." to the menu "Ustawienia".
  virtual void AddIntegrationMenuEntry() = 0;
  // The version status label ("v. 1.0.0.0").
  virtual void SetVersionText(const std::string& text) = 0;
  // Lock panel shown, menu bar hidden and the window hidden to the tray; or the reverse
  // (without showing the window).
  virtual void SetLockedMode(bool locked) = 0;
  virtual void HideMainWindow() = 0;
  virtual void ShowMainWindow() = 0;
  // Ends the message loop as soon as it runs; the window closes without asking.
  virtual void RequestTerminate() = 0;
  // The logged-in user's status label.
  virtual void SetUserText(const std::string& text) = 0;
  virtual void SetNoeStatusText(const std::string& text) = 0;
  virtual void SetAutorunChecked(bool checked) = 0;
  virtual void SetSidLoginChecked(bool checked) = 0;
  // Opens (again) the stored-report list; CloseReportList lets go of its database reading, so
  // the connection can close.
  virtual void OpenReportList() = 0;
  virtual void CloseReportList() = 0;
  // Appends to the debug window's text list (created on first use).
  virtual void LogToWindow(const std::string& text) = 0;
  // Enables the commands by the rights of group (kNoGroup: nobody logged in), after every login
  // and at every logout.
  virtual void ApplyRights(int32_t group) {}
  // What work reports as it goes (done of total), from whichever thread it runs on.
  using TLongWorkProgress = std::function<void(int64_t done, int64_t total)>;
  // The database's upgrade at start: work runs until it returns (raising what it raised), with
  // a window that shows text and the progress once the work has reported and taken a second.
  // The desktop program runs it on a thread of its own, so the window stays painted; nothing
  // else may use the database meanwhile. By default it runs here, without a window.
  virtual void RunLongWork(const std::string& text,
                           const std::function<void(const TLongWorkProgress&)>& work) {
    (void)text;
    work({});
  }
};

}  // namespace vk
