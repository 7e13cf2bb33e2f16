#pragma once
// A hardware MIDI port's wire, as the checks give the VM one: QEMU's second 16550 UART writes what
// the guest sends it into a FIFO, and on this machine the pacer (realstack-checks --wire) reads that
// FIFO no faster than a DIN wire drains (WirePacer.cpp). The pipe holds one page; while it is full,
// QEMU keeps the UART's transmitter busy, so the guest's driver sends at the wire's speed, as it does
// behind a real MIDI interface.

#include <QString>

namespace realstack {

// MIDI's 31,250 baud, ten bits a byte (start, eight data bits, stop).
constexpr double kWireBytesPerSecond = 3125;

// realstack-checks --wire FIFO OUTPUT: opens the FIFO QEMU writes the UART's bytes to, shrinks its
// pipe to one page, says "ready" with the pipe's size on standard output, then reads it at
// kWireBytesPerSecond and appends what it read to OUTPUT as it reads it, until SIGTERM, SIGINT or
// SIGHUP; then prints its figures. Returns the exit status.
int runWirePacer(const QString& fifo, const QString& output);

}  // namespace realstack
