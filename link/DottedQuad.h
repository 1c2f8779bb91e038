#pragma once
// IPv4 addresses as text, "192.168.0.100", with the first field in the top
// byte of the value (host byte order), without the socket library.
#include <cstdint>
#include <string>

// Exactly four decimal fields of 0 to 255 between dots, no leading zero but
// "0" itself, nothing else around them: what inet_pton takes for IPv4.
bool ParseDottedQuad(const std::string& strText, uint32_t& dwIp);
std::string FormatDottedQuad(uint32_t dwIp);
