#!/bin/sh
# GNU parallel runs 8 shares of /data/in, here or on the machines of --sshloginfile, and tries a
# share again (up to 3 times) only when it failed because of the store or the machine (exit 3):
# a share whose pictures are bad (exit 1) is not tried again, its report names them. Each try
# converts only what is not up to date yet.
mkdir -p /data/out /data/reports
seq 1 8 | parallel --retries 3 '
  rastello -q -i /data/in -o /data/out --update --shard={}/8 --report=/data/reports/shard-{}.json
  status=$?
  [ "$status" -eq 1 ] && exit 0
  exit "$status"'
