// realstack-fluidsynth-reader CLIENT:PORT --name NAME: FluidSynth as a reader of a port, as a user
// patches a source to it: its own ALSA sequencer MIDI driver (alsa_seq) reads and hands each event
// to the synthesizer, with the General MIDI SoundFont Debian's timgm6mb-soundfont installs. The
// checks (Sequencer.h) run it as they run their own reader: stopped with SIGSTOP, its client's
// input queue overflowed by a second sender, continued.
//
// It prints, as aseqdump does, each channel message FluidSynth took, once FluidSynth has taken it,
// so that the checks read it with the parser they read aseqdump with; and "Overflow: ..." when its
// driver's read() said -ENOSPC (the kernel threw the queue away). On SIGUSR1 it prints FluidSynth's
// own account of what it holds, from FluidSynth's getters, as "State: WHAT = VALUE" lines between
// "State: begin" and "State: end", each only where it differs from the synthesizer as it began: the
// voices per channel and key (on, sustained, sostenuto), every controller, the bank and program,
// pitch bend, the bend range, and the generators that RPN and NRPN set (coarse and fine tune among
// them). Two instances fed the same music print the same lines.
//
// No sound card: nothing renders on its own. Time passes with what it reads instead, one block of
// audio after each event (which also drains FluidSynth's queue of voice updates), and two seconds
// before each account, so that every released voice has ended by then and the voices listed are the
// notes that sound. A note ends only by its release on the drawbar organ (General MIDI program 16),
// which the checks choose; a piano's voice dies away by itself after some seconds.
//
// Threads: FluidSynth's driver thread calls the handler; the main thread waits for signals
// (sigwait) and prints the account. One mutex keeps the two from rendering at once and their lines
// apart.

#include <alsa/asoundlib.h>
#include <fluidsynth.h>

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char* kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kChannels = 16;
constexpr int kControllers = 128;
constexpr int kBlock = 64;
// Longer than the organ's release (under half a second) and than FluidSynth's shortest note.
constexpr double kSettleSeconds = 2.0;
constexpr int kSampleRate = 44100;
// Voices are few here; the list is read whole.
constexpr int kMostVoices = 1024;

// What a channel holds as FluidSynth's getters tell, keyed by its line's left side.
using Account = std::map<std::string, std::string>;

fluid_synth_t* synth = nullptr;
std::mutex synthLock;
std::array<float, kBlock> left{};
std::array<float, kBlock> right{};

void render(int frames)
{
    for (; frames > 0; frames -= kBlock)
        fluid_synth_write_float(synth, kBlock, left.data(), 0, 1, right.data(), 0, 1);
}

std::string number(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

const char* voiceStatus(const fluid_voice_t* voice)
{
    if (fluid_voice_is_sostenuto(voice))
        return "sostenuto";
    if (fluid_voice_is_sustained(voice))
        return "sustained";
    return fluid_voice_is_on(voice) ? "on" : "released";
}

std::string generatorName(int generator)
{
    if (generator == GEN_COARSETUNE)
        return "generator 51 (coarse tune)";
    if (generator == GEN_FINETUNE)
        return "generator 52 (fine tune)";
    return "generator " + std::to_string(generator);
}

// Channels and voices, each line's value as the getters give it.
Account accountOfSynth()
{
    Account account;
    for (int channel = 0; channel < kChannels; ++channel) {
        const std::string prefix = "channel " + std::to_string(channel) + ", ";
        for (int controller = 0; controller < kControllers; ++controller) {
            int value = 0;
            fluid_synth_get_cc(synth, channel, controller, &value);
            account[prefix + "controller " + std::to_string(controller)] = std::to_string(value);
        }
        int soundFont = 0, bank = 0, program = 0, bend = 0, range = 0;
        fluid_synth_get_program(synth, channel, &soundFont, &bank, &program);
        account[prefix + "program"] = "bank " + std::to_string(bank) + ", program " + std::to_string(program);
        fluid_synth_get_pitch_bend(synth, channel, &bend);
        account[prefix + "pitch bend"] = std::to_string(bend);
        fluid_synth_get_pitch_wheel_sens(synth, channel, &range);
        account[prefix + "bend range"] = std::to_string(range);
        for (int generator = 0; generator < GEN_LAST; ++generator)
            account[prefix + generatorName(generator)] = number(fluid_synth_get_gen(synth, channel, generator));
    }
    std::vector<fluid_voice_t*> voices(kMostVoices + 1, nullptr);
    fluid_synth_get_voicelist(synth, voices.data(), kMostVoices, -1);
    for (const fluid_voice_t* voice : voices) {
        if (!voice)
            break;
        std::string& statuses = account["channel " + std::to_string(fluid_voice_get_channel(voice)) + ", key "
                                        + std::to_string(fluid_voice_get_key(voice))];
        statuses += (statuses.empty() ? "" : ", ") + std::string(voiceStatus(voice));
    }
    return account;
}

const Account& accountAtStart()
{
    static const Account start = accountOfSynth();
    return start;
}

void printAccount()
{
    std::lock_guard hold(synthLock);
    render(int(kSettleSeconds * kSampleRate));
    std::string lines = "State: begin\n";
    const Account& start = accountAtStart();
    for (const auto& [what, value] : accountOfSynth()) {
        const auto was = start.find(what);
        if (was == start.end() || was->second != value)
            lines += "State: " + what + " = " + value + "\n";
    }
    lines += "State: end\n";
    std::fputs(lines.c_str(), stdout);
}

// Each channel message in aseqdump's words (tests/realstack/Sequencer.cpp reads them); FluidSynth
// does not keep who sent it.
void print(const fluid_midi_event_t* event)
{
    const int channel = fluid_midi_event_get_channel(event);
    switch (fluid_midi_event_get_type(event)) {
    case 0x90:
    case 0x80:
        std::printf("  0:0   %-22s %2d, note %d, velocity %d\n", fluid_midi_event_get_type(event) == 0x90 ? "Note on" : "Note off",
                    channel, fluid_midi_event_get_key(event), fluid_midi_event_get_velocity(event));
        break;
    case 0xB0:
        std::printf("  0:0   Control change         %2d, controller %d, value %d\n", channel, fluid_midi_event_get_control(event),
                    fluid_midi_event_get_value(event));
        break;
    case 0xC0:
        std::printf("  0:0   Program change         %2d, program %d\n", channel, fluid_midi_event_get_program(event));
        break;
    case 0xD0:
        // FluidSynth keeps a channel pressure's value where a program's goes.
        std::printf("  0:0   Channel aftertouch     %2d, value %d\n", channel, fluid_midi_event_get_program(event));
        break;
    case 0xE0:
        std::printf("  0:0   Pitch bend             %2d, value %d\n", channel, fluid_midi_event_get_pitch(event) - 8192);
        break;
    default:
        break;
    }
}

int handle(void* data, fluid_midi_event_t* event)
{
    std::lock_guard hold(synthLock);
    const int handled = fluid_synth_handle_midi_event(data, event);
    render(kBlock);
    print(event);
    return handled;
}

// FluidSynth's driver owns its sequencer client; this one only finds it and subscribes it to the
// source, as aconnect does, and goes.
bool subscribe(const char* address)
{
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0)
        return false;
    snd_seq_addr_t source{};
    snd_seq_addr_t synthPort{};
    bool found = false;
    if (snd_seq_parse_address(seq, &source, address) == 0) {
        snd_seq_client_info_t* client = nullptr;
        snd_seq_client_info_alloca(&client);
        snd_seq_client_info_set_client(client, -1);
        while (!found && snd_seq_query_next_client(seq, client) >= 0) {
            if (snd_seq_client_info_get_pid(client) != getpid() || snd_seq_client_info_get_client(client) == snd_seq_client_id(seq))
                continue;
            snd_seq_port_info_t* port = nullptr;
            snd_seq_port_info_alloca(&port);
            snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
            snd_seq_port_info_set_port(port, -1);
            while (!found && snd_seq_query_next_port(seq, port) >= 0) {
                if (snd_seq_port_info_get_capability(port) & SND_SEQ_PORT_CAP_WRITE) {
                    synthPort = *snd_seq_port_info_get_addr(port);
                    found = true;
                }
            }
        }
    }
    snd_seq_port_subscribe_t* subscription = nullptr;
    snd_seq_port_subscribe_alloca(&subscription);
    snd_seq_port_subscribe_set_sender(subscription, &source);
    snd_seq_port_subscribe_set_dest(subscription, &synthPort);
    const bool subscribed = found && snd_seq_subscribe_port(seq, subscription) == 0;
    snd_seq_close(seq);
    return subscribed;
}

// What the driver's last read() of the kernel brought, for the overflow's line.
int readEvents = 0;

}  // namespace

// FluidSynth's driver takes an overflowed queue (-ENOSPC) as nothing to read and says nothing. The
// checks must know that the kernel threw the queue away, so this program stands in for alsa-lib's
// snd_seq_event_input, which the driver calls (the program exports it, and the dynamic linker
// binds the library's call to it), and tells, then hands the call on.
extern "C" int snd_seq_event_input(snd_seq_t* seq, snd_seq_event_t** event)
{
    using Input = int (*)(snd_seq_t*, snd_seq_event_t**);
    static const auto input = reinterpret_cast<Input>(dlsym(RTLD_NEXT, "snd_seq_event_input"));
    const bool readsNow = snd_seq_event_input_pending(seq, 0) == 0;
    const int got = input(seq, event);
    if (got == -ENOSPC) {
        std::printf("Overflow: read() said -ENOSPC; the read before it brought %d events\n", readEvents);
        readEvents = 0;
    } else if (got >= 0) {
        readEvents = readsNow ? 1 : readEvents + 1;
    }
    return got;
}

int main(int argc, char** argv)
{
    if (argc != 4 || std::strcmp(argv[2], "--name") != 0) {
        std::fprintf(stderr, "usage: realstack-fluidsynth-reader CLIENT:PORT --name NAME\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Before any thread starts, so that every thread leaves these to sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    for (int each : {SIGUSR1, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&signals, each);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setstr(settings, "midi.driver", "alsa_seq");
    // Its client is then "FLUID Synth (NAME)", its port "Synth input port (NAME:0)".
    fluid_settings_setstr(settings, "midi.alsa_seq.id", argv[3]);
    fluid_settings_setnum(settings, "synth.sample-rate", kSampleRate);
    // Effects only cost rendering time here.
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    synth = new_fluid_synth(settings);
    if (!synth || fluid_synth_sfload(synth, kSoundFont, 1) == FLUID_FAILED) {
        std::fprintf(stderr, "cannot load %s (Debian's timgm6mb-soundfont)\n", kSoundFont);
        return 1;
    }
    accountAtStart();
    fluid_midi_driver_t* driver = new_fluid_midi_driver(settings, handle, synth);
    if (!driver || !subscribe(argv[1])) {
        std::fprintf(stderr, "cannot read %s with FluidSynth's alsa_seq driver\n", argv[1]);
        return 1;
    }
    std::printf("Waiting for data. Press Ctrl+C to end.\nSource  Event                  Ch  Data\n");
    for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) != 0 || received != SIGUSR1)
            break;
        printAccount();
    }
    delete_fluid_midi_driver(driver);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return 0;
}
