"""What both runners of the shared page cases (page_cases.json) share: the
table, the BBS files, the expected lines."""

import json
import os

import inputs

HERE = os.path.dirname(os.path.abspath(__file__))
MARKER = "\u25a0 "

BANNERS = {
    "{voc_banner}": [
        "",
        MARKER + "Korvan Sound Blaster VOC Player V1.01",
        MARKER + "Copyright (c) 2026 The Korvan BBS page player developers",
        MARKER + "Press A)bort, C)hat to User or S)top No More Pages",
    ],
    "{cmf_banner}": [
        "",
        MARKER + "Korvan Sound Blaster CMF Player V1.02",
        MARKER + "Copyright (c) 2026 The Korvan BBS page player developers",
        MARKER + "Press A)bort, C)hat to User or S)top No More Pages",
    ],
}

DEFAULT_BBS = {"CONFIG.KOR": 0, "CONSTANT.KOR": "record"}
DEFAULT_ENV = {"KOR": "{bbs}"}

CONFIG_BYTES = 6144
CONSTANT_BYTES = 512
PAGE_LENGTH_OFFSET = 2892


def load_cases():
    with open(os.path.join(HERE, "page_cases.json"), encoding="utf-8") as f:
        return json.load(f)["cases"]


def expected_lines(case):
    """The exact lines, markers as U+25A0."""
    out = []
    for line in case["lines"]:
        out += BANNERS.get(line, [line])
    return out


def bbs_files(case):
    """{file name: bytes} of the BBS directory."""
    files = {}
    for name, content in case.get("bbs", DEFAULT_BBS).items():
        if name == "CONSTANT.KOR":
            files[name] = bytes(CONSTANT_BYTES - (1 if content == "short" else 0))
        elif content == "short":
            files[name] = bytes(CONFIG_BYTES - 1)
        else:
            record = bytearray(CONFIG_BYTES)
            record[PAGE_LENGTH_OFFSET] = int(content)
            files[name] = bytes(record)
    return files


def environment(case, bbs, nowhere):
    values = {}
    for name, value in case.get("env", DEFAULT_ENV).items():
        values[name] = value.replace("{bbs}", bbs).replace("{nowhere}", nowhere)
    return values


def page_files(case):
    """{name in the current directory: bytes}."""
    return {name: inputs.make(source) for name, source in case.get("page", {}).items()}


def music_seconds(case):
    """How long the case's CMF tune lasts, for a driver that only counts."""
    for source in case.get("page", {}).values():
        if source.endswith(".cmf") and inputs.seconds(source):
            return inputs.seconds(source)
    return 2.0


def program_name(case):
    return case["program"]


def sound_problems(case, sound):
    """What a measured sound (tests/dos/sound_measure.Sound) does wrong
    against the case's "sound" entry; empty when nothing."""
    wanted = case.get("sound", {})
    problems = []
    if "loud_seconds" in wanted:
        low, high = wanted["loud_seconds"]
        heard = sound.loud_seconds()
        if not low <= heard <= high:
            problems.append("heard for %.2f s, not %.1f to %.1f s" % (heard, low, high))
    if "hz" in wanted:
        hz = sound.dominant_frequency()
        if hz is None or abs(hz - wanted["hz"]) > 2:
            problems.append("strongest frequency %s Hz, not %d Hz" % (hz, wanted["hz"]))
    return problems
