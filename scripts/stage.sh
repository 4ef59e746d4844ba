# Sourced by the scripts, after they set top: each stage's output goes to
# a log in build-logs/, and the stage prints one line, followed by the
# log's last lines when it fails.
logs="$top/build-logs"
mkdir -p "$logs"

# stage NAME LOG COMMAND [ARG ...]: runs the command with its output in
# build-logs/LOG; the status is the command's.
stage() {
    stage_name=$1 stage_log="$logs/$2"
    shift 2
    stage_start=$(date +%s)
    stage_status=0
    "$@" >"$stage_log" 2>&1 || stage_status=$?
    stage_time=$(($(date +%s) - stage_start))
    if [ "$stage_status" -eq 0 ]; then
        echo "$stage_name: ok, ${stage_time} s$(stage_summary "$stage_log")"
        return 0
    fi
    echo "$stage_name: FAILED (status $stage_status, ${stage_time} s), the end of $stage_log:"
    tail -n 40 "$stage_log" | sed 's/^/    /'
    return "$stage_status"
}

# What a test stage's log says of its tests, for its line.
stage_summary() {
    set -- $(ctest_counts "$1")
    [ "$#" -eq 3 ] && echo ", $1 passed, $2 failed, $3 skipped"
}

# ctest_counts LOG: the passed, failed and skipped tests of a ctest run,
# nothing when the log holds none.
ctest_counts() {
    sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests* failed out of \([0-9]*\)$/\1 \2/p' "$1" |
        tail -n 1 | {
            read -r failed total || exit 0
            skipped=$(grep -c '^[[:space:]]*[0-9]* - .* (Skipped)$' "$1" || :)
            echo "$((total - failed - skipped)) $failed $skipped"
        }
}

# ctest_skips BUILD_DIR: a line "NAME<TAB>REASON" for each test that the
# last ctest run in BUILD_DIR skipped, the reason the test's own message.
ctest_skips() {
    awk '
        / Testing: / { name = $3; reason = "" }
        /: Skipped$/ { if ((getline line) > 0) reason = line }
        /^\[  SKIPPED \] [^ ]+ \(/ { print name "\t" (reason != "" ? reason : "(no reason given)") }
    ' "$1/Testing/Temporary/LastTest.log" 2>/dev/null || :
}

# configure BUILD_DIR CMAKE_ARG ...: configures a build tree with Ninja.
configure() {
    configure_dir=$1
    shift
    cmake -S "$top" -B "$configure_dir" -G Ninja "$@"
}

# The build that the sanitized suite and the fuzz targets share: clang
# with AddressSanitizer, UBSan and libFuzzer's coverage, warnings as
# errors.
sanitized_build="$top/build-fuzz"
configure_sanitized() {
    configure "$sanitized_build" -DCMAKE_CXX_COMPILER=clang++ -DREVSTORE_FUZZ=ON \
        -DREVSTORE_WERROR=ON
}

# Every finding fails: UBSan stops at the first report, ASan at the first
# error, and a leak found at the exit of revstore or of a test binary
# turns its status non-zero.
sanitized_ctest() {
    ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        ctest --test-dir "$sanitized_build" --output-on-failure -j "$(nproc)"
}
