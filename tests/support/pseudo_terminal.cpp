/*
 * Makes serial lines out of openpty pairs: bytes written to the master side come out at the slave
 * device, whose path the code under test opens. VanishingLine owns at most one pair and publishes
 * it as a symbolic link. Its Return runs Vanish, then makes a new pair and links to it.
 */
#include "support/pseudo_terminal.h"

#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace vk::test {

PseudoTerminal::PseudoTerminal(bool keepSlaveOpen) {
  char name[256] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    master_ = slave_ = -1;
    return;
  }
  if (keepSlaveOpen) {
    termios t{};
    tcgetattr(slave_, &t);
    // Raw mode turns off echo and line editing, so bytes reach the reader unchanged and without
    // waiting for a newline.
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
  } else {
    close(slave_);
    slave_ = -1;
  }
  path_ = name;
}

PseudoTerminal::~PseudoTerminal() {
  Unplug();
  if (slave_ >= 0) close(slave_);
}

bool PseudoTerminal::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int PseudoTerminal::Waiting() const {
  int n = 0;
  if (slave_ >= 0) ioctl(slave_, FIONREAD, &n);
  return n;
}

void PseudoTerminal::Unplug() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

VanishingLine::VanishingLine(std::filesystem::path link) : link_(std::move(link)) {
  Return();
}

VanishingLine::~VanishingLine() {
  Vanish();
}

void VanishingLine::Vanish() {
  std::error_code ec;
  // The link goes first, so that nobody opens the dying line after it hung up.
  std::filesystem::remove(link_, ec);
  pty_.reset();
}

void VanishingLine::Return() {
  // create_symlink fails on a name that already exists, so the old link has to go first.
  Vanish();
  pty_ = std::make_unique<PseudoTerminal>();
  std::error_code ec;
  std::filesystem::create_symlink(pty_->path(), link_, ec);
}

bool VanishingLine::Write(std::string_view bytes) {
  return pty_ && pty_->Write(bytes);
}

int VanishingLine::Waiting() const {
  return pty_ ? pty_->Waiting() : 0;
}

}  // namespace vk::test
