#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/: real reports, preset texts, number texts and group
argument texts. Run it after changing an input layout; the files it writes are kept in git."""
import os
import re
import struct

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
corpus = os.path.join(here, "corpus")


def write(target, name, data):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))


# -- OSC messages as the amplifier sends them, one per 64-byte report -----------------------------
def osc_string(s):
    b = s.encode("latin-1") + b"\0"
    return b + b"\0" * (-len(b) % 4)


def message(address, *arguments):
    tags, body = ",", b""
    for a in arguments:
        if isinstance(a, str):
            tags, body = tags + "s", body + osc_string(a)
        elif isinstance(a, float):
            tags, body = tags + "f", body + struct.pack(">f", a)
        else:
            tags, body = tags + "i", body + struct.pack(">i", a)
    return osc_string(address) + osc_string(tags) + body


def report(packet, report_id=0, length=None):
    data = bytes([report_id, len(packet) if length is None else length]) + packet
    return data + b"\0" * (64 - len(data))


def event(report_id):
    return bytes([report_id]) + b"\0" * 63


NO_AMPLIFIER, IDENTIFIED, ONLINE, STALLED, OFFLINE = range(5)
CONNECT = 0x80
SESSION_PASS, DEVICE_GONE, CONNECTION_LOST = event(0xFD), event(0xFE), event(0xFF)

info = report(message("/info", "KDS SIM", "V1.0", 1))
peq = report(message("/channel/1/peq/3", "HS12", 1000.0, 3.5, 0.7))
answers = [
    report(message("/ampmode", "STEREO")),
    report(message("/channel/2/xover/hp", "LR24", 80.0)),
    report(message("/channel/1/deq/2/filt", "HP6", 2500.0, 4.0)),
    report(message("/channel/2/delay", 12.35, 180)),
    report(message("/channel/1/limiter", 50.0, 200.0, 100.0)),
    report(message("/meter", 0.5, 0.25, 0.4, 0.2)),
    report(message("/peaklimit", 1, 0, 0, 1)),
    report(message("/gain", 0.0, 0.0, 0, 0)),
    report(message("/preset/name", 2, 0, "LIVE MAIN")),
    report(message("/preset/load", 3, 0, "LIVE MON")),
    report(message("/preset/save", 4, 0, "SPEECH")),
    report(message("/lock", 0x44434241)),
    report(message("/speaker", 4)),
    report(message("/ampname", "STAGE")),
]

write("fuzz_received_report", "info-connect", bytes([NO_AMPLIFIER | CONNECT]) + info)
write("fuzz_received_report", "info-identified-connect", bytes([IDENTIFIED | CONNECT]) + info + peq)
write("fuzz_received_report", "info-identified-cancel", bytes([IDENTIFIED]) + info)
write("fuzz_received_report", "online-answers", bytes([ONLINE | CONNECT]) + b"".join(answers))
write("fuzz_received_report", "online-power-off", bytes([ONLINE]) + peq + report(message("/power", "OFF")))
write("fuzz_received_report", "online-resends-lost",
      bytes([ONLINE]) + SESSION_PASS * 4 + CONNECTION_LOST + peq)
write("fuzz_received_report", "online-device-gone", bytes([ONLINE]) + DEVICE_GONE + info)
write("fuzz_received_report", "stalled-info", bytes([STALLED | CONNECT]) + info + answers[0])
write("fuzz_received_report", "offline-answers", bytes([OFFLINE]) + answers[0] + answers[5] + info)
write("fuzz_received_report", "online-bad-reports", bytes([ONLINE])
      + report(message("/channel/1/peq/2", "PEQ", float("nan"), 0.0, 1.0))
      + report(message("/channel/1/peq/3", "PEQ", 100.0, 0.0), length=63)
      + report(message("/channel/1/peq/4", "PEQ", 100.0, 0.0, 1.0), length=30)
      + report(message("/speaker", -500)))

# -- Preset texts ----------------------------------------------------------------------------------
with open(os.path.join(root, "presets", "FactoryPreset.cpp"), encoding="latin-1") as f:
    factory = "".join(line.replace("\\n", "\n") for line in re.findall(r'^\s*"(.*)"', f.read(), re.M))
with open(os.path.join(root, "tests", "data", "factory-saved.txt"), encoding="latin-1") as f:
    saved = f.read()

write("fuzz_preset_text", "factory", factory)
write("fuzz_preset_text", "saved", saved)
write("fuzz_preset_text", "saved-crlf", "Show\r\n" + saved.split("\n", 1)[1].replace("\n", "\r\n"))
write("fuzz_preset_text", "markers-any-case", "My title\n  begin_osc_data and more\n"
      "/channel/1/delay fi 5.5 180\n/channel/1/peq/1 sfff PEQ 1k5\nend_osc_data\n")
write("fuzz_preset_text", "cr-only", "T\rBEGIN_OSC_DATA\r/ampmode s BRIDGE\r/channel/2/limiter fff 50 200 100\rEND_OSC_DATA")
write("fuzz_preset_text", "stops-at-bad-line",
      "T\nBEGIN_OSC_DATA\n/channel/1/delay fi 1 0\n/channel/3/delay fi 0 0\n/channel/1/delay ff 0 0\nEND_OSC_DATA\n")
write("fuzz_preset_text", "title-is-a-marker", "BEGIN_OSC_DATA\nBEGIN_OSC_DATA\n/ampmode s STEREO\nEND_OSC_DATA")
write("fuzz_preset_text", "end-only", "Title\nEND_OSC_DATA\n/ampmode s STEREO\n")

# -- Number texts: buffer size byte, double, int, format, NUL, string argument ---------------------
def number(fmt, value=0.0, integer=0, text="", size=63):
    return bytes([size]) + struct.pack("<d", value) + struct.pack("<i", integer) + fmt.encode("latin-1") + b"\0" + text.encode("latin-1")


for i, (fmt, value, integer, text, size) in enumerate([
        ("%k1f", 999.96, 0, "", 63), ("%k1f", 19999.0, 0, "", 63), ("%+5.1f", -0.04, 0, "", 63),
        ("%4.1f", 99.95, 0, "", 63), ("%3.1f", 12.5, 0, "", 63), ("%6.2f", 300.0, 0, "", 3),
        ("%05d", 0.0, -42, "", 63), ("%+d %4x", 0.0, 255, "", 63), ("%5s|%2s", 0.0, 0, "abcd", 63),
        ("%3n-%c", 0.0, 65, "", 63), ("%-5d", 0.0, 7, "", 63), ("%f %5f", 2.5, 0, "", 63),
        ("2k00", 0.0, 0, "15k001", 63), ("-30.0", 0.0, 0, "1.5k", 63), ("+0.0", 0.0, 0, "-", 63),
        ("10k   ", 0.0, 0, "x1", 63), ("%d", 0.0, -2147483648, "2147483648", 63)]):
    write("fuzz_number_text", "n%02d" % i, number(fmt, value, integer, text, size))

# -- Group argument texts: group index, then the text ---------------------------------------------
groups = [(0, "STEREO"), (1, "PEQ 40.0  +0.0 1.00"), (1, "ABCD 50.0 +1.0 2.0"), (1, "XYZ 50.0 +1.0 2.0"),
          (1, "PEQ 40.0 +0.0"), (9, "OFF 30.01"), (29, "LR48 15k001"), (11, "+30.0"),
          (12, "+0.0 -30.0 5.0"), (13, "50.0 1000.0"), (14, "BP 2k00 1.0"), (18, "  0.00 90"),
          (38, "100 100.0 50.0"), (39, "500"), (39, "-8")]
for i, (index, text) in enumerate(groups):
    write("fuzz_group_readtext", "g%02d" % i, bytes([index]) + text.encode("latin-1"))

# -- Measurement files: name pick, then the bytes (as tests/MeasureTests.cpp makes them) ----------
def curve(n, sep, eol, phase, comma=False):
    lines = []
    for i in range(n):
        f = 20.0 * 1000.0 ** (i / (n - 1.0))
        line = "%.4f%s%.4f" % (f, sep, 80.0 + i % 3) + ("%s%.3f" % (sep, -10.0 * i) if phase else "")
        lines.append(line.replace(".", ",") if comma else line)
    return eol.join(lines) + eol


def utf16le(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


header = "* Measurement data\r\n* Source: test\r\nFreq(Hz), SPL(dB), Phase(degrees)\r\n"
for i, (pick, data) in enumerate([
        (1, header + curve(12, ", ", "\r\n", True)), (0, "Freq(Hz) SPL(dB)\n" + curve(12, ", ", "\n", False)),
        (4, "Freq;SPL;Phase\n" + curve(12, ";", "\n", True, True)), (1, curve(12, "\t", "\n", True, True)),
        (2, "# frd\n# f mag phase\n" + curve(12, "  ", "\n", True)), (1, "\xef\xbb\xbf" + header + curve(12, ",", "\r\n", True)),
        (1, utf16le(header + curve(12, ",", "\r\n", True))), (3, curve(12, " ", "\n", False)),
        (0, "Freq(Hz) Impedance(Ohms) Phase\n" + curve(12, " ", "\n", True)), (0, curve(12, " ", "\n", False) + "1000 80\n")]):
    write("fuzz_measurement_text", "m%02d" % i, bytes([pick]) + (data if isinstance(data, bytes) else data.encode("latin-1")))

# -- EQ texts: flags byte (skip unsupported, source channel, target channel), then the text -------
for name in ("apo-autoeq.txt", "rew-generic.txt"):
    with open(os.path.join(root, "tests", "data", "eq", name), "rb") as f:
        write("fuzz_eq_text", name.split(".")[0], bytes([0]) + f.read())
for i, (flags, text) in enumerate([
        (0, "Preamp: -6.5 dB\nFilter 1: ON PK Fc 100 Hz Gain -3 dB Q 1\n"),
        (1, "Filter 1: ON LP Fc 100 Hz\nFilter 2: ON LSC Fc 80 Hz Gain 2 dB\nFilter 3: ON HS 12dB Fc 8000 Hz Gain -2 dB\n"),
        (2, "Channel: L\nFilter: ON PK Fc 100 Hz Gain -3 dB Q 1\nChannel: R\nFilter: ON PK Fc 200 Hz Gain 3 dB Q 2\n"),
        (6, "Channel: L R\nPreamp: -3 dB\nChannel: L\nFilter: ON PK Fc 1000,5 Hz Gain -3 dB Q 1\n"),
        (8, "Include: other.txt\n"), (0, "Filter 1: ON PK Fc 1999.9 Hz Gain 20 dB Q 40\n")]):
    write("fuzz_eq_text", "e%02d" % i, bytes([flags]) + text.encode("latin-1"))

# -- Browser page messages: state byte (online, locked, STEREO), then texts separated by NUL ------
for i, (state, texts) in enumerate([
        (1, ['{"t":"set","a":"/channel/1/peq/2","v":["LS12",120,40,0.7]}', '{"t":"ping","id":3}']),
        (1, ['{"t":"recall","slot":2}', '{"t":"recall","slot":2.7}', '{"t":"recall","slot":21}']),
        (0, ['{"t":"set","a":"/channel/1/peq/1","v":["PEQ",1000,3,1]}', '{"t":"get"}']),
        (3, ['{"t":"set","a":"/channel/1/xover/gain","v":[3]}', '{"t":"ab"}']),
        (5, ['{"t":"set","a":"/channel/2/peq/1","v":["PEQ",1000,3,1]}', '{"t":"set","a":"/ampmode","v":["DUAL"]}']),
        (1, ['{"t":"set","a":"/lock","v":[1]}', '{"t":"set","a":"/channel/1/peq/1","v":[1,1000,3,1]}',
             '["set"]', '{"t":', '{"t":"rename","name":"X"}']),
        (1, ['{"t":"set","a":"/channel/1/delay","v":[1.5,180]}', '{"t":"set","a":"/channel/1/limiter","v":[-3,10,100]}'])]):
    write("fuzz_web_message", "w%02d" % i, bytes([state]) + "\0".join(texts).encode("latin-1"))
