#!/usr/bin/env bash
# Build Orlevan and run every test headless.
source "$(dirname "$0")/tools/setup/common.sh"
orlevan_install_packages
orlevan_build
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)"
