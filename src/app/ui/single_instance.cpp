#include "app/ui/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/log.h"

namespace vk {

TSingleInstance::TSingleInstance(QString name, QObject* parent)
    : QObject(parent), FName(name.isEmpty() ? DefaultServerName() : std::move(name)) {}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::DefaultServerName() {
#ifdef _WIN32
  const QString user = qEnvironmentVariable("USERNAME");
#else
  const QString user = QString::number(static_cast<qulonglong>(::getuid()));
#endif
  return QStringLiteral("VarnelKasjer.SingleInstance.") + user;
}

bool TSingleInstance::ActivateRunningInstance(int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(FName);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(QByteArray(kShowMainWindow) + '\n');
  socket.waitForBytesWritten(timeoutMs);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
  return true;
}

bool TSingleInstance::Listen() {
  if (FServer) return true;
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

}  // namespace vk
