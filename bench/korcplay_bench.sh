#!/usr/bin/env bash
# Figures for korcplay (not pass/fail):
#   1. CPU while a tune plays for 30 seconds (the page time limit ends it),
#      as a share of one core; beside it Debian's adplay with the Nuked
#      emulator on the same file for the same 30 seconds, when installed.
#      Both render through SDL's disk driver into /dev/null, paced in real
#      time like a sound card.
#   2. Render speed of the hosted FM driver without pacing
#      (SDL_DISKAUDIODELAY=0): the whole tune, as a multiple of real time.
#   3. Start: process start to the first non-silent sample (bench_korcplay_start).
#
# A figure that cannot be trusted is not printed as one: a missing tune or
# program, a page that ended early, or an adplay whose SDL output did not
# deliver in real time make the script say so and exit nonzero.
#
#   bench/korcplay_bench.sh [build directory] [file.cmf] [length of the file in seconds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
tune="${2:-$here/../../shared/cmf/tune-a.cmf}"
tune_seconds="${3:-143}"
cannot_measure() {
  echo "korcplay_bench: cannot measure: $*" >&2
  exit 1
}
[ -f "$tune" ] || cannot_measure "no tune at $tune"
[ -x "$build/korcplay" ] || cannot_measure "no $build/korcplay: build first"
tune="$(cd "$(dirname "$tune")" && pwd)/$(basename "$tune")"
void=0

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bbs"
head -c 512 /dev/zero >"$work/bbs/CONSTANT.KOR"
config_with_page_length() {  # seconds
  head -c 6144 /dev/zero >"$work/bbs/CONFIG.KOR"
  printf "\\x$(printf '%02x' "$1")" | dd of="$work/bbs/CONFIG.KOR" bs=1 seek=2892 conv=notrunc status=none
}
export KOR="$work/bbs" LC_ALL=C SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
timed() {  # command... ; prints "elapsed user system maxrss"
  /usr/bin/time -o "$work/time" -f '%e %U %S %M' "$@" </dev/null >/dev/null 2>&1 || true
  tail -1 "$work/time"
}
share() {  # "elapsed user system maxrss" -> text
  awk '{ printf "%.2f s elapsed, %.2f s user + %.2f s system = %.1f %% of one core, %d KB peak", $1, $2, $3, 100 * ($2 + $3) / $1, $4 }' <<<"$1"
}

echo "== CPU while $(basename "$tune") plays for 30 s"
config_with_page_length 30
figures="$(timed "$build/korcplay" "$tune")"
# The page ends at its 30 s limit; anything much shorter failed to play.
awk '{ exit !($1 >= 29) }' <<<"$figures" ||
  cannot_measure "korcplay ended after $(cut -d' ' -f1 <<<"$figures") s of a 30 s page"
echo "korcplay: $(share "$figures")"
if command -v adplay >/dev/null; then
  figures="$(SDL_DISKAUDIOFILE="$work/adplay.raw" timed timeout -s INT 30 adplay -O sdl -e nuked --stereo -f 44100 --16bit -q "$tune")"
  # Its SDL 1.2 disk output paces itself by its own delay, not by the
  # rate: unless it delivered 44100 Hz stereo 16-bit (176400 bytes a
  # second, within 2 %), it rendered less music than korcplay did and its
  # share is void. bench/sound-server-bench compares the two on a sink
  # that takes audio in real time.
  delivered="$(awk -v bytes="$(stat -c %s "$work/adplay.raw" 2>/dev/null || echo 0)" '{ printf "%.0f", bytes / $1 }' <<<"$figures")"
  if [ "$delivered" -ge 172872 ] && [ "$delivered" -le 179928 ]; then
    echo "adplay -O sdl -e nuked: $(share "$figures")"
  else
    echo "adplay -O sdl -e nuked: void, it delivered $delivered of the 176400 bytes a second asked for (see bench/sound-server-bench)"
    void=1
  fi
  rm -f "$work/adplay.raw"
else
  echo "adplay: not installed (apt-get install -y adplay)"
fi

echo "== Render speed without pacing, the whole of $(basename "$tune") (${tune_seconds} s)"
config_with_page_length 0
figures="$(SDL_DISKAUDIODELAY=0 timed "$build/korcplay" "$tune")"
per_music_second() {  # label figures
  awk -v music="$tune_seconds" -v label="$1" '{ printf "%s: %.2f s elapsed, %.2f s CPU for %s s of music = %.0f x real time, %.2f %% of one core per second of music\n", label, $1, $2 + $3, music, music / $1, 100 * ($2 + $3) / music }' <<<"$2"
}
per_music_second korcplay "$figures"
if command -v adplay >/dev/null; then
  figures="$(timed adplay -O disk -d /dev/null -e nuked --stereo -f 44100 --16bit -o -q "$tune")"
  per_music_second "adplay -O disk -e nuked" "$figures"
fi

echo "== Start to the first non-silent sample"
cd "$work"
echo "paced device: $("$build/bench_korcplay_start" "$build/korcplay" 20)"
echo "no pacing:    $(SDL_DISKAUDIODELAY=0 "$build/bench_korcplay_start" "$build/korcplay" 20)"
if [ "$void" -ne 0 ]; then
  echo "korcplay_bench: cannot measure adplay's CPU on the disk driver" >&2
  exit 1
fi
