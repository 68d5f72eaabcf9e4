#!/usr/bin/env bash
# Build Orlevan and start it on its embedded database (build/bin/Data.db).
source "$(dirname "$0")/tools/setup/common.sh"
orlevan_install_packages
orlevan_build

BIN="$BUILD_DIR/bin"
if [ ! -f "$BIN/Data.db" ]; then
  PASSWORD_FILE="$BIN/admin-password.txt"
  if [ ! -f "$PASSWORD_FILE" ]; then
    (umask 077; head -c 12 /dev/urandom | base64 | tr -d '/+=' > "$PASSWORD_FILE")
  fi
  "$BIN/orlevan-admin" init "$BIN/Data.db" --demo --admin-password-file "$PASSWORD_FILE"
  echo "Demo database created: $BIN/Data.db"
fi
if [ -f "$BIN/admin-password.txt" ]; then
  echo "Log in as user 'admin' with the password in $BIN/admin-password.txt: $(head -n1 "$BIN/admin-password.txt")"
else
  echo "Log in with a user of $BIN/Data.db."
fi
export FONTCONFIG_FILE="$BIN/fonts.conf"
exec "$BIN/orlevan"
