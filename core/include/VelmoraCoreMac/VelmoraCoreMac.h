#pragma once
// The framework as the program sees it: the entry, the connection hub and its delegate protocols,
// the Bluetooth LE manager, the throughput meter, the client records, the notifications, the
// application and file-location helpers, the MIDI engine, the USB manager for sending files, and
// the interfaces through which the framework shows alerts and asks where to save a file; the
// notification centre, the user defaults, the log categories and the geometry helpers.

#include "VelmoraCoreMacVersion.h"

#include "FileManagerExtensions.h"
#include "KTAdditions.h"
#include "KTAlertPresenter.h"
#include "KTCentralConnectionManager.h"
#include "KTCentralConnectionManagerUSBDelegate.h"
#include "KTCentralCordlinkManager.h"
#include "KTCentralThroughputMeter.h"
#include "KTCentralTransmissionManager.h"
#include "KTConnectionTypeConfiguration.h"
#include "KTDiscoveredDeviceInfo.h"
#include "KTFileRepresentation.h"
#include "KTFileSaveChooser.h"
#include "KTFileType.h"
#include "KTLog.h"
#include "KTMIDIManager.h"
#include "KTNotificationCenter.h"
#include "KTUserDefaults.h"
#include "VXBluetoothClient.h"
#include "VXCentralBluetoothManager.h"
#include "VXCentralBluetoothManagerDelegate.h"
#include "VXClient.h"
#include "VXGeometry.h"
#include "VXUSBClient.h"
#include "VelmoraCoreBaseMac.h"
