// The program's entry: start-up lives in the app room, the desktop in the shell room.
#include "shell/entry.h"

#if defined(_WIN32)
int wmain() { return shell::runMain(); }
#else
int main() { return shell::runMain(); }
#endif
