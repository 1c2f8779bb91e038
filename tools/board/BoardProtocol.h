#pragma once
// Function codes and sizes of the board's side of both protocols: the firmware
// download functions of its own and the Modbus register functions 4 and 6.
#include "link/Protocol.h"

#include <cstddef>
#include <cstdint>

namespace board {

// The unit address and the function codes are the tool's own names.
using ::UNIT_ADDRESS;
using ::FN_READ_INPUT_REGISTERS;
using ::FN_WRITE_SINGLE_REGISTER;
using ::FN_INFO;
using ::FN_DOWNLOAD_START;
using ::FN_DATA_BLOCK;
using ::FN_DOWNLOAD_END;
using ::FN_STOP;
using ::FN_BOOT_ANSWER;
using ::FN_BOOT_REQUEST;
using ::FN_NAME_VERDICT;
using ::FN_RESEND;
using ::FN_REJECTED;

// Modbus exception codes.
constexpr uint8_t EX_ILLEGAL_FUNCTION = 0x01;
constexpr uint8_t EX_ILLEGAL_ADDRESS = 0x02;
constexpr uint8_t EX_ILLEGAL_VALUE = 0x03;

constexpr uint32_t FLASH_SIZE = 0x100000;   // 1 MiB, erased to 0xFF
constexpr size_t MAX_BLOCK_DATA = 400;      // data bytes of one 0x17 block
constexpr size_t BLOCK_HEADER = 8;          // 01 17, address (4), count (2)
constexpr size_t MAX_REQUEST_UNIT = BLOCK_HEADER + MAX_BLOCK_DATA; // the largest request: a full block
constexpr size_t MAX_RTU_ADU = 256;         // Modbus RTU limit, for functions the board does not know
constexpr size_t MAX_REPLY_UNIT = 3 + 2 * 125; // a read of 125 registers
constexpr uint32_t REGISTER_COUNT = 65536;
constexpr uint32_t MAX_READ_QUANTITY = 125;
constexpr size_t DEVICE_NAME_LENGTH = 8;    // bytes of the name that are compared

constexpr size_t MBAP_HEADER = 6;           // transaction, protocol, length; the unit follows

} // namespace board
