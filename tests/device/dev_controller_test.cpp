// The controller framework: the section dispatcher, block and whole-text dispatch, and the
// creation of the serial worker with the model's settings.
#include "device/dev_controller.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/local_time.h"
#include "base/log.h"
#include "device/block_report.h"
#include "support/log_capture.h"

namespace vk {
namespace {

using nlohmann::json;

// A model that cuts at "-----" and answers every section with the block it got, so a test sees
// exactly which text reached which parser.
class TEchoModel : public TDevController {
 public:
  TEchoModel() = default;
  explicit TEchoModel(bool wholeText) : FWholeText(wholeText) {}

  // Read while the serial worker is being prepared, so throwing here makes that step fail with an
  // exception instead of a false result.
  std::string RsBoundRate() const override {
    if (FSpeedFails) throw std::runtime_error("no line speed");
    return "9600";
  }
  std::string DeviceName() const override { return "Echo"; }
  std::string RsEOT() const override { return "\r\n\r\n"; }
  // The flag given to the constructor picks one of the two dispatch ways: every registered parser
  // gets the whole text, or the text is cut at "-----" and each block goes to the parsers whose
  // markers it holds.
  std::string LoadData(const std::string& text) override {
    return FWholeText ? DispatchWholeText(text) : DispatchBlocks(text, "-----", FCleanUp);
  }

  // Used in block dispatch only, null for no clean-up. The model does not own it, so the object
  // must outlive the LoadData calls.
  const dev::TLineCleanUp* FCleanUp = nullptr;

  // Static because Make constructs the model and prepares its port in one call, leaving no moment
  // to set a member on the instance. The values are shared by all tests here, so a test that
  // changes one has to put it back.
  static inline bool FPrepareResult = true;
  static inline bool FSpeedFails = false;
  static inline std::string FRawResult;  // what the header and data parsers answer, when set

 protected:
  // Reads FWholeText, so it can only be called once the constructor has finished; during the base
  // constructor this override would not be reached at all.
  void registerSections() override {
    if (FWholeText) {
      // Registered out of order: the document still follows the section order.
      RegisterParser(stSerialNo, &TEchoModel::Array);
      RegisterParser(stHeader, &TEchoModel::Echo);
      RegisterParser(stData, &TEchoModel::Echo);
      return;
    }
    // Maps the marker text looked for in a block to its section. The parser is registered
    // separately under the same section, and both are needed for a block to give a result.
    FSectionTag.emplace("DATA", stData);
    FSectionTag.emplace("SUM", stSummary);
    RegisterParser(stData, &TEchoModel::Echo);
    RegisterParser(stSummary, &TEchoModel::Echo);
  }
  bool prepareSerialPort(const std::string& port, bool asTask) override {
    // The base version runs first, so with the flag off the port settings are made as usual and
    // only the reported outcome is a failure.
    return TDevController::prepareSerialPort(port, asTask) && FPrepareResult;
  }

 private:
  std::string Echo(const std::string& text) {
    if (!FRawResult.empty()) return FRawResult;
    return json({{"text", text}}).dump();
  }
  // Ignores FRawResult and answers with an array, which shows that a section's result need not be
  // a JSON object.
  std::string Array(const std::string& text) { return json::array({text}).dump(); }

  bool FWholeText = false;
};

// The stamp differs from call to call, so it is taken out before documents are compared.
json WithoutTime(const std::string& document) {
  json parsed = json::parse(document);
  parsed.erase("time");
  return parsed;
}

TEST(CommandHndTest, OneParserPerSection) {
  TCommandHnd hnd;
  hnd.RegisterCommand(stData, [](const std::string& s) { return "[\"" + s + "\"]"; });
  EXPECT_THROW(hnd.RegisterCommand(stData, [](const std::string&) { return "{}"; }),
               std::invalid_argument);
  // The old text shows that Execute replaces the output. In the failing call below it is emptied
  // before the exception leaves, so a caller that catches the error does not go on with an old
  // result.
  std::string value = "stale";
  EXPECT_TRUE(hnd.Execute(stData, "x", value));
  EXPECT_EQ(value, "[\"x\"]");

  value = "stale";
  try {
    hnd.Execute(stTitle, "x", value);
    FAIL() << "no error for an unregistered section";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No register method for this section");
  }
  EXPECT_EQ(value, "");
}

TEST(DevControllerTest, SectionKeys) {
  const std::vector<std::string> keys = {"header", "title", "data", "summary", "serialNo"};
  for (size_t i = 0; i < std::size(kSectionTypes); ++i) {
    // The sections' numeric values equal their positions in the table, and the expected keys are
    // listed in that same order.
    EXPECT_EQ(static_cast<int>(kSectionTypes[i]), static_cast<int>(i));
    EXPECT_EQ(SectionKey(kSectionTypes[i]), keys[i]);
  }
}

TEST(DevControllerTest, BlockDispatch) {
  struct Case {
    const char* what;
    std::string text;
    json expected;  // the document without "time"
  };
  // Each line is cut at its first '=' before anything is looked for in it. In "SUM=DATA / x=-----
  // / end" this leaves "SUM" and "x": the DATA marker and the separator are both gone, and "end",
  // as the last line, closes a block of two lines that only the summary parser gets. Lines are
  // handed over ending in CR LF, whatever the input used, and the closing line is never part of
  // the block.
  const Case cases[] = {
      {"no separator: one block closed by the last line, which it does not hold",
       "DATA a\r\nb\r\nlast DATA",
       {{"data", {{"text", "DATA a\r\nb\r\n"}}}}},
      {"only the part before the first '=' counts",
       "SUM=DATA\r\nx=-----\r\nend",
       {{"summary", {{"text", "SUM\r\nx\r\n"}}}}},
      {"a later block replaces an earlier result",
       "DATA 1\r\n-----\r\nDATA 2\r\n-----\r\nend",
       {{"data", {{"text", "DATA 2\r\n"}}}}},
      {"one block feeds several sections",
       "DATA 1\r\nSUM 2\r\n-----",
       {{"data", {{"text", "DATA 1\r\nSUM 2\r\n"}}},
        {"summary", {{"text", "DATA 1\r\nSUM 2\r\n"}}}}},
      {"empty text", "", json::object()},
      {"a final line break adds no line, so a lone line closes an empty block", "DATA 1\r\n",
       json::object()},
      {"a NUL is dropped before the text is cut into lines",
       std::string("DA\0TA 1\r\nend", 12),
       {{"data", {{"text", "DATA 1\r\n"}}}}},
      {"CR LF, CR and LF end lines alike",
       "DATA 1\rSUM 2\n\nend",
       {{"data", {{"text", "DATA 1\r\nSUM 2\r\n\r\n"}}},
        {"summary", {{"text", "DATA 1\r\nSUM 2\r\n\r\n"}}}}},
      {"a line holding the separator anywhere closes the block",
       "DATA 1\r\nxx-------yy\r\nDATA 2",
       {{"data", {{"text", "DATA 1\r\n"}}}}},
      {"blocks without a marker are ignored", "x\r\n-----\r\n-----\r\ny\r\n-----", json::object()},
      {"markers are case-sensitive", "data 1\r\nSuma 1\r\n-----", json::object()},
      {"bytes that are not UTF-8 are replaced, the rest still parses",
       "DATA \xFF\r\nend",
       {{"data", {{"text", "DATA \xEF\xBF\xBD\r\n"}}}}},
  };
  // One model takes all the texts in turn, so a result left over from one would show up in the
  // next document.
  auto model = TDevController::Make<TEchoModel>("COM1", false);
  for (const auto& c : cases) {
    EXPECT_EQ(WithoutTime(model->LoadData(c.text)), c.expected) << c.what;
  }
}

TEST(DevControllerTest, TimeComesFirstInLocalTimeFormat) {
  auto model = TDevController::Make<TEchoModel>("COM1", false);
  const std::string document = model->LoadData("DATA 1\r\nend");
  // Anchored at the start and ending in a comma, so the stamp must be the first member and another
  // one must follow it.
  const std::regex shape(R"re(^\{"time":"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z",)re");
  EXPECT_TRUE(std::regex_search(document, shape)) << document;
  // Compact: no blanks or line breaks between members.
  EXPECT_EQ(document.find(": "), std::string::npos);
  EXPECT_EQ(document.find('\n'), std::string::npos);

  const std::string today = FormatLocalTime(std::time(nullptr), "%Y-%m-%d");
  const std::string stamp = TDevController::DocumentTimeNow();
  // Around midnight the two may straddle the date; the year part is enough then.
  EXPECT_EQ(stamp.substr(0, 4), today.substr(0, 4));
  // Ten characters of date, the T, twelve of time with milliseconds and the Z make 24.
  EXPECT_EQ(stamp.size(), 24u);
}

TEST(DevControllerTest, WholeTextDispatchInSectionOrder) {
  auto model = TDevController::Make<TEchoModel>("COM1", false, true);
  const std::string text = "A\r\nB";
  const std::string raw = model->LoadData(text);
  const json document = json::parse(raw);
  // The order is checked on the raw text because nlohmann::json keeps its members sorted by name,
  // so the parsed document no longer shows it.
  EXPECT_LT(raw.find("\"time\""), raw.find("\"header\""));
  EXPECT_LT(raw.find("\"header\""), raw.find("\"data\""));
  EXPECT_LT(raw.find("\"data\""), raw.find("\"serialNo\""));
  EXPECT_EQ(document["header"]["text"], text);
  EXPECT_EQ(document["data"]["text"], text);
  EXPECT_EQ(document["serialNo"], json::array({text}));
  EXPECT_FALSE(document.contains("title"));
  // Even an empty text goes to each of the three registered parsers, while block dispatch turns it
  // into a document without sections.
  EXPECT_EQ(WithoutTime(model->LoadData("")).size(), 3u);
}

// Parser texts are taken as JSON: written compactly whatever their spacing, refused when broken.
TEST(DevControllerTest, SectionResultsAreJson) {
  auto model = TDevController::Make<TEchoModel>("COM1", false, true);
  struct Case {
    // The header and data parsers both answer with this text; the serialNo parser keeps giving its
    // own valid array.
    std::string raw;
    const char* expectedData;  // null: LoadData raises
  };
  const Case cases[] = {
      {"{\"a\":\"x\",\"b\":[]}", R"({"a":"x","b":[]})"},
      {" {\n \"a\" : \"x y\" }\r\n", R"({"a":"x y"})"},
      {"[1, 2.5e3, true, null]", "[1,2500.0,true,null]"},
      {"{\"a\":\"\\u0041\\n\"}", R"({"a":"A\n"})"},
      {"{\"a\":\"x\"", nullptr},
      {"{\"a\":\"\xFF\"}", nullptr},
      {"{} {}", nullptr},
  };
  for (const auto& c : cases) {
    TEchoModel::FRawResult = c.raw;
    if (!c.expectedData) {
      EXPECT_ANY_THROW(model->LoadData("x")) << c.raw;
      continue;
    }
    const std::string document = model->LoadData("x");
    EXPECT_EQ(json::parse(document)["data"], json::parse(c.expectedData)) << c.raw;
    // Compact: the only blank left is the one inside the string value.
    EXPECT_EQ(dev::ReplaceAll(document, "x y", "").find_first_of(" \r\n"), std::string::npos)
        << document;
  }
  // The member is static, so a text left here would replace the answers of models in later tests.
  TEchoModel::FRawResult.clear();
}

TEST(DevControllerTest, WorkerGetsTheModelsLineSettings) {
  auto model = TDevController::Make<TEchoModel>("COM7", false);
  TRS232* port = model->Rs232();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->Params()["Port"], "COM7");
  // The model gives only the speed, 9600; eight data bits, no parity and one stop bit are added
  // when the worker is prepared.
  EXPECT_EQ(port->Params()["PortIni"], "9600,8,N,1");
  EXPECT_EQ(port->PortCaption(), "COM7");
  EXPECT_EQ(port->Timeouts().ReadIntervalTimeout, 100u);
  EXPECT_EQ(port->Timeouts().ReadTotalTimeoutConstant, 5000u);
  // By the rules of Windows' COMMTIMEOUTS the multiplier counts per byte and the constant is added
  // once, in milliseconds: ten bytes would get 10 * 100 + 2500 = 3500 ms.
  EXPECT_EQ(port->Timeouts().WriteTotalTimeoutMultiplier, 100u);
  EXPECT_EQ(port->Timeouts().WriteTotalTimeoutConstant, 2500u);
  EXPECT_EQ(port->DCB().BaudRate, 9600u);
  EXPECT_EQ(port->ReadMaxCount(), 10240);
  EXPECT_FALSE(port->RunAsTask());
  // Creation only prepares the worker and leaves it inactive.
  EXPECT_FALSE(port->Active());
}

// Preparation can fail in two ways. A false result makes Make throw with the port's name; an
// exception raised on the way is logged with the port, the task flag and its own text, and Make
// throws as well.
TEST(DevControllerTest, WorkerThatCannotBePreparedFailsCreation) {
  TEchoModel::FPrepareResult = false;
  try {
    TDevController::Make<TEchoModel>("COM9", false);
    ADD_FAILURE() << "created";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Can't prepare com port COM9");
  }
  TEchoModel::FPrepareResult = true;

  // Capturing starts after the first failure, so the list compared below holds the error of the
  // second one alone.
  test::TLogCapture log;
  TEchoModel::FSpeedFails = true;
  EXPECT_THROW(TDevController::Make<TEchoModel>("COM9", true), std::runtime_error);
  TEchoModel::FSpeedFails = false;
  EXPECT_EQ(log.Errors(), std::vector<std::string>{
                              "TDevController.prepareSerialPort - port: COM9, asTask: True (no "
                              "line speed)"});
}

TEST(DevControllerTest, DeviceNameByType) {
  // Types 1 to 9 are known devices; 0, 10 and 255 show that the values on both sides get the text
  // for a missing or unknown device. The type is kept as int so that a failure prints a number and
  // not a character.
  const std::pair<int, const char*> cases[] = {
      {0, "Brak lub nieznane urządzenie"},
      {1, "Varnel KX-30"},
      {2, "Varnel KX-60"},
      {3, "Varnel KX-9"},
      {4, "Varnel KX-14"},
      {5, "Varnel KX-36"},
      {6, "Varnel KX-7"},
      {7, "Varnel KX-12"},
      {8, "Varnel KX-22"},
      {9, "Varnel KX-20"},
      {10, "Brak lub nieznane urządzenie"},
      {255, "Brak lub nieznane urządzenie"},
  };
  for (const auto& [type, name] : cases) {
    EXPECT_EQ(TDevController::DeviceNameByType(static_cast<uint8_t>(type)), name) << type;
  }
}

// Marks as the KX-60's work: one becomes a line break, two others go, and removing the one may
// make the other.
std::string TestMarks(std::string text) {
  // The order of the steps matters: taking "[X]" out of "[X[X]X]" leaves "[XX]", which the last
  // step then removes. The other way round "[XX]" would remain.
  dev::ReplaceAllIn(text, "[B]", "\r\n");
  dev::ReplaceAllIn(text, "[X]", "");
  dev::ReplaceAllIn(text, "[XX]", "");
  return text;
}

// What the line clean-up stands for: the received lines joined with CR LF (with every line
// feed doubled for an empty line after each), cleaned as one text and split again; each line
// with whether it is the last one.
std::vector<std::pair<std::string, bool>> JoinedAndCleaned(const std::string& text,
                                                           const dev::TLineCleanUp* cleanUp) {
  std::vector<std::string> lines = dev::SplitLines(text);
  if (cleanUp) {
    std::string joined = dev::CrLfLines(text, false);
    // Turning LF into CR LF makes each break "\r\r\n", which SplitLines reads as two breaks, a
    // lone CR and a CR LF. So "a\r\nb" becomes the lines "a", "" and "b".
    if (cleanUp->emptyLineAfterEach) joined = dev::ReplaceAll(joined, "\n", "\r\n");
    lines = dev::SplitLines(cleanUp->marks ? cleanUp->marks(joined) : joined);
  }
  std::vector<std::pair<std::string, bool>> out;
  for (size_t i = 0; i < lines.size(); ++i) out.emplace_back(lines[i], i + 1 == lines.size());
  return out;
}

std::vector<std::pair<std::string, bool>> ReadCleanLines(const std::string& text,
                                                         const dev::TLineCleanUp* cleanUp) {
  std::vector<std::pair<std::string, bool>> out;
  dev::TCleanLineReader reader(text, cleanUp);
  std::string_view line;
  // The line is handed out as a view, so it is copied into a string before Next runs again.
  for (bool last = false; reader.Next(line, last);) out.emplace_back(std::string(line), last);
  return out;
}

TEST(CleanLineReaderTest, SameLinesAsCleaningTheJoinedText) {
  // Together with null and the block report's own clean-up, these cover marks alone, empty lines
  // alone and both at once.
  constexpr dev::TLineCleanUp kMarks{&TestMarks, "[", false};
  constexpr dev::TLineCleanUp kMarksAndEmptyLines{&TestMarks, "[", true};
  constexpr dev::TLineCleanUp kEmptyLinesOnly{nullptr, "", true};
  const dev::TLineCleanUp* const cleanUps[] = {nullptr, &kMarks, &kMarksAndEmptyLines,
                                               &kEmptyLinesOnly, &blockreport::kCleanUp};
  // The edges: empty lines and marks at the end, a text of marks only, breaks of every kind.
  std::vector<std::string> texts = {"",
                                    "a",
                                    "a\r\n",
                                    "a\n\n",
                                    "\n",
                                    "\r\n\r\n",
                                    "\r",
                                    "\n\r",
                                    "a\r\r\nb",
                                    "[X]",
                                    "a\n[X]",
                                    "a\n[X]\n",
                                    "a\n[B]",
                                    "a[B]",
                                    "[B]a",
                                    "a\n[XX]\r\n",
                                    "[X[X]X]\nb",
                                    "a[B][B]\n[X]",
                                    "V1.00\r\n[LF]a[CR]\r\n[255]\r\n",
                                    "a\r\n[255]",
                                    "[\n[X",
                                    "a\nb\n\n\n"};
  // And many made of the same pieces, the same ones on every run.
  const char* const pieces[] = {"a",   "bc",   "\r", "\n", "\r\n",  "[B]",
                                "[X]", "[XX]", "[",  "X]", "V1.00", "[255]"};
  // The fixed seed gives the same generator sequence everywhere, but the standard leaves the
  // algorithm of uniform_int_distribution open, so another standard library may build other texts
  // from it.
  std::mt19937 random(18);
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    for (int k = std::uniform_int_distribution<int>(0, 10)(random); k > 0; --k) {
      text += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(random)];
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    for (size_t c = 0; c < std::size(cleanUps); ++c) {
      // The reader must agree with the slow reference on the text of each line and on which one is
      // last. The text is printed as JSON so that CR and LF show up as escapes.
      ASSERT_EQ(ReadCleanLines(text, cleanUps[c]), JoinedAndCleaned(text, cleanUps[c]))
          << "clean-up " << c << ", text " << json(text).dump();
    }
  }
}

// Marks that only go, as the KX-30's do.
std::string TestRemovedMarks(std::string text) {
  // Neither mark holds a line break or turns into one, so removing them cannot add or join lines.
  // That is what lets a text be cleaned as a whole or line by line with the same result.
  dev::ReplaceAllIn(text, "[X]", "");
  dev::ReplaceAllIn(text, "[XX]", "");
  return text;
}

TEST(DevControllerTest, BlocksCutFromTheWholeTextAreTheBlocksCutLineByLine) {
  // The two differ only in the last member, which selects cutting blocks from the whole text
  // instead of line by line.
  constexpr dev::TLineCleanUp kByLine{&TestRemovedMarks, "[", false, false};
  constexpr dev::TLineCleanUp kWhole{&TestRemovedMarks, "[", false, true};
  auto byLine = TDevController::Make<TEchoModel>("COM1", false);
  auto whole = TDevController::Make<TEchoModel>("COM1", false);
  byLine->FCleanUp = &kByLine;
  whole->FCleanUp = &kWhole;
  // The short dashes and the marks let a separator appear only after cleaning: "--[X]--[X]--"
  // becomes six dashes and closes a block. The "=" may cut such a line before its dashes are seen.
  const char* const pieces[] = {"DATA", "SUM", "x",  "-----", "--",   "=",
                                "\r\n", "\n",  "\r", "[X]",   "[XX]", "[X[X]X]"};
  std::mt19937 random(30);
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    for (int k = std::uniform_int_distribution<int>(0, 14)(random); k > 0; --k) {
      text += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(random)];
    }
    // The stamps are left out because the two calls may fall into different milliseconds.
    ASSERT_EQ(WithoutTime(whole->LoadData(text)), WithoutTime(byLine->LoadData(text)))
        << json(text).dump();
  }
}

TEST(TextHelpersTest, LinesAndReplacements) {
  using dev::SplitLines;
  EXPECT_EQ(SplitLines("a\r\nb\rc\nd\r\n"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("\r\n\r\n"), (std::vector<std::string>{"", ""}));
  // A CR followed by CR LF is two breaks, not one, so there are two empty lines.
  EXPECT_EQ(SplitLines("\r\r\n"), (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(SplitLines("").empty());
  // Long lines are scanned a word at a time: a break at every place in a word, and control
  // characters below CR that do not end a line.
  for (size_t at = 0; at < 20; ++at) {
    // The same run of letters stands before and after the break, so the second break moves through
    // the word positions as well.
    const std::string first(at, 'a');
    EXPECT_EQ(SplitLines(first + "\r\n\t\x0b\x0c\x01" + first + "\n"),
              (std::vector<std::string>{first, "\t\x0b\x0c\x01" + first}))
        << at;
  }
  EXPECT_EQ(dev::JoinLines({"a", "", "b"}, "\r\n"), "a\r\n\r\nb");
  // CR LF lines: the lines of SplitLines joined, or each ended, by CR LF, whichever breaks the
  // text had (texts with CR LF only take a shorter way).
  for (const std::string& text : std::vector<std::string>{
           "", "\r\n", "a", "a\r\n", "a\r\n\r\n", "a\r\nb", "a\r\nb\r\n", "a\nb", "a\rb\r\n",
           "a\r\n\n", "\r", "a\r\r\nb", std::string(40, 'x') + "\r\n" + std::string(17, 'y')}) {
    const std::vector<std::string> lines = SplitLines(text);
    std::string ended;
    for (const std::string& line : lines) ended += line + "\r\n";
    // Without the flag the last line gets no break, so "a\r\n" becomes "a"; with it every line is
    // ended, so "a" becomes "a\r\n".
    EXPECT_EQ(dev::CrLfLines(text, false), dev::JoinLines(lines, "\r\n")) << text;
    EXPECT_EQ(dev::CrLfLines(text, true), ended) << text;
  }
  // Texts are checked sixteen bytes at a time: every kind of break at every place of a chunk,
  // a CR LF pair split between two chunks included.
  for (size_t at = 0; at < 40; ++at) {
    for (const char* brk : {"\r\n", "\r", "\n", "\r\r\n", "\n\r"}) {
      // With at = 15 the CR is the last byte of the first chunk and its LF the first byte of the
      // second. The tail is at % 7 long, so at 0, 7, 14 and so on the text ends right at the
      // break.
      const std::string text = std::string(at, 'x') + brk + std::string(at % 7, 'y');
      EXPECT_EQ(dev::CrLfLines(text, false), dev::JoinLines(SplitLines(text), "\r\n"))
          << at << " " << json(text).dump();
    }
  }
  EXPECT_EQ(dev::ReplaceAll("[LF]x[LF][LF]", "[LF]", ""), "x");
  EXPECT_EQ(dev::ReplaceAll("a\nb", "\n", "\r\n"), "a\r\nb");
  // In place: shorter, equal and longer replacements, adjacent and overlapping occurrences.
  const struct {
    const char* text;
    const char* what;
    const char* with;
    const char* replaced;
  } inPlace[] = {
      {"[LF]x[LF][LF]y[LF]", "[LF]", "", "xy"},
      {"aaaa", "aa", "b", "bb"},
      {"aaa", "aa", "", "a"},
      {"xV1.00V1.00", "V1.00", "-", "x--"},
      {"abab", "ab", "ba", "baba"},
      {"a\nb\n", "\n", "\r\n", "a\r\nb\r\n"},
      {"none", "[CR]", "", "none"},
      {"", "x", "", ""},
  };
  // The search goes from left to right and does not look again at what it has already put
  // together: "aaa" without "aa" leaves "a", and "abab" becomes "baba" although that holds a new
  // "ab". ReplaceAll must give the same text as the in-place version.
  for (const auto& c : inPlace) {
    std::string text = c.text;
    dev::ReplaceAllIn(text, c.what, c.with);
    EXPECT_EQ(text, c.replaced) << c.text;
    EXPECT_EQ(text, dev::ReplaceAll(c.text, c.what, c.with)) << c.text;
  }
  EXPECT_EQ(dev::RemoveChar("1,000,000", ','), "1000000");
  EXPECT_EQ(dev::Trim(" \t RAPORT \r\n"), "RAPORT");
  EXPECT_EQ(dev::Trim("   "), "");
}

}  // namespace
}  // namespace vk
