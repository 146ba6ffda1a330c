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
