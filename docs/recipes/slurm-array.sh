#!/bin/bash
# A Slurm job array: each task converts its share of /data/in into /data/out; submit it with
# `sbatch slurm-array.sh`. --shard=auto counts the task's share from SLURM_ARRAY_TASK_ID and the
# array's first id, last id and number of tasks, so --array may start anywhere.
#SBATCH --job-name=rastello
#SBATCH --array=0-7
#SBATCH --cpus-per-task=8
#SBATCH --requeue

mkdir -p /data/out /data/reports
report=/data/reports/shard-$SLURM_ARRAY_TASK_ID.json
# A task run again converts what its last run did not write.
from=()
if [ -f "$report" ]; then
  mv "$report" "$report.before"
  from=(--update-from="$report.before")
fi
rastello -q -i /data/in -o /data/out --shard=auto --jobs="${SLURM_CPUS_PER_TASK:-1}" \
  --report="$report" "${from[@]}"
status=$?
# 3: the store or the machine failed, not the pictures: try the task again on another node.
if [ "$status" -eq 3 ] && [ -n "${SLURM_JOB_ID:-}" ]; then
  scontrol requeue "${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}"
fi
exit "$status"
