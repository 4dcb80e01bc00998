#!/usr/bin/env bash
# Fails when an include in src/ climbs out of its folder ("../") or reaches a layer that is not
# below the including file's layer, naming the file and line. Each folder of src/ is a layer;
# LAYER_USES below is the one table of what a layer may include besides itself (the picture is
# in docs/architecture.md). A new layer is one more row; a folder missing from the table fails.
#
#   tools/check-layers.sh [root]    checks <root>/src (default: this repository)
#   tools/check-layers.sh --self-test
#                                   checks made-up trees with good and bad includes
set -euo pipefail

declare -A LAYER_USES=(
  [common]=""
  [platform]="common"
  [data]="common"
  [voice]="common platform data"
  [engine]="common platform data voice"
  [services]="common platform data"
  [editors]="common platform data"
  [player]="common platform data"
  [remote]="common platform data voice engine services"
  [mqtt]="common"
  [sites]="common platform data voice mqtt"
  [station]="common platform data voice engine services editors player remote mqtt sites"
  [app]="common platform data voice engine services editors player remote mqtt sites station"
  [office]="common data mqtt"
  [updater]="common"
)

# May layer $1 include from layer $2?
may_use() {
  [ "$1" = "$2" ] && return 0
  local used
  for used in ${LAYER_USES[$1]}; do
    [ "$used" = "$2" ] && return 0
  done
  return 1
}

# Prints one line per offending include of <root>/src; returns 1 when there is any.
check_tree() {
  local root=$1 bad=0 file line text target layer used
  local include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]*)[">]'
  [ -d "$root/src" ] || {
    echo "check-layers: $root/src is not a folder" >&2
    return 2
  }
  while IFS= read -r file; do
    layer=${file#src/}
    if [ "$layer" = "$file" ] || [ "${layer%%/*}" = "$layer" ]; then
      echo "$file: lies directly in src/, outside any layer"
      bad=1
      continue
    fi
    layer=${layer%%/*}
    if [ -z "${LAYER_USES[$layer]+set}" ]; then
      echo "$file: src/$layer is not in the layer table of tools/check-layers.sh"
      bad=1
      continue
    fi
    line=0
    while IFS= read -r text || [ -n "$text" ]; do
      line=$((line + 1))
      [[ $text =~ $include_re ]] || continue
      target=${BASH_REMATCH[1]}
      if [[ $target == ../* || $target == */../* || $target == .. || $target == */.. ]]; then
        echo "$file:$line: includes \"$target\", which climbs out of its folder"
        bad=1
        continue
      fi
      [[ $target == */* ]] || continue # a header of the same folder, the system or Qt
      used=${target%%/*}
      [ -n "${LAYER_USES[$used]+set}" ] || continue # not a layer (gst/, espeak-ng/, ...)
      if ! may_use "$layer" "$used"; then
        echo "$file:$line: includes \"$target\": layer $layer may not use layer $used" \
          "(only: ${LAYER_USES[$layer]:-nothing})"
        bad=1
      fi
    done <"$root/$file"
  done < <(cd "$root" && find src -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \
    -o -name '*.c' -o -name '*.in' \) | LC_ALL=C sort)
  return $bad
}

# A made-up tree with one file, checked: expect "pass" or "fail" (failing on file:line).
expect() {
  local want=$1 path=$2 content=$3 dir out rc=0
  dir=$(mktemp -d)
  mkdir -p "$dir/src/common" "$(dirname "$dir/$path")"
  printf '%s\n' '#pragma once' >"$dir/src/common/pPublic.h"
  printf '%b' "$content" >"$dir/$path"
  out=$(check_tree "$dir") || rc=$?
  rm -rf "$dir"
  if [ "$want" = pass ] && [ $rc -ne 0 ]; then
    echo "self-test: $path with $(printf '%b' "$content" | tr '\n' ' ') was refused: $out" >&2
    return 1
  fi
  if [ "$want" = fail ]; then
    if [ $rc -ne 1 ] || ! grep -q "^$path:" <<<"$out"; then
      echo "self-test: $path with $(printf '%b' "$content" | tr '\n' ' ') was not refused" >&2
      return 1
    fi
  fi
  return 0
}

self_test() {
  local failed=0 layer used
  # Every layer may include itself and what the table puts below it: one tree for all.
  local dir out
  dir=$(mktemp -d)
  for layer in "${!LAYER_USES[@]}"; do
    mkdir -p "$dir/src/$layer"
    {
      printf '#include "%s/pOwn.h"\n#include "pOwn.h"\n' "$layer"
      for used in ${LAYER_USES[$layer]}; do
        printf '#include "%s/pX.h"\n#include <%s/pY.h>\n' "$used" "$used"
      done
    } >"$dir/src/$layer/pUses.cpp"
  done
  out=$(check_tree "$dir") || {
    echo "self-test: includes the table allows were refused: $out" >&2
    failed=1
  }
  rm -rf "$dir"
  expect pass src/engine/pEngine.cpp '#include <QString>\n#include <gst/gst.h>\n#include "ui_pX.h"\n' ||
    failed=1
  expect pass src/app/pMain.cpp '#include "station/pStation.h"\n#include "player/pPlayer.h"\n' ||
    failed=1
  # Climbing out of the folder, up a layer, sideways, or from a folder not in the table.
  expect fail src/engine/pEngine.cpp '#include "../app/pMain.h"\n' || failed=1
  expect fail src/engine/pEngine.cpp '#include "app/pMain.h"\n' || failed=1
  expect fail src/engine/pEngine.h '#include <QString>\n  #  include <app/pMain.h>\n' || failed=1
  expect fail src/engine/pEngine.cpp '#include "../common/pPublic.h"\n' || failed=1
  expect fail src/engine/sub/pPart.cpp '#include "../pEngine.h"\n' || failed=1
  expect fail src/engine/pEngine.cpp '#include "engine/../app/pMain.h"\n' || failed=1
  expect fail src/engine/pEngine.cpp '#include "station/pStation.h"\n' || failed=1
  expect fail src/engine/pEngine.cpp '#include "services/pShutdown.h"\n' || failed=1
  expect fail src/voice/pVoice.cpp '#include "engine/pEngine.h"\n' || failed=1
  expect fail src/services/pTips.cpp '#include "editors/pFormList.h"\n' || failed=1
  expect fail src/player/pPlayer.cpp '#include "voice/pVoice.h"\n' || failed=1
  expect fail src/station/pStation.cpp '#include "app/pMain.h"\n' || failed=1
  expect fail src/remote/pRemoteServer.cpp '#include "station/pStation.h"\n' || failed=1
  expect fail src/engine/pEngine.cpp '#include "remote/pRemoteServer.h"\n' || failed=1
  expect fail src/data/pADOMain.cpp '#include "platform/pClock.h"\n' || failed=1
  expect fail src/common/pPublic.cpp '#include "data/pADOMain.h"\n' || failed=1
  expect fail src/updater/pUpdate.cpp '#include "platform/pDialogs.h"\n' || failed=1
  expect fail src/newlayer/pNew.cpp '#include "common/pPublic.h"\n' || failed=1
  # The offending line is named, not only the file.
  dir=$(mktemp -d)
  mkdir -p "$dir/src/engine"
  printf '#include "engine/pA.h"\n\n#include "app/pMain.h"\n' >"$dir/src/engine/pA.cpp"
  out=$(check_tree "$dir") && failed=1
  grep -q '^src/engine/pA.cpp:3: ' <<<"$out" || {
    echo "self-test: the offending line was not named: $out" >&2
    failed=1
  }
  rm -rf "$dir"
  if [ $failed -ne 0 ]; then
    echo "check-layers self-test failed." >&2
    return 1
  fi
  echo "check-layers self-test: passed."
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
  exit
fi
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
if ! out=$(check_tree "$root"); then
  printf '%s\n' "$out" >&2
  echo "Includes must stay in their layer or reach a layer below it (tools/check-layers.sh," \
    "docs/architecture.md), never with \"../\"." >&2
  exit 1
fi
echo "Layers: every include in src/ reaches its own layer or one below."
