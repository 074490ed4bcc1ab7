// Compiles a function also for the wider vector units (AVX2, AVX-512) of
// x86-64, the loader picking the one the processor has. Clang builds (the
// fuzzers) keep the one baseline version, and so do ThreadSanitizer builds:
// the loader runs the picking before that run-time is up, which crashes.
#pragma once

#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ZP_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define ZP_VECTOR_CLONES
#endif
