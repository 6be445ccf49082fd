/*
 * Encodes bytes as padded Base64 text, three bytes to four characters, with no line breaks.
 */
#include "Engine/Base64.h"

std::string Base64Encode(const unsigned char* bytes, size_t length)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3)
    {
        const unsigned value = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        text += kAlphabet[(value >> 18) & 63];
        text += kAlphabet[(value >> 12) & 63];
        text += kAlphabet[(value >> 6) & 63];
        text += kAlphabet[value & 63];
    }
    const size_t rest = length - i;
    // One or two bytes left over still give four characters, the missing ones as '='; the single
    // byte 0x4D yields indices 19 and 16, so "TQ==".
    if (rest > 0)
    {
        const unsigned value = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        text += kAlphabet[(value >> 18) & 63];
        text += kAlphabet[(value >> 12) & 63];
        text += rest == 2 ? kAlphabet[(value >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}
