// Built into the program only by sanitized builds. ONNX Runtime keeps a few
// bytes of its environment for the life of the process by design (its
// CreateEnv), and the runtime is built without frame pointers, so the
// program's fast unwinder cannot reach the binding's frame to tell them
// apart: a worker that loaded the runtime would end with a leak report on
// every exit. Allocations whose stack stops inside the runtime library are
// excused here; the binding's own tests still check, with the full unwinder,
// that it releases every session, value and status it takes.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }
