#pragma once
// A port of the ALSA sequencer found by its client's name and its own, as the readers of the tests
// and benchmarks find the port they subscribe to.

#include <QString>

#include <alsa/asoundlib.h>

namespace velmora::test {

// The address of the port portName of the client named clientName; false when none is listed.
bool findAlsaPort(snd_seq_t* seq, const QString& clientName, const QString& portName, snd_seq_addr_t* address);

}  // namespace velmora::test
