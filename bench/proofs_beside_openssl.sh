#!/usr/bin/env bash
# Request proofs per second beside OpenSSL's own ECDSA P-256 signing rate
# ("openssl speed ecdsap256"), taken in turn so that a busy machine weighs on
# both alike; prints the medians and their ratio (goal: at least 0.95).
# Both are counted in elapsed time: by default openssl speed divides by its
# user time alone, leaving out the time each signature spends in the kernel
# (OpenSSL's random generator asks for the process id on every one), which
# the proofs' count includes.
#   bench/proofs_beside_openssl.sh [path to api_bench] [rounds]
set -euo pipefail
bench=${1:-build/release/bench/api_bench}
rounds=${2:-5}
proofs=()
signatures=()
for ((i = 0; i < rounds; i++)); do
  # The columns: name, iterations, real time, CPU time, unit (ns), ...
  proofs+=("$("$bench" --benchmark_filter='^DPoPProof$' --benchmark_min_time=3 --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 == "\"DPoPProof\"" && $5 == "ns" { printf "%.1f\n", 1e9 / $3 }')")
  # The last line: "256 bits ecdsa (nistp256) <sign s> <verify s> <sign/s> <verify/s>".
  signatures+=("$(openssl speed -elapsed -seconds 3 ecdsap256 2>/dev/null | awk 'END { print $(NF - 1) }')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
p=$(median "${proofs[@]}")
s=$(median "${signatures[@]}")
echo "proofs/s (median of $rounds):             ${p}   all: ${proofs[*]}"
echo "openssl ecdsap256 sign/s (median of $rounds): ${s}   all: ${signatures[*]}"
awk -v p="$p" -v s="$s" 'BEGIN { printf "ratio: %.2f\n", p / s }'
