/*
 * Overrides environment variables and undoes it: set() notes a variable's earlier state before the
 * first change, and the destructor writes the noted states back, with nullopt standing for a
 * variable that was absent.
 */
#include "support/env_guard.h"

#include <cstdlib>

namespace testsupport {

namespace {

std::optional<std::string> current(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void put(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
  // An empty value removes the variable from the C runtime's copy and the process's own.
  ::_putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) ::setenv(name.c_str(), value->c_str(), 1); else ::unsetenv(name.c_str());
#endif
}

}  // namespace

EnvGuard::~EnvGuard() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) put(it->first, it->second);
}

void EnvGuard::set(const char* name, const char* value) {
  bool known = false;
  for (const auto& s : saved_) known = known || s.first == name;
  // Saved once per name: after setting A to 1 and then 2, saved_ still holds what A was before
  // both.
  if (!known) saved_.emplace_back(name, current(name));
  put(name, value ? std::optional<std::string>(value) : std::nullopt);
}

}  // namespace testsupport
