// The serial ports of this computer that can be opened now, by the names the serial worker's
// "Port" setting accepts, for the port selection window.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vk::platform {

// Appends the names of the ports that open exclusively at this moment; a port that is busy (open
// in this or another program) or refuses the open is left out. Nothing happens when list is null.
//
// Windows: "COM1" .. "COM256" (COM1 .. COM9 on the old consumer Windows).
// POSIX: the device nodes /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM* by their paths, each group
// in the order of its numbers, then the virtual ports of the counting-machine simulator: every
// symbolic link in VirtualPortFolder() that leads to a character device, by the link's path.
void EnumerateComPorts(std::vector<std::string>* list);

// The folder whose links are offered as virtual ports (POSIX): $VARNEL_SIM_DIR when set, else
// $XDG_RUNTIME_DIR/varnel-sim, else /tmp/varnel-sim-<uid>. Only a folder that belongs to the
// current user and that nobody else may write to is searched. Empty on Windows.
std::filesystem::path VirtualPortFolder();

}  // namespace vk::platform
