// The message boxes and modal windows of the core answered without a person: every box is
// recorded, a box with only OK gets OK and a question the next prepared answer.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_ui.h"

namespace vk::test {

class TFakeDialogs : public IAppDialogs {
 public:
  struct TShown {
    TMsgKind kind;
    std::string text;
    TMsgButtons buttons;
  };

  TMsgAnswer ShowMessage(TMsgKind kind, const std::string& text, TMsgButtons buttons,
                         TMsgAnswer defaultAnswer) override;
  std::unique_ptr<ILoginDialog> CreateLoginDialog() override;
  bool ShowUserManagement() override { return false; }

  // The texts shown, in order; with the kind of each box.
  std::vector<std::string> Texts() const;
  std::vector<std::pair<TMsgKind, std::string>> KindsAndTexts() const;
  bool Said(const std::string& text) const;

  std::vector<TShown> shown;
  // Answers to questions, in order; once they are used up a question gets questionAnswer, or
  // its own default when that is unset.
  std::deque<TMsgAnswer> answers;
  std::optional<TMsgAnswer> questionAnswer;
  // Makes the login windows (none when unset).
  std::function<std::unique_ptr<ILoginDialog>()> createLogin;
  int loginDialogsCreated = 0;
};

}  // namespace vk::test
