#include <cstdio>
#include <cstdlib>

#include "app/shell/shell_application.h"

int main(int argc, char** argv) {
  bv::ShellApplication application;
  const int status = application.run(argc, argv);
  // The quit steps have run; background threads end with the process
  // instead of being stopped one by one.
  std::fflush(nullptr);
  std::_Exit(status);
}
