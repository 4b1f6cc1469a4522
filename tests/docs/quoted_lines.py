"""The manuals held to the programs: every line or text they quote as a
program prints it, and every figure they state, is checked against what
the build prints and holds.

Which text is a quote is marked in the manual's source, never guessed:

  KORVAN.DOC (release/dos/, a line of its own, which scripts/package-dos
  leaves out of the archive):
    @QUOTES KORVPLAY KORCPLAY@  the lines below it (to the next line that is
        not indented, two empty lines or the next mark) that are indented
        by two spaces are whole lines one of the named programs prints (the
        text ends at a gap of three spaces, where a comment begins; a
        leading "\u25a0 " is the marker byte). The lines indented further
        explain the one above; an "errorlevel N" there is the errorlevel
        the program ends with after that line.
    @QUOTE KORVPLAY@  the texts in double quotes of the paragraph below (to
        the next empty line) are parts of lines one of them prints.
    @FIGURE name, name@  the paragraph below states these figures of the
        build (figures_of_build says how each is had).
  README.md: <!-- quote korvplay korcplay --> and <!-- figure name --> on a
    line of their own, for the paragraph (or table) below; in a table, the
    quotes of a row whose first cell is a number end with that errorlevel.
  man/*.1: .\\" quote korvplay starts a region (to the next such comment;
    .\\" quote none ends it) whose \\(lq...\\(rq texts are parts of lines
    the named programs print; .\\" quote lines korvplay one whose .nf lines
    (outside EXAMPLES) are whole lines it prints, each under EXIT STATUS
    with the errorlevel of its entry. An italic word is a placeholder.

In a quote, <...> and "..." stand for any text, and the words N, NN, NNNN,
M, XX (before an h), SSSS and OOOO for a number. A quote is printed when it is
a line (or part of a line) of one of the program's shared page cases,
which both builds' runners check against the programs' real output; or
else when it is made, piece by piece, of texts of the program's built
image (the DOS build's, or the Linux build's) and of the values a program
puts between them (numbers, file names and paths). For a program without
a build at hand (KORFMDRV and KORVCONV with no DOS build) the texts of its
sources stand in. A quote that is also a page-case line but for the marker
fails, as does an errorlevel that the case's run does not end with.

    python3 tests/docs/quoted_lines.py [--build DIR] [--dos-build DIR]
"""

import argparse
import importlib.machinery
import importlib.util
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MARKER = "\u25a0 "
PARAGRAPH = 16

# Each program the manuals quote: its DOS image; else its Linux program
# (the same portable texts) and the sources of what only the DOS program
# has, or only sources where it has no Linux twin.
PROGRAMS = {
    "KORVPLAY": ("KORVPLAY.EXE", "korvplay", ["platform/dos"]),
    "KORCPLAY": ("KORCPLAY.EXE", "korcplay", ["platform/dos"]),
    "KORVCFG": ("KORVCFG.EXE", "korvcfg", ["platform/dos"]),
    "KORVCONV": ("KORVCONV.EXE", None, ["vocconv/page", "vocconv/dos_main.cpp", "core", "formats", "platform/dos"]),
    "KORFMDRV": ("KORFMDRV.COM", None, ["drivers/dos/fm"]),
    "INSTALL": ("INSTALL.EXE", None, ["install", "korvcfg/tool_lines.cpp"]),
    "KORVCONV-LINUX": (None, "korvconv", []),
}
# The names the Linux manuals use.
ALIASES = {"korvplay": "KORVPLAY", "korcplay": "KORCPLAY", "korvcfg": "KORVCFG", "korvconv": "KORVCONV-LINUX"}

PLACEHOLDER = re.compile(r"<[^<>]+>|\(\.\.\.\)|\.\.\.|\bN{1,4}\b|\bM\b|\bX{2}(?=h\b)|\bS{4}\b|\bO{4}\b")
WILD = "\0"
REST = "\1"  # "(...)": the rest of a text left out
# A value: a number, a hexadecimal one before "h", a path with a drive, a
# DOS device (NUL, CON, PRN, AUX, LPTn, COMn), or a name that begins as a
# path does (/, \\, ., ~) or has an extension. A name
# never ends with a dot (that ends the sentence) and a word with a slash in
# it is no name (Tune/Timer), so neither can stand in for a program's text.
VALUE = re.compile(
    r"[0-9]+(?:[.,][0-9]+)*|[0-9][0-9A-F]{0,3}(?=h\b)|[A-Za-z]:[^\s\"]*|(?:NUL|CON|PRN|AUX|LPT[1-3]|COM[1-4])\b"
    r"|[/\\.~][\w$~\\/.:-]*[\w$~]|[\w$~\\/:-]*\w\.[\w$~\\/.:-]*[\w$~]")


def load_module(name, path):
    loader = importlib.machinery.SourceFileLoader(name, path)
    spec = importlib.util.spec_from_loader(name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


# --- What the manuals quote ----------------------------------------------------


class Quote:
    def __init__(self, where, programs, text, whole, explanation=""):
        self.where, self.programs, self.text, self.whole, self.explanation = where, programs, text, whole, explanation
        self.marker_shown = True  # whether the quote shows the marker where the line has it

    def __repr__(self):
        return "%s: %s %r" % (self.where, "/".join(self.programs), self.text)


class Figure:
    def __init__(self, where, name, text):
        self.where, self.name, self.text = where, name, text


def program_names(words, where):
    names = []
    for word in words:
        name = ALIASES.get(word, word)
        if name not in PROGRAMS:
            raise ValueError("%s: no program %r in the quote mark" % (where, word))
        names.append(name)
    return names


def double_quoted(text):
    return re.findall(r'"([^"\n]+)"', text)


def doc_substitutions():
    package = load_module("package_dos", os.path.join(ROOT, "scripts", "package-dos"))
    return package.text_substitutions(package.project_version())


DOC_MARK = re.compile(r"@(QUOTES|QUOTE|FIGURES|FIGURE) ([^@]+)@")
README_MARK = re.compile(r"<!-- (quotes|quote|figures|figure) (.+?) -->")


def paragraph_after(lines, start, mark=None):
    """The lines from start to the next empty one (or the next mark), with
    their numbers."""
    end = start
    while end < len(lines) and lines[end].strip() and not (mark and mark.fullmatch(lines[end].strip())):
        end += 1
    return [(n + 1, lines[n]) for n in range(start, end)]


def indented_after(lines, start, mark):
    """The indented lines from start, over single empty lines, to the next
    line that is not indented (a heading, prose), two empty lines or the
    next mark."""
    block, at = [], start
    while at < len(lines) and not mark.fullmatch(lines[at].strip()):
        line = lines[at]
        if line.strip() and not line.startswith(" "):
            break
        if not line.strip() and (at + 1 >= len(lines) or not lines[at + 1].strip()):
            break
        block.append((at + 1, line))
        at += 1
    return block


def read_marked(path, name, mark, substitutions=None):
    """The quotes and figures of a text marked with lines of their own."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for key, value in (substitutions or {}).items():
        text = text.replace("@%s@" % key, value)
    lines = text.split("\n")
    quotes, figures = [], []
    for index, line in enumerate(lines):
        found = mark.fullmatch(line.strip())
        where = "%s:%d" % (name, index + 1)
        if not found and mark is DOC_MARK and line.startswith("@"):
            raise ValueError("%s: %r is no mark (@QUOTES, @QUOTE, @FIGURE or @FIGURES ...@)" % (where, line))
        if not found:
            continue
        kind, words = found.group(1).lower(), found.group(2)
        if kind.startswith("figure"):  # the paragraph, past any marks in it
            block = [(n, l) for n, l in paragraph_after(lines, index + 1) if not mark.fullmatch(l.strip())]
            figures += [Figure(where, f.strip(), " ".join(l for _, l in block)) for f in words.split(",")]
            continue
        programs = program_names(words.split(), where)
        if kind == "quote":
            block = paragraph_after(lines, index + 1, mark)
            if all(l.startswith("|") for _, l in block):  # a table: row by row
                for number, row in block:
                    # a row that begins with a number is what ends with that errorlevel
                    level = re.match(r"\|\s*(\d+)\s*\|", row)
                    explanation = "(errorlevel %s)" % level.group(1) if level else ""
                    quotes += [Quote("%s:%d" % (name, number), programs, t, False, explanation)
                               for t in double_quoted(row)]
                continue
            quotes += [Quote(where, programs, t, whole=False)
                       for t in double_quoted(" ".join(l.strip() for _, l in block))]
            continue
        for number, text in indented_after(lines, index + 1, mark):
            if re.match(r"  \S", text):
                quotes.append(Quote("%s:%d" % (name, number), programs, re.split(r"   +", text.strip())[0], True))
            elif text.startswith("    ") and quotes and quotes[-1].whole:
                quotes[-1].explanation += " " + text.strip()
    return quotes, figures


def read_doc(path, name):
    return read_marked(path, name, DOC_MARK, doc_substitutions())


def read_readme(path, name):
    return read_marked(path, name, README_MARK)


def roff_text(line):
    # an italic word stands for a value the reader gives: a placeholder
    line = re.sub(r"\\fI([^\\]+)\\f[RP]", r"<\1>", line)
    for escape, text in (("\\(lq", "\x01"), ("\\(rq", "\x02"), ("\\-", "-"), ("\\e", "\\"), ("\\\\", "\\"),
                         ("\\(em", "--"), ("\\&", "")):
        line = line.replace(escape, text)
    return re.sub(r"\\f[BIRP]", "", line)


def read_man(path, name):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    quotes, programs, line_programs = [], [], []
    section, errorlevel, in_block, after_tp = "", None, False, False
    for index, line in enumerate(lines):
        where = "%s:%d" % (name, index + 1)
        mark = re.fullmatch(r'\.\\" quote (lines )?(.+)', line.strip())
        if mark:
            words = mark.group(2).split()
            chosen = [] if words == ["none"] else program_names(words, where)
            if mark.group(1):
                line_programs = chosen
            else:
                programs = chosen
            continue
        if line.startswith(".SH"):
            section, errorlevel = line[3:].strip(), None
        elif after_tp:
            errorlevel = line.split()[1] if re.fullmatch(r"\.B \d+", line.strip()) else None
        after_tp = line.startswith(".TP")
        if line.startswith(".nf"):
            in_block = True
            continue
        if line.startswith(".fi"):
            in_block = False
            continue
        if in_block and line_programs and section != "EXAMPLES" and not line.startswith("."):
            explanation = "(errorlevel %s)" % errorlevel if section == "EXIT STATUS" and errorlevel else ""
            quote = Quote(where, line_programs, roff_text(line), True, explanation)
            quote.marker_shown = False  # the page prints lines without the marker
            quotes.append(quote)
            continue
        if not programs:
            continue
        # a quote may run on to the next line
        text = roff_text(line)
        if "\x01" in text and "\x02" not in text.split("\x01")[-1] and index + 1 < len(lines):
            text += " " + roff_text(lines[index + 1])
        for quoted in re.findall("\x01([^\x01\x02]+)\x02", text):
            if text.index("\x01" + quoted) < len(roff_text(line)):
                quotes.append(Quote(where, programs, quoted, whole=False))
    return quotes, []


def manuals():
    """Every quote and figure of KORVAN.DOC, README.md and the manual pages."""
    quotes, figures = [], []
    for reader, relative in [(read_doc, "release/dos/KORVAN.DOC"), (read_readme, "README.md")] + [
        (read_man, "man/" + page) for page in sorted(os.listdir(os.path.join(ROOT, "man"))) if page.endswith(".1")
    ]:
        found = reader(os.path.join(ROOT, relative), relative)
        quotes += found[0]
        figures += found[1]
    return quotes, figures


# --- What the programs print ------------------------------------------------------


def page_case_lines():
    """{program: [(line, errorlevel)]} of the shared page cases."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "cases"))
    import caselib  # noqa: E402

    lines = {}
    for case in caselib.load_cases():
        for line in caselib.expected_lines(case):
            if line:
                lines.setdefault(case["program"].upper(), []).append((line, case["errorlevel"]))
    return lines


# The $ that ends a DOS string (INT 21h function 9); a run of them is text,
# as in the name INSTALL.$$$.
DOS_STRING_END = r"(?<!\$)\$(?!\$)"


def image_texts(path):
    """The texts of a built image: its runs of printable bytes that end as a
    C string ends (a 0) or a DOS one ($), each cut at its line ends. For an
    ELF program only its read-only data section counts."""
    with open(path, "rb") as f:
        data = f.read()
    shortest = 2  # a DOS image's code and tables hold stray short runs
    if data[:4] == b"\x7fELF":
        data, shortest = elf_section(data, b".rodata"), 1
    texts = set()
    for run in re.findall(rb"(?<![\x20-\x7e\r\n])[\x20-\x7e\r\n]{%d,}(?=[\x00$])" % shortest, data):
        for piece in re.split(r"[\r\n]+|%s" % DOS_STRING_END, run.decode("ascii")):
            texts |= printf_pieces(piece)
    return texts


PRINTF_CONVERSION = re.compile(r"%[-+ #0]*(?:\d+|\*)?(?:\.\d+)?(?:hh|h|ll|l|z|j|t)?[diouxXeEfgGcsp]")


def printf_pieces(text):
    """A text as printed: a printf format gives the pieces between its
    conversions, where values go."""
    return {p.replace("%%", "%") for p in PRINTF_CONVERSION.split(text) if p}


def elf_section(data, wanted):
    """A section of a 64-bit little-endian ELF file, by name."""
    shoff, = struct.unpack_from("<Q", data, 0x28)
    entry_size, count, names_index = struct.unpack_from("<HHH", data, 0x3A)
    def header(i):
        return struct.unpack_from("<IIQQQQ", data, shoff + i * entry_size)
    names = header(names_index)
    for i in range(count):
        name, _, _, _, offset, size = header(i)
        start = names[4] + name
        if data[start:data.index(b"\0", start)] == wanted:
            return data[offset:offset + size]
    return data


C_STRING = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ASM_STRING = re.compile(r"'([^'\n]*)'")


def source_texts(relative):
    path = os.path.join(ROOT, relative)
    files = [path] if os.path.isfile(path) else [
        os.path.join(folder, name) for folder, _, names in os.walk(path) for name in names
        if name.endswith((".cpp", ".h", ".asm", ".inc"))]
    texts = set()
    for source in files:
        with open(source, encoding="utf-8", errors="replace") as f:
            code = f.read()
        if source.endswith(".BAT"):
            texts |= {m.strip() for m in re.findall(r"(?im)^\s*ECHO[ .](.*)$", code)}
            continue
        pattern = ASM_STRING if source.endswith((".asm", ".inc")) else C_STRING
        for literal in pattern.findall(code):
            literal = literal.replace('\\"', '"').replace("\\\\", "\\")
            for piece in re.split(r"\\[rnt]|%s" % DOS_STRING_END, literal):
                texts |= printf_pieces(piece)
    return texts


class Printed:
    """What each program prints, from the page cases and the build."""

    def __init__(self, build=None, dos_build=None):
        self.cases = page_case_lines()
        self.build, self.dos_build = build, dos_build
        self.texts, self.origin = {}, {}

    def texts_of(self, program):
        if program not in self.texts:
            dos_image, linux_program, sources = PROGRAMS[program]
            texts, origin = set(), []
            image = os.path.join(self.dos_build, dos_image) if self.dos_build and dos_image else None
            if image and os.path.exists(image):
                texts, origin, sources = image_texts(image), [dos_image], []
            elif self.build and linux_program and os.path.exists(os.path.join(self.build, linux_program)):
                texts, origin = image_texts(os.path.join(self.build, linux_program)), [linux_program]
                # its own name, and what the C library says of an errno, which
                # a Linux program prints before and after its own texts
                texts |= {linux_program} | {os.strerror(n) for n in range(1, 134)}
            for source in sources:
                texts |= source_texts(source)
            origin += ["the texts of " + s for s in sources]
            self.texts[program], self.origin[program] = Texts(texts), " and ".join(origin) or "nothing"
        return self.texts[program]


# --- Matching ---------------------------------------------------------------------


def quote_pattern(text):
    """The quote as a regular expression: placeholders match any text."""
    parts, at = [], 0
    for m in PLACEHOLDER.finditer(text):
        parts.append(re.escape(text[at:m.start()]))
        parts.append(".+?")
        at = m.end()
    parts.append(re.escape(text[at:]))
    return "".join(parts)


class Texts:
    """A program's texts, and the tails of each that begin at a word's
    edge (a linker may keep a short text only as another's tail)."""

    def __init__(self, texts):
        self.texts = texts = {t for t in texts if t}
        self.by_start = {}
        pieces = set(texts)
        for t in texts:
            pieces |= {t[i:] for i in range(1, len(t)) if not (t[i - 1].isalnum() and t[i].isalnum())}
        for piece in pieces:
            self.by_start.setdefault(piece[0], []).append(piece)

    def make(self, text, part):
        """Whether text is these texts one after another, with values
        (numbers, names, placeholders) between them. A part of a line may
        begin inside a text and end inside one; a text before "(...)" may
        end in it. A text of one character only glues two values
        together (the colon of SSSS:OOOO)."""
        line = PLACEHOLDER.sub(lambda m: REST if m.group(0) == "(...)" else WILD, text)
        size = len(line)
        reach = [False] * (size + 1)
        after_value = [False] * (size + 1)
        reach[0] = True
        if part:
            if any(line in t for t in self.texts):
                return True
            for t in self.texts:
                for i in range(1, len(t)):
                    if line.startswith(t[i:]):
                        reach[len(t) - i] = True

        def value_at(at):
            return at < size and (line[at] in (WILD, REST) or VALUE.match(line, at) is not None)

        for at in range(size):
            if not reach[at]:
                continue
            if line[at] in (WILD, REST):
                reach[at + 1] = after_value[at + 1] = True
                continue
            rest = line.find(REST, at)
            if rest > at and any(p.startswith(line[at:rest]) for p in self.by_start.get(line[at], ())):
                reach[rest] = True  # a text whose rest "(...)" leaves out
            value = VALUE.match(line, at)
            if value:
                for end in range(at + 1, value.end() + 1):
                    reach[end] = after_value[end] = True
            for piece in self.by_start.get(line[at], ()):
                if line.startswith(piece, at):
                    if len(piece) > 1 or (after_value[at] and value_at(at + 1)):
                        reach[at + len(piece)] = True
                elif part and piece.startswith(line[at:]):
                    reach[size] = True
        return reach[size]


def problems_of(quote, printed):
    """What is wrong with a quote: an empty list when it holds."""
    marked = quote.text.startswith(MARKER)
    bare = quote.text[len(MARKER):] if marked else quote.text
    pattern = re.compile(quote_pattern(bare))
    said = set(re.findall(r"\berrorlevel (\d+)", quote.explanation, re.IGNORECASE))
    for program in quote.programs:
        runs = []
        for line, errorlevel in printed.cases.get(program, []):
            line_marked = line.startswith(MARKER)
            line_bare = line[len(MARKER):] if line_marked else line
            if quote.whole and pattern.fullmatch(line_bare):
                runs.append((line_marked, errorlevel))
            elif not quote.whole and pattern.search(line):
                runs.append((True, errorlevel))
        if not runs:
            continue
        if quote.whole and quote.marker_shown and runs[0][0] != marked:
            return ["%s: %s prints %r %s the marker" % (quote.where, program, bare,
                                                          "with" if runs[0][0] else "without")]
        if len(said) == 1 and all(str(e) not in said for _, e in runs):
            return ["%s: after %r %s ends with errorlevel %s, not %s" % (
                quote.where, bare, program, " or ".join(sorted({str(e) for _, e in runs})), said.pop())]
        return []
    for program in quote.programs:
        if printed.texts_of(program).make(bare, part=not quote.whole):
            return []
    return ["%s: %s does not print %r (%s)" % (
        quote.where, " or ".join(quote.programs), quote.text,
        "; ".join("not in its page cases nor made of %s" % printed.origin[p] for p in quote.programs))]


# --- Figures ------------------------------------------------------------------------


def header_constant(relative, name):
    with open(os.path.join(ROOT, relative)) as f:
        found = re.search(r"\b%s = (0x[0-9A-Fa-f]+|\d+)" % name, f.read())
    if not found:
        raise AssertionError("%s defines no %s" % (relative, name))
    return int(found.group(1), 0)


def exe_block_bytes(path):
    """The DOS memory block an .EXE is loaded into: its PSP, its image and
    the paragraphs its header asks for beyond it, with the block's header."""
    with open(path, "rb") as f:
        header = f.read(28)
    _, last_page, pages, _, header_paragraphs, min_paragraphs = struct.unpack_from("<2sHHHHH", header)
    image = pages * 512 - (512 - last_page if last_page else 0) - header_paragraphs * PARAGRAPH
    return PARAGRAPH + 256 + image + min_paragraphs * PARAGRAPH


def card_irqs():
    lines = header_constant("drivers/voice/voice_driver_interface.h", "kCardIrqLines")
    return [irq for irq in range(16) if lines >> irq & 1]


def voice_driver_block():
    """The driver's block, which both the player and the driver's assembly check."""
    return header_constant("drivers/voice/voice_driver_interface.h", "kDriverBlockBytes")


def figures_of_build(dos_build):
    """{figure name: its value, or None where the build is not at hand}."""
    def exe(name):
        path = os.path.join(dos_build, name) if dos_build else None
        return exe_block_bytes(path) if path and os.path.exists(path) else None

    korvplay = exe("KORVPLAY.EXE")
    return {
        "voice driver IRQs": card_irqs(),
        "voice driver block": voice_driver_block(),
        "voice driver request": header_constant("vocplay/voice_driver_loader.h", "kDriverBlockSize"),
        "VOC block limit": header_constant("formats/voc.h", "kLargestVocBlockBytes"),
        "VOC header read": header_constant("vocplay/voc_stream.h", "kVocHeaderReadBytes"),
        "CMF instrument limit": header_constant("drivers/fm/fm_driver_interface.h", "kMaxInstruments"),
        "INSTALL folder limit": header_constant("install/install_folder.h", "kMaxInstallFolderLength"),
        "KORVPLAY block": korvplay,
        "KORVPLAY memory": korvplay + voice_driver_block() if korvplay else None,
        "KORCPLAY block": exe("KORCPLAY.EXE"),
        "KORVCONV block": exe("KORVCONV.EXE"),
        # what KORFMDRV prints when it installs: checked by the DOS FM suite
        "KORFMDRV resident": None,
    }


def states(text, value):
    """Whether text states value: a list as its numbers in order, a size in
    bytes exactly (1,234 or 1234) or in KB of 1,024 bytes as rounded."""
    if isinstance(value, list):
        runs = re.findall(r"\d+(?:(?:, | or | and |, or )\d+)+", text)
        return any([int(n) for n in re.findall(r"\d+", run)] == value for run in runs)
    for m in re.finditer(r"(\d[\d,]*(?:\.\d+)?)( KB| bytes)?", text):
        number = m.group(1).rstrip(",")
        if m.group(2) == " KB":  # "about": within one unit of its last digit
            decimals = len(number.split(".")[1]) if "." in number else 0
            if abs(float(number) - value / 1024) < 10 ** -decimals:
                return True
        elif number.replace(",", "") == str(value):
            return True
    return False


def figure_problems(figures, name, value):
    return ["%s: the %s is %s, which the text does not state: %r" % (f.where, name, value, f.text.strip())
            for f in figures if f.name == name and not states(f.text, value)]


def check_manuals(build, dos_build, measured=None, lines=None):
    """Every problem of the manuals' quotes and figures, and a summary of
    what was checked against what. measured: figures a suite measured;
    lines: {program: [(line, errorlevel)]} a suite's runs printed."""
    quotes, figures = manuals()
    printed = Printed(build if build and os.path.isdir(build) else None,
                      dos_build if dos_build and os.path.isdir(dos_build) else None)
    for program, seen in (lines or {}).items():
        printed.cases.setdefault(program, []).extend(seen)
    problems = [p for q in quotes for p in problems_of(q, printed)]
    values = figures_of_build(printed.dos_build)
    values.update(measured or {})
    names = {f.name for f in figures}
    problems += ["%s: no figure %r of the build" % (f.where, f.name) for f in figures if f.name not in values]
    checked = [f for f in figures if values.get(f.name) is not None]
    for name in sorted({f.name for f in checked}):
        problems += figure_problems(figures, name, values[name])
    summary = "%d quotes (%s), %d of %d figures (%s)" % (
        len(quotes), ", ".join("%s against %s" % item for item in sorted(printed.origin.items())),
        len(checked), len(figures), ", ".join(sorted(n for n in names if values.get(n) is not None)))
    return problems, summary


# --- The manual pages' examples ----------------------------------------------------


def man_examples(path):
    """The example blocks (.nf to .fi) of a page's EXAMPLES, as a reader
    types them: [(line number, text)]."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, block, in_examples = [], None, False
    for index, line in enumerate(lines):
        if line.startswith(".SH"):
            in_examples = line.strip() == ".SH EXAMPLES"
        elif in_examples and line.startswith(".nf"):
            block = []
        elif in_examples and line.startswith(".fi") and block is not None:
            blocks.append(block)
            block = None
        elif block is not None and not line.startswith('.\\"'):
            block.append((index + 1, roff_text(line).replace("\\(aq", "'")))
    return blocks


def expanded_by_mistake(line):
    """The $ words a shell expands in a line though no parameter was meant:
    a positional parameter is one digit, so $220 is $2 and 20."""
    found, quote, at = [], None, 0
    while at < len(line):
        c = line[at]
        if c == "\\" and quote != "'":
            at += 2
            continue
        if c in "'\"" and quote in (None, c):
            quote = None if quote == c else c
        elif c == "$" and quote != "'" and re.match(r"\$\d\w", line[at:]):
            found.append(re.match(r"\$\w+", line[at:]).group(0))
        at += 1
    return found


def example_problems():
    problems = []
    for page in sorted(os.listdir(os.path.join(ROOT, "man"))):
        if not page.endswith(".1"):
            continue
        for block in man_examples(os.path.join(ROOT, "man", page)):
            where = "man/%s:%d" % (page, block[0][0])
            script = "\n".join(text for _, text in block) + "\n"
            checked = subprocess.run(["sh", "-n"], input=script, capture_output=True, text=True)
            if checked.returncode != 0:
                problems.append("%s: sh -n refuses the example: %s" % (where, checked.stderr.strip()))
            for number, text in block:
                for word in expanded_by_mistake(text):
                    problems.append("man/%s:%d: the shell expands %s in %r: quote it" % (page, number, word[:2], text))
    return problems


BUILD = os.path.join(ROOT, "build")
DOS_BUILD = os.environ.get("KOR_DOS_BUILD")


class ManualsQuoteThePrograms(unittest.TestCase):
    def test_every_quote_is_printed_and_every_figure_is_the_builds(self):
        problems, summary = check_manuals(BUILD, DOS_BUILD)
        self.assertEqual(problems, [], "\n" + "\n".join(problems))
        print("quoted_lines: checked %s" % summary, file=sys.stderr)

    def test_the_manual_pages_examples_work_as_typed_in_a_shell(self):
        problems = example_problems()
        self.assertEqual(problems, [], "\n" + "\n".join(problems))


# --- Faults the checks must see ---------------------------------------------------


class TheChecksCatchFaults(unittest.TestCase):
    """A quote or figure made false on purpose must be reported."""

    @classmethod
    def setUpClass(cls):
        dos_build = DOS_BUILD if DOS_BUILD and os.path.isdir(DOS_BUILD) else None
        cls.printed = Printed(BUILD if os.path.isdir(BUILD) else None, dos_build)

    def assert_flagged(self, program, text, whole=True, explanation=""):
        quote = Quote("here", [program], text, whole, explanation)
        self.assertNotEqual(problems_of(quote, self.printed), [], quote)

    def assert_holds(self, program, text, whole=True, explanation=""):
        quote = Quote("here", [program], text, whole, explanation)
        self.assertEqual(problems_of(quote, self.printed), [], quote)

    def test_lines_as_printed_hold(self):
        for program, text in [("KORVPLAY", MARKER + "Page Completed : Exiting at Errorlevel 0"),
                              ("KORVPLAY", MARKER + "Playing C:\\KORVAN\\PAGE.VOC"),
                              ("KORVPLAY", MARKER + "Sound Blaster HEX=576"),
                              ("KORVPLAY", MARKER + "Critical Error : Cannot Find <file>"),
                              ("KORCPLAY", "Error: Too many instruments"),
                              ("KORFMDRV", "KORFMDRV is already loaded at vector XXh.")]:
            self.assert_holds(program, text)

    def test_a_changed_word_a_wrong_marker_or_errorlevel_is_flagged(self):
        self.assert_flagged("KORVPLAY", MARKER + "Page Completed : Exiting at Errorlevel 9")
        self.assert_flagged("KORVPLAY", MARKER + "Page Complete : Exiting at Errorlevel 0")
        self.assert_flagged("KORCPLAY", "System Path Invalid.")  # printed with the marker
        self.assert_flagged("KORCPLAY", MARKER + "Error: Not a CMF file")
        self.assert_flagged("KORFMDRV", "KORFMDRV: FM music driver installed at vector 80h, N bytes resident.")
        self.assert_flagged("KORCPLAY", MARKER + "Abort Page : Exiting at Errorlevel 7")
        self.assert_flagged("KORVPLAY", "Runtime error N at SSSS:OOOO!")
        self.assert_flagged("KORVCONV-LINUX", "korvconv: cannot write chime.voc: it exists (--force replace it)")
        self.assert_holds("KORVCONV-LINUX", "korvconv: cannot write chime.voc: it exists (--force replaces it)")
        self.assert_holds("INSTALL", "INSTALL: PAGE.CMF not installed: the disk is full (N of M bytes).")
        self.assert_flagged("INSTALL", "INSTALL: PAGE.CMF not installed: the disk is full (N of M blocks).")
        self.assert_flagged("INSTALL", "INSTALL failed: N files were not installed (see above).")
        self.assert_holds("INSTALL", "INSTALL stopped: every file goes in as INSTALL.$$$ first.")
        self.assert_flagged("INSTALL", "INSTALL stopped: every file goes in as INSTALL.TMP first.")
        self.assert_flagged("KORCPLAY", MARKER + "SBFMDRV not loaded", explanation="(errorlevel 1)")
        self.assert_holds("KORCPLAY", MARKER + "SBFMDRV not loaded", explanation="(errorlevel 0)")

    def test_a_word_a_name_or_a_sentence_end_cannot_stand_in_for(self):
        # a word with a slash, a word before the sentence's dot, a word
        # dropped before a placeholder: no value takes the text's place
        self.assert_flagged("KORCPLAY", MARKER + "Tunq/Timer Expired : Exiting at Errorlevel 0")
        self.assert_flagged("KORFMDRV", "KORFMDRV is already loaded at vector XXq.")
        self.assert_flagged("KORFMDRV", "KORFMDRV is already loaded at XXh.")
        self.assert_holds("KORVCONV", "cannot write PAGE.VOC: the disk is full")
        self.assert_flagged("KORVCONV", "cannot write PAGE.VOC: the disk is fill")
        self.assert_holds("KORVCONV", "cannot convert IN.VOC: the output would write over (...)")

    def test_parts_of_lines(self):
        self.assert_holds("KORVPLAY", "Page Completed", whole=False)
        self.assert_holds("KORVPLAY", "Critical Error : Init Error.", whole=False)
        self.assert_flagged("KORVPLAY", "Page Finished", whole=False)
        # a README row of errorlevel 2 that quotes the line of errorlevel 1
        self.assert_flagged("KORVPLAY", "Abort Page", whole=False, explanation="(errorlevel 2)")
        self.assert_holds("KORVPLAY", "Abort Page", whole=False, explanation="(errorlevel 1)")

    def test_a_dollar_the_shell_would_expand_is_flagged(self):
        self.assertEqual(expanded_by_mistake("korvplay chime.voc 7 $220 -N3"), ["$220"])
        self.assertEqual(expanded_by_mistake('korvplay chime.voc 7 "$220" -N3'), ["$220"])
        for fine in ["korvplay chime.voc 7 '$220' -N3", 'TASK="$1" korvplay x', "case $? in", "echo \\$220"]:
            self.assertEqual(expanded_by_mistake(fine), [], fine)

    def test_a_mark_misspelt_is_refused(self):
        with tempfile.NamedTemporaryFile("w", suffix=".DOC", encoding="utf-8") as doc:
            doc.write("@QUOTES KORVPLAY@\n  Init Error.\n\n@QUOTE KORVPLAY\nsaid \"Init Error.\"\n")
            doc.flush()
            with self.assertRaisesRegex(ValueError, ":4: '@QUOTE KORVPLAY' is no mark"):
                read_doc(doc.name, "KORVAN.DOC")
            with self.assertRaisesRegex(ValueError, "no program 'KORVPLY'"):
                program_names(["KORVPLY"], "here")

    def test_figures_are_stated_or_flagged(self):
        figures = [Figure("here", "x", "about 8,112 bytes stay"), Figure("here", "y", "about 7.9 KB stay"),
                   Figure("here", "z", "IRQ 2, 3, 5, 7 or 10")]
        self.assertEqual(figure_problems(figures, "x", 8112), [])
        self.assertNotEqual(figure_problems(figures, "x", 9600), [])
        self.assertEqual(figure_problems(figures, "y", 8112), [])
        self.assertNotEqual(figure_problems(figures, "y", 9830), [])
        self.assertEqual(figure_problems(figures, "z", [2, 3, 5, 7, 10]), [])
        self.assertNotEqual(figure_problems(figures, "z", card_irqs()), [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--build", default=BUILD)
    parser.add_argument("--dos-build", default=DOS_BUILD)
    options, rest = parser.parse_known_args()
    BUILD = os.path.abspath(options.build)
    DOS_BUILD = os.path.abspath(options.dos_build) if options.dos_build else None
    unittest.main(argv=[sys.argv[0]] + rest)
