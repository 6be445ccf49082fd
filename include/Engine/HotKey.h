#pragma once
// One entry of the shell's hot-key table: a key, the message it answers and what it does.
#include <windows.h>

#include <functional>
#include <string>

struct HotKey
{
    // True when the key was consumed.
    using Handler = std::function<bool(LONG_PTR argument)>;

    int keyCode = 0;
    UINT message = WM_KEYDOWN;
    Handler handler;
    std::string keyName;
    // Already translated.
    std::string description;
    int argument = 0;
    // What the handler answered at the key's last first key-down: the repeats of a held key answer the same
    // without acting again.
    bool consumedWhenPressed = true;
};
