#!/usr/bin/env bash
# A small Linux board on a serial line for the tests: Debian's kernel in qemu-system-x86_64 with
# busybox's shell on its console, ttyS0 at 115200, which QEMU puts on a pseudo-terminal.
#
# usage: board.sh DIR [TTY]
#   Builds the board's root file system in DIR (a folder of the caller's, which the caller
#   removes), then becomes QEMU: the caller owns the process and ends it. QEMU names the
#   pseudo-terminal on its output: "char device redirected to /dev/pts/N (label serial0)"; given TTY (a terminal
#   device's path), QEMU puts the console there instead.
#   Exits 2, having said what is missing, when QEMU, the kernel or busybox are not installed.
#
# The shell: TERM=vt220, PS1 'board:\w# ', in /root, which holds notes.txt ("line one",
# "line two", "line three"); busybox's vi, less, top, clear, md5sum and the rest of its
# applets. A shell that ends is started again. Nothing is kept between boots.
set -euo pipefail
dir=${1:?usage: board.sh DIR [TTY]}
serial=${2:-pty}
missing=()
command -v qemu-system-x86_64 >/dev/null || missing+=("qemu-system-x86_64 (qemu-system-x86)")
kernel=$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -1 || true)
[[ -n $kernel && -r $kernel ]] || missing+=("a kernel in /boot (linux-image-amd64)")
busybox=$(command -v busybox || true)
[[ -n $busybox ]] && file -L "$busybox" 2>/dev/null | grep -q 'statically linked' ||
    missing+=("a static busybox (busybox-static)")
command -v cpio >/dev/null || missing+=("cpio")
if ((${#missing[@]})); then
    echo "board.sh: missing: ${missing[*]}" >&2
    exit 2
fi

root=$dir/root
mkdir -p "$root"/{bin,proc,sys,dev,root,tmp}
cp "$busybox" "$root/bin/busybox"
# The applets' links are made by the board itself at boot: one busybox call there instead of
# hundreds of ln here.
cat >"$root/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox mount -t proc proc /proc
/bin/busybox --install -s /bin
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
hostname board
export HOME=/root TERM=vt220 PS1='board:\w# ' PATH=/bin
cd /root
echo "board shell ready"
# A session of its own with ttyS0 as its terminal, so Ctrl+C reaches what runs in it.
while true; do setsid sh -c 'exec sh -l </dev/ttyS0 >/dev/ttyS0 2>&1'; done
INIT
chmod +x "$root/init"
printf 'line one\nline two\nline three\n' >"$root/root/notes.txt"
(cd "$root" && find . | cpio -o -H newc 2>/dev/null | gzip -1) >"$dir/initrd.gz"

# KVM where the machine offers it; without it QEMU emulates the processor, slower.
accel=()
[[ -r /dev/kvm && -w /dev/kvm ]] && accel=(-enable-kvm -cpu host)
exec qemu-system-x86_64 "${accel[@]}" -m 256 -smp 1 -kernel "$kernel" -initrd "$dir/initrd.gz" \
    -append "console=ttyS0,115200 quiet loglevel=0 panic=-1" \
    -nographic -serial "$serial" -monitor none -nic none -no-reboot
