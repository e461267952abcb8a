#!/usr/bin/env bash
# Checks the module walls of src/, which the compiler does not: every module sees all of src/ on
# its include path, so an upward include would compile. Fails (exit 1, one line per fault) when
#  - a module's dependency list in CMakeLists.txt names a module that is not below it in the
#    order below, or a folder of src/ is not in the order;
#  - a file of a module includes a header of a module it does not link (itself, the modules of
#    its dependency list and theirs; src/embed, the build's embedding helper, is open to all);
#  - a file of a portable module includes an OS header. The OS code lives in src/platform,
#    src/shell and the transport backends src/trade/transport_*_posix.cpp / _win32.cpp.
# Usage: scripts/check_includes.sh [SOURCE_ROOT]   (default: the checkout this script is in)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# Lowest first; a module may use only modules before it.
order=(text json platform store item stats prices trade app shell)
portable=(text json store item stats prices trade app)
# OS headers, by name or folder; matched without regard to letter case (<Windows.h>).
os_headers='windows\.h|winhttp\.h|wininet\.h|winsock2?\.h|ws2tcpip\.h|winuser\.h|winbase\.h|shellapi\.h|shlobj\.h|shlwapi\.h|objbase\.h|combaseapi\.h|knownfolders\.h|commctrl\.h|io\.h|direct\.h|process\.h|conio\.h|tchar\.h|unistd\.h|fcntl\.h|pthread\.h|signal\.h|dlfcn\.h|poll\.h|dirent\.h|termios\.h|netdb\.h|spawn\.h|pwd\.h|grp\.h|syslog\.h|sched\.h|semaphore\.h|(sys|netinet|arpa|linux|curl|X11|xcb)/.*'
os_exempt='^src/trade/transport_[a-z0-9_]*_(posix|win32)\.cpp$'

faults=0
fault() {
  echo "check_includes: $*"
  faults=$((faults + 1))
}

declare -A rank allowed
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done

# The dependency lists: one orrelin_module(NAME DEPS ...) call per line.
while read -r name deps; do
  if [ -z "${rank[$name]+x}" ]; then
    fault "CMakeLists.txt: module $name is not in the order of scripts/check_includes.sh"
    continue
  fi
  allowed[$name]=" $name "
  for dep in $deps; do
    dep=${dep#orrelin_}
    [ -n "${rank[$dep]+x}" ] || continue  # a third-party library, not a module
    if [ "${rank[$dep]}" -ge "${rank[$name]}" ]; then
      fault "CMakeLists.txt: $name links $dep, which is not below it"
      continue
    fi
    allowed[$name]+="${allowed[$dep]:-} "
  done
done < <(sed -nE 's/^[[:space:]]*orrelin_module\(([a-z0-9_]+)([[:space:]]+DEPS)?([^)]*)\).*/\1 \3/p' CMakeLists.txt)

for dir in src/*/; do
  m=$(basename "$dir")
  [ "$m" = embed ] && continue
  [ -n "${allowed[$m]+x}" ] || fault "src/$m is no module of CMakeLists.txt"
done

is_portable() {
  local m
  for m in "${portable[@]}"; do [ "$m" = "$1" ] && return 0; done
  return 1
}

# The modules m may use, lowest first.
may_use() {
  local u out=""
  for u in "${order[@]}"; do [[ ${allowed[$1]} == *" $u "* ]] && out+=" $u"; done
  echo "${out# }"
}

include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]*)[>"]'
os_re="^($os_headers)\$"
# file:line:text of every include line of every module's sources.
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  [[ ${rest#*:} =~ $include_re ]] || continue
  quote=${BASH_REMATCH[1]}
  header=${BASH_REMATCH[2]}
  m=${file#src/}
  m=${m%%/*}
  [ -n "${allowed[$m]+x}" ] || continue

  if is_portable "$m" && ! [[ $file =~ $os_exempt ]]; then
    shopt -s nocasematch
    [[ $header =~ $os_re ]] && fault "$file:$line: $m is portable and includes the OS header <$header>"
    shopt -u nocasematch
  fi
  if [ "$quote" = '"' ] && [[ $header == */* ]]; then
    used=${header%%/*}
    [ "$used" = embed ] && continue
    if [ -z "${rank[$used]+x}" ]; then
      fault "$file:$line: $m includes \"$header\", which is in no module"
    elif [[ ${allowed[$m]} != *" $used "* ]]; then
      fault "$file:$line: $m includes \"$header\" of $used, a module it does not link (it may use: $(may_use "$m"))"
    fi
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' src --include='*.h' --include='*.cpp' | sort)

if [ "$faults" -gt 0 ]; then
  echo "check_includes: $faults fault(s)"
  exit 1
fi
echo "check_includes: module walls hold (${order[*]})"
