// varnel-parse [--dino] [--pluxee] DEVICE_TYPE FILE: parses one printed report (the bytes as the
// machine sends them, FILE "-" = standard input) with the controller of that device type and
// prints the report document as one line of JSON. No serial port is opened.
// Exit codes: 0 document printed, 1 report refused, 2 wrong arguments or unsupported type.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "base/codepage.h"
#include "device/dev_controller.h"
#include "device/device_types.h"

namespace {

constexpr const char* kUsage =
    "usage: varnel-parse [--dino] [--pluxee] DEVICE_TYPE FILE\n"
    "  DEVICE_TYPE  1-9 (1 KX-30/KX-31, 2 KX-60, 3 KX-9, 4 KX-14, 5 KX-36, 6 KX-7, 7 KX-12,\n"
    "               8 KX-22, 9 KX-20)\n"
    "  FILE         the printed report as the machine sends it; - reads standard input\n"
    "  --dino, --pluxee  accept the KX-22 voucher kinds\n";

int Usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "varnel-parse: " << problem << "\n";
  std::cerr << kUsage;
  return 2;
}

// Reads at most limit + 1 bytes: one more than allowed is enough to refuse the input, however
// large it is.
bool ReadStream(std::istream& in, std::string& bytes, size_t limit) {
  char chunk[64 * 1024];
  while (bytes.size() <= limit && in) {
    in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, limit + 1 - bytes.size())));
    bytes.append(chunk, static_cast<size_t>(in.gcount()));
  }
  return !in.bad();
}

bool ReadAll(const std::string& file, std::string& bytes, size_t limit) {
  if (file == "-") {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    return ReadStream(std::cin, bytes, limit);
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  return ReadStream(in, bytes, limit);
}

}  // namespace

int main(int argc, char** argv) {
  bool dino = false;
  bool pluxee = false;
  std::string positional[2];
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--dino") {
      dino = true;
    } else if (arg == "--pluxee") {
      pluxee = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return Usage("unknown option " + std::string(arg));
    } else if (count < 2) {
      positional[count++] = std::string(arg);
    } else {
      return Usage("too many arguments");
    }
  }
  if (count != 2) return Usage("");

  const std::string& typeText = positional[0];
  int type = 0;
  const auto [end, ec] = std::from_chars(typeText.data(), typeText.data() + typeText.size(), type);
  if (ec != std::errc() || end != typeText.data() + typeText.size()) {
    return Usage("DEVICE_TYPE must be a number: " + typeText);
  }
  if (!vk::HasDevController(type)) {
    std::cerr << "varnel-parse: unsupported device type " << typeText << "\n";
    return 2;
  }

  std::string bytes;
  if (!ReadAll(positional[1], bytes, vk::kMaxReportTextBytes)) {
    std::cerr << "varnel-parse: cannot read " << positional[1] << "\n";
    return 2;
  }
  if (bytes.size() > vk::kMaxReportTextBytes) {
    std::cerr << "varnel-parse: " << positional[1] << " is larger than " << vk::kMaxReportTextBytes
              << " bytes; a counting report is a few kilobytes\n";
    return 1;
  }

  try {
    // A manual-mode worker never opens its port by itself.
    auto controller = vk::CreateDevController(type, "COM1", false, dino, pluxee);
    const std::string document = controller->LoadData(vk::DecodeCp1250(bytes));
    std::cout << document << '\n';
    std::cout.flush();
    return std::cout.good() ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
