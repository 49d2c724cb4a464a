// Hashes and arrays at a million elements: store, fetch and iterate through the
// keyed entry point, push and shift through the array functions.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include "zorv/zorv.h"

namespace {

// Measures the interpreter's hash and array functions on their own, without running a program.
// Setup builds the global state and one shared key table before the benchmarks run, so key
// formatting stays out of the timings. The hash benchmarks start from the same filled table, where
// key number i holds the integer i; the array benchmark needs no keys.
constexpr int S_count = 1000000;

// Every key in one block, each NUL-terminated, found by offset and length.
struct S_keys {
    char *bytes;
    U32 *offset;
    U8 *len;
};
S_keys keys;

// Packs the keys end to end: "key0" sits at offset 0 with length 4, "key1" at 5, "key10" at 50.
// The longest, "key999999", takes 10 bytes with its NUL, so 16 per key is enough.
void S_make_keys() {
    keys.bytes = (char *)Zorv_safesysmalloc((size_t)S_count * 16);
    keys.offset = (U32 *)Zorv_safesysmalloc((size_t)S_count * sizeof(U32));
    keys.len = (U8 *)Zorv_safesysmalloc((size_t)S_count);
    U32 at = 0;
    for (int i = 0; i < S_count; i++) {
        const int n = snprintf(keys.bytes + at, 16, "key%d", i);
        keys.offset[i] = at;
        keys.len[i] = (U8)n;
        at += (U32)n + 1;
    }
}

inline const char *S_key(int i) {
    return keys.bytes + keys.offset[i];
}

// Must run before any benchmark, since they all rely on these globals.
void S_setup() {
    ZV_start_env.je_ret = -1;
    ZV_start_env.je_mustcatch = true;
    ZV_top_env = &ZV_start_env;
    ZV_curcop = &ZV_compiling;
    for (SV *sv : {&ZV_sv_undef, &ZV_sv_placeholder}) {
        SvREFCNT(sv) = SV_IMMORTAL_REFCNT;
        SvFLAGS(sv) = SVf_READONLY;
    }
    Zorv_init_stacks();
    ZV_strtab = (HV *)Zorv_newSV_type(SVt_PVHV);
    SvFLAGS(ZV_strtab) &= ~SVphv_SHAREKEYS;
    Zorv_hv_ksplit(ZV_strtab, 512);
    S_make_keys();
}

HV *S_filled_hash() {
    HV *hv = (HV *)Zorv_newSV_type(SVt_PVHV);
    for (int i = 0; i < S_count; i++)
        Zorv_hv_common(hv, nullptr, S_key(i), keys.len[i], 0, HV_ACTION_STORE, Zorv_newSViv(i), 0);
    return hv;
}

void BM_HashStore(benchmark::State &state) {
    for (auto _ : state) {
        // Creating the hash and its million integers is timed; freeing them is not.
        HV *hv = S_filled_hash();
        state.PauseTiming();
        SvREFCNT_dec((SV *)hv);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * S_count);
}

void BM_HashFetch(benchmark::State &state) {
    HV *hv = S_filled_hash();
    IV sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < S_count; i++) {
            // The result is dereferenced unchecked, which relies on the fill having stored every
            // key.
            SV **svp = (SV **)Zorv_hv_common(hv, nullptr, S_key(i), keys.len[i], 0, HV_ACTION_SLOT,
                                             nullptr, 0);
            sum += SvIVX(*svp);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * S_count);
    SvREFCNT_dec((SV *)hv);
}

void BM_HashIterate(benchmark::State &state) {
    HV *hv = S_filled_hash();
    IV sum = 0;
    for (auto _ : state) {
        // Restarts the walk for each pass.
        Zorv_hv_iterinit(hv);
        while (HE *he = Zorv_hv_iternext_flags(hv, 0))
            sum += SvIVX(HeVAL(he));
    }
    // One full pass adds 0 to 999999, which is 499999500000, so the total must be that times the
    // passes.
    if (sum != (IV)state.iterations() * ((IV)S_count * (S_count - 1) / 2))
        state.SkipWithError("the walk missed entries");
    state.SetItemsProcessed(state.iterations() * S_count);
    SvREFCNT_dec((SV *)hv);
}

void BM_ArrayPushShift(benchmark::State &state) {
    for (auto _ : state) {
        AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
        for (int i = 0; i < S_count; i++)
            Zorv_av_push(av, Zorv_newSViv(i));
        // Shift hands over the array's reference, so each element is released here. It only
        // advances the array's start, so no elements are moved.
        for (int i = 0; i < S_count; i++)
            SvREFCNT_dec(Zorv_av_shift(av));
        SvREFCNT_dec((SV *)av);
    }
    // Each element counts twice, once pushed and once shifted.
    state.SetItemsProcessed(state.iterations() * S_count * 2);
}

} // namespace

BENCHMARK(BM_HashStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashIterate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayPushShift)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    S_setup();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
