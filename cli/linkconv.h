// linkconv as a function of its arguments and its three streams, so that the
// whole program can run inside another one (the fuzz target) just as it runs
// on its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "item_reader.h"

struct ProgramStreams {
  ReadFunction read;  // standard input
  // Writes all of `bytes` and hands them on at once; false on an error, with
  // errno set.
  std::function<bool(std::string_view bytes)> write;
  // Output is handed to `write` in pieces of about this size.
  std::size_t writeSize;
  // Writes a message to standard error: usage errors, failures and notes.
  // A failure to write it is not reported anywhere.
  std::function<void(std::string_view message)> errors;
  // Whether standard output is a terminal, where a person reads it.
  bool outputIsTerminal = false;
};

// Runs linkconv on `arguments`, those after the program name, and returns its
// exit status: 0 when done, 1 on a read or write error, when memory runs out
// or when an address is not handed on to a downloader, 2 on bad usage.
int RunLinkconv(const std::vector<std::string>& arguments, const ProgramStreams& streams);
