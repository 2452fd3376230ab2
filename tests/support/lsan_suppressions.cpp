// The leaks that the sanitizer build's leak checker reports at the exit of
// a program and that are not ours, in one place for every test program,
// every program the tests start and the picture program (the build links
// this object into each; see vellora_lsan_suppressions).
//
// The font library keeps its caches for the life of the process.

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
