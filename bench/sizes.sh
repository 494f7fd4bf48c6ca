#!/usr/bin/env bash
# How zandrel-shell-autostart's time grows with the size of what it reads.
#
#   bench/sizes.sh [BUILD_DIR]        (default: build)
#
# Three inputs, each at a tenth of its size and at full size, in a throwaway
# HOME: one desktop entry of 10 MB, a Pellocir settings file of 1,000,000
# options (no user, so every option is looked at and nothing is written),
# and an autostart folder of 10,000 disabled entries. Prints the median wall
# time of each and the growth from a tenth to the full size; linear work
# grows about tenfold. A benchmark, not a test: numbers depend on the machine.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$(cd "${1:-$top/build}" && pwd)/Autostart/zandrel-shell-autostart
[ -x "$bin" ] || { echo "sizes: no $bin; build first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "sizes: needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
work=$(mktemp -d /tmp/zsizes.XXXXXX)
trap 'rm -rf "$work"' EXIT

# make_home KIND SCALE: a home whose input is SCALE (0.1 or 1) of KIND's size.
make_home() {
    /usr/bin/python3 - "$work/$1-$2" "$1" "$2" <<'PY'
import os, sys
home, kind, scale = sys.argv[1], sys.argv[2], float(sys.argv[3])
auto = os.path.join(home, ".config/autostart")
os.makedirs(auto)
os.makedirs(os.path.join(home, ".config/Morvex"))
state = "[Pellocir]\nalready_setted_up = %s\n\n"
# Flag True skips the login check; False with no user makes every run read
# the settings file and change nothing.
flag = "False" if kind == "settings" else "True"
open(os.path.join(home, ".config/Morvex/Zandrel.autostart.conf"), "w").write(state % flag)
if kind == "entry":
    line = "X-Padding-%07d=" + "x" * 80 + "\n"
    n = int(10_000_000 * scale) // len(line % 0)
    with open(os.path.join(auto, "big.desktop"), "w") as f:
        f.write("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\nExec=true\n")
        f.writelines(line % i for i in range(n))
elif kind == "settings":
    os.makedirs(os.path.join(home, ".config/Pellocir"))
    n = int(1_000_000 * scale)
    with open(os.path.join(home, ".config/Pellocir/Pellocir.cfg"), "w") as f:
        f.write("[Accounts]\n")
        f.writelines("option_%d = value %d\n" % (i, i) for i in range(n))
        f.write("webflow_user =\n")
elif kind == "folder":
    for i in range(int(10_000 * scale)):
        with open(os.path.join(auto, "app-%05d.desktop" % i), "w") as f:
            f.write("[Desktop Entry]\nName=App %d\nExec=true\nX-GNOME-Autostart-enabled=false\n" % i)
PY
}

printf '| input | a tenth: median ms | full: median ms | growth |\n|---|---:|---:|---:|\n'
for kind in entry settings folder; do
    declare -A ms=()
    for scale in 0.1 1; do
        make_home "$kind" "$scale"
        HOME="$work/$kind-$scale" hyperfine -N --style none --warmup 2 --runs 10 \
            --export-json "$work/$kind-$scale.json" "$bin" >/dev/null
        ms[$scale]=$(/usr/bin/python3 -c 'import json,sys; print("%.2f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' "$work/$kind-$scale.json")
    done
    growth=$(/usr/bin/python3 -c "print('%.1fx' % (${ms[1]} / ${ms[0.1]}))")
    printf '| %s | %s | %s | %s |\n' "$kind" "${ms[0.1]}" "${ms[1]}" "$growth"
    unset ms
done
