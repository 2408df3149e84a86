#!/usr/bin/env bash
# Whole-process download benchmark: 1 GiB over loopback HTTPS from one nginx, fetched to a file by
# `zkcheck download` and by curl, side by side: the time ratio and both peak resident memories.
#   bash bench/download.sh BUILD_DIR
set -euo pipefail

build_dir=${1:-build}
bin_dir="$build_dir/bin"
time_goal=1.15
memory_goal_mib=32
size=$((1 << 30))
runs=${ZK_BENCH_RUNS:-3}

for tool in nginx curl openssl python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "bench: $tool is needed" >&2
        exit 1
    fi
done
for program in zkcheck zkmachine; do
    if [ ! -x "$bin_dir/$program" ]; then
        echo "bench: $bin_dir/$program is needed" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zkdownload-XXXXXX")
nginx_pid=
cleanup() {
    if [ -n "$nginx_pid" ]; then
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# A test root and a server certificate for localhost, made here and removed with the folder.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj "/CN=ZkLauncher bench root" -keyout "$work/root.key" -out "$work/root.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
    -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n' >"$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/root.pem" -CAkey "$work/root.key" \
    -CAcreateserial -days 2 -extfile "$work/server.ext" -out "$work/server.pem" 2>/dev/null

mkdir -p "$work/html" "$work/temp"
head -c "$size" /dev/urandom >"$work/html/big.bin"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/nginx.conf" <<EOF
user $(id -un) $(id -gn);
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 16; }
http {
    access_log off;
    default_type application/octet-stream;
    sendfile on;
    client_body_temp_path $work/temp/body;
    proxy_temp_path $work/temp/proxy;
    fastcgi_temp_path $work/temp/fastcgi;
    uwsgi_temp_path $work/temp/uwsgi;
    scgi_temp_path $work/temp/scgi;
    server {
        listen 127.0.0.1:$port ssl;
        server_name localhost;
        ssl_certificate $work/server.pem;
        ssl_certificate_key $work/server.key;
        root $work/html;
    }
}
EOF
nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" 2>/dev/null &
nginx_pid=$!
for _ in $(seq 100); do
    if python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; then
        break
    fi
    sleep 0.1
done

export ZK_MACHINE="$work/machine"
"$bin_dir/zkmachine" certs add ROOT "$work/root.pem" >/dev/null
url="https://localhost:$port/big.bin"
expected=$(sha256sum "$work/html/big.bin" | cut -d' ' -f1)

# Runs one command `runs` times after a warm-up; prints the median wall time (s) and the largest
# peak resident set (KiB) of the process.
measure() {
    python3 - "$runs" "$@" <<'EOF'
import os, subprocess, sys, time
runs, command = int(sys.argv[1]), sys.argv[2:]
def once():
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit(f"bench: {command[0]} failed with status {status}")
    return time.perf_counter() - start, usage.ru_maxrss
once()
samples = [once() for _ in range(runs)]
times = sorted(t for t, _ in samples)
print(f"{times[len(times) // 2]:.4f} {max(m for _, m in samples)}")
EOF
}

digest=$("$bin_dir/zkcheck" download "$url" | sed -n 's/^sha256: //p')
if [ "$digest" != "$expected" ]; then
    echo "bench: zkcheck download gave sha256 '$digest', expected $expected" >&2
    exit 1
fi

echo "== whole process: 1 GiB over loopback HTTPS to a file, zkcheck download beside curl"
read -r zk_seconds zk_kib < <(measure "$bin_dir/zkcheck" download "$url")
read -r curl_seconds curl_kib < <(measure curl -sS --cacert "$work/root.pem" -o "$work/curl.bin" "$url")
python3 - "$zk_seconds" "$zk_kib" "$curl_seconds" "$curl_kib" "$time_goal" "$memory_goal_mib" <<'EOF'
import sys
zk_s, zk_kib, curl_s, curl_kib = float(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
time_goal, memory_goal = float(sys.argv[5]), float(sys.argv[6])
ratio = zk_s / curl_s
print(f"  {'zkcheck download':<44} {zk_s:8.3f} s  ({1024 / zk_s:6.0f} MiB/s)  peak {zk_kib / 1024:6.1f} MiB")
print(f"  {'curl -o':<44} {curl_s:8.3f} s  ({1024 / curl_s:6.0f} MiB/s)  peak {curl_kib / 1024:6.1f} MiB")
print(f"  {'zkcheck against curl (time ratio)':<44} {ratio:5.2f}x  "
      f"(goal <= {time_goal:.2f}x: {'met' if ratio <= time_goal else 'MISSED'})")
print(f"  {'zkcheck peak memory':<44} {zk_kib / 1024:5.1f} MiB "
      f"(goal < {memory_goal:.0f} MiB: {'met' if zk_kib / 1024 < memory_goal else 'MISSED'})")
EOF
