#!/usr/bin/env bash
# Fuzzes the command-line renderer's file reading under the address and undefined-behaviour sanitizers
# for a bounded time (default 600 seconds): mutations (bit flips, bytes and sizes set to edge values,
# cuts, inserted and removed runs, header fields most often) of small valid files of every format the
# renderer reads: PNG, 16-bit PNG, baseline and progressive JPEG, 8-bit (deflate, LZW, PackBits, tiled)
# and float TIFF, half, float and tiled EXR files, DPX files of 8, 10, 12 and 16 bits, packed and filled, and
# Cineon files of 8, 10, 12 and 16 bits, packed and filled, each rendered through the test gain bundle
# into a 16-bit PNG.
# Every picture rendered with exit 0 is judged by a second decoder (scripts/fuzz-files-judge.cpp: OpenCV,
# and DPX and Cineon readers of its own), which must read the same picture from the mutant within the
# precision of its format: a refusal (exit 4, no output) is sound, a picture the judge reads otherwise is
# silent garbage, one it cannot read is unjudged. Reports crashes (a sanitizer report or a signal), hangs
# (over TIMEOUT seconds), other exit codes than 0 and 4, silent garbage, unjudged pictures and refusals
# whose peak memory passed 1 GB; their inputs are kept in build/fuzz-files-PRESET/found/ with the messages. Each
# run's peak memory is taken from the kernel; the largest of each result is printed.
# PRESET=dev runs the plain build, some ten times as many mutants in the time, crashes then being signals.
#   [JOBS=n] [TIMEOUT=s] [SEED=n] [PRESET=asan|dev] scripts/fuzz-files.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
preset="${PRESET:-asan}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target ofxrender test_gain_plugin test_c_plugins -j "${JOBS:-2}" >/dev/null
ofxrender=build/$preset/ofxhost/ofxrender
bundle=build/$preset/tests/TestGain.ofx.bundle
work=build/fuzz-files-$preset
rm -rf "$work"
mkdir -p "$work/seeds" "$work/found"
judge=$work/judge
g++ -std=c++17 -O2 -I/usr/include/opencv4 scripts/fuzz-files-judge.cpp -o "$judge" -lopencv_core -lopencv_imgcodecs
export OPENCV_IO_ENABLE_OPENEXR=1

# The seeds: a 24 x 16 gradient as a PNG, rendered by the renderer itself into each format; the
# C test bundle's rectangle effect gives the ones with alpha. The DPX seeds of 8, 10 and 12 bits and the
# Cineon seeds are written here, in both byte orders, some with user data and padded lines (the renderer
# writes 10 and 12 bits only from files of those depths, and no Cineon).
cbundle=build/$preset/tests/CTests.ofx.bundle
ramp=$work/ramp.png
python3 - "$ramp" "$work/seeds" <<'EOF'
import struct, sys, zlib
w, h = 24, 16
ramp = [v for y in range(h) for x in range(w) for v in (x * 10, y * 15, (x + y) * 6)]


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


rows = b"".join(b"\0" + bytes(ramp[y * w * 3:(y + 1) * w * 3]) for y in range(h))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                              chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def pack(row, bits, e, fill=None):
    """A line of samples: 8 bits a byte each, 16 bits (and 12 in the top of 16, `fill` "top") two bytes;
    10 bits filled three a 32-bit word from the top bits (`fill` "top") or the bottom ("bottom"); 10 and
    12 bits otherwise packed from the low bits of 32-bit words up, the line starting a new word."""
    if bits == 8:
        return bytes(row)
    if bits == 16 or (bits == 12 and fill == "top"):
        return struct.pack(f"{e}{len(row)}H", *(v << (bits == 12 and 4) for v in row))
    if bits == 10 and fill:
        low = 2 if fill == "top" else 0
        return struct.pack(f"{e}{len(row) // 3}I", *(row[i] << 20 + low | row[i + 1] << 10 + low | row[i + 2] << low
                                                     for i in range(0, len(row), 3)))
    stream = sum(v << (bits * i) for i, v in enumerate(row))
    words = (len(row) * bits + 31) // 32
    return struct.pack(f"{e}{words}I", *((stream >> (32 * i)) & 0xFFFFFFFF for i in range(words)))


def lines(bits, e, fill, padding=0):
    """The ramp as lines of RGB samples of `bits` bits, each followed by `padding` bytes."""
    top = (1 << bits) - 1
    samples = [round(v * top / 255) for v in ramp]
    return b"".join(pack(samples[y * w * 3:(y + 1) * w * 3], bits, e, fill) + bytes(padding) for y in range(h))


def dpx(bits, packing, big, user=0, padding=0):
    """The ramp as a DPX file: packing 0 packs 10 and 12 bits, 1 fills them from the top bits."""
    e = ">" if big else "<"
    top = (1 << bits) - 1
    data = lines(bits, e, "top" if packing == 1 else None, padding)
    offset = 2048 + user
    head = bytearray(offset)
    head[0:4] = b"SDPX" if big else b"XPDS"
    head[8:12] = b"V2.0"
    struct.pack_into(e + "IIIIIII", head, 4, offset, 0, offset + len(data), 1, 1664, 384, user)
    struct.pack_into(e + "HHII", head, 768, 0, 1, w, h)
    struct.pack_into(e + "IIfIf", head, 780, 0, 0, 0.0, top, 2.047)
    head[800:804] = bytes([50, 2, 2, bits])
    struct.pack_into(e + "HHIII", head, 804, packing, 0, offset, padding, 0)
    head[2048:] = bytes(i * 7 & 0xFF for i in range(user))
    return bytes(head) + data


def cineon(bits, packing, big, user=0):
    """The ramp as a Cineon file of three channels interleaved by pixel: packing 0 packs 10 and 12 bits,
    5 fills 10 bits from the top bits of a word, 6 from the bottom."""
    e = ">" if big else "<"
    data = lines(bits, e, {5: "top", 6: "bottom"}.get(packing))
    offset = 2048 + user
    head = bytearray(offset)
    struct.pack_into(e + "IIIIII", head, 0, 0x802A5FD7, offset, 1024, 1024, user, offset + len(data))
    head[24:28] = b"V4.5"
    head[192:194] = bytes([0, 3])
    for c in range(3):
        head[196 + 28 * c:199 + 28 * c] = bytes([0, c + 1, bits])
        struct.pack_into(e + "II", head, 200 + 28 * c, w, h)
    head[680:684] = bytes([0, packing, 0, 0])
    head[2048:] = bytes(i * 7 & 0xFF for i in range(user))
    return bytes(head) + data


seeds = {"dpx8.dpx": (8, 1, True), "dpx10_filled.dpx": (10, 1, True), "dpx10_packed.dpx": (10, 0, False, 96, 8),
         "dpx12_filled.dpx": (12, 1, False), "dpx12_packed.dpx": (12, 0, True)}
for name, layout in seeds.items():
    open(f"{sys.argv[2]}/{name}", "wb").write(dpx(*layout))
seeds = {"cin8.cin": (8, 0, True), "cin10_top.cin": (10, 5, True), "cin10_bottom.cin": (10, 6, False, 96),
         "cin10_packed.cin": (10, 0, False), "cin12_packed.cin": (12, 0, True), "cin16.cin": (16, 0, False)}
for name, layout in seeds.items():
    open(f"{sys.argv[2]}/{name}", "wb").write(cineon(*layout))
EOF
seed() {  # NAME ARGUMENTS...: renders the ramp into the seed NAME
  local name=$1
  shift
  ASAN_OPTIONS=detect_leaks=0 "$ofxrender" "$@" "$ramp" "$work/seeds/$name"
}
rect=(--effect org.vantelor.test.c.rect "$cbundle")
seed png8.png "$bundle"
seed png16_alpha.png --depth 16 "${rect[@]}"
seed jpeg.jpg "$bundle"
seed tiff8_alpha.tif "${rect[@]}"
seed tiff_float.tif --depth float "$bundle"
seed half_alpha.exr --depth half "${rect[@]}"
seed float.exr --depth float "$bundle"
seed dpx16.dpx --depth 16 "$bundle"
# The codings the renderer cannot write: LZW, PackBits and tiled deflate TIFF, progressive JPEG and tiled
# EXR, written from the ramp by the image library.
g++ -std=c++17 -O1 -x c++ - -o "$work/write-seeds" -lOpenImageIO -lOpenImageIO_Util <<'CPP'
#include <OpenImageIO/imageio.h>
#include <string>
#include <vector>
int main(int, char** argv)
{
    auto in = OIIO::ImageInput::open(argv[1]);
    OIIO::ImageSpec ramp = in->spec();
    std::vector<unsigned char> pixels(ramp.image_bytes());
    in->read_image(0, 0, 0, ramp.nchannels, OIIO::TypeDesc::UINT8, pixels.data());
    const struct {
        const char* name;
        const char* compression;
        int tile;
        bool progressive;
    } seeds[] = {{"tiff_lzw.tif", "lzw", 0, false},     {"tiff_packbits.tif", "packbits", 0, false},
                 {"tiff_tiled.tif", "zip", 16, false},  {"jpeg_progressive.jpg", "", 0, true},
                 {"exr_tiled.exr", "zip", 16, false}};
    for (const auto& s : seeds) {
        OIIO::ImageSpec spec(ramp.width, ramp.height, ramp.nchannels, OIIO::TypeDesc::UINT8);
        if (*s.compression)
            spec.attribute("compression", s.compression);
        spec.tile_width = spec.tile_height = s.tile;
        spec.attribute("jpeg:progressive", int(s.progressive));
        const std::string path = std::string(argv[2]) + "/" + s.name;
        auto out = OIIO::ImageOutput::create(path);
        if (!out || !out->open(path, spec) || !out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) || !out->close())
            return 1;
    }
}
CPP
"$work/write-seeds" "$ramp" "$work/seeds"

exec python3 - "$seconds" "$ofxrender" "$bundle" "$work" "${JOBS:-2}" "${TIMEOUT:-60}" "$judge" <<'EOF'
import collections, concurrent.futures, os, random, subprocess, sys, time

seconds, ofxrender, bundle, work, jobs, timeout, judge = sys.argv[1:]
seconds, jobs, timeout = float(seconds), int(jobs), float(timeout)
seeds = {name: open(os.path.join(work, "seeds", name), "rb").read() for name in sorted(os.listdir(os.path.join(work, "seeds")))}
env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:handle_sigill=1:exitcode=99:abort_on_error=0",
           LSAN_OPTIONS="suppressions=" + os.path.abspath("lsan.supp"),
           UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=99")
EDGES = [0, 1, 0x7F, 0x80, 0xFF]
WORDS = [0, 1, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x10000, 0x40000000]


def mutate(data, rng):
    data = bytearray(data)
    for _ in range(rng.choice([1, 1, 1, 2, 3, 8])):
        # Half the mutations fall in the first 512 bytes, where the headers and directories are.
        end = min(len(data), 512) if rng.random() < 0.5 else len(data)
        at = rng.randrange(max(end, 1))
        kind = rng.randrange(6)
        if kind == 0 and data:
            data[at] ^= 1 << rng.randrange(8)
        elif kind == 1 and data:
            data[at] = rng.choice(EDGES)
        elif kind == 2 and at + 4 <= len(data):
            data[at:at + 4] = rng.choice(WORDS).to_bytes(4, rng.choice(["little", "big"]))
        elif kind == 3:
            del data[rng.randrange(max(len(data), 1)):]
        elif kind == 4:
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 64)))
        elif kind == 5:
            del data[at:at + rng.randrange(1, 64)]
    return bytes(data)


def measured(command, messages):
    """Runs a command: its exit code (negative for a signal, "hang" past the timeout), what it printed on
    stderr and its peak resident memory in kB, from the kernel's account of the child."""
    with open(messages, "wb") as err:
        child = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=err)
    end = time.time() + timeout
    pid, status, usage = os.wait4(child.pid, os.WNOHANG)
    while not pid and time.time() < end:
        time.sleep(0.01)
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
    hung = not pid
    if hung:
        child.kill()
        _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
    text = open(messages, "rb").read().decode(errors="replace")
    os.remove(messages)
    return ("hang" if hung else child.returncode), text, usage.ru_maxrss


def render(name, data, n):
    """Renders a file: the exit code, the messages and, for exit 0, the judge's word on the picture."""
    ext = os.path.splitext(name)[1]
    folder = os.path.join(work, "run", str(n))  # one a case: cases overlap
    os.makedirs(folder, exist_ok=True)
    source, output = os.path.join(folder, "in" + ext), os.path.join(folder, "out.png")
    open(source, "wb").write(data)
    code, text, peak = measured([ofxrender, "--depth", "16", bundle, source, output], os.path.join(folder, "messages"))
    judged = None
    if code == 0 and not os.path.exists(output):
        judged, text = "garbage", text + "exit 0 without an output\n"
    elif code == 0:
        run = subprocess.run([judge, source, output], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        judged = {0: "same", 1: "garbage"}.get(run.returncode, "unjudged")
        text += run.stdout.decode(errors="replace")
    for f in (source, output):
        if os.path.exists(f):
            os.remove(f)
    os.rmdir(folder)
    return code, text, judged, peak


def verdict(code, text, judged, peak):
    if code == "hang":
        return "hang"
    if code == 99 or (isinstance(code, int) and code < 0) or "Sanitizer" in text or "runtime error:" in text:
        return "crash"
    if code == 4:
        return "refused over 1 GB" if peak > 1 << 20 else "refused"
    return f"exit 0, {judged}" if code == 0 else f"exit {code}"


for name, data in seeds.items():
    code, text, judged, _ = render(name, data, "seed")
    if judged != "same":
        sys.exit(f"the seed {name} does not render as the judge reads it: exit {code}\n{text}")
counts = collections.defaultdict(collections.Counter)
peaks = {}  # the largest peak of each result: kB, seed
reasons = collections.Counter()
rng = random.Random(int(os.environ.get("SEED", time.time())))
deadline = time.time() + seconds


def case(n):
    name = rng.choice(sorted(seeds))
    data = mutate(seeds[name], rng)
    if data == seeds[name]:
        return name, "unchanged", "", data, 0
    code, text, judged, peak = render(name, data, n)
    return name, verdict(code, text, judged, peak), text, data, peak


with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    n = 0
    running = set()
    while time.time() < deadline or running:
        while time.time() < deadline and len(running) < jobs:
            running.add(pool.submit(case, n))
            n += 1
        done, running = concurrent.futures.wait(running, return_when=concurrent.futures.FIRST_COMPLETED)
        for future in done:
            name, result, text, data, peak = future.result()
            counts[name][result] += 1
            peaks[result] = max(peaks.get(result, (0, "")), (peak, name))
            if result == "refused":
                reasons[text.strip().split(": ", 2)[-1][:70]] += 1
            if result not in ("refused", "unchanged", "exit 0, same"):
                label = result.replace(", ", "-").replace(" ", "")
                kept = os.path.join(work, "found", f"{label}-{sum(counts[name].values())}-{name}")
                open(kept, "wb").write(data)
                open(kept + ".txt", "w").write(text)

findings = ["crash", "hang", "exit 0, garbage", "exit 0, unjudged", "refused over 1 GB"]
results = ["refused", "exit 0, same"] + findings
others = sorted({r for c in counts.values() for r in c} - set(results) - {"unchanged"})
total = sum(sum(c.values()) for c in counts.values())
print(f"{total} mutants in {seconds:.0f} s ({jobs} at a time)")
print(f"{'seed':18}" + "".join(f"{r:>18}" for r in results + others))
for name in sorted(counts):
    print(f"{name:18}" + "".join(f"{counts[name][r]:>18}" for r in results + others))
print("most frequent reasons for refusing:")
for reason, count in reasons.most_common(12):
    print(f"  {count:6}  {reason}")
print("largest peak memory of each result:")
for result, (peak, name) in sorted(peaks.items(), key=lambda item: -item[1][0]):
    print(f"  {peak / 1024:8.0f} MB  {result} (a mutant of {name})")
found = {r: sum(c[r] for c in counts.values()) for r in findings + others}
print(f"crashes {found['crash']}, hangs {found['hang']}, silent garbage {found['exit 0, garbage']}, "
      f"unjudged {found['exit 0, unjudged']}, refusals over 1 GB {found['refused over 1 GB']}, "
      f"other exits {sum(found[r] for r in others)} "
      f"(inputs kept in {os.path.join(work, 'found')})")
sys.exit(1 if sum(found.values()) else 0)
EOF
