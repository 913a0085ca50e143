# Sourced by the shell suites that start the programs.
# end_processes RUNTIME_DIR [PID...]: ends the processes given and every worker listening below
# RUNTIME_DIR/sweepfold (a worker runs detached; its socket is named after its process id), each by
# its id, and waits until all are gone.
end_processes() {
    local runtime=$1
    shift
    local pids=("$@")
    for socket in "$runtime"/sweepfold/worker.*; do
        [ -e "$socket" ] && pids+=("${socket##*.}")
    done
    [ ${#pids[@]} -gt 0 ] || return 0
    kill "${pids[@]}" 2>/dev/null || true
    for pid in "${pids[@]}"; do
        while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
    done
}
