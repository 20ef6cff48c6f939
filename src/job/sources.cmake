# Running jobs. The runner (runner.h: start_job, run_job) is here; what it
# works with has a room each below:
#   copy/     one copy: the walk over inputs x copies, its plan, its checks,
#             the encoder run, its outcome, the check after it, the output
#             guard and work files
#   input/    the scan of the source folder and the probe of each input
#   events/   the job events, where they go, the running job's counters and
#             the words for failures
#   state/    what the commands share (AppState) and the journal of jobs
#   plan/     plan lines (written by `fissora plan`, read by `fissora exec`) and exec
#   preview/  looking without encoding: job preview, frame preview, verify's folder check
fissora_folder_library(job DEPENDS locate env filter options platform stats text verify product)
file(GLOB_RECURSE _fissora_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(fissora_job PRIVATE ${_fissora_srcs})
