/* The span routines again, for x86-64 hosts with AVX2: eight pixels a vector (span_wide). gs_draw.cpp
 * chooses them when the host has AVX2 and BMI2. */
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define GS_SPAN_WIDE 1
#include "platform/gs/gs_span.cpp"
#endif
