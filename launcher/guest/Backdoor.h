// The backdoor: one I/O instruction on a port the hypervisor intercepts, with the request in the
// general registers and the answer left in the same registers.
#pragma once

#include <cstdint>

struct BackdoorRegisters {
    uint64_t ax;
    uint64_t bx;
    uint64_t cx;
    uint64_t dx;
    uint64_t si;
    uint64_t di;
    uint64_t bp;
};

static_assert(sizeof(BackdoorRegisters) == 7 * sizeof(uint64_t), "seven registers, no padding");

constexpr uint32_t BACKDOOR_MAGIC = 0x52784A71;
constexpr uint16_t BACKDOOR_PORT_LOW_BANDWIDTH = 0x4A62;
constexpr uint16_t BACKDOOR_PORT_HIGH_BANDWIDTH = 0x4A63;

// Low-bandwidth call: sets AX to the magic and DX's low half to the low-bandwidth port (DX's upper
// bits go along unchanged), executes a 32-bit IN and stores AX, BX, CX, DX, SI and DI back.
void BackdoorExchange(BackdoorRegisters* registers);
// High-bandwidth transfers of CX bytes: REP INSB to the memory at DI, REP OUTSB from the memory at
// SI. AX gets the magic, DX's low half the high-bandwidth port; all seven registers are loaded and
// stored back.
void BackdoorStreamIn(BackdoorRegisters* registers);
void BackdoorStreamOut(BackdoorRegisters* registers);
