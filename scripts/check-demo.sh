#!/usr/bin/env bash
# scripts/demo.sh as a new user meets it, on a fresh copy of the sources (the files git knows,
# as they stand, and nothing built): it must print a few lines, end with the paths of the two
# pictures it made, and build nothing but what it runs. The copy lives in a scratch folder
# that is removed at the end.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
copy="$scratch/vantorix"
mkdir -p "$copy"
(
    cd "$source_dir"
    git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
        # A file deleted in the working tree but not yet in git is not part of the sources.
        if [ -e "$file" ]; then
            cp --parents -- "$file" "$copy"
        fi
    done
)
[ -x "$copy/scripts/demo.sh" ] || { echo "FAIL: the copy has no scripts/demo.sh"; exit 1; }

output=$(bash "$copy/scripts/demo.sh" 2>&1) || {
    echo "$output"
    echo "FAIL: scripts/demo.sh exited with $?"
    exit 1
}
lines=$(printf '%s\n' "$output" | wc -l)
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
[ "$lines" -lt 15 ] || fail "scripts/demo.sh printed $lines lines, 15 or more"
last_two=$(printf '%s\n' "$output" | tail -n 2)
expected="Camera frame: $copy/out/sample-frame.png
Panorama:     $copy/out/panorama.png"
[ "$last_two" = "$expected" ] || fail "the last two lines are not the pictures' paths"
for picture in sample-frame.png panorama.png; do
    head -c 8 "$copy/out/$picture" 2>/dev/null | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' ||
        fail "out/$picture is not a PNG"
done
# The build stops at what the demo runs.
for built in tests/tools_unit_test vantorix-simulate; do
    [ ! -e "$copy/build/$built" ] || fail "the demo built build/$built, which it does not run"
done
for folder in tests bench; do
    if [ -d "$copy/build/$folder" ] &&
        [ -n "$(find "$copy/build/$folder" -type f -perm -u+x -print -quit)" ]; then
        fail "the demo built programs in build/$folder, which it does not run"
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "--- what scripts/demo.sh printed:"
    echo "$output"
    exit 1
fi
echo "scripts/demo.sh: $lines lines, ending with the two pictures' paths"
