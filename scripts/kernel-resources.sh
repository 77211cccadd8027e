#!/usr/bin/env bash
# Registers, spills and local memory of every GPU function of the kernel module, per architecture, as ptxas
# reports them (nvcc --resource-usage), with the block that the launch code asks for on that architecture
# and the registers that block takes. Builds the cuda preset's kernel modules: nvcc's, which compiles every
# kernel source for the architectures of VANTELOR_CUDA_ARCHITECTURES with the module's own flags and keeps
# ptxas's report, and the CPU one, whose table holds each kernel's thread bound (VANTELOR_KERNEL_THREADS);
# then prints the report as a table, the rows that spill or use local memory marked with "!".
# With the report, the CPU module and the module_functions tool as arguments (as the kernel_resources test
# runs it), tabulates that report instead of building.
#
# Exits 1, naming the rows marked "FAIL", when a block of the launch code's on some architecture needs more
# than the 65,536 registers a block may hold: a GPU would then refuse a launch that the CPU layer accepts.
# The block is c x c threads, c the architecture's resident blocks per multiprocessor (its
# maxBlocksPerMultiProcessor), with rows dropped down to the kernel's bound; registers are counted as a GPU
# allocates them, per warp of 32 threads in units of 256.
set -euo pipefail
cd "$(dirname "$0")/.."
report="${1:-}"
module="${2:-}"
lister="${3:-}"
if [ -z "$report" ]; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
  cmake --preset cuda >/dev/null
  cmake --build --preset cuda --target vantelor_kernels vantelor_cpu_kernels vantelor_module_functions >/dev/null
  report=build/cuda/kernels/kernel_resource_usage.txt
  module=build/cuda/kernels/cpu_default.fatbin
  lister=build/cuda/kernels/vantelor_module_functions
fi
[ -r "$report" ] || { echo "no resource report at $report" >&2; exit 1; }
bounds=$(mktemp)
trap 'rm -f "$bounds"' EXIT
"$lister" --bounds "$module" >"$bounds"

# ptxas writes, per function and architecture:
#   Compiling entry function 'NAME' for 'sm_XY'
#   N bytes stack frame, N bytes spill stores, N bytes spill loads
#   Used N registers, [N bytes lmem, ]...
awk '
  /Compiling entry function/ {
    split($0, quoted, "\047"); kernel = quoted[2]; arch = quoted[4]; stack = stores = loads = lmem = 0; next
  }
  kernel != "" && /bytes stack frame/ { stack = $1; stores = $5; loads = $9; next }
  kernel != "" && /Used [0-9]+ registers/ {
    for (i = 1; i < NF; i++) {
      if ($i == "Used") registers = $(i + 1)
      if ($(i + 1) ~ /^lmem/) lmem = $(i - 1)
    }
    printf "%s\t%s\t%d\t%d\t%d\t%d\n", kernel, arch, registers, stores, loads, stack + lmem
    kernel = ""
  }
' "$report" | sort -t $'\t' -k1,1 -k2,2V | awk -F '\t' -v bounds="$bounds" '
  BEGIN {
    while ((getline line < bounds) > 0) { split(line, f, " "); bound[f[1]] = f[2] }
    # Resident blocks per multiprocessor of each architecture: the launch code`s block side.
    side["sm_75"] = 16; side["sm_80"] = 32; side["sm_86"] = 16; side["sm_87"] = 16; side["sm_89"] = 24
    side["sm_90"] = 32
    printf "%-36s %-6s %4s %6s %6s %5s %5s %7s %7s %s\n", "kernel", "arch", "regs", "spills", "local", "bound",
           "block", "threads", "regs/blk", "(limit 65536)"
  }
  {
    kernel = $1; arch = $2; registers = $3; spills = $4 + $5; local_bytes = $6
    b = (kernel in bound) ? bound[kernel] + 0 : 0
    c = side[arch] + 0
    fail = ""
    if (c == 0) { fail = "FAIL: no block side known for " arch; c = 32 }
    if (b == 0) fail = "FAIL: not in the CPU module"
    columns = (b > 0 && b < c) ? b : c
    rows = (b > 0 && int(b / columns) < c) ? int(b / columns) : c
    threads = columns * rows
    per_warp = int((registers * 32 + 255) / 256) * 256
    block_registers = int((threads + 31) / 32) * per_warp
    if (block_registers > 65536) fail = "FAIL: block needs more registers than a block may hold"
    mark = fail != "" ? fail : (spills + local_bytes > 0 ? "!" : "")
    printf "%-36s %-6s %4d %6d %6d %5d %2dx%-2d %7d %7d %s\n", kernel, arch, registers, spills, local_bytes, b,
           columns, rows, threads, block_registers, mark
    rows_seen++
    if (spills + local_bytes > 0) local_rows++
    if (fail != "") failed++
  }
  END {
    printf "%d functions x architectures; %d spill or use local memory (!); %d fail\n", rows_seen, local_rows, failed
    if (rows_seen == 0 || failed > 0) exit 1
  }
'
