#!/usr/bin/env bash
# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/).
exec bash "$(dirname "$0")/sanitize.sh" asan
