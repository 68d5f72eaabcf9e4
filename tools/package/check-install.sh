#!/usr/bin/env bash
# Proves the package on a bare Debian 12: installs it with apt into a copy of a minbase
# root, then, as an ordinary user under Xvfb, starts orlevan, takes the first-start
# offer's demo database, logs in as admin, opens the subjective grading of a seam (its
# pictures come from the data folder's tu), and checks the user's data folder and that
# nothing was written under /usr; finally removes the package and checks the user's
# data is still there. Screenshots land in OUTDIR.
#
#   tools/package/check-install.sh BASE_ROOT WORK_ROOT PACKAGE.deb OUTDIR
#
# BASE_ROOT is made by `debootstrap --variant=minbase bookworm BASE_ROOT`; it is copied
# to WORK_ROOT (removed first) and left as it is. Run as root (chroot and mounts); the
# host needs network access for apt and ImageMagick's convert for the screenshots.
set -euo pipefail

BASE="$1" ROOT="$2" DEB="$3" OUT="$4"
USER_NAME=lab
PASSWORD="Kq7-pw-$(head -c 6 /dev/urandom | od -An -tx1 | tr -d ' \n')"

[ "$(id -u)" -eq 0 ] || { echo "run as root" >&2; exit 1; }
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
rm -rf "$ROOT"
cp -a "$BASE" "$ROOT"
cp /etc/resolv.conf "$ROOT/etc/resolv.conf"
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  cp /etc/apt/sources.list.d/debian.sources "$ROOT/etc/apt/sources.list.d/"
  rm -f "$ROOT/etc/apt/sources.list"
fi

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[$i]}" || true; done
}
trap cleanup EXIT
mount -t proc proc "$ROOT/proc" && mounted+=("$ROOT/proc")
mount --bind /dev "$ROOT/dev" && mounted+=("$ROOT/dev")
mount --bind /dev/pts "$ROOT/dev/pts" && mounted+=("$ROOT/dev/pts")

in_root() {
  chroot "$ROOT" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

echo "== apt install of $(basename "$DEB") into a bare root"
cp "$DEB" "$ROOT/tmp/"
in_root bash -c "apt-get update -qq && apt install -y -q /tmp/$(basename "$DEB")" \
  > "$OUT/apt-install.log" 2>&1 || { tail -30 "$OUT/apt-install.log"; exit 1; }
tail -3 "$OUT/apt-install.log"
in_root orlevan-admin --help > /dev/null

echo "== test tools (not part of the proof): xvfb, xdotool"
in_root apt-get install -y -q --no-install-recommends xvfb xauth xdotool \
  > "$OUT/apt-test-tools.log" 2>&1 || { tail -30 "$OUT/apt-test-tools.log"; exit 1; }

in_root useradd -m -s /bin/bash "$USER_NAME"
touch "$ROOT/tmp/before-start"
sleep 1

# Drives the program as a person would: the windows are found by their titles, the
# keys go to the focused window. Screenshots are copies of Xvfb's frame buffer.
cat > "$ROOT/tmp/drive.sh" <<'DRIVE'
#!/bin/bash
set -euo pipefail
PASSWORD="$1"
shot() { sleep 1; cp /tmp/fb/Xvfb_screen0 "/tmp/shots/$1.xwd"; }
window() { # waits for a window whose title matches, focuses it, prints its id
  local id
  id="$(timeout 60 xdotool search --sync --onlyvisible --name "$1" | head -n1)"
  xdotool windowfocus --sync "$id"
  sleep 0.5
  echo "$id"
}
orlevan > /tmp/shots/orlevan.log 2>&1 &
pid=$!
window '选择数据库' > /dev/null
shot firststart
xdotool key alt+d                            # 新建演示数据库(&D)
window '设置超级管理员密码' > /dev/null
xdotool type --delay 30 "$PASSWORD"
xdotool key Tab
xdotool type --delay 30 "$PASSWORD"
xdotool key Return                           # 确定
window '^-$' > /dev/null                     # "已新建数据库 …"
shot created
xdotool key Return
window '用户登陆' > /dev/null
shot login
xdotool type --delay 30 "$PASSWORD"          # the focus is in 密码: admin is proposed
xdotool key Return                           # 登陆
window '^Orlevan$' > /dev/null
shot main
# 面料信息 → 线缝判定 (the sixth item), then 主观判定 of the first seam: its photograph and
# the standard image come from the database's tu in the data folder.
xdotool key alt+a
sleep 1
xdotool key Down Down Down Down Down Return
seam="$(window '^tbl线缝$')"
xdotool mousemove --window "$seam" 497 220 click 1   # 主观判定
window '^主观$' > /dev/null
shot subjective
kill "$pid"
wait "$pid" 2>/dev/null || true
DRIVE
chmod 755 "$ROOT/tmp/drive.sh"
mkdir -p "$ROOT/tmp/shots" "$ROOT/tmp/fb"
chmod 777 "$ROOT/tmp/shots" "$ROOT/tmp/fb"

echo "== as $USER_NAME: orlevan under xvfb-run, first start to a demo database, login"
in_root runuser -u "$USER_NAME" -- env HOME="/home/$USER_NAME" \
  xvfb-run -a -s "-screen 0 1280x800x24 -fbdir /tmp/fb" /tmp/drive.sh "$PASSWORD"
for f in "$ROOT"/tmp/shots/*.xwd; do
  convert "xwd:$f" "$OUT/$(basename "${f%.xwd}").png"
done
cp "$ROOT/tmp/shots/orlevan.log" "$OUT/"

echo "== checks"
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }
DATA="$ROOT/home/$USER_NAME/.local/share/Orlevan"
check "data folder holds Data.db" "[ -s '$DATA/Data.db' ]"
check "data folder holds tu with the pictures" "[ \$(ls '$DATA/tu' | wc -l) -gt 2 ]"
check "UserDefault.ini holds the user name" "grep -q '^UserName=admin' '$DATA/UserDefault.ini'"
check "owned by the user" "[ \"\$(in_root stat -c %U /home/$USER_NAME/.local/share/Orlevan/Data.db)\" = '$USER_NAME' ]"
written="$(find "$ROOT/usr" -newer "$ROOT/tmp/before-start" 2>/dev/null | head)"
check "nothing written under /usr" "[ -z '$written' ]"
[ -z "$written" ] || echo "$written"
ls -la "$DATA" "$DATA/tu" | sed 's/^/    /'

echo "== removal keeps the users' data"
in_root apt-get purge -y -q orlevan > "$OUT/apt-purge.log" 2>&1
check "orlevan is gone" "! in_root sh -c 'command -v orlevan' > /dev/null"
check "the user's data folder is left alone" "[ -s '$DATA/Data.db' ] && [ -f '$DATA/UserDefault.ini' ]"
exit $fail
