/*
 * Supplies 0 as the file time, whatever name is asked for.
 */
#include "Engine/IStorage.h"

namespace Storage
{

std::int64_t IStorage::GetFileTime(const std::string&)
{
    return 0;
}

} // namespace Storage
