#!/bin/sh
# The shares' reports as one, a line a picture, sorted by its name; then what failed, and which
# of those another try may convert ("retry": true: the store or the machine failed them).
jq -cs 'sort_by(.input)[]' /data/reports/shard-*.json > /data/reports/all.json
jq -r 'select(.status == "failed") | [.input, .reason] | @tsv' /data/reports/all.json > /data/reports/failed.tsv
jq -r 'select(.retry) | .input' /data/reports/all.json > /data/reports/retry.txt
jq -s 'group_by(.status) | map({(.[0].status): length}) | add' /data/reports/all.json
