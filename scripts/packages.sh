# Sourced by the set-up scripts: installs the Debian packages of a list that are missing,
# saying each one and what it is for before anything is installed.
# Usage: install_packages WHO "package|what it is for" ...
install_packages() {
  local who=$1 entry p sudo=""
  shift
  local missing=() names=()
  for entry in "$@"; do
    p=${entry%%|*}
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$entry")
  done
  ((${#missing[@]})) || return 0
  echo "$who: installing ${#missing[@]} Debian package(s):"
  for entry in "${missing[@]}"; do
    printf '  %-28s %s\n' "${entry%%|*}" "${entry#*|}"
    names+=("${entry%%|*}")
  done
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "$who: updating the package lists"
  $sudo apt-get update -qq
  echo "$who: downloading and installing (this can take a few minutes)"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${names[@]}" \
    | grep -E '^(Get:|Setting up|E:)' || true
  for p in "${names[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' \
      || { echo "$who: $p could not be installed" >&2; return 1; }
  done
}
