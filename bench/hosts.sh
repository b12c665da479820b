#!/usr/bin/env bash
# MPI across hosts on one machine: three hosts h0, h1, h2 as network
# namespaces, each with its own address (10.250.0.1 .. 3) on a bridge in a
# fourth namespace and nothing else, one rank of T threads on each, started
# by mpirun on h0 through an rsh agent that enters a host's namespace; the
# ranks talk over Open MPI's TCP transport on that bridge. Each case runs
# in turn as one process with 3·T threads and as the three hosts, and the
# line shows both wall times (each the best of --repeat runs), their ratio
# and "same" when both runs left identical files.
#
#   bench/hosts.sh [--threads T] [--repeat N] [--cases "L Q R N,..."] [BINARY]
#
# Needs root (ip netns), iproute2 and Open MPI; the namespaces are removed
# at the end. Not part of the tests (tests/driver/mpi_hosts_test.cpp builds
# the same hosts to test faults).

set -euo pipefail

threads=4
repeat=1
cases=("1 19 2 10" "1 23 2 9")
binary=
while [ $# -gt 0 ]; do
  case $1 in
    --threads) threads=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --cases) IFS=, read -r -a cases <<<"$2"; shift 2 ;;
    -*) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
    *) binary=$1; shift ;;
  esac
done
binary=$(realpath "${binary:-build/arcs}")
[ -x "$binary" ] || { echo "hosts.sh: no program $binary" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "hosts.sh: needs root for network namespaces" >&2; exit 2; }

prefix=ab$$
work=$(mktemp -d /tmp/arcs-hosts.XXXXXX)
ns() { echo "$prefix-$1"; }
cleanup() {
  for n in h0 h1 h2 sw; do
    ip netns pids "$(ns $n)" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
    ip netns del "$(ns $n)" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$(ns sw)"
ip -n "$(ns sw)" link add br0 type bridge
ip -n "$(ns sw)" link set br0 up
for i in 0 1 2; do
  ip netns add "$(ns h$i)"
  ip link add "${prefix}p$i" netns "$(ns h$i)" type veth peer name "p$i" netns "$(ns sw)"
  ip -n "$(ns sw)" link set "p$i" master br0 up
  ip -n "$(ns h$i)" link set "${prefix}p$i" name eth0
  ip -n "$(ns h$i)" addr add "10.250.0.$((i + 1))/24" dev eth0
  ip -n "$(ns h$i)" link set eth0 up
  ip -n "$(ns h$i)" link set lo up
done
# The rsh agent: "agent HOST COMMAND..." runs the command in HOST's
# namespace under HOST's name.
cat >"$work/agent" <<EOF
#!/bin/sh
host=\$1; shift
exec ip netns exec $prefix-\$host unshare --uts sh -c "hostname \$host; \$*"
EOF
chmod +x "$work/agent"
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(b == "-" || a < b) }'; }

echo "arcs across 3 namespace hosts: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors, binary $binary"
printf '%-11s %12s %16s %9s  %s\n' "L q r n" "-j $((3 * threads)) [s]" "3 hosts x $threads [s]" "MPI/one" "files"
for c in "${cases[@]}"; do
  read -r l q r n <<<"$c"
  best_one=- best_mpi=- files=same
  for ((i = 1; i <= repeat; i++)); do
    rm -rf "$work/one" "$work/mpi"
    mkdir "$work/one" "$work/mpi"
    start=$(date +%s.%N)
    (cd "$work/one" && "$binary" -l "$l" -q "$q" -r "$r" -n "$n" -j $((3 * threads)) >out 2>err)
    middle=$(date +%s.%N)
    (cd "$work/mpi" && ip netns exec "$(ns h0)" unshare --uts sh -c 'hostname h0; exec "$0" "$@"' \
      mpirun --oversubscribe --mca plm_rsh_agent "$work/agent" --mca pml ob1 --mca btl self,tcp \
      --mca btl_tcp_if_include 10.250.0.0/24 --mca oob_tcp_if_include 10.250.0.0/24 \
      --host h0:1,h1:1,h2:1 -np 3 "$binary" -l "$l" -q "$q" -r "$r" -n "$n" -j "$threads" >out 2>err)
    end=$(date +%s.%N)
    one=$(seconds "$start" "$middle") mpi=$(seconds "$middle" "$end")
    smaller "$one" "$best_one" && best_one=$one
    smaller "$mpi" "$best_mpi" && best_mpi=$mpi
    # The batch run prints the dialogue's lines without its prompts.
    sed -i -e 's/^listing = .*n (length) = ? //' -e "s/Press \`Enter' to finish\$//" "$work/one/out"
    diff -r -x err "$work/one" "$work/mpi" >/dev/null || files=DIFFERENT
  done
  printf '%-11s %12s %16s %9s  %s\n' "$c" "$best_one" "$best_mpi" \
    "$(awk -v a="$best_mpi" -v b="$best_one" 'BEGIN { printf "%.2f", a / b }')" "$files"
done
