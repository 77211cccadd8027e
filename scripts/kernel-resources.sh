#!/usr/bin/env bash
# Registers, spills and local memory of every GPU function of the kernel module, per architecture, as ptxas
# reports them (nvcc --resource-usage). Builds the cuda preset's kernel module, which compiles every kernel
# source for the architectures of VANTELOR_CUDA_ARCHITECTURES with the module's own flags and keeps ptxas's
# report; then prints it as a table, the rows that spill or use local memory marked with "!".
# With a report file as argument, tabulates that file instead of building.
set -euo pipefail
cd "$(dirname "$0")/.."
report="${1:-}"
if [ -z "$report" ]; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
  cmake --preset cuda >/dev/null
  cmake --build --preset cuda --target vantelor_kernels >/dev/null
  report=build/cuda/kernels/kernel_resource_usage.txt
fi
[ -r "$report" ] || { echo "no resource report at $report" >&2; exit 1; }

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
    local_bytes = stack + lmem
    flag = (stores + loads + local_bytes > 0) ? "!" : ""
    printf "%s\t%s\t%d\t%d\t%d\t%d\t%s\n", kernel, arch, registers, stores, loads, local_bytes, flag
    if (flag != "") spilling++
    rows++
    kernel = ""
  }
  END { printf "#summary\t%d\t%d\n", rows, spilling }
' "$report" | sort -t $'\t' -k1,1 -k2,2V | awk -F '\t' '
  BEGIN { printf "%-40s %-6s %9s %12s %11s %12s\n", "kernel", "arch", "registers", "spill stores", "spill loads", "local memory" }
  $1 == "#summary" { rows = $2; spilling = $3; next }
  { printf "%-40s %-6s %9d %12d %11d %12d %s\n", $1, $2, $3, $4, $5, $6, $7 }
  END { printf "%d functions x architectures; %d spill or use local memory\n", rows, spilling }
'
