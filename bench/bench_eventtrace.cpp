#include "common/EventTrace.h"

#include <benchmark/benchmark.h>

namespace
{

// What a traced function pays while tracing is off: one load of the flag.
void BM_TraceScopeOff(benchmark::State &state)
{
    zik::EventTrace::ResetForTesting();
    for (auto _ : state)
    {
        ZIK_TRACE_SCOPE();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TraceScopeOff);

// One enter and one leave record per iteration, from one or several threads at once.
void BM_TraceScopeOn(benchmark::State &state)
{
    if (state.thread_index() == 0)
    {
        zik::EventTrace::ResetForTesting();
        zik::EventTrace::Enable(1 << 20);
    }
    for (auto _ : state)
    {
        ZIK_TRACE_SCOPE();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TraceScopeOn)->Threads(1)->Threads(4);

} // namespace
