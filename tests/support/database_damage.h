// Damaging one table of a database file in place, as a failing disk would, and mending it
// again, while a connection of the program keeps the file open.
#pragma once

#include <filesystem>
#include <string>

namespace vk::test {

class PageDamage {
 public:
  // Overwrites the first page of table's b-tree in file with garbage. The file's change
  // counter is moved on, so open connections read the page again instead of a cached copy.
  PageDamage(const std::filesystem::path& file, const std::string& table);
  // Puts the page back as it was (and moves the counter on again).
  void Mend();

 private:
  std::filesystem::path file_;
  long long offset_ = 0;
  std::string original_;
};

}  // namespace vk::test
