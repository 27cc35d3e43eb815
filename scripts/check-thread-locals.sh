#!/usr/bin/env bash
# Every thread_local of the program's code holds a pointer or a plain number: nothing with a
# destructor. MinGW-w64 (the Windows build) frees a thread's thread_local storage before it
# runs their destructors at the thread's exit, so a destructor reads freed memory: the window
# tests crashed under Wine in the destructor of a thread_local table of tickets (a memset of
# hundreds of megabytes on a worker thread). Scratch space a thread reuses is kept by whoever
# starts the threads, one per worker (parallelForWorkers).
# Usage: scripts/check-thread-locals.sh [FOLDER...]   (default: src tests bench fuzz tools)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folders=("$@")
((${#folders[@]})) || folders=("$root/src" "$root/tests" "$root/bench" "$root/fuzz" "$root/tools")
bad=0
# A declaration "thread_local [static] TYPE NAME [= ...];" on one line; TYPE must end in "*" or
# be a plain number or bool.
plain='^(static[[:space:]]+)?(const[[:space:]]+)?(bool|char|int|unsigned|long|double|float|(std::)?u?int(8|16|32|64)_t|(std::)?size_t|qsizetype)[[:space:]]'
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  code=${rest#*:}
  code=${code%%//*}
  [[ $code == *thread_local* ]] || continue
  declaration=${code#*thread_local}
  declaration=${declaration#"${declaration%%[![:space:]]*}"}
  type=${declaration%%[=;{]*}
  if [[ $type =~ \*[[:space:]]*[A-Za-z_][A-Za-z_0-9]*[[:space:]]*$ ]] || [[ "$type " =~ $plain ]]; then
    continue
  fi
  echo "$file:$line: a thread_local of a type that may have a destructor: ${code#"${code%%[![:space:]]*}"}" >&2
  bad=1
done < <(grep -rn --include='*.cpp' --include='*.h' 'thread_local' "${folders[@]}" 2>/dev/null)
if ((bad)); then
  echo "thread_local objects with destructors crash the Windows build at a thread's exit; keep scratch space per worker instead" >&2
  exit 1
fi
echo "every thread_local holds a pointer or a plain number"
