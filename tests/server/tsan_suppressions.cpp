// Read by ThreadSanitizer at start-up when the tests are built with it; unused otherwise.
//
// cpp-httplib comes as a compiled library without ThreadSanitizer's instrumentation, so its own
// synchronisation is invisible to it:
// - its memcpy and memcmp calls show up as races between its worker threads;
// - the regular expressions it keeps in function-local statics (the client's status line) are
//   built under a guard whose fast path is not seen, so every later match looks like a race.
// Our own code, and everything it calls, is still checked.
// The name is the sanitizer's own hook.
extern "C" const char *__tsan_default_suppressions() { // NOLINT(bugprone-reserved-identifier)
    return "called_from_lib:libcpp-httplib.so\n"
           "race:std::__detail::_BracketMatcher\n"
           "race:std::__detail::_Executor\n"
           "race:std::__detail::_NFA\n";
}
