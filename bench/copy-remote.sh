#!/usr/bin/env bash
# A run folder copied to S3 and SFTP on loopback (the test servers of tests/copies/remote-servers.sh:
# s3rver and OpenSSH's sshd), against the peers' own clients: tarvix-copy plain and encrypted to
# each, `curl --upload-file` of every file to the same S3 service (signed by curl, one process for
# all files) and `sftp -b` putting every file. tarvix-copy also reads every file back to check it,
# which the peers do not: its figure includes that second pass. Alternated rounds, the median of
# BENCH_COPY_RUNS (default 3); each tool's peak memory (maximum resident set).
#   bench/copy-remote.sh RUNFOLDER
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
run=${1:?bench/copy-remote.sh RUNFOLDER}
run=$(cd "$run" && pwd)
build=${BENCH_BUILD:-$root/build}
rounds=${BENCH_COPY_RUNS:-3}
copy="$build/tools/copy/tarvix-copy"
keys="$build/tools/keys/tarvix-keys"
servers="$root/tests/copies/remote-servers.sh"
work=$(mktemp -d)
chmod 755 "$work"  # the SFTP login reads its authorised key below it
trap 'bash "$servers" stop "$work/servers"; rm -rf "$work"' EXIT

bash "$servers" start "$work/servers" > /dev/null
# shellcheck disable=SC1091
source "$work/servers/servers.env"
"$keys" new "$work/key" > /dev/null
printf 'S3RVER\n' > "$work/secret"
chmod 600 "$work/secret"
bytes=$(du -sb --exclude='.tarvix*' "$run" | cut -f1)
files=()
while IFS= read -r f; do files+=("$f"); done < <(cd "$run" && find . -type f ! -name '.tarvix*' | sed 's|^\./||' | sort)
s3=(--s3-endpoint "$S3_ENDPOINT" --s3-access-key S3RVER --s3-secret-file "$work/secret")
sftp_opts=(--sftp-key "$SFTP_KEY" --sftp-host-key "$SFTP_HOST_KEY")
sftp_base="sftp://$SFTP_USER@127.0.0.1:$SFTP_PORT$SFTP_ROOT"

# Each measure copies into a fresh place, with an empty queue in the run's chosen folder (a copy
# left queued would be retried by the next tarvix-copy).
clean() { rm -rf "${S3_DATA:?}/copias/"* "${SFTP_ROOT:?}/"* "$(dirname "$run")/.tarvix-copias.json"; }

measure() {  # name round; prints seconds and peak KB
  local name=$1 round=$2 command
  clean
  sync
  case $name in
    s3_plain) command=("$copy" --copy-to "s3://copias/r$round" "${s3[@]}" "$run") ;;
    s3_sealed) command=("$copy" --copy-to "s3://copias/r$round" "${s3[@]}" --public-key "$work/key.pub" "$run") ;;
    curl_put)
      command=(curl -sS --fail --aws-sigv4 "aws:amz:us-east-1:s3" --user S3RVER:S3RVER
        -H "x-amz-content-sha256: UNSIGNED-PAYLOAD")
      for f in "${files[@]}"; do command+=(--upload-file "$run/$f" "$S3_ENDPOINT/copias/c$round/$f"); done
      ;;
    sftp_plain) command=("$copy" --copy-to "$sftp_base" "${sftp_opts[@]}" "$run") ;;
    sftp_sealed) command=("$copy" --copy-to "$sftp_base" "${sftp_opts[@]}" --public-key "$work/key.pub" "$run") ;;
    sftp_cli)
      {
        echo "-mkdir $SFTP_ROOT/c$round"
        echo "-mkdir $SFTP_ROOT/c$round/estrutura"
        for f in "${files[@]}"; do echo "put \"$run/$f\" \"$SFTP_ROOT/c$round/$f\""; done
      } > "$work/batch"
      command=(sftp -q -b "$work/batch" -i "$SFTP_KEY" -P "$SFTP_PORT" -o UserKnownHostsFile=/dev/null
        -o StrictHostKeyChecking=no "$SFTP_USER@127.0.0.1")
      ;;
  esac
  /usr/bin/time -o "$work/time" -f '%e %M' "${command[@]}" > "$work/out" 2>&1 || { cat "$work/out" >&2; exit 1; }
  cat "$work/time"
}

names=(s3_plain s3_sealed curl_put sftp_plain sftp_sealed sftp_cli)
declare -A times mem
for ((i = 0; i < rounds; i++)); do
  for name in "${names[@]}"; do
    read -r t m < <(measure "$name" "$i")
    times[$name]+="$t "
    mem[$name]=$m
  done
done
clean

median() { tr ' ' '\n' | grep . | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
printf 'run: %s, %s bytes in %s files, %s rounds\n' "$run" "$bytes" "${#files[@]}" "$rounds"
for name in "${names[@]}"; do
  s=$(echo "${times[$name]}" | median)
  printf '%-12s median %6.2f s  %7.1f MB/s  peak %6d KB   (%s)\n' "$name" "$s" \
    "$(awk -v b="$bytes" -v s="$s" 'BEGIN { print (s > 0 ? b / s / 1e6 : 0) }')" "${mem[$name]}" "${times[$name]}"
done
