// linkconv: converts download addresses given as arguments, or read from
// standard input, into one or all of their four forms; or opens a clicked
// link (--open) and, on Windows, registers itself for them (open_link.h).
#include "linkconv.h"
#include "messages.h"
#include "open_link.h"
#include "terminal.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments = StartProgram(argc, argv);
  OpenMessageCatalogue();
  if (const std::optional<int> status = RunDesktopCommand(arguments)) return *status;
  return RunLinkconv(arguments, {ReadStandardInput, WriteStandardOutput, PrepareStandardOutput(), WriteStandardError,
                                 StandardOutputIsTerminal()});
}
