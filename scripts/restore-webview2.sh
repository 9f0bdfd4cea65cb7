#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Restores the WebView2 SDK (the version cmake/windows/webview2.csproj pins)
# with the ordinary `dotnet restore` into <build folder>/nuget, where the
# Windows build looks for it:
#   bash scripts/restore-webview2.sh build/windows
# Quiet when the package is there already.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:?usage: restore-webview2.sh <build folder>}
project=cmake/windows/webview2.csproj
version=$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\([0-9.]*\)".*/\1/p' "$project")
packages="$build_dir/nuget"
if [[ -f "$packages/microsoft.web.webview2/$version/build/native/include/WebView2.h" ]]; then
  exit 0
fi
if ! command -v dotnet >/dev/null; then
  echo "restore-webview2.sh: dotnet is not installed; it restores the WebView2 SDK" >&2
  exit 1
fi
mkdir -p "$packages"
# The restore's own files (assets, caches) stay in the build folder too.
DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
  dotnet restore "$project" --packages "$(realpath "$packages")" \
  -p:MSBuildProjectExtensionsPath="$(realpath "$packages")/obj/" --verbosity quiet
