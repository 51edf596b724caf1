/* A CPU-bound workload for psx-run --stats: a sieve of primes, a hash over a table and integer arithmetic,
 * repeated; prints "cpu_bench done" and a checksum. */
#include "psx_rt.h"

static unsigned char sieve[8192];
static u32 table[1024];

static u32 count_primes(void)
{
    u32 n = sizeof sieve, count = 0;
    for (u32 i = 0; i < n; i++) sieve[i] = 1;
    for (u32 i = 2; i < n; i++) {
        if (!sieve[i]) continue;
        count++;
        for (u32 j = i + i; j < n; j += i) sieve[j] = 0;
    }
    return count;
}

static u32 hash_table(u32 seed)
{
    u32 h = seed;
    for (u32 i = 0; i < 1024; i++) {
        h = (h ^ (h >> 7)) * 0x9E3779B1u + i;
        table[i] = h;
    }
    u32 sum = 0;
    for (u32 i = 0; i < 1024; i++) sum += table[(i * 37) & 1023] >> (i & 7);
    return sum;
}

int main(void)
{
    u32 check = 0;
    for (u32 round = 0; round < 200; round++) {
        check += count_primes();
        check ^= hash_table(round);
        check = (check << 3) | (check >> 29);
    }
    char line[64], *p = line;
    put_text(&p, "cpu_bench done ");
    put_dec(&p, check);
    *p++ = '\n';
    *p = 0;
    guest_puts(line);
    return 0;
}

void irq_handler(void) {}
