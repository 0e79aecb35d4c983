/*
 * Carries the folder of one file choice over to the next dialog: the chosen callback stores it in
 * the settings, the start callback reads it back.
 */
#include "config/dialog_folder.h"

#include <system_error>
#include <utility>

#include "config/configuration.h"

namespace vk {

namespace fs = std::filesystem;

fs::path DialogStartFolder(const TConfiguration* configuration, const fs::path& documents) {
  if (configuration) {
    fs::path remembered = configuration->LastDialogFolder();
    std::error_code ec;
    // With ec, a folder that cannot be examined counts as missing instead of throwing.
    if (!remembered.empty() && fs::is_directory(remembered, ec)) return remembered;
  }
  return documents;
}

void RememberDialogFile(TConfiguration* configuration, const fs::path& chosenFile) {
  if (!configuration || chosenFile.empty()) return;
  const fs::path folder = chosenFile.parent_path();
  // A bare file name has no parent folder; an unchanged one would rewrite the whole settings file
  // for nothing.
  if (folder.empty() || folder == configuration->LastDialogFolder()) return;
  configuration->SetLastDialogFolder(folder);
}

TFileDialogFolder MakeFileDialogFolder(std::function<TConfiguration*()> configuration,
                                       fs::path documents) {
  TFileDialogFolder folder;
  // Copies configuration, since the second lambda moves it away.
  folder.start = [configuration, documents = std::move(documents)] {
    return DialogStartFolder(configuration(), documents);
  };
  folder.chosen = [configuration = std::move(configuration)](const fs::path& file) {
    RememberDialogFile(configuration(), file);
  };
  return folder;
}

}  // namespace vk
