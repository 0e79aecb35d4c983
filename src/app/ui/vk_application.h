// The desktop program's application object: errors that escape an event handler end here and
// are logged instead of ending the program.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

namespace vk {

class TVkApplication : public QApplication {
  Q_OBJECT
 public:
  TVkApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

  // Receives the message of an escaped error; by default it is logged under
  // "TfrrMain.hndOnException".
  std::function<void(const std::string&)> OnException;
};

}  // namespace vk
