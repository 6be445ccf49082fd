/*
 * Looks up an embedded sound resource; a nonzero number wins over the name, and with neither the
 * result is null.
 */
#include "Engine/CSoundRead.h"

HRSRC CSoundRead::FindSoundResource(unsigned resourceId, const char* name)
{
    if (resourceId != 0)
        return FindResourceA(nullptr, MAKEINTRESOURCEA(resourceId & 0xFFFF), MAKEINTRESOURCEA(10));
    if (!name || !*name)
        return nullptr;
    return FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));
}
