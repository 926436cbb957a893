// linkconv --open LINK: the command that a desktop runs for a clicked
// thunder://, Flashget:// or qqdl:// link. It decodes the link, applies the
// rule of what a downloader is handed (download.h) and hands the address to
// fetch to the system, which opens it with the program of its scheme: http
// and https in the browser, magnet and ed2k in theirs, ftp where the system
// has a handler. Whatever is refused, or fails, is shown to the person who
// clicked, and nothing reaches the system then.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The longest link that is opened. A clicked link is seldom more than a few
// hundred bytes; a longer one is refused.
constexpr std::size_t MaxOpenedLinkBytes = std::size_t{64} << 10;

// The paragraph of --help on the desktop commands.
const char* DesktopHelpText();

// Runs the desktop command that `arguments` (those after the program name)
// ask for, --open, and on Windows --register and --unregister, and returns
// its exit status: 0 when done, 1 when refused or failed, 2 on bad usage.
// nullopt when the arguments ask for none of them: they are linkconv's
// conversions then.
std::optional<int> RunDesktopCommand(const std::vector<std::string>& arguments);
