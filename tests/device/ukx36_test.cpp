/*
 * Feeds report texts to the KX-36 controller and compares parts of the JSON document from LoadData
 * with values written by hand. CutToLastReport and CleanText, two steps LoadData also applies, are
 * called directly as well. A missing mode, machine or user appears as "BRAK", while a missing
 * currency, date or time leaves its key out. The table tests pass all their cases through one
 * controller, so they also show that a text takes over nothing from the one before.
 */
#include "device/ukx36.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "device/device_types.h"
#include "line_report_helpers.h"

namespace vk {
namespace {

using nlohmann::json;
using namespace std::string_literals;
using test::Json;
using test::MakeTestController;
using test::WithoutTime;

// GoogleTest builds a new fixture for each TEST_F, so a controller is shared by the cases inside
// one test but not between tests.
class KX36Test : public ::testing::Test {
 protected:
  std::unique_ptr<TKX36> kx = MakeTestController<TKX36>();
};

// The whole text goes to every parser: there are no block markers.
TEST_F(KX36Test, ParsesTheWholeText) {
  EXPECT_TRUE(kx->SectionTag().empty());
}

TEST_F(KX36Test, OnlyTheLastReportOfATransmissionIsKept) {
  // The second start line has leading blanks and extra spaces after the colon. It still counts as
  // a start, and the cut keeps those blanks.
  const std::string text =
      "Data: 2024-03-05 09:00:00\nWaluta: PLN\n10 1 0 10\nSuma 1 0 10\n"
      "  Data:   2024-03-06 10:00:00\nWaluta: EUR\n20 2 0 40\nSuma 2 0 40\n";
  EXPECT_EQ(TKX36::CutToLastReport(text),
            "  Data:   2024-03-06 10:00:00\nWaluta: EUR\n20 2 0 40\nSuma 2 0 40\n");
  // LoadData makes the same cut itself: the sum is 40 from the second report, and neither the 10
  // nor PLN of the first remains.
  const json doc = WithoutTime(kx->LoadData(text));
  EXPECT_EQ(doc["header"]["date"], "2024-03-06");
  EXPECT_EQ(doc["data"]["currency"], "EUR");
  EXPECT_EQ(doc["summary"]["amount"], "40");

  // "Data:" must start its line and be followed by date and time to count as a report start.
  const std::string noStart = "Raport Data: 2024-03-05 09:00:00\nData: 2024-03-05\n10 1 0 10\n";
  // With no valid start the text comes back whole rather than empty, so a report without a date
  // line can still be parsed.
  EXPECT_EQ(TKX36::CutToLastReport(noStart), noStart);
}

TEST_F(KX36Test, CleanTextDropsControlCharactersAndThousandsCommas) {
  // The s suffix keeps the text after the embedded NUL. The literal is split after \x1b because
  // the following zeros are hex digits and would join the escape.
  const std::string raw =
      "Su\0ma\x01 1,2\x1b"
      "00\t3\r\n\x7f"s;
  // Tab, CR, LF and \x7f stay, while NUL, \x01 and ESC go. The number 1,2 ESC 00 loses both its
  // ESC and its comma and becomes 1200.
  EXPECT_EQ(TKX36::CleanText(raw), "Suma 1200\t3\r\n\x7f");
  // LoadData cleans before it parses: the NUL inside "Suma" and the \x02 inside 50 would otherwise
  // hide the sum line or spoil its amount.
  const json doc =
      WithoutTime(kx->LoadData("10 5 0 50\nSu\0ma 5 0 5\x02"
                               "0\n"s));
  EXPECT_EQ(doc["summary"], Json(R"({"fit":"5","unfit":"0","amount":"50"})"));
}

TEST_F(KX36Test, TableForms) {
  struct Case {
    const char* text;
    const char* items;
  };
  // Four numbers are denomination, fit, unfit and amount; three are denomination, fit and amount.
  // So "20 14 280" means 14 notes worth 280.
  const Case cases[] = {
      {"100 12 0 1200\n", R"([{"denom":"100","fit":"12","unfit":"0","amount":"1200"}])"},
      // 25 is no banknote denomination.
      {"25 3 0 75\n", "[]"},
      {"  50 4 1 200  \n 25 3 0 75\n", R"([{"denom":"50","fit":"4","unfit":"1","amount":"200"}])"},
      // Without a reject column every item has "unfit" = "0".
      {"20 14 280\n500 2 1000\n", R"([{"denom":"20","fit":"14","unfit":"0","amount":"280"},)"
                                  R"({"denom":"500","fit":"2","unfit":"0","amount":"1000"}])"},
      // With both forms present only the four-column lines count.
      {"20 14 280\n50 2 1 100\n", R"([{"denom":"50","fit":"2","unfit":"1","amount":"100"}])"},
      // The currency form is the last resort and takes any denomination.
      {"EUR 5 3 15\nEUR 20 1 20\n", R"([{"denom":"5","fit":"3","unfit":"0","amount":"15"},)"
                                    R"({"denom":"20","fit":"1","unfit":"0","amount":"20"}])"},
      {"EUR 5 3 15\n10 1 10\n", R"([{"denom":"10","fit":"1","unfit":"0","amount":"10"}])"},
      // Thousands commas are gone before the table is read.
      {"100 12 0 1,200\n", R"([{"denom":"100","fit":"12","unfit":"0","amount":"1200"}])"},
  };
  for (const Case& c : cases) {
    // All cases share one EXPECT line, so the trace names the text that failed.
    SCOPED_TRACE(c.text);
    const json doc = WithoutTime(kx->LoadData(c.text));
    EXPECT_EQ(doc["data"]["items"], Json(c.items));
  }
}

TEST_F(KX36Test, CurrencyAndMode) {
  struct Case {
    const char* text;
    const char* data;  // "data" without "items"
  };
  // After a label the code may be in small letters and is raised to capitals: "eur" gives EUR.
  // Labels match in either case with blanks before the colon, and the mode loses its outer blanks.
  const Case cases[] = {
      {"waluta : eur\n", R"({"mode":"BRAK","currency":"EUR"})"},
      {"waluta : eur\nUSD\n", R"({"mode":"BRAK","currency":"USD"})"},
      {"Plik waluty: czk\n", R"({"mode":"BRAK","currency":"CZK"})"},
      // A line of three letters counts only in capitals.
      {"usd\n", R"({"mode":"BRAK"})"},
      {"Waluta: PLN\nTryb liczenia:   Sortowanie mix  \n",
       R"({"mode":"Sortowanie mix","currency":"PLN"})"},
      {"TRYB LICZENIA : Nominał\n", R"({"mode":"Nominał"})"},
      // The currency of the currency table is taken only when no other source gave one.
      {"GBP 10 1 10\n", R"({"mode":"BRAK","currency":"GBP"})"},
      {"Waluta: EUR\nGBP 10 1 10\n", R"({"mode":"BRAK","currency":"EUR"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    json data = WithoutTime(kx->LoadData(c.text))["data"];
    // The GBP rows also produce items, which the expected JSON leaves out because TableForms
    // covers them.
    data.erase("items");
    EXPECT_EQ(data, Json(c.data));
  }
}

TEST_F(KX36Test, HeaderLines) {
  struct Case {
    std::string text;
    const char* header;
  };
  // The colon after a label is optional, values may contain blanks ("A B"), and date with time is
  // accepted without a label. The Windows-1250 literal is split after \xb9 because the next
  // letter, d, is a hex digit.
  const Case cases[] = {
      {"Data: 2024-03-05 14:07:09\nNr urządzenia: 1234\nNr użytkownika: 07\n",
       R"({"date":"2024-03-05","time":"14:07:09","machineId":"1234","user":"07"})"},
      // The same line as the machine sends it, in Windows-1250.
      {DecodeCp1250("Nr urz\xb9"
                    "dzenia: 1234\n"),
       R"({"machineId":"1234","user":"BRAK"})"},
      {"machine id  KX-0042 \noperator id: 5\n", R"({"machineId":"KX-0042","user":"5"})"},
      {"Serial No.: 36-77\nNr operatora 12\n", R"({"machineId":"36-77","user":"12"})"},
      {"Device ID: A B\nUser ID: Jan K\n", R"({"machineId":"A B","user":"Jan K"})"},
      {"2024-03-05    08:01:02\n",
       R"({"date":"2024-03-05","time":"08:01:02","machineId":"BRAK","user":"BRAK"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WithoutTime(kx->LoadData(c.text))["header"], Json(c.header));
  }
}

TEST_F(KX36Test, SumLine) {
  struct Case {
    const char* text;
    const char* summary;
  };
  // Three numbers are fit, unfit and amount; with two, as in "22 780", unfit becomes "0". A colon
  // after the word or another word leaves the summary empty.
  const Case cases[] = {
      {"Suma 62 4 6,690\n", R"({"fit":"62","unfit":"4","amount":"6690"})"},
      {"  SUMA 22 780 \n", R"({"fit":"22","unfit":"0","amount":"780"})"},
      {"Suma: 22 780\n", "{}"},
      {"Razem 22 780\n", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WithoutTime(kx->LoadData(c.text))["summary"], Json(c.summary));
  }
}

TEST_F(KX36Test, SerialNumbersOfBothForms) {
  // The denomination form accepts one letter with six digits (A123456) but not two letters with
  // five (AB12345). The form with a leading currency is looser and takes X99.
  const std::string text =
      "EUR 50 X99\n"
      "Waluta: eur\n"
      "100 AB1234567\n"
      "200 ABC123456789012\n"
      "100 AB12345\n"   // too few digits
      "25 AB1234567\n"  // no banknote denomination
      "PLN 20 KL4410923\n"
      "100 A123456\n";
  // The result is grouped by form, not by place in the text: "EUR 50 X99" is the first line but
  // comes after all denomination lines. Those take EUR from the "Waluta" line, while the others
  // carry their own currency.
  EXPECT_EQ(WithoutTime(kx->LoadData(text))["serialNo"], Json(R"([
      {"currency":"EUR","denom":"100","serialNo":"AB1234567"},
      {"currency":"EUR","denom":"200","serialNo":"ABC123456789012"},
      {"currency":"EUR","denom":"100","serialNo":"A123456"},
      {"currency":"EUR","denom":"50","serialNo":"X99"},
      {"currency":"PLN","denom":"20","serialNo":"KL4410923"}])"));
  // Without a currency line the denomination form is taken as złoty.
  EXPECT_EQ(WithoutTime(kx->LoadData("50 GH7712003\n"))["serialNo"],
            Json(R"([{"currency":"PLN","denom":"50","serialNo":"GH7712003"}])"));
}

TEST_F(KX36Test, NothingRecognisedGivesTheDefaultDocument) {
  // All five sections are present even when nothing was found, so a reader of the document meets
  // empty objects and lists, not missing keys.
  const json expected = Json(R"({
      "header":{"machineId":"BRAK","user":"BRAK"},
      "title":{"title":"Varnel KX-36"},
      "data":{"mode":"BRAK","items":[]},
      "summary":{},
      "serialNo":[]})");
  // The third text holds only control characters and is empty after cleaning. Without the s suffix
  // its leading NUL would make it an empty string from the start.
  for (const std::string& text : {""s, "hello\r\nworld\n\n"s, "\0\x01\x02"s}) {
    EXPECT_EQ(WithoutTime(kx->LoadData(text)), expected);
  }
}

TEST_F(KX36Test, NoiseAndLongNumbersEndInBoundedTime) {
  // Sanitizers slow the parsers down, so the noise is 256 KiB there and 2 MiB otherwise.
  const size_t size = test::Sanitized() ? 256 * 1024 : 2 * 1024 * 1024;
  for (unsigned seed : {1u, 2u}) {
    const json doc = WithoutTime(kx->LoadData(test::ReportNoise(size, seed)));
    EXPECT_EQ(doc["title"]["title"], "Varnel KX-36");
  }
  const json doc = WithoutTime(kx->LoadData(test::LongDigitLines(5000)));
  // ASSERT stops the test here, because reading element 0 of an empty constant array on the next
  // line would be undefined.
  ASSERT_EQ(doc["data"]["items"].size(), 1u);
  // All 5000 digits survive because counts are kept as text; a conversion to an integer would
  // overflow.
  EXPECT_EQ(doc["data"]["items"][0]["fit"].get<std::string>().size(), 5000u);
}

}  // namespace
}  // namespace vk
