// Counts heap allocations, per thread, by standing in for the C allocator of the whole process
// (the framework library, Qt and libstdc++'s operator new all end in these). The real work is done
// by glibc's own entry points; nothing else changes.

#include "BenchSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

// initial-exec: a thread's counter lives in its static TLS block, so reading it never allocates.
thread_local std::uint64_t tAllocations __attribute__((tls_model("initial-exec"))) = 0;

}  // namespace

extern "C" {

void* malloc(std::size_t size)
{
    ++tAllocations;
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    ++tAllocations;
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size)
{
    ++tAllocations;
    return __libc_realloc(pointer, size);
}

void free(void* pointer)
{
    __libc_free(pointer);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    ++tAllocations;
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    ++tAllocations;
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    ++tAllocations;
    void* pointer = __libc_memalign(alignment, size);
    if (!pointer)
        return 12;  // ENOMEM
    *result = pointer;
    return 0;
}

}  // extern "C"

namespace velmora::bench {

std::uint64_t allocationsOnThisThread()
{
    return tAllocations;
}

}  // namespace velmora::bench
