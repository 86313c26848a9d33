// Linked into every executable of the sanitizer build (SANITIZE=ON) and no
// other: the options the sanitizer runtimes start with, so that the programs
// the e2e tests run as child processes check exactly what the test binaries
// do. ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS still override them.
//
// Any report ends the process at once with status 86. The tests expect 0 or 1
// from a program, so a report in a child process fails the test that ran it
// even where the test expects the program to fail.

#ifndef LSAN_SUPPRESSIONS_FILE
#error "LSAN_SUPPRESSIONS_FILE must name the LeakSanitizer suppressions file"
#endif

extern "C" {

const char* __asan_default_options() {
  return "halt_on_error=1:detect_leaks=1:exitcode=86";
}

const char* __lsan_default_options() {
  return "suppressions=\"" LSAN_SUPPRESSIONS_FILE "\":print_suppressions=0";
}

const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:exitcode=86";
}

}
