# Sourced by the shell suites that start the programs.
# end_processes RUNTIME_DIR [PID...]: ends the processes given and every worker listening below
# RUNTIME_DIR/sweepfold (a worker runs detached; its socket is named after its process id), each by
# its id, and waits until all are gone: 10 s for SIGTERM, then SIGKILL; fails when one outlives that.
end_processes() {
    local runtime=$1
    shift
    local pids=("$@")
    for socket in "$runtime"/sweepfold/worker.*; do
        [ -e "$socket" ] && pids+=("${socket##*.}")
    done
    [ ${#pids[@]} -gt 0 ] || return 0
    kill "${pids[@]}" 2>/dev/null || true
    local pid tries
    for pid in "${pids[@]}"; do
        for ((tries = 0; tries < 200; tries++)); do
            kill -0 "$pid" 2>/dev/null || continue 2
            sleep 0.05
        done
        echo "process $pid did not end on SIGTERM within 10 s: killed" >&2
        kill -KILL "$pid" 2>/dev/null || true
        return 1
    done
}
