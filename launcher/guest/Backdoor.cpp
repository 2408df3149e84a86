// The one place where the two builds differ: Windows executes the I/O instructions, Linux hands the
// same register record to the simulated hypervisor.
#include "launcher/guest/Backdoor.h"

#ifndef _WIN32
#include "platform/hypervisor/HypervisorPort.h"
#endif

namespace {

void AddressPort(BackdoorRegisters* registers, uint16_t port) {
    registers->ax = BACKDOOR_MAGIC;
    registers->dx = (registers->dx & ~uint64_t{0xFFFF}) | port;
}

#ifdef _WIN32

// rbx, rbp, rsi and rdi are callee-saved in the Windows x64 ABI, so the stubs push them first and
// pop them last. Every register the record's address could live in gets loaded, so the address
// rides on the stack across the I/O instruction and is swapped with AX's answer afterwards. The
// compiler keeps no input in the clobbered AX, CX or DX.
// clang-format off
#define ZK_BACKDOOR_SAVE           \
    "pushq %%rbx\n\t"              \
    "pushq %%rsi\n\t"              \
    "pushq %%rdi\n\t"              \
    "pushq %[record]\n\t"

#define ZK_BACKDOOR_LOAD_BX_TO_DI  \
    "movq %[record], %%rax\n\t"    \
    "movq 8(%%rax), %%rbx\n\t"     \
    "movq 16(%%rax), %%rcx\n\t"    \
    "movq 24(%%rax), %%rdx\n\t"    \
    "movq 32(%%rax), %%rsi\n\t"    \
    "movq 40(%%rax), %%rdi\n\t"

#define ZK_BACKDOOR_STORE_BX_TO_DI \
    "xchgq (%%rsp), %%rax\n\t"     \
    "movq %%rbx, 8(%%rax)\n\t"     \
    "movq %%rcx, 16(%%rax)\n\t"    \
    "movq %%rdx, 24(%%rax)\n\t"    \
    "movq %%rsi, 32(%%rax)\n\t"    \
    "movq %%rdi, 40(%%rax)\n\t"

// AX's answer is on top of the stack, the record's address in AX.
#define ZK_BACKDOOR_STORE_AX_AND_RESTORE \
    "popq %%rbx\n\t"                     \
    "movq %%rbx, 0(%%rax)\n\t"           \
    "popq %%rdi\n\t"                     \
    "popq %%rsi\n\t"                     \
    "popq %%rbx\n\t"

void ExchangeOnPort(BackdoorRegisters* registers) {
    __asm__ __volatile__(
        ZK_BACKDOOR_SAVE
        ZK_BACKDOOR_LOAD_BX_TO_DI
        "movq 0(%%rax), %%rax\n\t"
        "inl %%dx, %%eax\n\t"
        ZK_BACKDOOR_STORE_BX_TO_DI
        ZK_BACKDOOR_STORE_AX_AND_RESTORE
        :
        : [record] "r"(registers)
        : "rax", "rcx", "rdx", "memory", "cc");
}

#define ZK_BACKDOOR_STREAM(instruction)          \
    __asm__ __volatile__(                         \
        "pushq %%rbp\n\t"                         \
        ZK_BACKDOOR_SAVE                          \
        ZK_BACKDOOR_LOAD_BX_TO_DI                 \
        "movq 48(%%rax), %%rbp\n\t"               \
        "movq 0(%%rax), %%rax\n\t"                \
        "cld\n\t"                                 \
        "rep " instruction "\n\t"                 \
        ZK_BACKDOOR_STORE_BX_TO_DI                \
        "movq %%rbp, 48(%%rax)\n\t"               \
        ZK_BACKDOOR_STORE_AX_AND_RESTORE          \
        "popq %%rbp\n\t"                          \
        :                                         \
        : [record] "r"(registers)                 \
        : "rax", "rcx", "rdx", "memory", "cc")
// clang-format on

void StreamInOnPort(BackdoorRegisters* registers) {
    ZK_BACKDOOR_STREAM("insb");
}

void StreamOutOnPort(BackdoorRegisters* registers) {
    ZK_BACKDOOR_STREAM("outsb");
}

#else

using zk::hypervisor::GuestRegisters;
using zk::hypervisor::PortCall;

static_assert(sizeof(GuestRegisters) == sizeof(BackdoorRegisters), "same register record");

void CallHypervisor(PortCall call, BackdoorRegisters* registers, bool storesBp) {
    GuestRegisters cpu{registers->ax, registers->bx, registers->cx, registers->dx,
                       registers->si, registers->di, registers->bp};
    zk::hypervisor::HandleBackdoor(call, cpu);
    registers->ax = cpu.ax;
    registers->bx = cpu.bx;
    registers->cx = cpu.cx;
    registers->dx = cpu.dx;
    registers->si = cpu.si;
    registers->di = cpu.di;
    if (storesBp)
        registers->bp = cpu.bp;
}

void ExchangeOnPort(BackdoorRegisters* registers) {
    CallHypervisor(PortCall::Exchange, registers, false);
}

void StreamInOnPort(BackdoorRegisters* registers) {
    CallHypervisor(PortCall::StreamIn, registers, true);
}

void StreamOutOnPort(BackdoorRegisters* registers) {
    CallHypervisor(PortCall::StreamOut, registers, true);
}

#endif

} // namespace

void BackdoorExchange(BackdoorRegisters* registers) {
    AddressPort(registers, BACKDOOR_PORT_LOW_BANDWIDTH);
    ExchangeOnPort(registers);
}

void BackdoorStreamIn(BackdoorRegisters* registers) {
    AddressPort(registers, BACKDOOR_PORT_HIGH_BANDWIDTH);
    StreamInOnPort(registers);
}

void BackdoorStreamOut(BackdoorRegisters* registers) {
    AddressPort(registers, BACKDOOR_PORT_HIGH_BANDWIDTH);
    StreamOutOnPort(registers);
}
