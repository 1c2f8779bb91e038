#pragma once
// The protocol's numbers, named once for the tool, the simulated board and
// the tests: the unit address, the function codes (Modbus functions 4 and 6
// and the board's own download functions), the framing modes and the
// activity codes of a run.
#include <cstdint>

constexpr uint8_t UNIT_ADDRESS = 0x01;

// Requests the tool sends.
constexpr uint8_t FN_READ_INPUT_REGISTERS = 0x04;
constexpr uint8_t FN_WRITE_SINGLE_REGISTER = 0x06;
constexpr uint8_t FN_INFO = 0x13; // also the information reply
constexpr uint8_t FN_DOWNLOAD_START = 0x16;
constexpr uint8_t FN_DATA_BLOCK = 0x17;
constexpr uint8_t FN_DOWNLOAD_END = 0x18;
constexpr uint8_t FN_STOP = 0x19;
constexpr uint8_t FN_BOOT_ANSWER = 0xA2;

// Replies only the board sends.
constexpr uint8_t FN_BOOT_REQUEST = 0x12;
constexpr uint8_t FN_NAME_VERDICT = 0x20;
constexpr uint8_t FN_RESEND = 0x80;
constexpr uint8_t FN_REJECTED = 0xAA;

// A Modbus exception reply carries its request's function code with this bit.
constexpr uint8_t FN_EXCEPTION_BIT = 0x80;

// How a run frames its units, by its link (link/Framing.h).
enum : uint8_t { FRAME_MODE_NONE = 0, FRAME_MODE_RTU = 1, FRAME_MODE_TCP = 2 };

// The activity code (WorkMode): what runs now; the main window refuses to
// change tabs while it is not WORK_NONE.
enum WorkMode : int32_t {
    WORK_NONE = 0,
    WORK_BOOT_LOADER_DOWNLOAD = 1,
    WORK_APPLICATION_DOWNLOAD = 2,
    WORK_MONITOR_SERIAL = 4,
    WORK_MONITOR_LAN = 5,
};
