#!/bin/sh
# Installs the build into a folder of its own and checks what the desktop and the system find
# there: the program and its launcher, the desktop entry naming the launcher without a path, the
# icons, the metainfo of the same name as the entry (validated together with them), the usage
# document, the manual pages and the shell completions.
#   check_install.sh CMAKE BUILD_DIR ROOT VERSION
set -u
cmake=$1 build=$2 root=$3 version=$4
id=org.example.Kelvane
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$root"
"$cmake" --install "$build" --prefix "$root/usr" >/dev/null || fail "cmake --install failed"
usr=$root/usr

for f in bin/kelvane bin/kelvane-launch; do
    [ -f "$usr/$f" ] && [ -x "$usr/$f" ] || fail "$f is not installed as a program"
done
for f in share/applications/$id.desktop share/metainfo/$id.metainfo.xml share/kelvane/klv.htm \
    share/man/man1/kelvane.1 share/man/man1/kelvane-launch.1 \
    share/icons/hicolor/scalable/apps/kelvane.svg \
    share/bash-completion/completions/kelvane share/zsh/vendor-completions/_kelvane; do
    [ -f "$usr/$f" ] || fail "$f is not installed"
done
for size in 16 32 48 64 128 256; do
    [ -f "$usr/share/icons/hicolor/${size}x$size/apps/kelvane.png" ] || fail "no ${size}x$size icon"
done

# The entry starts the installed launcher through PATH, and shows the installed icon.
entry=$usr/share/applications/$id.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
command=${exec_line%% *}
case $command in
*/*) fail "Exec= holds a path: $exec_line" ;;
esac
[ "$command" = kelvane-launch ] || fail "Exec= starts $command, not kelvane-launch"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "Icon=$icon is not installed"

# The metainfo names the entry it describes, and this version.
metainfo=$usr/share/metainfo/$id.metainfo.xml
grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
for element in '<summary>' '<description>' '<screenshot type="default">' '<image>https://' \
    '<categories>' '<content_rating type="oars-1.1"'; do
    grep -qF "$element" "$metainfo" || fail "the metainfo has no $element"
done
grep -q "^\.TH KELVANE 1 .*\"Kelvane $version\"" "$usr/share/man/man1/kelvane.1" ||
    fail "the manual page is not for Kelvane $version"

# The metainfo, the entry and the icons together, as a software centre reads them.
command -v appstreamcli >/dev/null 2>&1 || fail "appstreamcli is not installed (./setup.sh test installs appstream)"
out=$(appstreamcli validate-tree --no-net "$root" 2>&1) || fail "appstreamcli validate-tree rejects the installed files:
$out"
printf '%s\n' "$out" | grep -Eq '^[EW]: ' && fail "appstreamcli validate-tree warns:
$out"
command -v desktop-file-validate >/dev/null 2>&1 || fail "desktop-file-validate is not installed (./setup.sh test installs desktop-file-utils)"
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects the installed entry:
$out"
[ -z "$out" ] || fail "desktop-file-validate reports on the installed entry:
$out"

# man finds both pages; kelvane-launch(1) is kelvane(1).
command -v man >/dev/null 2>&1 || fail "man is not installed (./setup.sh test installs man-db)"
for name in kelvane kelvane-launch; do
    MANPATH=$usr/share/man MANWIDTH=80 man "$name" 2>/dev/null | grep -q 'kelvane --check FILE' ||
        fail "man $name does not show kelvane(1)"
done
# bash-completion's own loader finds the completion under the prefix, as it finds the system's.
XDG_DATA_DIRS=$usr/share bash --norc --noprofile -c \
    '. /usr/share/bash-completion/bash_completion && __load_completion kelvane && complete -p kelvane' 2>&1 |
    grep -q -- '-F _kelvane kelvane$' || fail "bash-completion does not load the installed completion"

exit 0
