/*
 * Answers the core's dialog calls from what a test has prepared, and records each message box and
 * file request before answering it, so that the test can check afterwards what was asked.
 */
#include "support/fake_dialogs.h"

namespace vk::test {

TMsgAnswer TFakeDialogs::ShowMessage(TMsgKind kind, const std::string& text, TMsgButtons buttons,
                                     TMsgAnswer defaultAnswer) {
  shown.push_back({kind, text, buttons});
  // Boxes with a single button return before the queue is read, so one prepared answer still waits
  // for the next real question after two Ok boxes.
  if (buttons == TMsgButtons::Ok) return TMsgAnswer::Ok;
  if (buttons == TMsgButtons::Yes) return TMsgAnswer::Yes;
  if (answers.empty()) return questionAnswer.value_or(defaultAnswer);
  const TMsgAnswer answer = answers.front();
  answers.pop_front();
  return answer;
}

std::unique_ptr<ILoginDialog> TFakeDialogs::CreateLoginDialog() {
  // Counts requests, not windows: it goes up even when createLogin is unset and the caller gets
  // null.
  ++loginDialogsCreated;
  return createLogin ? createLogin() : nullptr;
}

std::optional<std::filesystem::path> TFakeDialogs::ChooseFile(const TFileRequest& request) {
  fileRequests.push_back(request);
  if (files.empty()) return std::nullopt;
  std::filesystem::path file = files.front();
  files.pop_front();
  return file;
}

std::vector<std::string> TFakeDialogs::Texts() const {
  std::vector<std::string> out;
  for (const TShown& s : shown) out.push_back(s.text);
  return out;
}

std::vector<std::pair<TMsgKind, std::string>> TFakeDialogs::KindsAndTexts() const {
  std::vector<std::pair<TMsgKind, std::string>> out;
  for (const TShown& s : shown) out.emplace_back(s.kind, s.text);
  return out;
}

bool TFakeDialogs::Said(const std::string& text) const {
  for (const TShown& s : shown) {
    if (s.text == text) return true;
  }
  return false;
}

}  // namespace vk::test
