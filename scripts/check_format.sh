#!/usr/bin/env bash
# Fails when a C++ file of the project is not laid out as .clang-format says; `clang-format -i
# FILE` lays it out. Run by ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format) ||
  { echo "clang-format is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
git ls-files -z -- '*.cpp' '*.h' | xargs -0 "$format" --dry-run --Werror
