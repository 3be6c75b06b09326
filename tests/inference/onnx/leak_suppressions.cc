// ONNX Runtime 1.29.0 loses a few bytes inside CreateEnv (14 on this build),
// once per process; the environment itself stays reachable for the life of
// the process by design. Only allocations made while load_onnx_runtime runs
// are excused, so a session, value or status the binding fails to release
// is still reported. The runtime is built without frame pointers: the full
// unwinder and a deeper stack are needed to reach the binding's frame
// through its code.
//
// The runtime's own worker threads also set up per-thread state once, inside
// pthread_once, and never free it; the binding calls no pthread_once, so
// excusing those allocations hides nothing of the binding's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:corvale::inference::load_onnx_runtime\nleak:__pthread_once_slow\n";
}
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0:malloc_context_size=100";
}
