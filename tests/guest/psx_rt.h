/* The guest run-time of psx_rt.S and a few helpers for guest programs run by psx-run. */
#pragma once

typedef unsigned int u32;

#define IO32(off) (*(volatile u32 *)(0x1F800000u + (off)))
#define IO16(off) (*(volatile unsigned short *)(0x1F800000u + (off)))

void guest_puts(const char *text);
void guest_set_status(u32 value);
u32 guest_get_cause(void);
void guest_install_irq(void);
void irq_handler(void);

/* Appends the decimal digits of v to *p. */
static inline void put_dec(char **p, u32 v)
{
    char digits[12];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *(*p)++ = digits[--n];
}

static inline void put_text(char **p, const char *s)
{
    while (*s) *(*p)++ = *s++;
}
