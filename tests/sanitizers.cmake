# Runtime options of the sanitizer builds, given to every test of this directory once all are
# declared. Any report ends the test with a failure.
function(tervane_sanitizer_environment)
    get_property(tests DIRECTORY PROPERTY TESTS)
    set(supp ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
    if(TERVANE_SANITIZE STREQUAL "address")
        set(env
            "ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
            "LSAN_OPTIONS=suppressions=${supp}/lsan.supp:print_suppressions=0"
            # The soak, smaller: instrumented code is several times slower.
            "TERVANE_SOAK_MB=10" "TERVANE_SOAK_CYCLES=300")
    elseif(TERVANE_SANITIZE STREQUAL "thread")
        # A test that starts another program forks while threads run; the child execs at once.
        set(env "TSAN_OPTIONS=suppressions=${supp}/tsan.supp:halt_on_error=1:second_deadlock_stack=1:die_after_fork=0"
                "TERVANE_SOAK_MB=2" "TERVANE_SOAK_CYCLES=100" "TERVANE_FLOOD_LINES=5000")
    endif()
    foreach(test IN LISTS tests)
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${env})
    endforeach()
endfunction()
cmake_language(DEFER CALL tervane_sanitizer_environment)
