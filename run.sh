#!/usr/bin/env bash
# Build Orlevan and start it on its embedded database (build/bin/Data.db).
source "$(dirname "$0")/tools/setup/common.sh"
orlevan_install_packages
# Only what runs here: the program and its companion tool, not the tests and benchmarks.
orlevan_build orlevan orlevan-admin

BIN="$BUILD_DIR/bin"
PASSWORD_FILE="$BIN/admin-password.txt"
if [ ! -f "$BIN/Data.db" ]; then
  if [ ! -f "$PASSWORD_FILE" ]; then
    (umask 077; head -c 12 /dev/urandom | base64 | tr -d '/+=' > "$PASSWORD_FILE")
  fi
  "$BIN/orlevan-admin" init "$BIN/Data.db" --demo --admin-password-file "$PASSWORD_FILE"
  echo "Demo database created: $BIN/Data.db"
  # The password is shown this once; afterwards only where it is kept.
  echo "Log in as user 'admin' with the password $(head -n1 "$PASSWORD_FILE")"
  echo "(it is kept in $PASSWORD_FILE)"
elif [ -f "$PASSWORD_FILE" ]; then
  echo "Log in as user 'admin'; the password is in $PASSWORD_FILE"
else
  echo "Log in with a user of $BIN/Data.db."
fi
export FONTCONFIG_FILE="$BUILD_DIR/share/orlevan/fonts.conf"
exec "$BIN/orlevan"
