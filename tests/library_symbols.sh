#!/usr/bin/env bash
# Checks what a built libqav.so exports and imports: the C interface and
# nothing else, each call at the version the version script gives it,
# 1.0.0's calls at QAV_1.0 for good, every call the header declares, and
# none of stdio's output calls.
#
#   library_symbols.sh LIBQAV.SO EXPORTS.MAP QAV.H
set -euo pipefail
lib="$1" map="$2" header="$3"
fail() { echo "FAIL: $*" >&2; exit 1; }

# What 1.0.0 exported, without versions. Its clients bind to these names.
calls_1_0="$(printf '%s\n' qav_version qav_version_string qav_error_string qav_module_create_from_memory \
  qav_module_create_from_file qav_module_destroy qav_module_read qav_module_read_tick qav_module_set \
  qav_module_get qav_module_set_max_seconds qav_module_limit_reached qav_module_ended qav_module_title \
  qav_module_channels qav_module_orders qav_module_samples qav_module_format qav_module_current_order \
  qav_module_current_row qav_module_seconds_rendered)"

# The exports, NAME@@VERSION each; the version nodes themselves are absolute symbols.
exported="$(readelf --dyn-syms --wide "$lib" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $7 != "ABS" {print $8}')"
others="$(sed 's/@.*//' <<<"$exported" | grep -v '^qav_' || true)"
[ -z "$others" ] || fail "libqav.so exports more than the C interface: $others"

# Each call at the node of the script that names it; 1.0.0's calls, and
# only they, at QAV_1.0 (a call moved from there would break its clients,
# and the linker ignores a misspelt name); every call the header declares
# (one the script leaves out would be hidden).
calls="$(awk '/^QAV_[0-9.]+ *\{/ {node = $1} node && /^ *qav_[a-z0-9_]+;/ {gsub(/[ ;]/, ""); print $0 "@@" node}' "$map")"
unlisted="$(grep -vxF -f <(echo "$calls") <<<"$exported" || true)"
[ -z "$unlisted" ] || fail "libqav.so exports calls without the version the script gives them: $unlisted"
[ "$(grep '@@QAV_1\.0$' <<<"$calls" | sort)" = "$(sed 's/$/@@QAV_1.0/' <<<"$calls_1_0" | sort)" ] ||
  fail "the version script's QAV_1.0 is not the calls of 1.0.0"
missing="$(sed 's/$/@@QAV_1.0/' <<<"$calls_1_0" | grep -vxF -f <(echo "$exported") || true)"
[ -z "$missing" ] || fail "libqav.so lacks calls of 1.0.0 at QAV_1.0: $missing"
for call in $(grep -oE '\bqav_[a-z0-9_]+ *\(' "$header" | tr -d ' (' | sort -u); do
  grep -q "^$call@@QAV_" <<<"$exported" || fail "qav.h declares $call, which libqav.so does not export with a version"
done

# The library prints nothing and writes no file itself: stdio's output is
# the program's (qav_stdio). It still opens and reads modules.
printing="$(nm -D --undefined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' |
  grep -xE 'printf|vprintf|fprintf|vfprintf|puts|fputs|putchar|fputc|putc|fwrite|fflush|perror|stdout|stderr|remove' ||
  true)"
[ -z "$printing" ] || fail "libqav.so imports stdio's output: $printing"
echo "libqav.so exports $(wc -l <<<"$exported") calls, each at its version, and imports no stdio output"
