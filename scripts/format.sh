#!/usr/bin/env bash
# Formats the project's C++ sources with its .clang-format; CMake files and every other file are
# left alone (clang-format would take them for C++ and mangle their comments).
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format -i
