#!/usr/bin/env bash
# Build the Debian package of Orlevan from the install rules (CPack), check it (desktop
# entry, AppStream data, lintian), and leave it in build/. The last line names it.
source "$(dirname "$0")/tools/setup/common.sh"
orlevan_install_packages "${ORLEVAN_PACKAGE_TOOLS[@]}"

# A build folder of its own: installed into /usr, with Debian's hardening flags, and
# without the tests.
# Configured every time, so that a package folder of an older run gets today's flags too.
# The programs and the picture module (a module, not an executable) are linked alike: full
# RELRO, every symbol bound at load (-z now).
PACKAGE_BUILD="$BUILD_DIR/package"
LINK_FLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now"
cmake -S "$ORLEVAN_ROOT" -B "$PACKAGE_BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$LINK_FLAGS" \
  -DCMAKE_MODULE_LINKER_FLAGS="$LINK_FLAGS" \
  -DCMAKE_SHARED_LINKER_FLAGS="$LINK_FLAGS" >/dev/null
cmake --build "$PACKAGE_BUILD" -j "$(nproc)" --target orlevan orlevan-admin package_files
rm -f "$PACKAGE_BUILD"/*.deb
(cd "$PACKAGE_BUILD" && cpack -G DEB >/dev/null)
deb="$(cd "$PACKAGE_BUILD" && ls orlevan_*.deb)"
cp "$PACKAGE_BUILD/$deb" "$BUILD_DIR/$deb"

desktop-file-validate "$ORLEVAN_ROOT/resources/desktop/org.orlevan.Orlevan.desktop"
# Errors stop here; hints and warnings are shown.
appstreamcli validate --no-net --explain \
  "$ORLEVAN_ROOT/resources/desktop/org.orlevan.Orlevan.metainfo.xml"
lintian --fail-on error --suppress-tags-from-file /dev/null "$BUILD_DIR/$deb" || {
  echo "lintian reports errors in $deb" >&2
  exit 1
}
echo "$BUILD_DIR/$deb"
