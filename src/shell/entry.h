#pragma once
namespace shell {
// Start-up, the local server, then the platform's shell until the user quits. The exit status.
int runMain();
}  // namespace shell
