#!/usr/bin/env bash
# The kernel module in the form a GPU runs it (one pixel a call, every `#ifdef __CUDACC__` on its GPU side):
# builds it in the dev build, runs the kernel and stage tests on it (the CPU layer loads it in place of the
# plug-in's module, CUDACPU_MODULE_SUBSTITUTE) and on the plug-in's module (the CPU run forms), keeping every
# frame each test reads back, and compares the two runs' frames bit for bit. Exits 1 when a test fails on
# either module or a frame differs. Needs the dev build. JOBS sets the parallelism (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
build=build/dev
tests=(gpu/gpu_generic_kernel_tests gpu/gpu_core_tests processing/processing_tests processing/processing_thread_tests)
plugin_module="$PWD/$build/VantelorHalationCuda_x86_64_v7.ofx.bundle/Contents/Resources/default.fatbin"
pixel_module="$PWD/$build/kernels/pixel_default.fatbin"

cmake --build --preset dev --parallel "$jobs" --target vantelor_pixel_kernels "${tests[@]##*/}"

# The substitution must take hold, else both runs would be of one module: a missing module in its place fails
# a test that loads the plug-in's module.
if CUDACPU_MODULE_SUBSTITUTE="$plugin_module=$PWD/$build/no-such-module" \
  "$build/tests/gpu/gpu_core_tests" --gtest_filter='Functions.MissingModulesAndNamesAreNamedAtTheEnd' >/dev/null 2>&1; then
  echo "CUDACPU_MODULE_SUBSTITUTE does not reach $plugin_module"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# Runs every test executable in $jobs shards at once on one module, the frames into $work/frames/<form>.
run() {
  local form="$1" substitute="$2" start=$SECONDS pids=() test shard failed=0 passed
  mkdir -p "$work/frames/$form" "$work/logs/$form"
  for test in "${tests[@]}"; do
    for ((shard = 0; shard < jobs; shard++)); do
      CUDACPU_MODULE_SUBSTITUTE="$substitute" VANTELOR_TEST_FRAMES="$work/frames/$form" \
        GTEST_TOTAL_SHARDS="$jobs" GTEST_SHARD_INDEX="$shard" \
        "$build/tests/$test" --gtest_brief=1 >"$work/logs/$form/${test##*/}.$shard" 2>&1 &
      pids+=($!)
    done
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  if [ "$failed" -ne 0 ]; then
    echo "tests failed on the $form module:"
    grep -h -A20 "Failure\|FAILED" "$work/logs/$form"/* | head -200
    status=1
  fi
  passed=$(cat "$work/logs/$form"/* | awk '/^\[  PASSED  \]/ { n += $4 } END { print n + 0 }')
  echo "$form module: $passed tests passed, $(ls "$work/frames/$form" | wc -l) of them read frames back," \
       "$((SECONDS - start)) s"
}

run pixel "$plugin_module=$pixel_module"
run runs ""

# Every frame of every test, bit for bit; the halation and channel-curve tests, and the gate test whose frames
# are halation's, within a stated bound instead.
# Their CPU run forms compute the same maths in another order or form than one pixel does: halation's eight
# lanes at once (measured: at most 16 ulp, 9e-8 absolute), the log curve from its 65,536-entry table, exact to
# 1 ulp of the curve, where a pixel evaluates the curve itself. The bound: |a - b| <= 1e-7 + 2e-6 |a|, or, in
# frames stored as halves, exactly one half apart (a difference that small can flip the rounding to a half).
bounded='^(Halation|HalationTail|BaseHalation|Mixer|FilmTest|Channels)\.|^Overscan\.TheGlowOfALightBesideTheGatesEdgeIsWhole$'
# Frames read back on several threads at once land in no fixed order: that test is not compared (it still
# passes on both modules). The film damage, film gate and film chain tests reseed the engines they draw from.
unordered='^(FilmTest\.FilmsOfSeveralThreadsShareTheProcessWideCaches)$'
within_bound() {
  paste -d ' ' <(od -An -v -f -w4 "$1") <(od -An -v -f -w4 "$2") | awk '
    # The spacing of halves at v, for v in the normal half range (0 outside it).
    function half_step(v,   m, e) {
      m = v < 0 ? -v : v
      if (m < 2^-14 || m > 65504) return 0
      e = int(log(m) / log(2)); if (2^e > m) e--; if (2^(e + 1) <= m) e++
      return 2^(e - 10)
    }
    { d = $1 - $2; if (d < 0) d = -d; m = $1 < 0 ? -$1 : $1
      # Exactly one half apart (od prints eight digits): a rounding to halves that flipped.
      h = half_step($1 > $2 ? $1 : $2)
      if ($1 != $2 && d > 1e-7 + 2e-6 * m && !(h > 0 && (d - h < 0 ? h - d : d - h) <= 1e-3 * h)) bad++ }
    END { exit bad > 0 }'
}
same=0
close=()
differ=()
for name in $(ls "$work/frames/runs" "$work/frames/pixel" | grep -v ':$' | sort -u); do
  [[ "$name" =~ $unordered ]] && continue
  if cmp -s "$work/frames/runs/$name" "$work/frames/pixel/$name"; then
    same=$((same + 1))
  elif [[ "$name" =~ $bounded ]] && [ -e "$work/frames/runs/$name" ] && [ -e "$work/frames/pixel/$name" ] &&
    [ "$(stat -c %s "$work/frames/runs/$name")" = "$(stat -c %s "$work/frames/pixel/$name")" ] &&
    within_bound "$work/frames/runs/$name" "$work/frames/pixel/$name"; then
    close+=("$name")
  else
    differ+=("$name")
  fi
done
echo "frames of $same tests equal bit for bit on both modules; ${#close[@]} within the bound; ${#differ[@]} differ"
for name in "${close[@]}"; do echo "  within the bound: $name"; done
for name in "${differ[@]}"; do echo "  differs: $name"; done
[ ${#differ[@]} -eq 0 ] || status=1
exit "$status"
