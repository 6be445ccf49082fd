/*
 * Builds the one shared, changeable locations record on first use.
 */
#include "SettingsLocations.h"

SettingsLocations& GetSettingsLocations()
{
    static SettingsLocations locations;
    return locations;
}
