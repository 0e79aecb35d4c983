// A pseudo-terminal pair standing in for the serial cable: the test writes to the master side as
// the counting machine would, the code under test opens the slave device by its path.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vk::test {

class PseudoTerminal {
 public:
  // keepSlaveOpen: the test holds the slave side open too (raw), so bytes written before the
  // code under test has set up the line are kept. Without it the port is free for an exclusive
  // open.
  explicit PseudoTerminal(bool keepSlaveOpen = true);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

  // Writes all of bytes to the line; false when the line is gone.
  bool Write(std::string_view bytes);
  // Bytes on the line that nobody has read yet (needs the slave side held open).
  int Waiting() const;
  // The machine is unplugged: the line hangs up.
  void Unplug();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// A line that can die and come back, as a machine switched off and on or a USB adapter pulled out
// and plugged in again: a pseudo-terminal published under a symbolic link, which the code under
// test opens by the link's path.
class VanishingLine {
 public:
  explicit VanishingLine(std::filesystem::path link);
  ~VanishingLine();
  VanishingLine(const VanishingLine&) = delete;
  VanishingLine& operator=(const VanishingLine&) = delete;

  const std::filesystem::path& link() const { return link_; }
  bool up() const { return pty_ != nullptr; }
  // The line dies: the link goes and the reader's side hangs up.
  void Vanish();
  // A new pseudo-terminal at the same link.
  void Return();
  // See PseudoTerminal; false while the line is gone.
  bool Write(std::string_view bytes);
  int Waiting() const;

 private:
  std::filesystem::path link_;
  std::unique_ptr<PseudoTerminal> pty_;
};

}  // namespace vk::test
