#include "app/ui/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>

#ifdef _WIN32
#include <windows.h>
#endif

#include <exception>
#include <filesystem>
#include <string>

#include "base/log.h"
#include "platform/local_peer.h"
#include "platform/private_file.h"

namespace vk {

TSingleInstance::TSingleInstance(QString name, QObject* parent)
    : QObject(parent), FName(name.isEmpty() ? DefaultServerName() : std::move(name)) {}

QString TSingleInstance::DefaultServerName() {
#ifdef _WIN32
  return QStringLiteral("VarnelKasjer.SingleInstance.") + qEnvironmentVariable("USERNAME");
#else
  // In the shared temporary folder anyone could take the name first and keep the program from
  // starting; the user's own folder (0700) is out of other users' reach.
  try {
    const std::filesystem::path folder = platform::PrivateTempFolder();
    return QString::fromStdString((folder / "single-instance").string());
  } catch (const std::exception& e) {
    AddToLog(llWarning, "TSingleInstance.Create", e.what());
    return {};
  }
#endif
}

#ifdef _WIN32

namespace {

UINT ShowMessageId() {
  static const UINT id = RegisterWindowMessageW(L"VarnelKasjer.ShowMainWindow");
  return id;
}

LRESULT CALLBACK MessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* instance = reinterpret_cast<TSingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (instance && message != 0 && message == ShowMessageId()) {
    emit instance->showRequested();
    return 0;
  }
  if (instance && message == WM_CLOSE) {
    // Only the installer sends this: the window is never shown, so no user closes it.
    emit instance->closeRequested();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

TSingleInstance::~TSingleInstance() {
  if (FWindow) DestroyWindow(static_cast<HWND>(FWindow));
  if (FMutex) {
    ReleaseMutex(FMutex);
    CloseHandle(FMutex);
  }
}

bool TSingleInstance::ActivateRunningInstance(int) {
  if (FMutex) return false;
  SetLastError(ERROR_SUCCESS);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutexName);
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    const UINT message = ShowMessageId();
    if (message != 0) PostMessageW(HWND_BROADCAST, message, 0, 0);
    CloseHandle(mutex);
    return true;
  }
  // Without a mutex the program runs unguarded rather than not at all.
  FMutex = mutex;
  return false;
}

bool TSingleInstance::Listen() {
  if (FWindow) return true;
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = MessageWindowProc;
  windowClass.hInstance = module;
  windowClass.lpszClassName = kWindowClass;
  RegisterClassW(&windowClass);  // fails harmlessly when registered before
  // A hidden top-level window: broadcast messages reach it, a message-only window they would not.
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"Varnel kasjer", WS_POPUP, 0, 0, 0,
                                0, nullptr, nullptr, module, nullptr);
  if (!window) {
    AddToLog(llWarning, "TSingleInstance.Listen",
             "CreateWindowEx: " + std::to_string(GetLastError()));
    return false;
  }
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // A program with raised rights still hears a later start of the same user.
  ChangeWindowMessageFilterEx(window, ShowMessageId(), MSGFLT_ALLOW, nullptr);
  FWindow = window;
  return true;
}

void TSingleInstance::OnNewConnection() {}

#else

TSingleInstance::~TSingleInstance() = default;

namespace {

bool IsOwnUser(const QLocalSocket& socket) {
  return platform::LocalPeerUid(socket.socketDescriptor()) == platform::ProcessUid();
}

}  // namespace

bool TSingleInstance::ActivateRunningInstance(int timeoutMs) {
  if (FName.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(FName);
  if (!socket.waitForConnected(timeoutMs)) return false;
  if (!IsOwnUser(socket)) {
    const auto uid = platform::LocalPeerUid(socket.socketDescriptor());
    AddToLog(llWarning, "TSingleInstance.ActivateRunningInstance",
             "a program of another user (uid %s) listens at %s: ignored",
             {uid ? std::to_string(*uid) : std::string("unknown"), FName.toStdString()});
    socket.abort();
    return false;
  }
  socket.write(QByteArray(kShowMainWindow) + '\n');
  socket.waitForBytesWritten(timeoutMs);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
  return true;
}

bool TSingleInstance::Listen() {
  if (FServer) return true;
  if (FName.isEmpty()) return false;
  auto* server = new QLocalServer(this);
  // Only this user's processes may ask this instance for anything.
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(FName)) {
    // Nobody answered on the name a moment ago, so what is left there is a dead start's socket.
    QLocalServer::removeServer(FName);
    if (!server->listen(FName)) {
      AddToLog(llWarning, "TSingleInstance.Listen", server->errorString().toStdString());
      delete server;
      return false;
    }
  }
  connect(server, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
  FServer = server;
  return true;
}

void TSingleInstance::OnNewConnection() {
  while (QLocalSocket* socket = FServer->nextPendingConnection()) {
    if (!IsOwnUser(*socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Lines other than the one known request are ignored; a peer sending endless text without
    // a line break is cut off.
    auto drain = [this, socket] {
      while (socket->canReadLine()) {
        const QByteArray line = socket->readLine().trimmed();
        if (line == kShowMainWindow) emit showRequested();
      }
      if (socket->bytesAvailable() > 4096) socket->abort();
    };
    connect(socket, &QLocalSocket::readyRead, this, drain);
    connect(socket, &QLocalSocket::disconnected, this, [socket, drain] {
      drain();
      socket->deleteLater();
    });
  }
}

#endif  // _WIN32

}  // namespace vk
