#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <cstddef>
#include <string>

std::string Base64Encode(const unsigned char* bytes, size_t length);
