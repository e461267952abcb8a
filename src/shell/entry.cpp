#include "shell/entry.h"

namespace shell {
int runMain() { return 0; }
}  // namespace shell
