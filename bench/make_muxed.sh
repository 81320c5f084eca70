#!/usr/bin/env bash
# Writes the benchmark's muxer-made files into DIR, each only when it is not there yet, so that a
# second run reuses them:
#   bench/make_muxed.sh DIR
# The source is 600 s of H.264 (testsrc, 30 frames a second) and AAC (a sine, 44.1 kHz, 1,024
# samples a frame): 73.07 samples a second, laid out as FFmpeg's muxer writes it (one sample-to-chunk
# run per sound chunk, the movie box at the end).
#   loop-10k ... loop-4m   the source looped with -stream_loop and copied, cut at the length that
#                          gives 10,000, 100,000, 1,000,000 and 4,000,000 samples
#   frag-60 ... frag-6000  the source fragmented (-movflags empty_moov -frag_duration D) into 60,
#                          600 and 6,000 fragments
#   frag-60000             1,393 s of the looped source in fragments of 10 ms (one a sound frame)
#   large-200mb            the source again at 2.7 Mbit/s (constant rate, padded), some 200 MB
# Each file is written under a temporary name and renamed when complete.
set -euo pipefail
dir=${1:?usage: bench/make_muxed.sh DIR}
mkdir -p "$dir"
command -v ffmpeg >/dev/null || { echo "make_muxed.sh: ffmpeg not found" >&2; exit 1; }
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)

make() {  # NAME ARGS...: runs ffmpeg with ARGS and the output last, unless NAME exists
    local name=$1
    shift
    [[ -s $dir/$name.mp4 ]] && return 0
    "${ff[@]}" "$@" "$dir/$name.part.mp4"
    mv "$dir/$name.part.mp4" "$dir/$name.mp4"
}

src=$dir/source-600s.mp4
lavfi=(-f lavfi -i testsrc=size=64x48:rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 600)
make source-600s "${lavfi[@]}" -c:v libx264 -preset ultrafast -crf 40 -g 60 -c:a aac -b:a 16k -ac 1
# 73.07 samples a second: 137 s hold 10,000 samples.
make loop-10k -stream_loop -1 -i "$src" -t 137 -c copy
make loop-100k -stream_loop -1 -i "$src" -t 1369 -c copy
make loop-1m -stream_loop -1 -i "$src" -t 13686 -c copy
make loop-4m -stream_loop -1 -i "$src" -t 54742 -c copy
make frag-60 -i "$src" -c copy -movflags empty_moov -frag_duration 10000000
make frag-600 -i "$src" -c copy -movflags empty_moov -frag_duration 1000000
make frag-6000 -i "$src" -c copy -movflags empty_moov -frag_duration 100000
make frag-60000 -stream_loop -1 -i "$src" -t 1393 -c copy -movflags empty_moov -frag_duration 10000
make large-200mb -f lavfi -i testsrc=size=320x240:rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 \
    -t 600 -c:v libx264 -preset ultrafast -b:v 2600k -minrate 2600k -maxrate 2600k -bufsize 2600k \
    -x264-params nal-hrd=cbr -c:a aac -b:a 96k
