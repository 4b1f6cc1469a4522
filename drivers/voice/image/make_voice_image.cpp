// Writes the voice driver image that the build puts beside the players: a
// stand-in file the player finds, loads and identifies like any voice driver
// image. Its bytes are never executed on this platform; once the image is
// identified, calls to its entry go to the hosted voice driver built into
// the player.
//
// Layout: offset 0 the entry (a far return, then two no-operation bytes),
// at kIdOffset (3) the identification, then a line of text saying what the
// file is, ended by an end-of-file mark.
#include <stdio.h>
#include <string.h>

#include "drivers/voice/voice_driver_interface.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_voice_image <output file>\n");
    return 2;
  }
  static const unsigned char kEntry[voice_driver::kIdOffset] = {0xCB, 0x90,
                                                                0x90};  // retf; nop; nop
  static const char kText[] =
      "\r\nKorvan stand-in voice driver image.\r\n"
      "On this platform the player never runs this file: calls to it go to the\r\n"
      "hosted voice driver built into the player, which plays through SDL.\r\n\x1A";

  FILE* file = fopen(argv[1], "wb");
  if (file == nullptr) {
    perror(argv[1]);
    return 1;
  }
  const bool written =
      fwrite(kEntry, 1, sizeof(kEntry), file) == sizeof(kEntry) &&
      fwrite(voice_driver::kId, 1, voice_driver::kIdBytes, file) == voice_driver::kIdBytes &&
      fwrite(kText, 1, strlen(kText), file) == strlen(kText);
  if (fclose(file) != 0 || !written) {
    fprintf(stderr, "make_voice_image: cannot write %s\n", argv[1]);
    remove(argv[1]);
    return 1;
  }
  return 0;
}
