#!/bin/sh
# The shipped bundle in a host that holds no layer of its own (plain_host), with the bundle's CPU layer
# library intact and damaged as a user's copy may be. The host lives every time. The intact layer renders
# the frame without a word; a damaged one is named in one message, and every render answers a failure or
# passes the source through.
#
#   plain_host_layer.sh PLAIN_HOST BUNDLE
set -u
host=$1
bundle=$2
binaries=Contents/Linux-x86-64
layer=$binaries/libvantelor_cudacpu.so
binary=$(basename "$bundle" .bundle)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=$(stat -c %s "$bundle/$layer")
code=$((0x$(readelf -SW "$bundle/$layer" | awk '$2 == ".text" { print $5 }')))
system_library=$(ls /usr/lib/x86_64-linux-gnu/libz.so.* /lib/x86_64-linux-gnu/libz.so.* 2>/dev/null | head -n 1)
failed=0

for damage in intact cut_4k cut_half code_byte other_library; do
    copy=$work/$damage.ofx.bundle
    cp -r "$bundle" "$copy"
    case $damage in
    cut_4k) truncate -s 4096 "$copy/$layer" ;;
    cut_half) truncate -s $((size / 2)) "$copy/$layer" ;;
    code_byte) printf '\132' | dd of="$copy/$layer" bs=1 seek=$((code + 1000)) conv=notrunc status=none ;;
    other_library) cp "$system_library" "$copy/$layer" ;;
    esac
    out=$work/$damage.out
    "$host" "$copy/$binaries/$binary" "$copy" 3 >"$out" 2>&1
    status=$?
    messages=$(grep -c '^message:' "$out")
    if [ $status -ne 0 ]; then
        echo "$damage: the host ended with $status"
        failed=1
    elif [ "$damage" = intact ]; then
        if [ "$messages" -ne 0 ] || [ "$(grep -c '^render: 0 written$' "$out")" -ne 3 ]; then
            echo "$damage: the frame was not rendered in silence"
            failed=1
        fi
    else
        if [ "$messages" -ne 1 ] || ! grep '^message:' "$out" | grep -qF "$copy/$layer"; then
            echo "$damage: not one message naming the layer library"
            failed=1
        fi
        # A render that answers success must have passed the source through.
        if [ "$(grep -c '^render: ' "$out")" -ne 3 ] || grep '^render: 0 ' "$out" | grep -qv ' source$'; then
            echo "$damage: a render answered success over a frame it did not write"
            failed=1
        fi
    fi
    [ $failed -eq 0 ] || { cat "$out"; exit 1; }
done
