#!/bin/sh
# The configuration file type as a desktop sees it once the package's type is installed:
# found by the name's extension, and by the first line alone for a file without one.
#   mime_type.sh TYPE.xml SAMPLE.ovl
set -eu
xml=$1
sample=$2
expected=application/x-tq480vnx-configuration
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/share/mime/packages"
cp "$xml" "$tmp/share/mime/packages/tq480vnx.xml"
XDG_DATA_HOME="$tmp/share" XDG_DATA_DIRS="$tmp/share:/usr/share" update-mime-database "$tmp/share/mime"
cp "$sample" "$tmp/demo.ovl"
cp "$sample" "$tmp/from-mail"
printf 'hello\r\n' >"$tmp/notes"
type_of() {
    XDG_DATA_HOME="$tmp/share" XDG_DATA_DIRS="$tmp/share:/usr/share" gio info -a standard::content-type "$1" |
        sed -n 's/^ *standard::content-type: //p'
}
status=0
check() {
    got=$(type_of "$tmp/$1")
    if [ "$got" = "$2" ]; then
        echo "ok   $1: $got"
    else
        echo "FAIL $1: $got, expected $2"
        status=1
    fi
}
check demo.ovl "$expected"
check from-mail "$expected"
check notes text/plain
exit $status
