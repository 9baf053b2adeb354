#pragma once
// How every terminal tool starts: a UTF-8 console and its arguments parsed. A command line it
// cannot take is said on standard error (exit status 2), --help printed (0); otherwise the tool
// goes on with args filled.
#include <exception>
#include <iostream>
#include <optional>

#include "platform/CommandLine.h"

namespace tools {

template <class Args, class Parse>
std::optional<int> StartTool(const char* tool, int argc, char** argv, Parse parse, Args& args) {
  platform::UseUtf8Console();
  try {
    args = parse(platform::Utf8Arguments(argc, argv));
  } catch (const std::exception& e) {
    std::cerr << tool << ": " << e.what() << "\n";
    return 2;
  }
  if (args.help) {
    std::cout << args.helpText;
    return 0;
  }
  return std::nullopt;
}

}  // namespace tools
