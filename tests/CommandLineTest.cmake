# The built program before any window exists: --help and --version answer on standard output and
# exit 0, and without a reachable display it says so in Russian on standard error and exits 1,
# never aborting. Run as: cmake -DPROGRAM=path -DVERSION=x.y.z -P CommandLineTest.cmake

# Runs the program with no display in reach, plus the given arguments and environment.
function(run_without_display)
    cmake_parse_arguments(RUN "" "" "ARGS;ENV" ${ARGN})
    execute_process(
        COMMAND env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE
                ${RUN_ENV} ${PROGRAM} ${RUN_ARGS}
        RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
    set(code "${code}" PARENT_SCOPE)
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
endfunction()

function(report what)
    message(SEND_ERROR "${what}\n  exit: ${code}\n  stdout: ${out}\n  stderr: ${err}")
endfunction()

function(expect_no_display case)
    run_without_display(${ARGN})
    # An abort comes back as the text "Child aborted", not as the number 1.
    if(NOT code STREQUAL "1")
        report("${case}: exit code is not 1")
    endif()
    # Said in Russian, first thing: Qt's own English complaints must not come before it.
    string(FIND "${err}" "charcount: программе нужен графический сеанс" at)
    if(NOT at EQUAL 0)
        report("${case}: standard error does not start with the Russian message")
    endif()
    if(NOT out STREQUAL "")
        report("${case}: something on standard output")
    endif()
endfunction()

expect_no_display("nothing set")
expect_no_display("an argument it ignores" ARGS --frobnicate)
expect_no_display("-platform xcb" ARGS -platform xcb)
expect_no_display("QT_QPA_PLATFORM=xcb" ENV QT_QPA_PLATFORM=xcb)
expect_no_display("a display nobody serves" ENV DISPLAY=:9999)
expect_no_display("a compositor nobody serves" ARGS -platform wayland
                  ENV WAYLAND_DISPLAY=charcount-no-such-compositor)
expect_no_display("a platform plugin that is not installed" ENV QT_QPA_PLATFORM=charcount-none)

run_without_display(ARGS --version)
if(NOT code STREQUAL "0" OR NOT out STREQUAL "charcount ${VERSION}\n")
    report("--version: expected exit 0 and \"charcount ${VERSION}\"")
endif()

run_without_display(ARGS --frobnicate --help)
string(FIND "${out}" "--version" at)
string(FIND "${out}" "[ФАЙЛ...]" files_at)
if(NOT code STREQUAL "0" OR at EQUAL -1 OR files_at EQUAL -1 OR NOT err STREQUAL "")
    report("--help: expected exit 0 and a usage text naming --version and the files")
endif()

# After "--", --help is a file's name, and a file needs a window like any other.
expect_no_display("--help after --" ARGS -- --help)
expect_no_display("a file named" ARGS notes.txt)
