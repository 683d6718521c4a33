#!/usr/bin/env bash
# The packages hold exactly the files listed, each binary stripped.
# usage: contents.sh DEB TARBALL DEB-LIST TARBALL-LIST (the tarball's within its folder)
set -uo pipefail
deb=$1 tarball=$2 deb_list=$3 tarball_list=$4
status=0

# Each line: permissions, owner, size, date, time, then the name (which may hold spaces).
held=$(dpkg-deb -c "$deb" | grep -v '^d' | sed -E 's/^([^ ]+ +){5}//; s|^\./||' | sort)
diff <(sort "$deb_list") <(printf '%s\n' "$held") > /dev/null || { echo "the .deb holds:"; diff <(sort "$deb_list") <(printf '%s\n' "$held"); status=1; }

# The tarball unpacks into one folder named as the file is.
top=$(basename "$tarball" .tar.gz)
[ -z "$(tar tzf "$tarball" | grep -v "^$top/")" ] || { echo "the tarball holds files outside $top/"; status=1; }
held=$(tar tzf "$tarball" | grep -v '/$' | sed "s|^$top/||" | sort)
diff <(sort "$tarball_list") <(printf '%s\n' "$held") > /dev/null || { echo "the tarball holds:"; diff <(sort "$tarball_list") <(printf '%s\n' "$held"); status=1; }

# Stripped: no symbol table in any binary.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
for binary in usr/bin/tovrelin usr/bin/tovrelin-render usr/lib/vst3/Tovrelin.vst3/Contents/x86_64-linux/Tovrelin.so usr/lib/lv2/Tovrelin.lv2/libTovrelin.so; do
    if readelf -S "$work/$binary" | grep -q '\.symtab'; then
        echo "$binary is not stripped"
        status=1
    fi
done

[ $status -eq 0 ] && echo "both packages hold the files listed, binaries stripped"
exit $status
