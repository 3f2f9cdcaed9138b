#pragma once
// Hand-written BIOS-table units for the interrupt, exception and thread
// scheduler tests, and what they observed. Addresses of the units:
#include <cstdint>

enum : uint32_t {
  // Exception handlers (RAM, reached through the vector words at 0x80000080).
  kUnitVector = 0x80000080u,     // lui k0, 0x8000 / addiu k0, k0, 0x5500 / jr k0 / nop
  kUnitAckHandler = 0x80005000u, // ack I_STAT with s7, v0 = 0x55, jr EPC with RFE
  kUnitNestHandler = 0x80005100u,// k1 = EPC, IEc on, block end, jr k1 with RFE
  kUnitNestResume = 0x80005110u,
  kUnitReloadHandler = 0x80005200u,  // v0 = 0x77, context reload to kUnitRetHandler
  kUnitRetHandler = 0x80005300u, // jr EPC with RFE
  kUnitSwitchHandler = 0x80005400u,  // ack with s7, current TCB = s1, jr EPC with RFE
  kUnitSyscallHandler = 0x80005500u, // jr EPC with RFE
  kUnitRomHandler = 0xBFC00180u, // BEV vector: ack with s7, jr EPC with RFE
  // Interrupted code and guest threads (ROM unless said).
  kUnitMain = 0xBFC03000u,       // v0 = 1 | block end | v0 += 10, jr ra
  kUnitMainNext = 0xBFC03008u,
  kUnitThreadA = 0xBFC04000u,    // TCB(s5).pc = s4, a1 = s1, jal ChangeThread | s0 += 100, jr s2
  kUnitThreadAResume = 0xBFC04010u,
  kUnitThreadLoop = 0xBFC04100u, // s1 += 192, a1 = s1, jal ChangeThread | bne s1, s6 loop | jr s2
  kUnitThreadLoopResume = 0xBFC04110u,
  kUnitThreadLoopEnd = 0xBFC04118u,
  kUnitSpinRom = 0xBFC04200u,    // s0 += 1, b self (a block end each turn)
  kUnitNestedCall = 0xBFC04300u, // nested dispatch call of kUnitThreadA
  kUnitChangeThread = 0xBFC05000u,   // a0 = 3, syscall, jr ra
  kUnitChangeThreadSyscall = 0xBFC05004u,
  kUnitThreadB = 0xBFC06000u,    // s3 += 7, jr ra
  kUnitIdle = 0xBFC07000u,       // b self (a block end each turn)
  kUnitResumed = 0xBFC07100u,    // jr s2
  kUnitEnd = 0xBFC08000u,        // jr ra
  kUnitSpinRam = 0x80008000u,    // s0 += 1, b self, in RAM below 64 KiB
};

enum UnitId : uint32_t {
  U_VECTOR,
  U_ACK,
  U_NEST,
  U_RELOAD,
  U_RET,
  U_SWITCH,
  U_SYSCALL,
  U_ROM,
  U_MAIN,
  U_MAIN_NEXT,
  U_THREAD_A,
  U_THREAD_A_RESUME,
  U_LOOP,
  U_SPIN,
  U_NESTED_CALL,
  U_CHANGE_THREAD,
  U_THREAD_B,
  U_IDLE,
  U_RESUMED,
  U_END,
  U_COUNT,
};

// What a unit saw when it was entered (at its function start).
struct UnitEntrySnapshot {
  uint32_t sr;
  uint32_t cause;
  uint32_t epc;
  uint32_t k0;
  uint32_t sp;
  int32_t dispatch_depth;
  uint32_t in_exception;
  int exec_phase;
};

struct IrqUnitLog {
  uint32_t entries[U_COUNT];
  UnitEntrySnapshot last[U_COUNT];
  uint32_t spin_turns;  // block ends of the spin units
  uint32_t idle_turns;
  // Called by the spin and idle units at every turn, before their block end
  // (host-side test hook; null = none).
  void (*on_turn)(uint32_t turn);
};

extern IrqUnitLog g_irq_log;
