/*
 * Builds the links from the framework singletons, each wrapped in a lambda so the lookup runs on
 * every call and picks up a replaced instance.
 */
#include "VXOlderScreenLinks.h"

#include "VelmoraCoreMac/KTCentralConnectionManager.h"
#include "VelmoraCoreMac/KTCentralCordlinkManager.h"
#include "VelmoraCoreMac/VXCentralBluetoothManager.h"

VXOlderScreenLinks VXOlderScreenLinks::shared()
{
    return VXOlderScreenLinks{[] { return KTCentralConnectionManager::sharedInstance(); },
                              [] { return VXCentralBluetoothManager::sharedInstance(); },
                              [] { return KTCentralCordlinkManager::shared(); }};
}
