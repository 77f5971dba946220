#!/usr/bin/env bash
# Makes the fuzz targets' seeds and dictionaries from the sources, next to the committed seeds of
# tests/fuzz/corpus/<target>:
#   command  one request per command, every argument key given a text;
#   relay    every raw string literal of the tests (the tables of record and reply cases);
#   apply    the literals among them that are change records, and runs of three committed seeds;
#   csv      (the committed seeds only).
# Dictionaries: JSON tokens, command names, argument keys, record keys, entity words and column
# names, SQL words, and the bytes that matter to the CSV reader.
# Usage: tests/fuzz/make_corpus.sh <folder>    (writes <folder>/<target>/ and <folder>/<target>.dict)
#
# The committed command and apply seeds come from the tests themselves: every call the command
# tests make, and every change-log operation those calls write. To make them again, build the
# tests and run them with DORVANE_FUZZ_SEEDS set, then fold the result into the corpus:
#   DORVANE_FUZZ_SEEDS=/tmp/seeds build/dev/tests/dorvane_tests
#   build/fuzz/tests/fuzz/command_fuzzer -merge=1 tests/fuzz/corpus/command /tmp/seeds/command
#   build/fuzz/tests/fuzz/apply_fuzzer -merge=1 tests/fuzz/corpus/apply /tmp/seeds/apply
set -euo pipefail
cd "$(dirname "$0")/../.."
out=${1:?output folder}
mkdir -p "$out/command" "$out/relay" "$out/apply" "$out/csv"

count=0
seed() {  # seed <target> <text>
  count=$((count + 1))
  printf '%s' "$2" > "$out/$1/gen-$count"
}
kw() {  # one dictionary line per argument (and per line of standard input with -)
  { if [ "$1" = - ]; then cat; else printf '%s\n' "$@"; fi; } | sed 's/\\/\\\\/g; s/"/\\"/g; s/.*/kw="&"/'
}

# Raw string literals written on one line: R"(...)" or R"x(...)x".
literals=$(grep -rhoP 'R"(\w*)\(.*?\)\1"' --include='*_test.cpp' tests | sed -E 's/^R"(\w*)\((.*)\)\1"$/\2/' | sort -u)
while IFS= read -r text; do
  [ -n "$text" ] || continue
  seed relay "$text"
  case "$text" in *'"entity_type"'*'"op_type"'*) seed apply "$text" ;; esac
done <<< "$literals"

# Runs of three operations, one per line, from the committed apply seeds: the routes of the apply
# (each input goes through all of them) then meet stretches, deletes inside them and records that
# an earlier operation of the run wrote.
apply_seeds=(tests/fuzz/corpus/apply/*)
for ((i = 0; i + 2 < ${#apply_seeds[@]}; i += 3)); do
  seed apply "$(cat "${apply_seeds[i]}")"$'\n'"$(cat "${apply_seeds[i + 1]}")"$'\n'"$(cat "${apply_seeds[i + 2]}")"
done

# One request per command, every value key given a text.
# (-z reads each file whole, so a declaration may span lines.)
commands=$(grep -rhozP 'make_command<[^>]*>\(\s*"\w+",\s*Mode::\w+,\s*\{[^}]*\}' src/commands | tr '\0\n' '\n ')
while IFS= read -r declaration; do
  [ -n "$declaration" ] || continue
  [[ $declaration =~ \(\ *\"([A-Za-z0-9_]+)\" ]] || continue
  name=${BASH_REMATCH[1]}
  keys=${declaration##*\{}
  keys=${keys%\}}
  IFS=',' read -ra parts <<< "${keys// /}"
  object=""
  for key in "${parts[@]}"; do
    case "$key" in '"db"' | '"cryptoDb"' | '"sm"') continue ;; esac
    object+="${object:+,}$key:\"x1\""
  done
  seed command "{\"cmd\":\"$name\",\"args\":{$object}}"
done <<< "$commands"

json_tokens=('{' '}' '[' ']' ':' ',' '"' 'null' 'true' 'false' '-1' '0' '1.5' '1e-7' '1e400' '-0'
             '2147483647' '2147483648' '-2147483649' '9223372036854775807' '18446744073709551615'
             '9223372036854775808' '-9223372036854775809' '\u0000' '\ud83d\ude00' '\ud800' '"x1"' '"w1"')
sql_words=("'" "''" '"' '%' '_' '*' ';' '--' '/*' 'NULL' 'SELECT' 'DROP TABLE' 'OR' 'AND' 'NOT' 'NEAR'
           'MATCH' 'LIKE' 'ESCAPE' '1=1' '(' ')' 'INV-' 'INV--' '2024-01-01 00:00:00' 'all')
record_keys=$(
  {
    grep -rhozP 'DORVANE_RECORD\(\s*[A-Z]\w*\s*,[^)]*\)' --exclude=record.h src | tr '\0\n' '  ' | grep -oP '\b[a-z][a-z_0-9]*\b'
    grep -rhoP 'field\("\w+"' src | grep -oP '"\K\w+'
  } | sort -u)
command_words=$(printf '%s\n' "$commands" | grep -oP '"\K\w+(?=")' | sort -u)
# The entity words and the column names a pulled operation may write.
entity_words=$(sed -n '/^const std::vector<EntityKind>& catalogue()/,/^}/p' src/sync/entity_catalog.cpp | grep -oP '"\K[a-z_]+(?=")' | sort -u)

{
  kw "${json_tokens[@]}" "${sql_words[@]}" cmd args raw
  printf '"%s"\n' $command_words $record_keys | kw -
} > "$out/command.dict"
{
  kw "${json_tokens[@]}"
  printf '"%s"\n' $record_keys | kw -
} > "$out/relay.dict"
{
  kw "${json_tokens[@]}" "${sql_words[@]}" '"INSERT"' '"UPDATE"' '"DELETE"' '"dev-local"' '"dev-sender"'
  printf '"%s"\n' $entity_words | kw -
} > "$out/apply.dict"
printf '%s\n' 'kw="\x0a"' >> "$out/apply.dict"  # the line between two operations of a run
# (written as libFuzzer's escapes: TAB, CR, LF, the byte-order mark, bytes UTF-8 refuses)
printf '%s\n' 'kw=","' 'kw="\x09"' 'kw="\""' 'kw="\"\""' 'kw="\x0d"' 'kw="\x0a"' 'kw="\x0d\x0a"' \
  'kw="\xef\xbb\xbf"' 'kw="\xff"' 'kw="\xc3"' 'kw="\xe0\x80\x80"' 'kw="\xf0\x9f\x98\x80"' 'kw="\xed\xa0\x80"' \
  > "$out/csv.dict"
