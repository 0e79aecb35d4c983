// Shared helpers of the line-pattern model tests: controllers without a port and generated noise
// (fixtures, documents and the document's time stamp come from report_fixture.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "device/dev_controller.h"
#include "report_fixture.h"

namespace vk::test {

// A controller that reads in manual mode, so no port is opened.
template <class T, class... TArgs>
std::unique_ptr<T> MakeTestController(TArgs&&... extra) {
  return TDevController::Make<T>("COM1", false, std::forward<TArgs>(extra)...);
}

inline bool Sanitized() {
  const char* value = std::getenv("VK_SANITIZED");
  return value && std::string(value) == "1";
}

// Deterministic noise of about size bytes: random characters and line breaks mixed with
// fragments of real report lines, so that the patterns get far into their matching instead of
// failing on the first character.
inline std::string ReportNoise(size_t size, unsigned seed) {
  static const char* const kFragments[] = {"Suma ",
                                           "Total: ",
                                           "Tryb liczenia: ",
                                           "Autowaluta",
                                           "DINO",
                                           "Pluxee",
                                           "Waluta: ",
                                           "Data: 2024-03-05 14:07:09",
                                           "03/05/2024 10:00:00",
                                           "Nr urządzenia: ",
                                           "Nr operatora: ",
                                           "100 ",
                                           "500 ",
                                           " 12 ",
                                           "PLN ",
                                           "31010050",
                                           "9803",
                                           "AB123456",
                                           ".50",
                                           "\t",
                                           "   ",
                                           "\r\n",
                                           "\n",
                                           "\r",
                                           "\x01",
                                           "ąę",
                                           ","};
  std::mt19937 random(seed);
  std::string noise;
  noise.reserve(size + 64);
  while (noise.size() < size) {
    const unsigned pick = random() % 10;
    if (pick < 4) {
      noise += kFragments[random() % std::size(kFragments)];
    } else if (pick < 7) {
      noise += static_cast<char>('0' + random() % 10);
    } else if (pick < 9) {
      noise += static_cast<char>(' ' + random() % 95);
    } else {
      noise += static_cast<char>(random() % 256);  // control characters and broken UTF-8 too
    }
  }
  return noise;
}

// A line of thousands of digits in every place a number may stand.
inline std::string LongDigitLines(size_t digits) {
  const std::string run(digits, '7');
  return "Data: 2024-03-05 14:07:09\n"
         "Tryb liczenia: Autowaluta\n" +
         run + "\n100 " + run + " 0 " + run + "\n" + "Suma " + run + " " + run + "\n" + run + " " +
         run + "." + run + "\n10 AB" + run + "\n" + "PLN " + run + " " + run + "\n";
}

}  // namespace vk::test
