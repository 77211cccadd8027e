#!/usr/bin/env bash
# Fuzzes the command-line renderer's file reading under the address and undefined-behaviour sanitizers
# for a bounded time (default 600 seconds): mutations (bit flips, bytes and sizes set to edge values,
# cuts, inserted and removed runs, header fields most often) of small valid PNG, 16-bit PNG, JPEG, 8-bit
# and float TIFF, half and float EXR and DPX files, each rendered through the test gain bundle.
# Reports crashes (a sanitizer report or a signal), hangs (over TIMEOUT seconds), other exit codes than 0
# and 4, and the mutants that rendered with exit 0: those whose picture came out the same as the seed's
# (the mutation hit metadata or padding) and those whose picture changed (expected where a format keeps
# raw samples; worth a look for compressed ones). Crashes and hangs are kept in build/fuzz-files/.
#   [JOBS=n] [TIMEOUT=s] scripts/fuzz-files.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
cmake --preset asan >/dev/null
cmake --build --preset asan --target ofxrender test_gain_plugin test_c_plugins -j "${JOBS:-4}" >/dev/null
ofxrender=build/asan/ofxhost/ofxrender
bundle=build/asan/tests/TestGain.ofx.bundle
work=build/fuzz-files
rm -rf "$work"
mkdir -p "$work/seeds" "$work/found"

# The seeds: a 24 x 16 gradient as a binary PPM, rendered by the renderer itself into each format; the
# C test bundle's rectangle effect gives the ones with alpha.
cbundle=build/asan/tests/CTests.ofx.bundle
ramp=$work/ramp.ppm
python3 - "$ramp" <<'EOF'
import sys
w, h = 24, 16
pixels = bytes(v for y in range(h) for x in range(w) for v in (x * 10, y * 15, (x + y) * 6))
open(sys.argv[1], "wb").write(f"P6\n{w} {h}\n255\n".encode() + pixels)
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

exec python3 - "$seconds" "$ofxrender" "$bundle" "$work" "${JOBS:-4}" "${TIMEOUT:-60}" <<'EOF'
import collections, concurrent.futures, os, random, subprocess, sys, time

seconds, ofxrender, bundle, work, jobs, timeout = sys.argv[1:]
seconds, jobs, timeout = float(seconds), int(jobs), float(timeout)
seeds = {name: open(os.path.join(work, "seeds", name), "rb").read() for name in sorted(os.listdir(os.path.join(work, "seeds")))}
env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:exitcode=99:abort_on_error=0",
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


def render(name, data, n):
    ext = os.path.splitext(name)[1]
    folder = os.path.join(work, "run", str(n))  # one a case: cases overlap
    os.makedirs(folder, exist_ok=True)
    # A 16-bit PNG: written the same for the same picture (EXR and TIFF files carry the time they were made).
    source, output = os.path.join(folder, "in" + ext), os.path.join(folder, "out.png")
    open(source, "wb").write(data)
    try:
        run = subprocess.run([ofxrender, "--depth", "16", bundle, source, output], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout)
        code, text = run.returncode, run.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        code, text = "hang", ""
    picture = open(output, "rb").read() if os.path.exists(output) else None
    for f in (source, output):
        if os.path.exists(f):
            os.remove(f)
    os.rmdir(folder)
    return code, text, picture


def verdict(code, text):
    if code == "hang":
        return "hang"
    if code == 99 or (isinstance(code, int) and code < 0) or "Sanitizer" in text or "runtime error:" in text:
        return "crash"
    if code == 4:
        return "refused"
    return "exit 0" if code == 0 else f"exit {code}"


pictures = {name: render(name, data, "seed")[2] for name, data in seeds.items()}
for name, picture in pictures.items():
    if picture is None:
        sys.exit(f"the seed {name} does not render")
counts = collections.defaultdict(collections.Counter)
reasons = collections.Counter()
rng = random.Random(int(os.environ.get("SEED", time.time())))
deadline = time.time() + seconds


def case(n):
    name = rng.choice(sorted(seeds))
    data = mutate(seeds[name], rng)
    if data == seeds[name]:
        return name, "unchanged", "", None, data
    code, text, picture = render(name, data, n)
    return name, verdict(code, text), text, picture, data


with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    n = 0
    running = set()
    while time.time() < deadline or running:
        while time.time() < deadline and len(running) < jobs:
            running.add(pool.submit(case, n))
            n += 1
        done, running = concurrent.futures.wait(running, return_when=concurrent.futures.FIRST_COMPLETED)
        for future in done:
            name, result, text, picture, data = future.result()
            if result == "exit 0":
                result = "exit 0, same picture" if picture == pictures[name] else "exit 0, picture changed"
            counts[name][result] += 1
            if result == "refused":
                reasons[text.strip().split(": ", 2)[-1][:70]] += 1
            if result in ("crash", "hang") or result.startswith("exit ") and not result.startswith("exit 0"):
                kept = os.path.join(work, "found", f"{result.replace(' ', '')}-{sum(counts[name].values())}-{name}")
                open(kept, "wb").write(data)
                open(kept + ".txt", "w").write(text)

results = ["refused", "exit 0, same picture", "exit 0, picture changed", "crash", "hang"]
others = sorted({r for c in counts.values() for r in c} - set(results) - {"unchanged"})
total = sum(sum(c.values()) for c in counts.values())
print(f"{total} mutants in {seconds:.0f} s ({jobs} at a time)")
print(f"{'seed':14}" + "".join(f"{r:>26}" for r in results + others))
for name in sorted(counts):
    print(f"{name:14}" + "".join(f"{counts[name][r]:>26}" for r in results + others))
print("most frequent reasons for refusing:")
for reason, count in reasons.most_common(12):
    print(f"  {count:6}  {reason}")
bad = sum(counts[name][r] for name in counts for r in ["crash", "hang"] + others)
print(f"crashes, hangs and other exits: {bad} (inputs kept in {os.path.join(work, 'found')})")
sys.exit(1 if bad else 0)
EOF
