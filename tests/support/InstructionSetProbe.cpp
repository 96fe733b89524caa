// Prints which of the engine's instruction-set clones this processor runs, by the loader's own
// tests (GCC's clone resolver asks the same questions in the same order).
#include <cstdio>

int main()
{
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("x86-64-v4"))
        std::puts ("avx512");
    else if (__builtin_cpu_supports ("avx2"))
        std::puts ("avx2");
    else
        std::puts ("baseline");
#else
    std::puts ("baseline");
#endif
    return 0;
}
