'''A fake bluetoothd for the Bluetooth LE tests: a python-dbusmock template.

It extends dbusmock's bluez5 template (adapters, devices, discovery) with what a Bluetooth LE
central needs from BlueZ:
- devices that advertise service UUIDs and carry an RSSI like a device seen in the current scan;
- Device1.Connect that sets Connected and then, a moment later, ServicesResolved, as bluetoothd
  does once it has read the remote GATT database (dbusmock's own Connect never resolves services);
- GATT objects: GattService1, GattCharacteristic1 (Flags, Notifying, Value; ReadValue, WriteValue,
  StartNotify, StopNotify) and a 2902 GattDescriptor1 under each notifying characteristic;
- notify sessions as bluetoothd keeps them (src/gatt-client.c): one per caller (its unique bus
  name), kept with the device's GATT objects when the link drops and written to the peripheral
  again by BlueZ itself as soon as a link is up; a second StartNotify from a caller with a session
  is answered without anything reaching the peripheral (org.bluez.Error.InProgress while the
  session waits for a link); StopNotify ends the caller's session, with or without a link, and
  fails ("No notify session started") for a caller without one. Notifying goes off only when a
  StopNotify leaves no session written to the peripheral: a link drop leaves it as it is;
- the peripheral's side of it: notifications are on there while a link is up and a session has
  been written for it (a peripheral drops the subscriptions of a central it is not bonded with when
  the link goes down), and a peripheral may notify a value of its own each time they turn on, as
  the client app sends its description once it is subscribed.

Test-side methods on org.bluez.Mock at "/": AddLeDevice, AddGattService, PushValue,
NotifyOnSubscribe, DropLink, SetRssi, SetConnectError, SetPowered, WrittenValues, WriteTypes,
CallNames. Every call on every object is also kept in dbusmock's call log.
'''

import time

import dbus
from gi.repository import GLib

from dbusmock import OBJECT_MANAGER_IFACE, mockobject
from dbusmock.templates import bluez5
# The bluez5 template's D-Bus methods (AddAdapter, AddDevice, ...) become part of this template.
from dbusmock.templates.bluez5 import *  # noqa: F401,F403 pylint: disable=wildcard-import,unused-wildcard-import

BUS_NAME = 'org.bluez'
MAIN_OBJ = '/'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

MOCK_IFACE = 'org.bluez.Mock'
DEVICE_IFACE = 'org.bluez.Device1'
ADAPTER_IFACE = 'org.bluez.Adapter1'
SERVICE_IFACE = 'org.bluez.GattService1'
CHARACTERISTIC_IFACE = 'org.bluez.GattCharacteristic1'
DESCRIPTOR_IFACE = 'org.bluez.GattDescriptor1'
CCC_UUID = '00002902-0000-1000-8000-00805f9b34fb'

# Time between the Connect reply and ServicesResolved; bluetoothd takes a while to read the database.
SERVICES_RESOLVED_DELAY_MS = 50


def load(mock, parameters):
    bluez5.load(mock, parameters)


def _emit_changed(obj, interface, changed):
    obj.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as', [interface, changed, []])


def _set(obj, interface, name, value):
    obj.props[interface][name] = value
    _emit_changed(obj, interface, {name: value})


def _announce(path):
    manager = mockobject.objects['/']
    obj = mockobject.objects[path]
    manager.EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                       [dbus.ObjectPath(path), obj.props])


def _bytes(value):
    return dbus.Array([dbus.Byte(b) for b in bytes(value)], signature='y', variant_level=1)


def _characteristics_of(device):
    return [obj for path, obj in list(mockobject.objects.items())
            if path.startswith(device.path + '/') and CHARACTERISTIC_IFACE in obj.props]


def _device_of(characteristic):
    service = mockobject.objects[characteristic.props[CHARACTERISTIC_IFACE]['Service']]
    return mockobject.objects[service.props[SERVICE_IFACE]['Device']]


def _subscribed(characteristic):
    '''Whether the peripheral has notifications on: a link, and a session BlueZ has written for.'''
    return bool(_device_of(characteristic).props[DEVICE_IFACE]['Connected']) and any(characteristic.sessions.values())


def _write_sessions(characteristic, callers):
    '''BlueZ writes these callers' sessions to the peripheral over the link.'''
    was_subscribed = _subscribed(characteristic)
    for caller in callers:
        characteristic.sessions[caller] = True
    if not characteristic.props[CHARACTERISTIC_IFACE]['Notifying']:
        _set(characteristic, CHARACTERISTIC_IFACE, 'Notifying', dbus.Boolean(True, variant_level=1))
    if was_subscribed or characteristic.on_subscribe is None:
        return
    value = characteristic.on_subscribe
    link = _device_of(characteristic).link

    def notify():
        # Only on the link that subscribed, and only while notifications are still on.
        if _device_of(characteristic).link == link and _subscribed(characteristic):
            _set(characteristic, CHARACTERISTIC_IFACE, 'Value', _bytes(value))
        return False

    # After the reply that turned it on: the peripheral answers what reached it over the air.
    GLib.idle_add(notify)


def _device_connect(device):
    error = getattr(device, 'connect_error', '')
    if error:
        raise dbus.exceptions.DBusException('connection refused by the fake', name=error)
    if device.props[DEVICE_IFACE]['Connected']:
        raise dbus.exceptions.DBusException('Already Connected', name='org.bluez.Error.AlreadyConnected')
    device.link += 1
    _set(device, DEVICE_IFACE, 'Connected', dbus.Boolean(True, variant_level=1))
    # As bluetoothd's btd_gatt_client_connected(): every session kept from an earlier link is
    # written to the peripheral at once, before anyone has looked at the services again.
    for characteristic in _characteristics_of(device):
        if characteristic.sessions:
            _write_sessions(characteristic, list(characteristic.sessions))

    def resolve():
        if device.props[DEVICE_IFACE]['Connected']:
            _set(device, DEVICE_IFACE, 'ServicesResolved', dbus.Boolean(True, variant_level=1))
        return False

    GLib.timeout_add(SERVICES_RESOLVED_DELAY_MS, resolve)


def _drop(device):
    # The sessions stay, waiting for the next link; Notifying stays as it is, as in bluetoothd.
    for characteristic in _characteristics_of(device):
        for caller in characteristic.sessions:
            characteristic.sessions[caller] = False
    if device.props[DEVICE_IFACE]['ServicesResolved']:
        _set(device, DEVICE_IFACE, 'ServicesResolved', dbus.Boolean(False, variant_level=1))
    if device.props[DEVICE_IFACE]['Connected']:
        _set(device, DEVICE_IFACE, 'Connected', dbus.Boolean(False, variant_level=1))


def _device_disconnect(device):
    # bluetoothd also cancels a pending connection here; the fake connects at once, so there is none.
    _drop(device)


def _read_value(obj, _options):
    return obj.props[obj.interface]['Value']


def _write_value(obj, value, options):
    obj.props[obj.interface]['Value'] = _bytes(value)
    if obj.interface == DESCRIPTOR_IFACE:
        return
    obj.written.append(bytes(value))
    obj.write_types.append(str(options.get('type', '')))


def _start_notify(obj, caller):
    if caller in obj.sessions:
        # One session per caller: a written one is answered at once, with nothing sent.
        if obj.sessions[caller]:
            return
        raise dbus.exceptions.DBusException('In Progress', name='org.bluez.Error.InProgress')
    if _device_of(obj).props[DEVICE_IFACE]['Connected']:
        _write_sessions(obj, [caller])
    else:
        # Accepted, and written when a link comes up.
        obj.sessions[caller] = False


def _stop_notify(obj, caller):
    if caller not in obj.sessions:
        raise dbus.exceptions.DBusException('No notify session started', name='org.bluez.Error.Failed')
    del obj.sessions[caller]
    if not any(obj.sessions.values()) and obj.props[CHARACTERISTIC_IFACE]['Notifying']:
        _set(obj, CHARACTERISTIC_IFACE, 'Notifying', dbus.Boolean(False, variant_level=1))


def _add_caller_method(obj, name, handler):
    '''A method of a characteristic that is told its caller's unique bus name (dbusmock's own
    methods are not), kept in the call log as the others.'''

    def method(self, sender=None):
        self.log(name)
        self.call_log.append((int(time.time()), name, []))
        self.MethodCalled(name, [])
        return handler(self, str(sender))

    method.__name__ = name
    dbus_method = dbus.service.method(CHARACTERISTIC_IFACE, in_signature='', out_signature='',
                                      sender_keyword='sender')(method)
    obj.methods[CHARACTERISTIC_IFACE][name] = ('', '', handler, dbus_method)


@dbus.service.method(MOCK_IFACE, in_signature='sssas', out_signature='s')
def AddLeDevice(self, adapter_name, address, name, service_uuids):
    '''An LE device, in range (it has an RSSI), advertising the given service UUIDs.

    Announced whole, as bluetoothd announces a device it has just heard: one InterfacesAdded that
    already carries the advertised UUIDs and the RSSI (the bluez5 template's AddDevice announces
    a device without UUIDs, which a scanner taking the announcement alone would pass over).'''
    adapter_path = '/org/bluez/' + adapter_name
    if adapter_path not in mockobject.objects:
        raise dbus.exceptions.DBusException(f'Adapter {adapter_name} does not exist.',
                                            name=MOCK_IFACE + '.NoSuchAdapter')
    path = adapter_path + '/dev_' + address.replace(':', '_').upper()
    properties = {
        'Address': dbus.String(address, variant_level=1),
        'AddressType': dbus.String('public', variant_level=1),
        'Name': dbus.String(name, variant_level=1),
        'Alias': dbus.String(name, variant_level=1),
        'Adapter': dbus.ObjectPath(adapter_path, variant_level=1),
        'UUIDs': dbus.Array([str(u).lower() for u in service_uuids], signature='s', variant_level=1),
        'Paired': dbus.Boolean(False, variant_level=1),
        'Bonded': dbus.Boolean(False, variant_level=1),
        'Trusted': dbus.Boolean(False, variant_level=1),
        'Blocked': dbus.Boolean(False, variant_level=1),
        'LegacyPairing': dbus.Boolean(False, variant_level=1),
        'Connected': dbus.Boolean(False, variant_level=1),
        'ServicesResolved': dbus.Boolean(False, variant_level=1),
        'RSSI': dbus.Int16(-79, variant_level=1),
        'AdvertisingFlags': dbus.Array([dbus.Byte(0x06)], signature='y', variant_level=1),
    }
    self.AddObject(path, DEVICE_IFACE, properties, [
        ('Connect', '', '', _device_connect),
        ('Disconnect', '', '', _device_disconnect),
    ])
    device = mockobject.objects[path]
    # What the bluez5 template's own methods (RemoveDevice, PairDevice, ...) read.
    device.paired = False
    device.connected = False
    device.connect_error = ''
    device.link = 0
    _announce(path)
    return path


@dbus.service.method(MOCK_IFACE, in_signature='ssasas', out_signature='s')
def AddGattService(self, device_path, service_uuid, characteristic_uuids, characteristic_flags):
    '''A primary service with its characteristics: a UUID and comma-separated flags each (such as
    "notify,write-without-response"); a characteristic that can notify gets a 2902 descriptor.'''
    characteristics = [(uuid, [f for f in str(flags).split(',') if f])
                       for uuid, flags in zip(characteristic_uuids, characteristic_flags)]
    index = len([p for p in mockobject.objects if p.startswith(device_path + '/service')])
    service_path = f'{device_path}/service{index:04x}'
    self.AddObject(service_path, SERVICE_IFACE, {
        'UUID': dbus.String(service_uuid.lower(), variant_level=1),
        'Device': dbus.ObjectPath(device_path, variant_level=1),
        'Primary': dbus.Boolean(True, variant_level=1),
        'Includes': dbus.Array([], signature='o', variant_level=1),
    }, [])
    _announce(service_path)
    for number, (uuid, flags) in enumerate(characteristics):
        char_path = f'{service_path}/char{number:04x}'
        self.AddObject(char_path, CHARACTERISTIC_IFACE, {
            'UUID': dbus.String(uuid.lower(), variant_level=1),
            'Service': dbus.ObjectPath(service_path, variant_level=1),
            'Value': _bytes(b''),
            'Notifying': dbus.Boolean(False, variant_level=1),
            'Flags': dbus.Array([str(f) for f in flags], signature='s', variant_level=1),
        }, [
            ('ReadValue', 'a{sv}', 'ay', _read_value),
            ('WriteValue', 'aya{sv}', '', _write_value),
        ])
        characteristic = mockobject.objects[char_path]
        _add_caller_method(characteristic, 'StartNotify', _start_notify)
        _add_caller_method(characteristic, 'StopNotify', _stop_notify)
        characteristic.written = []
        characteristic.write_types = []
        # Caller -> whether BlueZ has written the session to the peripheral on the current link.
        characteristic.sessions = {}
        characteristic.on_subscribe = None
        _announce(char_path)
        if 'notify' in flags or 'indicate' in flags:
            desc_path = f'{char_path}/desc0000'
            self.AddObject(desc_path, DESCRIPTOR_IFACE, {
                'UUID': dbus.String(CCC_UUID, variant_level=1),
                'Characteristic': dbus.ObjectPath(char_path, variant_level=1),
                'Value': _bytes(b'\x00\x00'),
                'Flags': dbus.Array(['read', 'write'], signature='s', variant_level=1),
            }, [
                ('ReadValue', 'a{sv}', 'ay', _read_value),
                ('WriteValue', 'aya{sv}', '', _write_value),
            ])
            _announce(desc_path)
    return service_path


@dbus.service.method(MOCK_IFACE, in_signature='say', out_signature='')
def PushValue(self, characteristic_path, value):
    '''A notification from the peripheral; refused unless notifications are on at the peripheral,
    as on a real link.'''
    characteristic = mockobject.objects[characteristic_path]
    if not _subscribed(characteristic):
        raise dbus.exceptions.DBusException('notifications are off', name='org.bluez.Mock.NotNotifying')
    _set(characteristic, CHARACTERISTIC_IFACE, 'Value', _bytes(value))


@dbus.service.method(MOCK_IFACE, in_signature='say', out_signature='')
def NotifyOnSubscribe(self, characteristic_path, value):
    '''From now on the peripheral notifies this value each time notifications on the characteristic
    turn on (not when a subscription is asked for again while they are on).'''
    mockobject.objects[characteristic_path].on_subscribe = bytes(value)


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def DropLink(self, device_path):
    '''The peripheral goes away: the link ends without the central asking.'''
    _drop(mockobject.objects[device_path])


@dbus.service.method(MOCK_IFACE, in_signature='sn', out_signature='')
def SetRssi(self, device_path, rssi):
    '''The device is heard at this RSSI; 0 forgets it, as bluetoothd does for every device when a
    scan ends (the device then stays known, without an RSSI).'''
    device = mockobject.objects[device_path]
    if rssi:
        _set(device, DEVICE_IFACE, 'RSSI', dbus.Int16(rssi, variant_level=1))
    elif 'RSSI' in device.props[DEVICE_IFACE]:
        del device.props[DEVICE_IFACE]['RSSI']
        device.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as',
                          [DEVICE_IFACE, dbus.Dictionary({}, signature='sv'), ['RSSI']])


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='')
def SetConnectError(self, device_path, error_name):
    '''Device1.Connect fails with this D-Bus error name from now on ('' to succeed again).'''
    mockobject.objects[device_path].connect_error = str(error_name)


@dbus.service.method(MOCK_IFACE, in_signature='sb', out_signature='')
def SetPowered(self, adapter_name, powered):
    adapter = mockobject.objects['/org/bluez/' + adapter_name]
    _set(adapter, ADAPTER_IFACE, 'Powered', dbus.Boolean(powered, variant_level=1))


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='aay')
def WrittenValues(self, characteristic_path):
    return [dbus.ByteArray(v) for v in mockobject.objects[characteristic_path].written]


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='as')
def WriteTypes(self, characteristic_path):
    '''The "type" option of each WriteValue: "command" is a write without response.'''
    return mockobject.objects[characteristic_path].write_types


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='as')
def CallNames(self, object_path):
    '''The D-Bus methods called on an object, in order.'''
    return [name for (_, name, _) in mockobject.objects[object_path].call_log]
