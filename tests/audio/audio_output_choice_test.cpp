// Which device the audio output opens, and which of SDL's drivers it may
// fall back to once the server client found no server: pure rules over
// the environment's texts.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "drivers/audio/audio_output.h"

namespace {

TEST(AudioOutputChoice, TheServerIsTriedWhereSdlWouldPickItOrIsToldTo) {
  struct Case {
    const char* forced;      // KORVAN_AUDIO_OUTPUT
    const char* sdl_driver;  // SDL_AUDIODRIVER
    AudioOutputChoice choice;
  };
  const Case cases[] = {
      {nullptr, nullptr, kAudioOutputServerThenSdl},
      {nullptr, "", kAudioOutputServerThenSdl},
      {nullptr, "pulseaudio", kAudioOutputServerThenSdl},
      {nullptr, "pipewire", kAudioOutputServerThenSdl},
      {nullptr, "pulseaudio,dummy", kAudioOutputServerThenSdl},
      {nullptr, "pipewire,alsa", kAudioOutputServerThenSdl},
      {nullptr, "alsa", kAudioOutputSdlOnly},
      {nullptr, "alsa,pulseaudio", kAudioOutputSdlOnly},  // SDL's first choice is ALSA
      {nullptr, "disk", kAudioOutputSdlOnly},
      {nullptr, "dummy", kAudioOutputSdlOnly},
      {nullptr, "nonexistent", kAudioOutputSdlOnly},
      {nullptr, "pulse", kAudioOutputSdlOnly},        // not SDL2's name for it
      {nullptr, "pulseaudiox", kAudioOutputSdlOnly},  // a whole name only
      {nullptr, "PulseAudio", kAudioOutputSdlOnly},   // SDL's names are lower case
      {"server", "disk", kAudioOutputServerOnly},
      {"server", nullptr, kAudioOutputServerOnly},
      {"sdl", nullptr, kAudioOutputSdlOnly},
      {"sdl", "pulseaudio", kAudioOutputSdlOnly},
      {"", "disk", kAudioOutputSdlOnly},                 // empty: the rule decides
      {"bogus", nullptr, kAudioOutputServerThenSdl},     // unknown: the rule decides
      {"SDL", "pulseaudio", kAudioOutputServerThenSdl},  // exact words only
  };
  for (const Case& choice_case : cases) {
    EXPECT_EQ(AudioOutputChoiceFor(choice_case.forced, choice_case.sdl_driver), choice_case.choice)
        << (choice_case.forced ? choice_case.forced : "(unset)") << " / "
        << (choice_case.sdl_driver ? choice_case.sdl_driver : "(unset)");
  }
}

TEST(AudioOutputChoice, OnlyTheFileAndSilentDriversOpenWithoutAWatch) {
  struct Case {
    const char* sdl_driver;  // SDL_AUDIODRIVER
    bool may_wait;
  };
  const Case cases[] = {
      {"disk", false},      {"dummy", false},      {"disk,dummy", false}, {nullptr, true},
      {"", true},           {"alsa", true},        {"pulseaudio", true},  {"disk,pulseaudio", true},
      {"dummy,alsa", true}, {"nonexistent", true}, {"diskx", true},       {"Disk", true},
  };
  for (const Case& wait_case : cases) {
    EXPECT_EQ(AudioOutputSdlOpenMayWait(wait_case.sdl_driver), wait_case.may_wait)
        << (wait_case.sdl_driver ? wait_case.sdl_driver : "(unset)");
  }
}

TEST(AudioOutputChoice, AfterTheServerClientSdlTriesNoServerAndNoOnDemandDriver) {
  const char* const sdl_order = "pipewire,pulseaudio,alsa,sndio,jack,disk,dummy";
  struct Case {
    const char* wanted;  // SDL_AUDIODRIVER
    const char* available;
    uint32_t out_bytes;
    std::string drivers;
  };
  const Case cases[] = {
      {nullptr, sdl_order, 64, "alsa,sndio,jack"},
      {"", sdl_order, 64, "alsa,sndio,jack"},
      {"pulseaudio", sdl_order, 64, ""},  // nothing else asked for: no device
      {"pulseaudio,alsa", sdl_order, 64, "alsa"},
      {"pipewire,pulseaudio,dummy", sdl_order, 64, "dummy"},  // asked for by name
      {"pulseaudio,,alsa,", sdl_order, 64, "alsa"},           // empty entries dropped
      {nullptr, "pulseaudio,dummy", 64, ""},
      {nullptr, nullptr, 64, ""},
      {nullptr, sdl_order, 5, "alsa"},  // what does not fit is left out whole
      {nullptr, sdl_order, 4, ""},
      {nullptr, sdl_order, 11, "alsa,sndio"},
  };
  for (const Case& list_case : cases) {
    char out[64];
    memset(out, 'x', sizeof(out));
    AudioOutputSdlDriversWithoutServers(list_case.wanted, list_case.available, out,
                                        list_case.out_bytes);
    EXPECT_EQ(std::string(out), list_case.drivers)
        << (list_case.wanted ? list_case.wanted : "(unset)") << " in " << list_case.out_bytes;
  }
}

}  // namespace
