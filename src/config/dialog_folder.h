// Where the program's file dialogs open: in the folder of the file the user last chose in one
// of them (kept in the settings file), while that folder still exists, else in the user's
// Documents folder; never in the program's own folder or wherever the program was started.
#pragma once

#include <filesystem>
#include <functional>

namespace vk {

class TConfiguration;

// What a window with a file dialog is given: the folder to open in, and where to report the
// file the user chose. Either may be unset (then the dialog opens where its toolkit decides).
struct TFileDialogFolder {
  std::function<std::filesystem::path()> start;
  std::function<void(const std::filesystem::path& chosenFile)> chosen;
};

// The remembered folder while it is a folder, else documents.
std::filesystem::path DialogStartFolder(const TConfiguration* configuration,
                                        const std::filesystem::path& documents);

// Remembers the folder of chosenFile (saved at once when it differs from the one kept).
void RememberDialogFile(TConfiguration* configuration, const std::filesystem::path& chosenFile);

// Both of the above over the configuration that configuration() gives at each use (it may be
// null while there is none yet).
TFileDialogFolder MakeFileDialogFolder(std::function<TConfiguration*()> configuration,
                                       std::filesystem::path documents);

}  // namespace vk
