#pragma once
// Where the target has FMA (AVX-512 brings it), GCC fuses a product and a sum into one rounding
// across statements: vector forms that must round each step as their scalar form does carry this
// attribute. Clang fuses only within one expression, which these forms never write.
#if defined(__clang__)
#define MIZAR_NO_FP_CONTRACT
#else
#define MIZAR_NO_FP_CONTRACT gnu::optimize("fp-contract=off")
#endif
