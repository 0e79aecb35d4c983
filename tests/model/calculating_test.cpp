/*
 * Pins down how a report becomes stored JSON and comes back, and how its figures are worked out
 * from text fields. Reports are built by hand or from literal JSON, passed through ReportToJson or
 * ReportFromJson, and often compared as whole objects so that a field lost on either side shows.
 * The reading cases draw the line between a faulty document, which gives a default report, and one
 * odd member, which costs only its own value. ReportFiguresFromJson is held to ReportFromJson as
 * its reference. Data and test::DenomItem supply the lines for the totals and counts.
 */
#include "model/calculating.h"
#include "support/report_builders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vk {
namespace {

using ::testing::HasSubstr;

// The currency is fixed at PLN, so cases built with this differ in mode and lines alone.
TCalculatingData Data(std::string mode, std::vector<TCalculatingDenomItem> items) {
  TCalculatingData d;
  d.mode = std::move(mode);
  d.currency = "PLN";
  d.items = std::move(items);
  return d;
}

// Direction starts at -1 because 0 and 1 are both real directions; a report that was never filled
// must not pass for either.
constexpr char kDefaultDocument[] =
    R"({"direction":-1,"id":0,"title":{"title":""},)"
    R"("header":{"machineId":"","user":"","time":"","date":""},)"
    R"("data":{"mode":"","currency":"","items":[]},"serialNo":[],)"
    R"("summary":{"fit":"","unfit":"","amount":""},"note":"","time":""})";

TEST(ReportToJson, DefaultReportWritesEveryMemberEmpty) {
  EXPECT_EQ(ReportToJson(TCalculating{}), kDefaultDocument);
  // A null pointer is written as the JSON word null, which ReportFromJson in turn reads as a
  // default report.
  EXPECT_EQ(ReportToJson(nullptr), "null");
}

TEST(ReportToJson, WritesFieldsCompactInDeclarationOrder) {
  TCalculating r;
  r.direction = 1;
  r.id = 42;
  r.title.title = "KX-30";
  // Filled by position: machineId, user, time, date. All four are strings, so a changed member
  // order would still compile and only the text below would show the swap.
  r.header = {"7", "12", "14:07", "2026-03-05"};
  r.data = Data("MIX", {test::DenomItem("100", "3", "2", "300")});
  r.serialNo.push_back({"AB123", "100", "PLN"});
  r.summary = {"3", "2", "300"};
  r.note = "n";
  r.time = "2026-03-05T14:07:09.120Z";
  EXPECT_EQ(ReportToJson(r),
            R"({"direction":1,"id":42,"title":{"title":"KX-30"},)"
            R"("header":{"machineId":"7","user":"12","time":"14:07","date":"2026-03-05"},)"
            R"("data":{"mode":"MIX","currency":"PLN","items":)"
            R"([{"denom":"100","fit":"3","unfit":"2","amount":"300"}]},)"
            R"("serialNo":[{"serialNo":"AB123","denom":"100","currency":"PLN"}],)"
            R"("summary":{"fit":"3","unfit":"2","amount":"300"},"note":"n",)"
            R"("time":"2026-03-05T14:07:09.120Z"})");
}

// The stored document is valid JSON: every control character is escaped (other readers, and
// SQLite's json_valid, refuse a raw one), while Polish letters stand as themselves.
TEST(ReportToJson, RemarkEscapesEveryControlCharacterAndKeepsPolishLetters) {
  TCalculating r;
  // The NUL is added as a char because a literal turned into a std::string ends at its first NUL;
  // written inside the literal it would cut off the rest of the note.
  r.note = std::string("Zażółć gęślą jaźń\r\ndruga \"linia\"\t\\ koniec") + '\0' + "\x01\x1f\b\f!";
  const std::string doc = ReportToJson(r);
  EXPECT_THAT(doc, HasSubstr("\"note\":\"Zażółć gęślą jaźń\\r\\ndruga \\\"linia\\\"\\t"
                             "\\\\ koniec\\u0000\\u0001\\u001f\\b\\f!\""));
  // The output is compact, with no line breaks or tabs between members, so a raw control byte
  // found anywhere can only have come from the note.
  for (char c = 0; c < 0x20; ++c) EXPECT_EQ(doc.find(c), std::string::npos) << int(c);
  EXPECT_TRUE(nlohmann::json::accept(doc));
  EXPECT_EQ(ReportFromJson(doc)->note, r.note);
}

// Documents written before every control character was escaped: the repair escapes the raw ones
// inside strings and touches nothing else, so what the document says is unchanged.
TEST(EscapeRawControlChars, MakesOldDocumentsValidWithoutChangingWhatTheySay) {
  using namespace std::string_literals;
  const struct {
    std::string old, repaired;
  } cases[] = {
      {"{\"note\":\"a\r\nb\"}"s, R"({"note":"a\r\nb"})"},
      {"{\"note\":\"\\\"\t\\\\\x01\"}"s, R"({"note":"\"\t\\\u0001"})"},
      {"{\r\n\"id\":3,\t\"note\":\"ż\"}"s, "{\r\n\"id\":3,\t\"note\":\"ż\"}"s},  // between members
      {R"({"note":"already\nvalid"})", R"({"note":"already\nvalid"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old);
    const std::string repaired = EscapeRawControlChars(c.old);
    EXPECT_EQ(repaired, c.repaired);
    EXPECT_TRUE(nlohmann::json::accept(repaired));
    // This can compare the two because ReportFromJson also accepts raw control characters inside
    // strings.
    EXPECT_EQ(*ReportFromJson(repaired), *ReportFromJson(c.old));
    // Repairing twice must equal repairing once; otherwise a second pass would double the
    // backslashes and change the text.
    EXPECT_EQ(EscapeRawControlChars(repaired), repaired);
  }
}

TEST(ReportFromJson, FullReportSurvivesARoundTrip) {
  TCalculating r;
  // Every field gets a value other than its default, here 0 instead of -1, so one that the writer
  // or reader skips makes the comparison fail.
  r.direction = 0;
  r.id = 7;
  r.title.title = "KX-36";
  r.header = {"BRAK", "BRAK", "10:00", "01.02.2026"};
  r.data = Data("Nominał",
                {test::DenomItem("200", "1", "0", "200"), test::DenomItem("10", "5", "1", "50")});
  r.serialNo = {{"X1", "200", "PLN"}, {"X2", "10", "PLN"}};
  r.summary = {"6", "1", "250"};
  r.note = "ok";
  r.time = "2026-01-02T10:00:00.000Z";
  EXPECT_EQ(*ReportFromJson(ReportToJson(r)), r);
}

TEST(ReportFromJson, TextThatIsNotADocumentGivesTheDefaultReport) {
  // Valid JSON that is not an object counts as no document either. In the case with the trailing
  // comma the id 5 comes before the fault and must not survive into the result.
  for (const char* text : {"", "not json", "{\"id\":", "[1,2]", "null", "42", "\"text\"",
                           "{\"id\":5,}", "\xff\xfe{"}) {
    SCOPED_TRACE(text);
    auto r = ReportFromJson(text);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*r, TCalculating{});
  }
}

TEST(ReportFromJson, KX9HeaderCurrencyIsDroppedAndDataCurrencyKept) {
  const char* device =
      R"({"time":"2026-03-05T14:07:09.120Z",)"
      R"("header":{"date":"05-03-2026","time":"14:07","machineId":"BRAK","user":"BRAK","currency":"EUR"},)"
      R"("data":{"currency":"EUR","mode":"MIX","items":[{"denom":"100","fit":"3","unfit":"0","amount":"300"}]}})";
  auto r = ReportFromJson(device);
  EXPECT_EQ(r->data.currency, "EUR");
  EXPECT_EQ(r->header.date, "05-03-2026");
  const std::string doc = ReportToJson(*r);
  // The stored header has just its four members, and mode comes before currency although the
  // device sent them the other way round: the order written does not depend on the order read.
  EXPECT_THAT(doc, HasSubstr(R"("header":{"machineId":"BRAK","user":"BRAK","time":"14:07",)"
                             R"("date":"05-03-2026"},"data":{"mode":"MIX","currency":"EUR",)"));
  // A device document and its stored form give the same object.
  EXPECT_EQ(*ReportFromJson(doc), *r);
}

TEST(ReportFromJson, FillsFieldByFieldAndAppendsToLists) {
  // Unknown members are ignored, a part that is not an object fills nothing, a number read
  // into a text field keeps its spelling, an integer may come as a string.
  const char* text = R"({"direction":"1","id":12.0,"unknown":{"x":1},"title":"not an object",)"
                     R"("header":{"machineId":17,"user":null,"time":true},)"
                     R"("data":{"mode":"MIX","items":[{"denom":"50","fit":"4"},7,{"fit":"1"}]},)"
                     R"("serialNo":{"serialNo":"not a list"},"summary":[],"note":"a"})";
  auto r = ReportFromJson(text);
  EXPECT_EQ(r->direction, 1);
  EXPECT_EQ(r->id, 12);
  EXPECT_EQ(r->title.title, "");
  EXPECT_EQ(r->header.machineId, "17");
  // Null leaves a text field empty, whereas true just below is taken over as the word "true".
  EXPECT_EQ(r->header.user, "");
  EXPECT_EQ(r->header.time, "true");
  // The bare 7 still takes a place in the list as a default line, so the line after it stays at
  // index 2.
  ASSERT_EQ(r->data.items.size(), 3u);
  EXPECT_EQ(r->data.items[0], test::DenomItem("50", "4", "", ""));
  EXPECT_EQ(r->data.items[1], TCalculatingDenomItem{});
  EXPECT_EQ(r->data.items[2], test::DenomItem("", "1", "", ""));
  EXPECT_TRUE(r->serialNo.empty());
  EXPECT_EQ(r->summary, TCalculatingSummary{});
  // The note follows several members of the wrong kind; none of them stops the reading.
  EXPECT_EQ(r->note, "a");

  // Integers outside 32 bits or of the wrong kind leave the default.
  auto odd = ReportFromJson(R"({"direction":4294967296,"id":"x"})");
  // 4294967296 is 2^32. Cut to 32 bits it would become 0, a valid direction, so the range has to
  // be checked before narrowing.
  EXPECT_EQ(odd->direction, -1);
  EXPECT_EQ(odd->id, 0);
}

TEST(ReportFromJson, RawControlCharactersInsideStringsAreAccepted) {
  // The line break after the comma is ordinary JSON whitespace; only the control characters within
  // the note need the leniency.
  auto r = ReportFromJson("{\"note\":\"a\r\nb\tc\x01\",\r\n\"id\":3}");
  EXPECT_EQ(r->note, "a\r\nb\tc\x01");
  EXPECT_EQ(r->id, 3);
}

// The reader walks the text itself; it must take and refuse exactly what a JSON parser does,
// apart from raw control characters inside strings.
TEST(ReportFromJson, ReadsStrictJsonAndRefusesTheRest) {
  using namespace std::string_literals;
  // Each element carries the s suffix or is built from one that does, because the braced list of a
  // range-for needs a single element type.
  for (const std::string& text : {
           "{\"note\":\"\xc0\x80\"}"s,      // overlong UTF-8
           "{\"note\":\"\xed\xa0\x80\"}"s,  // a surrogate written as UTF-8
           "{\"note\":\"\xc5\"}"s,          // a cut sequence
           "{\"note\":\"\\uDE00\"}"s,       // a lone low surrogate
           "{\"note\":\"\\uD83Dx\"}"s,      // a high surrogate without its pair
           "{\"note\":\"\\q\"}"s,           // an unknown escape
           "{\"note\":\"\\\n\"}"s,          // a raw line break is no escape
           "{\"x\":1e400}"s,                // beyond a double, even in an ignored member
           "{\"x\":[1,2,]}"s,
           "{\"id\":01}"s,
           "{\"id\":1.}"s,
           "{\"id\":-}"s,
           "{\"id\":tru}"s,
           "{\"id\":1} x"s,
           "{\"id\":1}\f"s,
           "\xef\xbb{}"s,
           "{\"x\":"s + std::string(5000, '[') + "}",
       }) {
    SCOPED_TRACE(text);
    // Text after the closing brace counts as well: in the case ending in x the id 1 is already
    // complete, yet the result must show id 0.
    EXPECT_EQ(*ReportFromJson(text), TCalculating{});
  }

  // Depth alone is no ground for refusal, as these brackets are balanced. A reader making one
  // nested call per level could exhaust the stack here, even though the member is ignored.
  const std::string deep = std::string(20000, '[') + std::string(20000, ']');
  auto r = ReportFromJson("\xef\xbb\xbf {\"x\":" + deep +
                          R"(,"n\u006fte":"\u017c\uD83D\uDE00\/\n","time":1E+2,"id":1e1,)"
                          R"("title":{"title":-0}})");
  EXPECT_EQ(r->note, "ż\xf0\x9f\x98\x80/\n");
  // A number with an exponent reaches a text field as a double, so 1E+2 reads "100.0"; -0 below is
  // an integer and loses its sign.
  EXPECT_EQ(r->time, "100.0");
  EXPECT_EQ(r->id, 10);
  EXPECT_EQ(r->title.title, "0");
}

// As in a parsed JSON object, a member given twice counts with its last occurrence only.
TEST(ReportFromJson, RepeatedMemberCountsWithItsLastOccurrence) {
  auto r = ReportFromJson(R"({"note":"a","id":5,"data":{"mode":"x","items":[{}]},"serialNo":[{}],)"
                          R"("note":"b","id":null,"data":{"currency":"PLN"},"serialNo":[]})");
  EXPECT_EQ(r->note, "b");
  // The last id is null, which gives the default and not the earlier 5.
  EXPECT_EQ(r->id, 0);
  // The second data object replaces the first whole and is not merged into it, so mode "x" and its
  // one line are gone.
  EXPECT_EQ(r->data.mode, "");
  EXPECT_EQ(r->data.currency, "PLN");
  EXPECT_TRUE(r->data.items.empty());
  EXPECT_TRUE(r->serialNo.empty());
}

// A summary reads only direction and data, into one object reused from document to document;
// every document must give what the whole reading gives, the refused ones included.
TEST(ReportFiguresFromJson, AgreesWithTheWholeReadingAndForgetsThePreviousDocument) {
  using namespace std::string_literals;
  TCalculating full;
  full.direction = kDirectionPayOut;
  // Quotes and backslashes in a member the summary does not need: skipping the note must still
  // follow escapes, or it would stop at the first inner quote.
  full.note = "a \"quoted\" \\ remark\r\nż";
  full.data = {"Nominał", "PLN", {{{"3", "0", "0"}, "100"}, {{"x", "", "1.5"}, "BON"}}};
  // The order matters. The second document has only a mode and follows one with direction,
  // currency and two lines, so anything left over from the first shows as a difference; refused
  // and empty texts likewise come after filled ones.
  const std::string texts[] = {
      ReportToJson(full),
      R"({"data":{"mode":"y"}})",
      (R"({"direction":"1","data":{"mode":"Pluxee","currency":"P\u004cN","items":[{"denom":"BON",)"
       R"("amount":"12.50"},7,{"denom":100,"fit":2.5}]}})"),
      R"({"data":{"currency":"EUR"},"direction":0,"data":{"mode":"x","items":[{}]}})",
      R"({"direction":4294967296,"data":[],"note":"\uD83Dx"})",  // refused: lone surrogate
      "{\"data\":{\"currency\":\"PLN\"}} x"s,                    // refused: text after it
      R"({"note":"a","data":{"currency":"\u0142"},"serialNo":[{"serialNo":"AB1"}]})",
      "[]"s,
      ""s,
      "\xef\xbb\xbf{\"direction\":1}"s,
  };
  // Declared outside the loop on purpose; a fresh object for each text would hide values carried
  // over.
  TReportFigures figures;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ReportFiguresFromJson(text, figures);
    const auto expected = ReportFromJson(text);
    EXPECT_EQ(figures.direction, expected->direction);
    EXPECT_EQ(figures.data, expected->data);
  }
}

TEST(ReportFromJson, VoucherDocumentOfKX60) {
  auto r = ReportFromJson(
      R"({"data":{"currency":"PLN","mode":"Sodexo","items":[{"denom":"BON","fit":"12","amount":"600.00"}]}})");
  ASSERT_EQ(r->data.items.size(), 1u);
  EXPECT_EQ(r->data.items[0].unfit, "");
  EXPECT_TRUE(IsVoucherMode(r->data));
  // The total comes from the amount of the BON line, as BON has no face value to multiply by the
  // count of 12.
  EXPECT_EQ(r->data.TotalAmmount(), TAmount::FromUnits(600));
  EXPECT_EQ(FormatAmount(r->data.TotalAmmount()), "600.00");
  // 100 is a proper denomination that this report lacks, hence 0; the BON line is passed over
  // without an error.
  EXPECT_EQ(DenomFitCount(r->data, "100"), 0);
}

TEST(TotalAmmount, ValuesVoucherAndNoteReports) {
  struct Case {
    const char* name;
    TCalculatingData data;
    // Amounts are held in ten-thousandths of a unit, so 45.50 is 455000.
    int64_t tenThousandths;
  };
  // A note report sums denomination times fit: 100 x 3 + 50 x 4 = 500, and an amount of "x" does
  // no harm because it is not converted. A voucher report takes the amount of its last BON line,
  // so the count "x" and amount "y" on the 100 line raise nothing, and without an exact BON line
  // the total is 0.
  const Case cases[] = {
      {"empty", Data("MIX", {}), 0},
      {"denom x fit, unfit and amount ignored",
       Data("MIX", {test::DenomItem("100", "3", "2", "1"), test::DenomItem("50", "4", "0", "x")}),
       500 * 10000LL},
      {"pluxee in lower case is a voucher mode",
       Data("pluxee", {test::DenomItem("BON", "3", "", "45.50")}), 455000},
      {"voucher line in lower case is not found",
       Data("PLUXEE", {test::DenomItem("bon", "3", "", "45.50")}), 0},
      {"last voucher line stands",
       Data("Sodexo",
            {test::DenomItem("BON", "1", "", "10.00"), test::DenomItem("100", "x", "", "y"),
             test::DenomItem("BON", "2", "", "20.00")}),
       20 * 10000LL},
      {"voucher amount without decimals", Data("SODEXO", {test::DenomItem("BON", "1", "", "7")}),
       70000},
      // 500 x 10 000 000 is 5 000 000 000, past 2^31: must not wrap.
      {"beyond 32 bits",
       Data("MIX", {test::DenomItem("500", "10000000"), test::DenomItem("200", "2147483647")}),
       (5000000000LL + 200LL * 2147483647LL) * 10000LL},
      {"negative counts are numbers too", Data("MIX", {test::DenomItem("10", "-2")}), -200000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.data.TotalAmmount().tenThousandths, c.tenThousandths);
  }
}

TEST(TotalAmmount, RefusalNamesTheValueAndTheMethod) {
  struct Case {
    TCalculatingData data;
    const char* message;
  };
  // The first line would total 600 in a voucher mode; here the mode makes BON a denomination,
  // which is not an integer. An empty count is an error and not zero, and the decimal separator is
  // a point, so "6,00" is refused.
  const Case cases[] = {
      {Data("Nominał", {test::DenomItem("BON", "12", "", "600.00")}),
       "'BON' is not a valid integer value in method TCalculatingData.TotalAmmount"},
      {Data("MIX", {test::DenomItem("100", "")}),
       "'' is not a valid integer value in method TCalculatingData.TotalAmmount"},
      {Data("Sodexo", {test::DenomItem("BON", "1", "", "6,00")}),
       "'6,00' is not a valid floating point value in method TCalculatingData.TotalAmmount"},
  };
  for (const auto& c : cases) {
    try {
      (void)c.data.TotalAmmount();
      // Reached only if nothing was thrown. The try block is written out because the message has
      // to be compared, not just the type.
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const EReportError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // A sum beyond what an amount can hold is refused rather than wrapped.
  std::vector<TCalculatingDenomItem> huge(3, test::DenomItem("2147483647", "2147483647"));
  // One line is about 4.6 x 10^18, which still fits 64 bits, but scaling it to ten-thousandths
  // does not, and neither does the plain sum of the three.
  EXPECT_THROW((void)Data("MIX", huge).TotalAmmount(), EReportError);
}

TEST(DenomFitCount, CountsFitNotesOfOneDenomination) {
  const TCalculatingData d = Data("MIX", {test::DenomItem("10", "5"), test::DenomItem("20", "1"),
                                          test::DenomItem("10", "7"), test::DenomItem("BON", "9")});
  // Lines of the same denomination add up: 5 + 7 = 12.
  EXPECT_EQ(DenomFitCount(d, "10"), 12);
  EXPECT_EQ(DenomFitCount(d, "50"), 0);
  // -1 means the denomination asked for is not a number, which holds for BON even though the
  // report has such a line. Callers must keep it apart from 0, a valid denomination with no notes.
  EXPECT_EQ(DenomFitCount(d, "abc"), -1);
  EXPECT_EQ(DenomFitCount(d, "BON"), -1);
  EXPECT_EQ(DenomFitCount(d, ""), -1);
  // A matching line with an unreadable count throws; it is neither skipped nor reported as -1.
  EXPECT_THROW(DenomFitCount(Data("MIX", {test::DenomItem("10", "x")}), "10"), EConvertError);
}

TEST(IsVoucherMode, OnlySodexoAndPluxeeInAnyCase) {
  for (const char* mode : {"Sodexo", "SODEXO", "sodexo", "Pluxee", "pLuXeE"}) {
    EXPECT_TRUE(IsVoucherMode(Data(mode, {}))) << mode;
  }
  // The whole name must match: a trailing space is not trimmed and a shortened name is not enough.
  for (const char* mode : {"", "Nominał", "MIX", "Sodexo ", "Pluxe"}) {
    EXPECT_FALSE(IsVoucherMode(Data(mode, {}))) << mode;
  }
}

TEST(DirectionName, NamesBothDirectionsAndNothingElse) {
  EXPECT_EQ(DirectionName(0), "wpłata");
  EXPECT_EQ(DirectionName(1), "wypłata");
  // -1 is what an unfilled report holds, so it needs a printable name just as a value out of range
  // does.
  EXPECT_EQ(DirectionName(-1), "nieznana");
  EXPECT_EQ(DirectionName(2), "nieznana");
}

}  // namespace
}  // namespace vk
