/* The hardware sound plug-in: keeps the silent plug-in's register image, sound RAM image and state record, and
 * mirrors the guest's sound writes onto core 0 of the SPU2, which decodes, mixes and plays the voices itself;
 * core 1 takes core 0's output and sends it to the audio output. It comes in three forms: the full one, one
 * without pitch scaling and with a lower core-1 input volume, and the earlier one with the smaller register map
 * (no reverb enable, work area or settings) and its own data-port write. */
#pragma once

#include "platform/types.h"

struct SpuPluginOps;

enum {
    SPU_HW_FULL = 0,    /* emu-hwsound */
    SPU_HW_B = 1,       /* emu-hwsound-b: pitch unscaled, core-1 input volume 0x3FFF */
    SPU_HW_A = 2,       /* emu-hwsound-a: the earlier form */
};

enum : u32 {
    SPU2_GUEST_RAM_BASE = 0x20000u,         /* SPU2 halfword where guest sound RAM starts */
    SPU2_GUEST_RAM_BASE_FIRST = 0x8000u,    /* the same in the earlier form */
};

/* The SPU2's register block as the EE reaches it. */
extern const u32 spu2_regs;

/* Byte address of the data port and DMA in the guest sound RAM; starts at 0. */
extern u32 spu_hw_xfer_addr;
/* The DMA bits (AND 0x30) of the last control write that had bit 5 set; 0 otherwise and after block transfers. */
extern u16 spu_dma_mode;
/* Set once spu_hw_open has set the SPU2 up; cleared by close. */
extern int spu_hw_is_up;
/* The form bound last (SPU_HW_FULL, SPU_HW_B or SPU_HW_A). */
extern int spu_hw_form;

/* Stores the plug-in's members for form into ops and makes form the one the plug-in runs as. The full and
 * second forms leave reserved2, reserved3, write_ram, read_ram, write_data and read_data null. */
void spu_hw_bind(SpuPluginOps *ops, int form);
void spu_hw_bind_full(SpuPluginOps *ops);
void spu_hw_bind_b(SpuPluginOps *ops);
void spu_hw_bind_a(SpuPluginOps *ops);

/* Sets up the SPU2 (IOP bus and DMA, both cores reset, mixing, effect areas, volumes, sound memory cleared)
 * unless it is up already. Returns 0. */
int spu_hw_open(int display);
/* Marks the SPU2 as not set up, so the next open sets it up again. Returns 0. */
int spu_hw_close(void);

/* Guest register write: into the image, and mirrored onto the SPU2 where the register has a counterpart. */
void spu_hw_write_register(u32 address, u16 value);
/* Guest register read: the image, or the SPU2's envelope level, loop and transfer addresses, voice end flags,
 * status and control, the kept IRQ address, or a data-port read. */
u16 spu_hw_read_register(u32 address);

/* DMA into sound RAM: halfwords into the RAM image and through the SPU2's FIFO in bursts of 32; a count of 0
 * or less only clears spu_dma_mode. */
void spu_hw_write_data_block(u16 *src, int halfwords);
/* DMA out of sound RAM, served from the RAM image. */
void spu_hw_read_data_block(u16 *dst, int halfwords);

/* Zeroes 0x80000 halfwords of SPU2 memory through core n's FIFO from halfword 0, then points the core's
 * transfer address at halfword 0x80000. */
void spu_hw_clear_spu2_ram(int core);

/* One data-port read from the RAM image (the transfer address moves on; at the wrap the SPU2's goes back to
 * the guest RAM's base). */
u16 spu_hw_read_data(void);

/* The earlier form's data-port write: the halfword into the RAM image and through the SPU2 as a one-halfword
 * manual transfer, which it waits for. */
void spu_hw_write_data(u16 value);
/* The earlier form's address-based RAM access: the data port, the address being unused. */
int spu_hw_write_ram(u32 address, u16 value);
u16 spu_hw_read_ram(u32 address);

/* The silent plug-in's state record, its load replaying the registers through spu_hw_write_register. */
int spu_hw_state_io(int mode, void *record);
