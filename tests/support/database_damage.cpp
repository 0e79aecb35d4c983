/*
 * Finds a table's root page through a short-lived connection, then works on the raw file: it saves
 * the page, overwrites it and raises the change counter. Mend writes the saved bytes back and
 * raises the counter again instead of restoring it, since a connection may have cached the damaged
 * state under the current value.
 */
#include "support/database_damage.h"

#include <fstream>
#include <stdexcept>

#include "storage/sql.h"

namespace vk::test {

namespace {

std::string ReadAt(const std::filesystem::path& file, long long offset, size_t size) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(offset);
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return bytes;
}

void WriteAt(const std::filesystem::path& file, long long offset, const std::string& bytes) {
  // Opened for reading too, because opening for writing alone would empty the file.
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(offset);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The header's change counter (bytes 24..27, big-endian) plus one.
void BumpChangeCounter(const std::filesystem::path& file) {
  // Bytes 00 00 00 FF read as 255 and go back as 256, 00 00 01 00. The uint8_t casts keep bytes
  // above 7F from turning negative.
  std::string c = ReadAt(file, 24, 4);
  uint32_t v = (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
               (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
  ++v;
  for (int i = 0; i < 4; ++i) c[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  WriteAt(file, 24, c);
}

}  // namespace

PageDamage::PageDamage(const std::filesystem::path& file, const std::string& table) : file_(file) {
  TSqlConnection conn;
  conn.Open(file);
  TSqlQuery q(conn);
  q.Open("PRAGMA page_size");
  const long long pageSize = q.AsInteger(0);
  q.Open("SELECT rootpage FROM sqlite_master WHERE name = :name", {table});
  if (q.Eof()) throw std::runtime_error("no table " + table);
  const long long root = q.AsInteger(0);
  q.Close();
  conn.Close();
  // SQLite counts pages from 1: root page 3 with 4096-byte pages starts at 8192.
  offset_ = (root - 1) * pageSize;
  original_ = ReadAt(file_, offset_, static_cast<size_t>(pageSize));
  WriteAt(file_, offset_, std::string(original_.size(), '\xFF'));
  BumpChangeCounter(file_);
}

void PageDamage::Mend() {
  WriteAt(file_, offset_, original_);
  BumpChangeCounter(file_);
}

}  // namespace vk::test
