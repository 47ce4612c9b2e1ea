#!/usr/bin/env bash
# The test command's list of skipped cases, from test programs run as the test
# command runs them: a recorder that writes nothing, overwrites what an earlier
# program wrote, or lists a case that passed fails here.
#
#   check-skip-listing.sh <the probe program>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

probe="$1"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

# Two programs, one after the other, into one log.
TARV_SKIPPED_LOG="$log" "$probe" --gtest_color=no --gtest_filter='SkipProbe.SkipsWithAReasonOfTwoLines:SkipProbe.Passes'
TARV_SKIPPED_LOG="$log" "$probe" --gtest_color=no --gtest_filter='SkipProbe.SkipsWithoutAReason'

expected='== Skipped test cases (2)
    SkipProbe.SkipsWithAReasonOfTwoLines: port 28301 is held by another program
    SkipProbe.SkipsWithoutAReason: no reason given'
listed="$(list_skipped_cases "$log")"

if [ "$listed" != "$expected" ]; then
    echo "The listing of skipped cases reads:"
    echo "$listed"
    echo "where it should read:"
    echo "$expected"
    exit 1
fi
