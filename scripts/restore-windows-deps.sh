#!/usr/bin/env bash
# Restores the third-party parts of the Windows cross build into
# build/windows-deps: the NuGet packages named in cmake/windows-deps/deps.csproj
# (WebView2 SDK, libsodium DLL) and header-only folders of their own for
# nlohmann/json and libsodium. Quick and offline when everything is present.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/windows-deps
project=cmake/windows-deps/deps.csproj
stamp="$out/restored.stamp"
want="$(sha256sum "$project" "$0" | sha256sum | cut -d' ' -f1)"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi

command -v dotnet >/dev/null || { echo "restore-windows-deps: dotnet CLI is missing" >&2; exit 1; }
mkdir -p "$out/restore"
# Restore from a copy so that no obj/ folder lands in the source tree.
cp "$project" "$out/restore/deps.csproj"
DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
  dotnet restore "$out/restore/deps.csproj" --packages "$(pwd)/$out/packages" --verbosity quiet

# Header-only libraries reached through folders of their own, never through
# the whole system include folder.
rm -rf "$out/nlohmann-include" "$out/sodium-include"
mkdir -p "$out/nlohmann-include" "$out/sodium-include"
cp -r /usr/include/nlohmann "$out/nlohmann-include/"
cp -r /usr/include/sodium /usr/include/sodium.h "$out/sodium-include/"

echo "$want" > "$stamp"
echo "restore-windows-deps: restored into $out"
