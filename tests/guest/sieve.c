/* A small C workload for the recompiler: a sieve of primes, a bubble sort, a checksum with multiply, divide
 * and shifts over bytes, halfwords and words on the stack and in static data. */
typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

static u8 flags[2000];
static u16 values[64];

static u32 sieve(u32 n)
{
    u32 count = 0;
    for (u32 i = 0; i < n; i++) flags[i] = 1;
    for (u32 i = 2; i < n; i++) {
        if (!flags[i]) continue;
        count++;
        for (u32 j = i + i; j < n; j += i) flags[j] = 0;
    }
    return count;
}

static void sort(u16 *v, int n)
{
    for (int i = 0; i < n; i++)
        for (int j = 0; j + 1 < n - i; j++)
            if (v[j] > v[j + 1]) {
                u16 t = v[j];
                v[j] = v[j + 1];
                v[j + 1] = t;
            }
}

int main(void)
{
    u32 seed = 12345;
    for (int i = 0; i < 64; i++) {
        seed = seed * 1103515245u + 12345u;
        values[i] = (u16)(seed >> 16);
    }
    sort(values, 64);
    int local[16];
    for (int i = 0; i < 16; i++) local[i] = (int)values[i * 4] - 30000;
    u32 sum = sieve(2000);
    for (int i = 0; i < 16; i++) sum = sum * 31 + (u32)(local[i] / 7) + (u32)(local[i] % 7);
    for (int i = 0; i < 63; i++) sum ^= (u32)(values[i] <= values[i + 1]) << (i & 31);
    return (int)sum;
}
