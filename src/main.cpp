// The program's entry: start-up lives in the app module, the desktop in the shell module.
#include "app/startup.h"
#include "shell/platform.h"

#if defined(_WIN32)
int wmain() { return app::runMain(shell::runPlatform); }
#else
int main() { return app::runMain(shell::runPlatform); }
#endif
