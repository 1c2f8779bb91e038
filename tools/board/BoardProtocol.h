#pragma once
// Function codes and sizes of the board's side of both protocols: the firmware
// download functions of its own and the Modbus register functions 4 and 6.
#include <cstddef>
#include <cstdint>

namespace board {

constexpr uint8_t UNIT_ADDRESS = 0x01;

// Requests the tool sends.
constexpr uint8_t FN_READ_INPUT_REGISTERS = 0x04;
constexpr uint8_t FN_WRITE_SINGLE_REGISTER = 0x06;
constexpr uint8_t FN_INFO = 0x13;          // also the information reply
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
