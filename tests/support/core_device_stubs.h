/* The device stand-ins of core_device_stubs.cpp: the event handlers the event test calls note their names. */
#pragma once

#include <string>

/* "sio cdrom cdrom_read gpu_dma rcnt ..." in call order; tests clear it. */
extern std::string device_stub_calls;
