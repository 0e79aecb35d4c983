// The base of the counting-machine controllers: owns the model's serial worker and turns a
// received report text into the report document by handing its sections to the model's parsers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/rs232.h"

namespace vk {

// The parts of a report, in document order; SectionKey gives the key each is stored under.
enum TSectionType : int {
  stHeader = 0,
  stTitle = 1,
  stData = 2,
  stSummary = 3,
  stSerialNo = 4,
};
inline constexpr TSectionType kSectionTypes[] = {stHeader, stTitle, stData, stSummary, stSerialNo};

// "header", "title", "data", "summary", "serialNo".
const char* SectionKey(TSectionType section);

// Takes a section's text, returns its JSON text: an object or an array, "{}" / "[]" when the
// parser found nothing. Bound to one controller, which it does not own.
using TSectionParser = std::function<std::string(const std::string&)>;

// The report document while it is built; keeps members in insertion order, so "time" stays first.
using TJsonDocument = nlohmann::ordered_json;

// The section dispatcher: at most one parser per section type.
class TCommandHnd {
 public:
  // Raises std::invalid_argument when the section already has a parser. compactJson promises
  // that the parser writes compact JSON of valid UTF-8 only (the model's own writers do), so
  // its text goes into the document without being checked again.
  void RegisterCommand(TSectionType section, TSectionParser method, bool compactJson = false);
  // Sets value to "" and then to the parser's JSON text. Raises std::runtime_error "No register
  // method for this section" when none is registered; never returns false.
  bool Execute(TSectionType section, const std::string& data, std::string& value) const;
  bool IsRegistered(TSectionType section) const {
    const TSlot* slot = Slot(section);
    return slot && slot->registered;
  }
  bool WritesCompactJson(TSectionType section) const {
    const TSlot* slot = Slot(section);
    return slot && slot->compactJson;
  }

 private:
  // A slot per section type, found by its value: the dispatch asks for a parser per block, and a
  // tree lookup costs more there than the lookup is worth.
  struct TSlot {
    TSectionParser parser;
    bool registered = false;
    bool compactJson = false;
  };
  const TSlot* Slot(TSectionType section) const {
    const auto index = static_cast<size_t>(section);
    return index < FSlots.size() ? &FSlots[index] : nullptr;
  }
  std::array<TSlot, std::size(kSectionTypes)> FSlots;
};

namespace dev {
// A block-dispatch model's clean-up: it gets the received lines joined with CR LF (or one line)
// and returns the text with its marks replaced; the result is split into lines again. It must
// keep a valid UTF-8 text valid (replacing ASCII marks does).
using TCleanText = std::string (*)(std::string joinedLines);

// The clean-up of a block-dispatch model as the dispatch applies it, line by line while the
// blocks are cut: the lines are the same as those of joining the received lines with CR LF,
// cleaning that text and splitting it again (a final empty line is left out), without building
// either text.
struct TLineCleanUp {
  // Replaces the marks of one line. No mark holds a line break; a mark may be replaced by CR LF,
  // which splits its line, but by no other line break. Null: the model has no marks.
  TCleanText marks = nullptr;
  // The first characters of the marks: a line holding none of them is kept as it is, uncopied.
  std::string_view markStarts;
  // An empty line after every received line but the last (a machine whose line feeds are
  // doubled).
  bool emptyLineAfterEach = false;
  // The marks never make a line break, and no line is added: the dispatch then cleans the whole
  // text joined with CR LF at once and cuts each block from it in one piece.
  bool wholeText = false;
};
}  // namespace dev

class TDevController {
 public:
  virtual ~TDevController();
  TDevController(const TDevController&) = delete;
  TDevController& operator=(const TDevController&) = delete;

  // Creates a ready controller of model T: registers its sections and creates its serial worker
  // (which in background mode starts reading at once). extra goes to T's constructor (the
  // voucher switches of the KX-22). Raises "Can't prepare com port <port>" when the worker cannot
  // be made; nothing is left behind then.
  template <class T, class... TArgs>
  static std::unique_ptr<T> Make(const std::string& port, bool asTask, TArgs&&... extra) {
    std::unique_ptr<T> controller(new T(std::forward<TArgs>(extra)...));
    controller->Create(port, asTask);
    return controller;
  }

  // Line speed as text ("9600").
  virtual std::string RsBoundRate() const = 0;
  // The model's display name (the same as the class's DeviceCaption()).
  virtual std::string DeviceName() const = 0;
  // The end-of-transmission bytes that close one printed report.
  virtual std::string RsEOT() const = 0;
  // The text each printout of the model begins with (see TDeviceTypeInfo::reportStart); empty
  // where none is known.
  virtual std::string RsReportStart() const { return {}; }
  // The title a model writes into documents whose report prints none ("" for the others).
  virtual std::string DocumentTitle() const { return ""; }
  // The received report text (UTF-8) in, the report document (compact JSON) out. Raises only
  // what a model refuses.
  virtual std::string LoadData(const std::string& devProtocolData) = 0;

  // The serial worker; null only for a controller that was never Create()d.
  TRS232* Rs232() const { return FcomPort.get(); }
  // The display name of device type 1..9, "Brak lub nieznane urządzenie" for any other value.
  static std::string DeviceNameByType(uint8_t type);

  // The marker texts of a block-dispatch model (empty for the others).
  const std::map<std::string, TSectionType>& SectionTag() const { return FSectionTag; }
  const TCommandHnd& CmdHnd() const { return *FCmdHnd; }

  // The moment of parsing as a document writes it: local time "2024-03-05T14:07:09.120Z" (the Z
  // is written although no zone conversion is made).
  static std::string DocumentTimeNow();

 protected:
  // Creates the dispatcher and the empty marker dictionary only; Create() does the rest, once
  // the object is complete, so the model's own registerSections and RsEOT are the ones that run.
  TDevController();

  // registerSections, then prepareSerialPort; raises "Can't prepare com port %s" on false.
  void Create(const std::string& port, bool asTask);
  // Fills FSectionTag (block-dispatch models) and registers one parser per handled section.
  virtual void registerSections() = 0;
  // Creates the worker with the model's line settings and EOT. Logs and re-raises any error.
  virtual bool prepareSerialPort(const std::string& port, bool asTask);

  // Registers a member parser of the model, bound to this instance; its text is checked and,
  // where it is not compact JSON, written again by the JSON library.
  template <class T>
  void RegisterParser(TSectionType section, std::string (T::*method)(const std::string&)) {
    RegisterMember<T>(section, method, false);
  }
  // The same for a parser that writes compact JSON of valid UTF-8 only (through TJsonText, on
  // text made valid before parsing): its text goes in unchecked.
  template <class T>
  void RegisterCompactParser(TSectionType section, std::string (T::*method)(const std::string&)) {
    RegisterMember<T>(section, method, true);
  }

  // The section results of a document being built, as JSON texts in document order.
  class TSectionResults {
   public:
    TSectionResults() = default;
    // Stores a parser's text under the section, replacing an earlier result in its place.
    // Raises the JSON library's error for a text that is not JSON. A text known to be compact
    // JSON of valid UTF-8 is taken unchecked.
    void Put(TSectionType section, std::string json, bool knownCompact = false);
    // The stored text, null when the section has no result; the next Put may move it.
    const std::string* Find(TSectionType section) const;
    // The document: "time" first, then the sections.
    std::string Serialize(std::string_view time) const;

   private:
    // Held inline: a document has a result for each section type at most.
    std::array<std::pair<TSectionType, std::string>, std::size(kSectionTypes)> FEntries;
    size_t FCount = 0;
  };

  using TFinalStep = std::function<void(TSectionResults& results)>;
  // Block dispatch: drops NUL characters, splits into lines, cleans them up (cleanUp; null: the
  // lines as received), cuts the lines into blocks at lines containing separator (and at the
  // last line), and feeds every block to the parser of each marker it contains. finalStep, when
  // given, runs last.
  std::string DispatchBlocks(const std::string& devProtocolData, std::string_view separator,
                             const dev::TLineCleanUp* cleanUp, const TFinalStep& finalStep = {});
  // Whole-text dispatch, after the model has cleaned the text: "time", then every registered
  // section in enumeration order over the whole text, the parsers' texts spliced in as they
  // are when they are compact JSON already.
  std::string DispatchWholeText(const std::string& cleanedText);
  // Compact JSON text of the document.
  static std::string SerializeDocument(const TJsonDocument& document);

  std::map<std::string, TSectionType> FSectionTag;
  std::unique_ptr<TCommandHnd> FCmdHnd;

 private:
  template <class T>
  void RegisterMember(TSectionType section, std::string (T::*method)(const std::string&),
                      bool compactJson) {
    T* self = static_cast<T*>(this);
    FCmdHnd->RegisterCommand(
        section, [self, method](const std::string& text) { return (self->*method)(text); },
        compactJson);
  }

 protected:
  std::unique_ptr<TRS232> FcomPort;
};

// Text helpers shared by the model parsers.
namespace dev {

// CR LF, a lone CR and a lone LF each end a line; a final line break adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);
// The same as views into text.
std::vector<std::string_view> SplitLineViews(std::string_view text);
// The lines of SplitLines one after the other, without building a list of them: a text of
// nothing but line breaks would make the list many times larger than the text.
class TLineReader {
 public:
  explicit TLineReader(std::string_view text) : FText(text) {}
  // The next line; false when there is none.
  bool Next(std::string_view& line);
  // True after Next gave the last line.
  bool AtEnd() const { return FPos >= FText.size(); }
  // The offset in the text where the next line starts.
  size_t Position() const { return FPos; }

 private:
  std::string_view FText;
  size_t FPos = 0;
};
// The lines of a received text after a block-dispatch model's clean-up (see TLineCleanUp; null:
// the lines of TLineReader), one after the other.
class TCleanLineReader {
 public:
  // cleanUp, when given, must outlive the reader.
  TCleanLineReader(std::string_view text, const TLineCleanUp* cleanUp);
  // The next line, valid until the next call; false when there is none. last tells whether it
  // is the last line.
  bool Next(std::string_view& line, bool& last);

 private:
  // Whether a received line (a part of the text) holds the start of a mark.
  bool HasMarks(std::string_view line);
  void FindNextMark(size_t from);
  // The next piece of the received line being read, cut at the line breaks its marks left.
  void NextPiece(std::string_view& line, bool& last);
  // The received line's last piece was given; an empty line follows it where the clean-up adds
  // one.
  void EndOfLine(bool& last);

  std::string_view FText;
  TLineReader FRaw;
  const TLineCleanUp* FCleanUp;
  bool FMarks;                                // the clean-up replaces marks
  size_t FNextMark = std::string_view::npos;  // where the next mark may start, npos: nowhere
  size_t FLastStart = 0;                      // where the last received line starts
  bool FLastCleansToNothing = false;          // the last received line is empty once cleaned
  std::string FCleaned;                       // the received line being read, when it had marks
  std::string_view FRest;                     // what is left of it
  bool FInLine = false;                       // FRest still has a piece to give
  bool FEmptyPending = false;  // the empty line after a received line is still to come
  bool FRawLast = false;       // the received line being read is the last one
  bool FNextIsLast = false;    // the received line after it is the last one
};
// The lines of text, each ended by CR LF (breakAfterLast) or joined by CR LF (!breakAfterLast).
std::string CrLfLines(std::string_view text, bool breakAfterLast);
std::string JoinLines(const std::vector<std::string>& lines, std::string_view separator);
std::string JoinLineViews(const std::vector<std::string_view>& lines, std::string_view separator);
// A clean-up applied to lines: joined with CR LF, cleaned, split again.
std::vector<std::string> CleanLines(const std::vector<std::string>& lines, TCleanText cleanText);
// Every occurrence of what (case-sensitive, non-empty) replaced by with, left to right.
std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with);
// The same in place; a text without what is left as it is, without a copy.
void ReplaceAllIn(std::string& text, std::string_view what, std::string_view with);
std::string RemoveChar(std::string_view text, char c);
// Leading and trailing blanks and control characters removed.
std::string Trim(std::string_view text);
// The same as a view into text.
std::string_view TrimView(std::string_view text);

}  // namespace dev

}  // namespace vk
