// Entry point: assembles the application on the shell and runs it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/identity.h"
#include "main/assembly.h"

int main() {
  auto outcome = glowdeck::run_application(glowdeck::make_app_config(), glowdeck::make_handlers());
  if (!outcome) {
    std::fprintf(stderr, "error while running %s: %s\n",
                 std::string(glowdeck::kDisplayName).c_str(), outcome.error().c_str());
    return EXIT_FAILURE;
  }
  return outcome.value();
}
