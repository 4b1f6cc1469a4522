"""Pages the sysop twice on the example BBS (examples/bbs) inside DOSBox:
KORVPLAY.EXE with the VOC chime, then KORCPLAY.EXE with the CMF tune, with
the DOS drivers from build-dos/ (our stand-ins, which play nothing, where
those have not been built). With a display and a sound device DOSBox opens
its window and plays aloud: answer each page there with A, C or S, or let
it run out (30 seconds). Otherwise it runs headless and renders the sound
into build-dos/page-dos.wav. Run by scripts/try-page-dos."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import dosbox  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.path.join(ROOT, "build-dos")
EXAMPLES = os.path.join(ROOT, "examples")


def main():
    interactive = bool(os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")) and os.path.isdir("/dev/snd")
    files = [(os.path.join(EXAMPLES, "bbs"), "BBS"), (os.path.join(EXAMPLES, "sounds", "chime.voc"), "CHIME.VOC"),
             (os.path.join(EXAMPLES, "sounds", "page.cmf"), "PAGE.CMF"), os.path.join(BUILD, "KORCPLAY.EXE")]
    voice = os.path.join(BUILD, "CT-VOICE.DRV")
    fm = os.path.join(BUILD, "KORFMDRV.COM")
    if os.path.exists(voice):
        files.append(voice)
    else:
        print("No CT-VOICE.DRV in build-dos/: the stand-in driver plays the chime silently.")
        files.append(dosbox.assemble(os.path.join(HERE, "standins", "voicestb.asm"), "CT-VOICE.DRV"))
    if os.path.exists(fm):
        files.append(fm)
        fm_command = "KORFMDRV"
    else:
        print("No KORFMDRV.COM in build-dos/: the stand-in FM driver plays the tune silently.")
        files.append(dosbox.assemble(os.path.join(HERE, "standins", "fmstub.asm")))
        fm_command = "FMSTUB 6"
    wav = os.path.join(BUILD, "page-dos.wav")
    if not interactive:
        print("No display or no sound device here: DOSBox runs headless, no one answers the pages,")
        print("and the sound is rendered into %s." % os.path.relpath(wav, ROOT))
    # The VOC page is the runner's program, the CMF page comes after it;
    # the second screen dump shows both.
    run = dosbox.run(os.path.join(BUILD, "KORVPLAY.EXE"), args=["CHIME.VOC"], files=files,
                     env={"KOR": "C:\\BBS"}, pre=[fm_command], post=["C:\\KORCPLAY PAGE.CMF", "C:\\SCRDUMP"],
                     audio=False if interactive else wav, interactive=interactive, timeout_s=150)
    print("\n".join(line for line in run.screen if line))
    print("KORVPLAY ended with errorlevel %s, KORCPLAY with errorlevel %s"
          % (run.errorlevel, run.post_errorlevels[0] if run.post_errorlevels else None))
    return 0


if __name__ == "__main__":
    sys.exit(main())
