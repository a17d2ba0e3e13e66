// ironshift — the game. See --help, README.md and docs/scenario.md.
#include <cstdio>

#include "engine/app/app.h"

// Parses the command line and runs the program; help goes to stdout with status 0, a bad flag to
// stderr with status 2.
int main(int argc, char** argv) {
  iron::AppOptions options;
  std::string error;
  if (!iron::ParseOptions(argc, argv, &options, &error)) {
    if (error.empty()) {
      std::fputs(iron::Usage().c_str(), stdout);
      return 0;
    }
    std::fprintf(stderr, "ironshift: %s\n%s", error.c_str(), iron::Usage().c_str());
    return 2;
  }
  return iron::RunApp(options);
}
