#!/usr/bin/env bash
# Builds the fuzzer's seeds and dictionary from the sources:
#   - every raw string literal of the tests (the tables of record and reply cases), as it is and,
#     for objects and arrays, as the value of the record and list arguments commands take;
#   - for every command, an argument object with each of its value keys;
#   - a dictionary of JSON tokens, argument keys and record keys.
# Usage: tests/fuzz/make_corpus.sh <corpus-dir> <dict-file>
# (tests/fuzz/corpus holds its output as committed; run.sh runs it again so new tests count too.)
set -euo pipefail
cd "$(dirname "$0")/../.."
corpus=${1:?corpus folder}
dict=${2:?dictionary file}
mkdir -p "$corpus"

count=0
seed() {
  count=$((count + 1))
  printf '%s' "$1" > "$corpus/seed-$count"
}

# Raw string literals written on one line: R"(...)" or R"x(...)x".
literals=$(grep -rhoP 'R"(\w*)\(.*?\)\1"' --include='*_test.cpp' tests | sed -E 's/^R"(\w*)\((.*)\)\1"$/\2/' | sort -u)
while IFS= read -r text; do
  [ -n "$text" ] || continue
  seed "$text"
  case "$text" in
    '{'* | '['*)
      seed "{\"data\":$text,\"userId\":\"u1\",\"workspaceId\":\"default\",\"id\":\"x1\"}"
      ;;
  esac
  case "$text" in
    '['*)
      lists=""
      for key in phones emails socials addresses mappings permissions labelIds; do lists+="\"$key\":$text,"; done
      seed "{$lists\"id\":\"x1\",\"contactId\":\"c1\",\"companyId\":\"c1\"}"
      ;;
  esac
done <<< "$literals"

# One argument object per command, every value key given a text.
# (-z reads each file whole, so a declaration may span lines.)
commands=$(grep -rhozP 'make_command<[^>]*>\(\s*"\w+",\s*Mode::\w+,\s*\{[^}]*\}' src/commands | tr '\0\n' '\n ')
command_keys=$(printf '%s\n' "$commands" | sed -E 's/.*\{(.*)\}/\1/')
while IFS= read -r keys; do
  [ -n "$keys" ] || continue
  IFS=',' read -ra parts <<< "${keys// /}"
  object=""
  for key in "${parts[@]}"; do
    case "$key" in '"db"' | '"cryptoDb"' | '"sm"') continue ;; esac
    object+="${object:+,}$key:\"x1\""
  done
  seed "{$object}"
done <<< "$command_keys"

{
  for token in '{' '}' '[' ']' ':' ',' '"' 'null' 'true' 'false' '-1' '0' '1.5' '1e-7' '18446744073709551615' \
               '9223372036854775808' '-9223372036854775809' '\\u0000' '\\ud83d\\ude00'; do
    printf 'kw="%s"\n' "$(printf '%s' "$token" | sed 's/"/\\"/g')"
  done
  {
    printf '%s\n' "$commands" | grep -oP '"\w+"'
    grep -rhozP 'DORVANE_RECORD\(\s*[A-Z]\w*\s*,[^)]*\)' --exclude=record.h src | tr '\0\n' '  ' | grep -oP '\b[a-z][a-z_0-9]*\b' | sed 's/.*/"&"/'
    grep -rhoP 'field\("\w+"' src | grep -oP '"\w+"'
  } | sort -u | sed 's/"/\\"/g; s/.*/kw="&"/'
} > "$dict"
