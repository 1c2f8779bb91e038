#pragma once
// UTF-8, the texts of the program and its templates, to and from the UTF-16
// of the Windows calls.
#include <string>
#include <string_view>

std::wstring WideFromUtf8(std::string_view szText);
std::string Utf8FromWide(std::wstring_view szText);
