#!/usr/bin/env bash
# Does a program of the layout before the change history still work on a database made by
# this version? Builds orlevan-admin of that older commit (its tree from git archive, only
# that target) and runs it on a file that this version's orlevan-admin made and wrote history
# into: reading every table (copy), an edit (user), the classification and the grading,
# an import. Then this version opens the file again: its history is as it was, the older
# program's changes are in the tables (without history: it knows none), and a change of
# its own is recorded as before.
#
#   tools/check-older-program.sh [BUILD] [COMMIT]
#
# BUILD is this version's build folder (default: build). COMMIT is the older program
# (default: the commit before the one that brought the history table). The older build
# stays in ${ORLEVAN_OLDER_DIR:-/tmp/orlevan-older-program} for the next run; building it
# the first time takes some minutes, which is why this is a script run by hand rather than
# a test of the suite.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
admin="$build/bin/orlevan-admin"
[ -x "$admin" ] || { echo "no orlevan-admin in $build/bin: build this version first" >&2; exit 2; }

if [ $# -ge 2 ]; then
  commit=$(git -C "$here" rev-parse --verify "$2^{commit}")
else
  first=$(git -C "$here" log --format=%H --reverse -S'tbl历史记录' -- src/data/schema.cpp | head -1)
  [ -n "$first" ] || { echo "cannot find the commit that brought the history table" >&2; exit 2; }
  commit=$(git -C "$here" rev-parse "$first^")
fi
older_dir=${ORLEVAN_OLDER_DIR:-/tmp/orlevan-older-program}
src="$older_dir/src-${commit:0:12}"
obuild="$older_dir/build-${commit:0:12}"
old_admin="$obuild/bin/orlevan-admin"
jobs=${ORLEVAN_JOBS:-6}

echo "older program: $(git -C "$here" log -1 --format='%h %ad %s' --date=short "$commit" | cut -c1-100)"
if [ ! -x "$old_admin" ]; then
  mkdir -p "$older_dir"
  if [ ! -d "$src" ]; then
    # The older sources as a plain tree: nothing registered in the repository.
    mkdir -p "$src.part"
    git -C "$here" archive "$commit" | tar -x -C "$src.part"
    mv "$src.part" "$src"
  fi
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$older_dir} CCACHE_NOHASHDIR=1
  cmake -S "$src" -B "$obuild" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$obuild" -j"$jobs" --target orlevan-admin >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
db="$work/lab.db"
pw="$work/pw"
printf 'Secret-1234\n' >"$pw"
failures=0
step() { echo "== $*"; }
ok() { echo "   ok: $*"; }
fail() { echo "   FAILED: $*"; failures=$((failures + 1)); }
sql() { sqlite3 -batch -noheader "$db" "$1"; }

step "this version makes the file and records a change"
"$admin" init "$db" --demo --admin-password-file "$pw" >/dev/null
"$admin" classify "$db" >/dev/null
sql 'UPDATE "tbl织物性能" SET "类别" = NULL WHERE rowid = (SELECT min(rowid) FROM "tbl织物性能")'
"$admin" classify "$db" >/dev/null
version=$(sql 'PRAGMA user_version')
entries_before=$(sql 'SELECT count(*) FROM "tbl历史记录"')
history_before=$(sql 'SELECT * FROM "tbl历史记录" ORDER BY "ID"' | md5sum)
echo "   layout version $version, $entries_before history entries"
[ "$entries_before" -gt 0 ] || fail "this version recorded no history"

step "the older program reads every table (copy to a new file)"
if "$old_admin" copy "$db" "$work/copy.db" >/dev/null; then
  for t in tblProduct tbl织物性能 xls标准面料性能 tbl线缝 tblUser; do
    a=$(sql "SELECT count(*) FROM \"$t\"")
    b=$(sqlite3 -batch -noheader "$work/copy.db" "SELECT count(*) FROM \"$t\"")
    [ "$a" = "$b" ] || fail "copy of $t holds $b rows, the file $a"
  done
  ok "copied"
else
  fail "the older program could not read the file"
fi

step "the older program edits (a user added, a level changed)"
if "$old_admin" user "$db" 李工 --level 3 --password-file "$pw" >/dev/null &&
  "$old_admin" user "$db" 李工 --level 2 --password-file "$pw" >/dev/null; then
  [ "$(sql "SELECT \"UserLevel\" FROM tblUser WHERE \"UserName\" = '李工'")" = 2 ] &&
    ok "李工 at level 2" || fail "the user's level is not 2"
else
  fail "the older program could not edit the users"
fi

step "the older program classifies and grades"
sql 'UPDATE "tbl织物性能" SET "类别" = NULL'
if "$old_admin" classify "$db" >/dev/null && "$old_admin" grade "$db" >/dev/null; then
  empty=$(sql 'SELECT count(*) FROM "tbl织物性能" WHERE "类别" IS NULL')
  [ "$empty" = 0 ] && ok "every fabric has its class again" || fail "$empty fabrics without a class"
else
  fail "the older program could not classify or grade"
fi

step "the older program imports rows"
printf '%s\n' '名称,F-1,F-2,B-1,B-2,C-1,C-2,E100-1,E100-2,E20-1,E20-2,E5-1,E5-2,EB5,G,ST,W' \
  '旧程序导入的标准面料,0.1,0.2,2.5,2.5,15,14.5,7.4,8.8,3.1,3.6,1.2,1.5,5.6,21.4,0.05,83' \
  >"$work/rows.csv"
if "$old_admin" import "$db" xls标准面料性能 "$work/rows.csv" >/dev/null; then
  [ "$(sql "SELECT count(*) FROM \"xls标准面料性能\" WHERE \"名称\" = '旧程序导入的标准面料'")" = 1 ] &&
    ok "row imported" || fail "the imported row is missing"
else
  fail "the older program could not import"
fi

step "this version opens the file again"
[ "$(sql 'PRAGMA integrity_check')" = ok ] && ok "integrity_check ok" || fail "the file is damaged"
[ "$(sql 'PRAGMA user_version')" = "$version" ] || fail "the layout version changed"
[ "$(sql 'SELECT * FROM "tbl历史记录" ORDER BY "ID"' | md5sum)" = "$history_before" ] &&
  ok "history unchanged ($entries_before entries; the older program records none)" ||
  fail "the history changed"
"$admin" history "$db" --table tblUser >/dev/null && ok "orlevan-admin history reads it" ||
  fail "orlevan-admin history"
sql 'UPDATE "tbl织物性能" SET "类别" = NULL WHERE rowid = (SELECT min(rowid) FROM "tbl织物性能")'
"$admin" classify "$db" >/dev/null
after=$(sql 'SELECT count(*) FROM "tbl历史记录"')
[ "$after" -gt "$entries_before" ] && ok "its own classification recorded ($after entries)" ||
  fail "this version recorded nothing after the older program"

if [ "$failures" -eq 0 ]; then
  echo "older program: all steps passed"
else
  echo "older program: $failures step(s) failed"
  exit 1
fi
