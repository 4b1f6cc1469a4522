/*
 * Starts the platform before the player, whose call never returns here.
 */
#include "cmfplay/korcplay.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
  PlatformStart(argc, argv);
  KorcplayMain();
}
