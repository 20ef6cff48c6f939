#!/bin/bash
# One fission plan spread over a Slurm cluster as a job array: every array
# task runs its share of the plan's lines (`fissora exec --slice`), skipping
# copies that are already complete, and writes a report of its lines.
#
#   fissora plan job.json > /shared/plan.jsonl        # once, anywhere
#   sbatch --array=0-15 --export=ALL,FISSORA_PLAN=/shared/plan.jsonl scripts/slurm-exec-array.sbatch
#
# The array must be one contiguous range (0-15, 1-8 ...); its size is the
# number of shares. Submitting the same array again runs only the copies that
# failed or are missing. Environment:
#   FISSORA_PLAN        the plan file (required), on storage every node sees
#   FISSORA             the program (default: fissora on PATH)
#   FISSORA_MAP_PREFIX  OLD=NEW when the nodes mount the storage elsewhere
#   FISSORA_REPORT_DIR  where exec-report-TASK.jsonl goes (default: the working folder)
#SBATCH --job-name=fissora-exec
#SBATCH --cpus-per-task=2
#SBATCH --output=fissora-exec-%A_%a.log
set -euo pipefail
: "${FISSORA_PLAN:?set FISSORA_PLAN to the plan file}"
task=${SLURM_ARRAY_TASK_ID:?run this as a Slurm array task (sbatch --array=...)}
count=${SLURM_ARRAY_TASK_COUNT:?run this as a Slurm array task (sbatch --array=...)}
first=${SLURM_ARRAY_TASK_MIN:-0}
args=(exec --slice "$((task - first))/$count" --skip-existing
      --report "${FISSORA_REPORT_DIR:-.}/exec-report-$task.jsonl")
if [ -n "${FISSORA_MAP_PREFIX:-}" ]; then args+=(--map-prefix "$FISSORA_MAP_PREFIX"); fi
exec "${FISSORA:-fissora}" "${args[@]}" "$FISSORA_PLAN"
