#!/usr/bin/env bash
# `make demo`: a fresh simulated machine under the build folder, and the launcher run on it as far
# as it goes today, showing what each run published and logged.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:?usage: demo.sh BUILD_DIR}" && pwd)
bin="$build_dir/bin"
export ZK_MACHINE="$build_dir/demo-machine"
log_file="$ZK_MACHINE/drive_c/Program Files/Ostrel/ZkLauncher/ZkLauncher.log"
settings_key='HKLM\SOFTWARE\Ostrel, Inc.\ZkLauncher'

heading() { printf '\n=== %s\n' "$*"; }

# Echoes a command line, quoting the words that hold blanks or backslashes.
show() {
    local line='$' word
    for word in "$@"; do
        case $word in
        *[[:space:]\\]*) line+=" '$word'" ;;
        *) line+=" $word" ;;
        esac
    done
    printf '%s\n' "$line"
}

# Runs one of the project's programs, echoing its command line and a failing exit status.
run() {
    local program=$1 status=0
    shift
    show "$program" "$@"
    "$bin/$program" "$@" 2>&1 || status=$?
    if [ "$status" -ne 0 ] || [ "$program" = ZkLauncher ]; then
        printf '(exit status %d)\n' "$status"
    fi
}

launcher() { run ZkLauncher "$@"; }
machine() { run zkmachine "$@"; }

heading "A fresh machine at $ZK_MACHINE"
rm -rf "$ZK_MACHINE"
machine init

heading "The command line: fewer than five words print the usage text"
launcher --installtype=GUESTKIT --installtask=INIT
heading "An ambiguous option (--install) is refused without a word"
launcher --install GUESTKIT --installtask INIT

heading "A FLEETX run: INIT publishes the launcher version and the initial status"
launcher --installtype FLEETX --installtask INIT \
    --pkgurl https://downloads.example.test/Sensor_Setup.msi \
    --cfgurl https://downloads.example.test/cfg_blob.ini
heading "What it published"
machine reg query "$settings_key"
heading "A FLEETX run of SENSOR_INSTALL (the installation itself comes later)"
launcher --installtype FLEETX --installtask SENSOR_INSTALL \
    --pkgurl https://downloads.example.test/Sensor_Setup.msi
heading "The FLEETX log: C:\\Program Files\\Ostrel\\ZkLauncher\\ZkLauncher.log"
cat "$log_file"

heading "A GUESTKIT run: status to guest info, log lines to the hypervisor's log"
launcher --installtype GUESTKIT --installtask INIT
heading "Guest info"
machine guestinfo list
heading "The hypervisor's log"
machine log
heading "The install status, from the registry and guest info"
machine status

heading "CLEANUP removes what the launcher published"
launcher --installtype GUESTKIT --installtask CLEANUP
machine status
machine guestinfo list

heading "One installation at a time: while another run holds the instance mutex..."
coproc holder { "$bin/zkmachine" hold-instance; }
read -r held <&"${holder[0]}"
echo "$held"
launcher --installtype GUESTKIT --installtask SENSOR_INSTALL
machine log | tail -n 3
exec {holder[1]}>&-
wait "$holder_PID" || true

heading "A sensor package built with wixl and installed as the launcher installs it"
package_dir="$build_dir/demo-package"
rm -rf "$package_dir"
mkdir -p "$package_dir"
printf 'sensor\n' >"$package_dir/sensor.exe"
printf '[sensor]\n' >"$package_dir/sensor.ini"
printf 'driver\n' >"$package_dir/filter.sys"
(cd "$package_dir" && wixl -a x64 -o Sensor_Setup.msi \
    -D ProductCode='{D5A1C3E0-0001-4000-8000-00000000AAA1}' \
    -D UpgradeCode='{5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b35}' \
    -D ProductName='Ostrel Sensor' -D Version=1.2.3 -D FolderName=Sensor -D FileName=sensor.exe \
    -D Hidden=COMPANY_CODE -D LogsComponent='{D5A1C3E0-00FF-4000-8000-00000000AAA1}' \
    "$source_dir/tests/fixtures/msi/sensor.wxs")
run zkcheck install "Z:${package_dir//\//\\}\\Sensor_Setup.msi" --company-code demo-company
machine products
ls "$ZK_MACHINE/drive_c/Program Files/Ostrel/Sensor"

heading "INIT now finds the sensor installed"
launcher --installtype GUESTKIT --installtask INIT
machine status
machine log | tail -n 3
