// Command line: the input, cut at NUL bytes, is the argument list after the
// program name. The scan must take only what it was given, and a chosen
// configuration file name must be one of the arguments.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QFile>

#include "gui/wuxentry.h"

namespace {
constexpr size_t kMaxArgs = 64;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "fuzz_cmdline: %s\n", what);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"wux"};
  std::string cur;
  for (size_t i = 0; i < size && args.size() < kMaxArgs; ++i) {
    if (data[i] == 0) {
      args.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(char(data[i]));
    }
  }
  if (!cur.empty() && args.size() < kMaxArgs) args.push_back(cur);

  // Each argument in its own allocation, so that reading past one is caught.
  std::vector<std::vector<char>> store;
  for (const std::string& a : args) store.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
  std::vector<const char*> argv;
  for (const auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);

  const wuxCommandLine cmd = wuxScanCommandLine(int(args.size()), argv.data());

  bool headless = false;
  for (size_t i = 1; i < args.size(); ++i) headless = headless || args[i] == "-nw";
  if (cmd.gui == headless) fault("headless flag differs from the arguments");
  if (!cmd.confFileName.isEmpty()) {
    bool found = false;
    for (size_t i = 1; i < args.size() && !found; ++i)
      found = QFile::decodeName(args[i].c_str()) == cmd.confFileName;
    if (!found) fault("configuration file name is not one of the arguments");
  }
  return 0;
}
