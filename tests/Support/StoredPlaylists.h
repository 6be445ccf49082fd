#pragma once
// Stored "PlayList" values as they may be found in the registry, and the lines both programs must take from each:
// the settings program lists every line, the player plays the lines whose file is there.
#include <string>
#include <vector>

struct StoredPlaylistCase
{
    const char* what;
    std::string stored;
    std::vector<std::string> lines;
};

// `a` and `b` name files that exist, `away` one that does not.
inline std::vector<StoredPlaylistCase> StoredPlaylistCases(const std::string& a, const std::string& b,
                                                           const std::string& away)
{
    return {
        {"line feeds", a + "\n" + b + "\n", {a, b}},
        {"CR LF", a + "\r\n" + b + "\r\n", {a, b}},
        {"CR LF without a last line end", a + "\r\n" + b, {a, b}},
        {"comments and empty lines with CR LF", "# mine\r\n\r\n" + a + "\r\n#" + b + "\r\n\r\n" + b + "\r\n", {a, b}},
        {"mixed line ends", a + "\r\n" + b + "\n", {a, b}},
        {"a file that is away", a + "\r\n" + away + "\r\n" + b + "\r\n", {a, away, b}},
        {"a carriage return inside a line", a + "\rx\n" + b + "\n", {a + "\rx", b}},
        {"nothing", "", {}},
    };
}
