#!/usr/bin/env bash
# The whole suite under ThreadSanitizer (build-tsan/).
exec bash "$(dirname "$0")/sanitize.sh" tsan
