#!/bin/bash
# Checks what reaches a user's machine: the `cmake --install` tree, the desktop entry and
# AppStream data, and the Debian package built by CPack, down to starting the packaged binary.
#
# Usage: scripts/check-install.sh BUILD_DIR   (a configured build tree of this project)
# Debian packages: cmake, dpkg-dev, desktop-file-utils, appstream, file, coreutils, lintian, xvfb,
# xauth, xdotool.
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
if [[ ! -f $1/CMakeCache.txt ]]; then
    echo "$1 is not a configured CMake build directory" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

missing=()
for tool in cmake:cmake cpack:cmake dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev \
    desktop-file-validate:desktop-file-utils appstreamcli:appstream file:file timeout:coreutils \
    lintian:lintian xvfb-run:xvfb xauth:xauth xdotool:xdotool; do
    command -v "${tool%%:*}" > /dev/null || missing+=("${tool%%:*} (Debian package ${tool#*:})")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    printf 'missing tool: %s\n' "${missing[@]}" >&2
    exit 2
fi

passed=0
failed=0
pass() {
    echo "PASS  $1"
    passed=$((passed + 1))
}
fail() {
    echo "FAIL  $1"
    if [[ $# -gt 1 && -n $2 ]]; then
        local line
        while IFS= read -r line; do echo "      | $line"; done <<< "$2"
    fi
    failed=$((failed + 1))
}
check() { # description command...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

icon_sizes=(16 22 24 32 48 64 128 256)
main_title="Сколько символов в тексте?"
# The application title, which the failure box carries.
app_title="Количество символов"

# 8-bit/color RGBA is 32 bits per pixel; palette or 16-bit PNGs would not be.
is_rgba_png() { # file size
    [[ $(file -b "$1") == "PNG image data, $2 x $2, 8-bit/color RGBA"* ]]
}

check_tree() { # prefix-dir label
    local root=$1 label=$2 size png
    check "$label: bin/charcount is an executable" test -x "$root/bin/charcount"
    check "$label: share/applications/charcount.desktop" test -f "$root/share/applications/charcount.desktop"
    for size in "${icon_sizes[@]}"; do
        png=$root/share/icons/hicolor/${size}x${size}/apps/charcount.png
        if [[ -f $png ]] && is_rgba_png "$png" "$size"; then
            pass "$label: hicolor ${size}x${size} icon, ${size}x${size} RGBA"
        elif [[ -f $png ]]; then
            fail "$label: hicolor ${size}x${size} icon, ${size}x${size} RGBA" "$(file -b "$png")"
        else
            fail "$label: hicolor ${size}x${size} icon missing"
        fi
    done
    local svg=$root/share/icons/hicolor/scalable/apps/charcount.svg
    check "$label: hicolor scalable SVG icon" grep -q '<svg' "$svg"
    check "$label: share/metainfo/org.example.charcount.metainfo.xml" \
        test -f "$root/share/metainfo/org.example.charcount.metainfo.xml"
}

# The windows are laid out in these fonts: without them captions run into each other.
check_font_depends() { # depends
    local pkg named
    for pkg in fonts-liberation2 fonts-urw-base35; do
        named="(^|, *)$pkg([ ,(]|\$)"
        if [[ $1 =~ $named ]]; then
            pass "Depends names $pkg"
        else
            fail "Depends names $pkg" "Depends: $1"
        fi
    done
}

# Debian wants a DEP-5 copyright file and a changelog compressed without name or time stamp.
check_debian_docs() { # root version
    local doc=$1/usr/share/doc/charcount version=$2 licence
    licence=$(sed -n 's:.*<project_license>\(.*\)</project_license>.*:\1:p' \
        "$source_dir/resources/charcount.metainfo.xml")
    if [[ $(head -n 1 "$doc/copyright" 2> /dev/null) == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] &&
        grep -qx "License: $licence" "$doc/copyright" &&
        grep -q "^$licence License\$" "$source_dir/LICENSE"; then
        pass "deb: DEP-5 copyright says $licence, as the AppStream data and LICENSE do"
    else
        fail "deb: DEP-5 copyright says $licence, as the AppStream data and LICENSE do" \
            "$(head -n 12 "$doc/copyright" 2>&1)"
    fi
    local changelog=$doc/changelog.Debian.gz first
    # Bytes 3-7 of a gzip header: the flags (bit 3: a file name follows) and the time stamp.
    if gzip -t "$changelog" 2> /dev/null &&
        [[ $(od -An -tx1 -j3 -N5 "$changelog" | tr -d ' \n') == 0000000000 ]]; then
        first=$(gzip -dc "$changelog" | head -n 1)
        if [[ $first == "charcount ($version) "* ]]; then
            pass "deb: changelog.Debian.gz, gzip -n, starts at version $version"
        else
            fail "deb: changelog.Debian.gz starts at version $version" "$first"
        fi
    else
        fail "deb: changelog.Debian.gz, gzip -n" "$(od -An -tx1 -N10 "$changelog" 2>&1)"
    fi
}

# No errors, and no warnings: each warning lintian gives has a fix, and overrides are only for
# tags that do not apply, each with its reason in the override file.
check_lintian() { # deb
    local out
    out=$(lintian --allow-root --tag-display-limit 0 "$1" 2>&1) || true
    if ! grep -Eq '^[EW]: ' <<< "$out"; then
        pass "lintian: no errors or warnings"
    else
        fail "lintian: no errors or warnings" "$out"
    fi
}

echo "== build $build"
if ! cmake --build "$build" --target charcount charcount_docs > "$work/build.log" 2>&1; then
    cat "$work/build.log"
    echo "building charcount failed" >&2
    exit 1
fi

echo "== cmake --install with DESTDIR"
destdir=$work/destdir
if DESTDIR=$destdir cmake --install "$build" --prefix /usr/local > "$work/install.log" 2>&1; then
    pass "cmake --install succeeded"
else
    fail "cmake --install succeeded" "$(cat "$work/install.log")"
fi
prefix=$destdir/usr/local
check_tree "$prefix" install
# The manifest lists paths without DESTDIR; each must have landed under it, and nothing else.
mapfile -t manifest < "$build/install_manifest.txt"
not_under=$(for f in "${manifest[@]}"; do [[ -e $destdir$f ]] || echo "$f"; done)
if [[ -z $not_under && $(find "$destdir" ! -type d | wc -l) -eq ${#manifest[@]} ]]; then
    pass "install: DESTDIR holds exactly the ${#manifest[@]} installed files"
else
    fail "install: DESTDIR holds exactly the installed files" \
        "${not_under:-$(find "$destdir" ! -type d)}"
fi

echo "== desktop entry and AppStream data"
desktop=$prefix/share/applications/charcount.desktop
metainfo=$prefix/share/metainfo/org.example.charcount.metainfo.xml
if out=$(desktop-file-validate "$desktop" 2>&1) && [[ -z $out ]]; then
    pass "desktop-file-validate: clean"
else
    fail "desktop-file-validate: clean" "$out"
fi
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
check "desktop entry: Exec=$exec_name is an installed binary" test -x "$prefix/bin/$exec_name"
check "desktop entry: Icon=$icon_name is an installed hicolor icon" \
    test -f "$prefix/share/icons/hicolor/scalable/apps/$icon_name.svg"
# File managers offer "Open with" for text files, and hand over the files chosen.
check "desktop entry: offered for text files" grep -qx 'MimeType=text/plain;' "$desktop"
check "desktop entry: given the files chosen" grep -qx "Exec=$exec_name %F" "$desktop"

# appstreamcli reports E: errors, W: warnings, I: infos and P: pedantic notes. Only the first
# two are defects; its infos misfire on text that is not Latin (capitalisation checks). The
# verdict is its exit status and those lines; that the file exists is checked with the tree.
appstream_check() { # description command...
    local what=$1 out rc=0
    shift
    out=$("$@" 2>&1) || rc=$?
    if [[ $rc -eq 0 ]] && ! grep -Eq '^ *[EW]: ' <<< "$out"; then
        pass "$what"
    else
        fail "$what" "exit status $rc"$'\n'"$out"
    fi
}
appstream_check "appstreamcli validate: no errors or warnings" \
    appstreamcli validate --no-net "$metainfo"
# The tree check also resolves the launchable desktop entry against the installed files.
appstream_check "appstreamcli validate-tree: no errors or warnings" \
    appstreamcli validate-tree --no-net "$prefix"

echo "== Debian package"
if (cd "$build" && cpack -G DEB -B "$work/package") > "$work/cpack.log" 2>&1; then
    pass "cpack -G DEB succeeded"
else
    fail "cpack -G DEB succeeded" "$(cat "$work/cpack.log")"
fi
debs=("$work"/package/*.deb)
if [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]]; then
    deb=${debs[0]}
    version=$(dpkg-deb -f "$deb" Version)
    expected=charcount_${version}_$(dpkg --print-architecture).deb
    if [[ $(basename "$deb") == "$expected" ]]; then
        pass "package file is $expected"
    else
        fail "package file is $expected" "$(basename "$deb")"
    fi

    depends=$(dpkg-deb -f "$deb" Depends)
    if [[ $depends =~ (^|,\ *)libqt6widgets6([\ ,]|$) ]]; then
        pass "Depends names libqt6widgets6: $depends"
    else
        fail "Depends names libqt6widgets6" "Depends: $depends"
    fi
    # Qt's own texts are Russian whatever the desktop's language, and the drop of a file in a
    # Cyrillic code page needs its encoding detector.
    for pkg in qt6-translations-l10n libuchardet0; do
        if [[ $depends =~ (^|,\ *)$pkg([\ ,]|$) ]]; then
            pass "Depends names $pkg"
        else
            fail "Depends names $pkg" "Depends: $depends"
        fi
    done
    check_font_depends "$depends"
    # A Wayland desktop runs the program natively when Qt's wayland plugin is there.
    recommends=$(dpkg-deb -f "$deb" Recommends)
    if [[ $recommends =~ (^|,\ *)qt6-wayland([\ ,]|$) ]]; then
        pass "Recommends names qt6-wayland"
    else
        fail "Recommends names qt6-wayland" "Recommends: $recommends"
    fi

    root=$work/root
    dpkg-deb -x "$deb" "$root"
    check_tree "$root/usr" deb
    check_debian_docs "$root" "$version"
    check_lintian "$deb"
    stray=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
    if [[ -z $stray ]]; then
        pass "deb: everything lives under /usr"
    else
        fail "deb: everything lives under /usr" "$stray"
    fi

    # Started in a private X server, the program passes only when its main window shows and no
    # failure box does: a start-up that failed holds its box open, so "still running" proves
    # nothing. A private home keeps the run from touching the caller's settings. The server does
    # not reset when its last client leaves, as a desktop's never does: the window lookups come
    # and go while the program starts.
    mkdir -p "$work/home"
    mkdir -m 700 "$work/runtime"
    titles=$(HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime \
        timeout -k 2 60 xvfb-run -a -s "-nolisten tcp -noreset" \
        "$source_dir/scripts/window-titles.sh" "$work/run.log" \
        "$root/usr/bin/charcount" 2>&1) || true
    if grep -qxF "$main_title" <<< "$titles" && ! grep -qxF "$app_title" <<< "$titles"; then
        pass "deb: usr/bin/charcount shows its main window and no failure box"
    else
        fail "deb: usr/bin/charcount shows its main window and no failure box" \
            "windows shown: ${titles:-none}"$'\n'"$(cat "$work/run.log" 2> /dev/null)"
    fi
else
    fail "cpack produced exactly one .deb" "$(ls -A "$work/package" 2> /dev/null || true)"
fi

echo "== committed PNGs under resources/icons"
for png in "$source_dir"/resources/icons/*.png; do
    size=$(basename "$png" .png)
    size=${size##*-}
    name=${png#"$source_dir"/}
    if is_rgba_png "$png" "$size"; then
        pass "$name: ${size}x${size} RGBA"
    else
        fail "$name: ${size}x${size} RGBA" "$(file -b "$png")"
    fi
done

echo "install-check: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
