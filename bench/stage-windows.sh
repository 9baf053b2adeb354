# Sourced by run.sh: the windows stage, a sanity figure rather than a target (wine adds its own
# cost). The large table (BENCH_WINDOWS_TABLE, default erp_rows) dumped in direct mode by the Linux
# build and by tarvix-dump.exe under wine, plain and over TLS verified against the server's CA,
# BENCH_WINDOWS_RUNS rounds (default 1), alternating; the four scripts must be byte-identical.
# The .exe comes from scripts/build-windows (its build folder, build-windows/).

stage_windows() {
  local table=${BENCH_WINDOWS_TABLE:-erp_rows} windows_runs=${BENCH_WINDOWS_RUNS:-1} variants round k variant line out
  local exe=$root/build-windows/tools/tarvix-dump.exe results tool ssl
  variants=(linux-plain windows-plain linux-tls windows-tls)
  need_server
  need_scratch
  [ -f "$exe" ] || "$root/scripts/build-windows" tarvix-dump > /dev/null
  results=$scratch/windows-results
  : > "$results"
  local conn=(--host "$TARVIX_TEST_HOST" --port "$TARVIX_TEST_PORT" --user root --password "$password" --direct)
  export WINEPREFIX=$root/build-windows/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  say "windows $table ($windows_runs rounds, alternating: ${variants[*]})"
  run_variant floor "$database" "$table" "$scratch/warm" > /dev/null
  for ((round = 0; round < windows_runs; round++)); do
    for ((k = 0; k < ${#variants[@]}; k++)); do
      variant=${variants[(k + round) % ${#variants[@]}]}
      out=$scratch/$table.$variant.sql
      rm -f "$out"
      ssl=(--ssl-mode=DISABLED)
      case "$variant" in
        linux-*) tool=("$build/tools/tarvix-dump"); [ "${variant#*-}" = tls ] && ssl=(--ssl-ca "$TARVIX_TEST_SSL_CA")
                 line=$("$build/bench/timeit" -- "${tool[@]}" "${conn[@]}" --database "$database" --tables "$table" \
                   --output "$out" "${ssl[@]}") ;;
        windows-*) [ "${variant#*-}" = tls ] && ssl=(--ssl-ca "Z:$TARVIX_TEST_SSL_CA")
                   line=$("$build/bench/timeit" -- wine "Z:$exe" "${conn[@]}" --database "$database" --tables "$table" \
                     --output "Z:$out" "${ssl[@]}") ;;
      esac
      [ "$(field status "$line")" = 0 ] || { echo "windows $variant FAILED: $line" >&2; report "windows $variant FAILED"; return 1; }
      printf 'run %d  %-14s %s  %s bytes\n' $((round + 1)) "$variant" "$line" "$(stat -c %s "$out")"
      echo "$table $variant $(field wall_s "$line") $(field cpu_s "$line") $(field rss_kb "$line") $(stat -c %s "$out")" >> "$results"
    done
    for variant in windows-plain linux-tls windows-tls; do
      cmp -s "$scratch/$table.linux-plain.sql" "$scratch/$table.$variant.sql" ||
        { echo "MISMATCH: $variant differs from linux-plain" >&2; report "windows $variant MISMATCH"; }
    done
    rm -f "$scratch/$table".*.sql
  done
  rm -f "$scratch/warm"
  say "windows: medians of $windows_runs rounds; ratio = the .exe under wine / the Linux build"
  medians "$results" | awk '
    { w[$2] = $3 }
    END { for (t in w) if (t ~ /^linux-/) { s = substr(t, 7)
            printf "%-6s Linux %.3f s, .exe under wine %.3f s, ratio %.2f\n", s, w[t], w["windows-" s], w["windows-" s] / w[t] } }' |
    sort | tee "$scratch/windows-table"
  while read -r line; do report "windows $table $line"; done < "$scratch/windows-table"
}
