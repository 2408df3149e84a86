#!/usr/bin/env bash
# `make bench`: the in-process benchmarks, then whole processes of zkcheck beside the tool a user
# would otherwise run, with the ratios against the goals.
#   bash bench/run.sh BUILD_DIR
set -euo pipefail

build_dir=${1:-build}
bin_dir="$build_dir/bin"
goal=1.10

for tool in python3 openssl; do
    if ! command -v "$tool" >/dev/null; then
        echo "bench: $tool is needed" >&2
        exit 1
    fi
done
if [ ! -x "$bin_dir/zk_bench" ] || [ ! -x "$bin_dir/zkcheck" ]; then
    echo "bench: $bin_dir/zk_bench and $bin_dir/zkcheck are needed (is libbenchmark-dev installed?)" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zkbench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Prints "name ratio verdict" for a measured time against a reference time and the goal.
judge() {
    python3 - "$@" <<'EOF'
import sys
name, ours, theirs, goal = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
ratio = ours / theirs
print(f"  {name:<44} {ratio:5.2f}x  (goal <= {goal:.2f}x: {'met' if ratio <= goal else 'MISSED'})")
EOF
}

echo "== in process: ComputeHash over 64 MiB beside OpenSSL's EVP"
"$bin_dir/zk_bench" --benchmark_out="$work/inprocess.json" --benchmark_out_format=json
python3 - "$work/inprocess.json" "$goal" <<'EOF'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("run_type", "iteration") == "iteration"}
goal = float(sys.argv[2])
def mib(name):
    return runs[name]["bytes_per_second"] / (1 << 20)
print("\nthroughput (MiB/s):")
for name in sorted(runs):
    if "bytes_per_second" in runs[name]:
        print(f"  {name:<44} {mib(name):9.1f}")
print("\nCryptoAPI paths against EVP (time ratio):")
for ours, theirs in [("BM_ComputeHash_CryptoApiSha256", "BM_Evp_Sha256"),
                     ("BM_ComputeHash_CryptoApiSha1", "BM_Evp_Sha1"),
                     ("BM_ComputeHash_CryptoApiMd5", "BM_Evp_Md5")]:
    if ours in runs and theirs in runs:
        ratio = mib(theirs) / mib(ours)
        verdict = "met" if ratio <= goal else "MISSED"
        print(f"  {ours:<44} {ratio:5.2f}x  (goal <= {goal:.2f}x: {verdict})")
for name in ("BM_OwnSha256", "BM_ComputeHash_Crc32"):
    if name in runs:
        print(f"  {name:<44} {mib(name):9.1f} MiB/s (reported, no goal)")
EOF

echo
echo "== whole process: zkcheck hash --type sha256 beside openssl dgst -sha256 on 1 GiB"
big="$work/big.bin"
head -c $((1 << 30)) /dev/urandom >"$big"
export ZK_MACHINE="$work/machine"
windows_path="Z:${big//\//\\}"
# Both read the file from the page cache.
cat "$big" >/dev/null

zkcheck_digest=$("$bin_dir/zkcheck" hash --type sha256 "$windows_path")
openssl_digest=$(openssl dgst -sha256 -r "$big" | cut -d' ' -f1)
if [ "$zkcheck_digest" != "$openssl_digest" ]; then
    echo "bench: zkcheck and openssl disagree: $zkcheck_digest vs $openssl_digest" >&2
    exit 1
fi

runs=5
if command -v hyperfine >/dev/null; then
    hyperfine --warmup 1 --runs "$runs" --export-json "$work/process.json" \
        -n zkcheck "$bin_dir/zkcheck hash --type sha256 '$windows_path'" \
        -n openssl "openssl dgst -sha256 '$big'"
    read -r zkcheck_seconds openssl_seconds < <(python3 - "$work/process.json" <<'EOF'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print(results["zkcheck"], results["openssl"])
EOF
)
else
    # The median of a few timed runs of each, after one warm-up run.
    median_seconds() {
        local samples=()
        "$@" >/dev/null
        for _ in $(seq "$runs"); do
            local start end
            start=$(date +%s%N)
            "$@" >/dev/null
            end=$(date +%s%N)
            samples+=("$(((end - start) / 1000))")
        done
        printf '%s\n' "${samples[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p" |
            awk '{ printf "%.6f\n", $1 / 1e6 }'
    }
    zkcheck_seconds=$(median_seconds "$bin_dir/zkcheck" hash --type sha256 "$windows_path")
    openssl_seconds=$(median_seconds openssl dgst -sha256 "$big")
fi
printf '  %-44s %8.3f s  (%.0f MiB/s)\n' "zkcheck hash --type sha256" "$zkcheck_seconds" \
    "$(python3 -c "print(1024 / $zkcheck_seconds)")"
printf '  %-44s %8.3f s  (%.0f MiB/s)\n' "openssl dgst -sha256" "$openssl_seconds" \
    "$(python3 -c "print(1024 / $openssl_seconds)")"
judge "zkcheck against openssl dgst (time ratio)" "$zkcheck_seconds" "$openssl_seconds" "$goal"

echo
bash "$(dirname "$0")/download.sh" "$build_dir"
