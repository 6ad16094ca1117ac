#!/usr/bin/env bash
# The app's folders are layers: a file includes only from its own folder and the folders below it, so
# the navigation state never depends on the widgets that read it and no screen reaches up into the
# composition root that builds it.
set -euo pipefail
root=${1:?Quellordner fehlt}
layers=(Desktop Models Navigation Components Shell Screens App)
rank() {
  local i
  for i in "${!layers[@]}"; do [[ ${layers[$i]} == "$1" ]] && { echo "$i"; return; }; done
  echo -1
}
status=0
for ((own = 0; own < ${#layers[@]}; own++)); do
  folder="$root/Velmora/${layers[$own]}"
  [[ -d $folder ]] || { echo "Ordner fehlt: Velmora/${layers[$own]}"; status=1; continue; }
  while IFS=: read -r file _ included; do
    target=$(rank "$included")
    if ((target > own)); then
      echo "${file#"$root"/} bindet Velmora/$included ein, eine höhere Schicht"
      status=1
    fi
  done < <(grep -rHo --include='*.cpp' --include='*.hpp' '#include "Velmora/[A-Za-z]*/' "$folder" |
           sed -E 's|^([^:]*):#include "Velmora/([A-Za-z]*)/$|\1:x:\2|')
done
exit $status
