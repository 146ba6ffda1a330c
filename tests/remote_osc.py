#!/usr/bin/python3
"""End to end: a real OSC client (liblo) drives `tessaro-preset serve` on the simulated amplifier
over loopback UDP: queries and sets, a preset recall, a subscriber, hostile packets and a flood."""
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import time

try:
    import liblo
except ImportError:
    print("python3-liblo is not installed: skipping")
    sys.exit(77)

tool = sys.argv[1]
failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


env = dict(os.environ, TESSARO_DEVICE="simulator")
serve = subprocess.Popen([tool, "serve", "--osc-port", "0"], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
line = serve.stdout.readline()
match = re.search(r"udp 127\.0\.0\.1:(\d+)", line)
if not match:
    print("serve did not start: " + line + serve.stderr.read())
    serve.kill()
    sys.exit(1)
bridge = liblo.Address("127.0.0.1", int(match.group(1)))


class Client:
    def __init__(self):
        self.server = liblo.Server()
        self.got = []
        self.server.add_method(None, None, lambda path, args, types, src: self.got.append((path, types, args)))

    def ask(self, *message, wait=1.0, until=None):
        self.got.clear()
        self.server.send(bridge, *message)
        return self.collect(wait, until)

    def collect(self, wait=1.0, until=None):
        end = time.time() + wait
        while time.time() < end:
            self.server.recv(20)
            if self.got and (until is None or any(until(g) for g in self.got)):
                break
        return list(self.got)


a, b = Client(), Client()

# The speaker load is the editor's setting: the amplifier never answers it, so it is refused and
# the link stays up (checked again at least 10 s later, below).
reply = a.ask("/speaker", 2)
check(reply and reply[0][0] == "/error" and "/speaker" in reply[0][2][0], "/speaker set refused: %r" % reply)
speaker_refused_at = time.time()

# Set and query a PEQ band; out-of-range values come back clamped, as typing them would.
reply = a.ask("/channel/1/peq/2", "LS12", 120.0, -4.5, 0.7)
check(reply and reply[0][0] == "/channel/1/peq/2" and reply[0][2][0] == "LS12"
      and abs(reply[0][2][1] - 120.0) < 0.5 and reply[0][2][2] == -4.5, "set a PEQ band: %r" % reply)
reply = a.ask("/channel/1/peq/2")
check(reply and reply[0][1] == "sfff" and reply[0][2][0] == "LS12", "query a PEQ band: %r" % reply)
reply = a.ask("/channel/1/peq/2", "PEQ", 1000.0, 40.0, 2.0)
check(reply and reply[0][2][2] == 15.0, "gain clamped to +15: %r" % reply)

# A live output level never jumps: more than 3 dB from what the amplifier holds is refused.
reply = a.ask("/channel/1/xover/gain", 12.0)
check(reply and reply[0][0] == "/error" and "more than 3 dB" in reply[0][2][0], "a jump of the output gain refused: %r" % reply)
reply = a.ask("/channel/1/xover/gain", -3.0)
check(reply == [("/channel/1/xover/gain", "f", [-3.0])], "a step of 3 dB taken: %r" % reply)

# A preset recall is a cue: slot 3 of the simulated amplifier holds a 2 ms delay on channel A.
reply = a.ask("/preset/load", 3)
check(reply == [("/preset/load", "i", [3])], "preset load answered: %r" % reply)
time.sleep(0.3)
reply = a.ask("/channel/1/delay")
check(reply and abs(reply[0][2][0] - 2.0) < 0.001, "the recall reached the tree: %r" % reply)
reply = a.ask("/preset/load", 21)
check(reply and reply[0][0] == "/error", "slot 21 refused: %r" % reply)

# A subscriber sees a change another sender makes.
reply = b.ask("/subscribe", 5)
check(reply == [("/subscribe", "i", [5])], "subscribed: %r" % reply)
a.ask("/channel/2/delay", 3.5, 180)
seen = b.collect(1.5, until=lambda g: g[0] == "/channel/2/delay")
delays = [g for g in seen if g[0] == "/channel/2/delay"]
check(delays and abs(delays[-1][2][0] - 3.5) < 0.001 and delays[-1][2][1] == 180, "subscriber saw the change: %r" % delays[-1:])
reply = a.ask("/channel/2/delay", 3.5, 90)
check(reply and reply[0][0] == "/error", "polarity 90 refused: %r" % reply)
check(any(g[0] == "/meter" for g in b.collect(1.0, until=lambda g: g[0] == "/meter")), "subscriber gets the meter stream")
b.ask("/unsubscribe")

# What no remote tool may reach, and what it may not send.
for message in [("/lock", 1), ("/unlock", 1), ("/ampname", "X"), ("/power", "OFF"), ("/preset/save", 2, 0, "X")]:
    reply = a.ask(*message)
    check(reply and reply[0][0] == "/error" and "not allowed" in reply[0][2][0], "%s refused: %r" % (message[0], reply))
reply = a.ask("/channel/1/peq/2", 5)
check(reply and reply[0][0] == "/error" and "expected ,sfff" in reply[0][2][0], "wrong tags refused: %r" % reply)
reply = a.ask("/channel/1/peq/2", "HS99", 1.0, 1.0, 1.0)
check(reply and reply[0][0] == "/error", "unknown type refused: %r" % reply)

raw = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
raw.settimeout(1.0)


def raw_reply(data):
    raw.sendto(data, ("127.0.0.1", int(match.group(1))))
    try:
        return raw.recv(2048)
    except socket.timeout:
        return b""


hostile = {
    "truncated": b"/channel/1/peq/2\0\0\0\0,sfff\0\0\0PEQ\0\0\0",
    "non-OSC bytes": b"hello, amplifier",
    "huge": b"/x\0\0,s\0\0" + b"A" * 4000 + b"\0\0\0\0",
    "bundle with garbage": b"#bundle\0" + b"\0" * 8 + struct.pack(">i", 400) + b"/channel/1/delay\0\0\0\0",
    "blob argument": b"/channel/1/delay\0\0\0\0,b\0\0" + struct.pack(">i", 4) + b"abcd",
}
for what, data in hostile.items():
    check(raw_reply(data).startswith(b"/error"), what + " gets an error")
bundle = (b"#bundle\0" + b"\0" * 7 + b"\1"
          + struct.pack(">i", 24) + b"/channel/1/delay\0\0\0\0,\0\0\0"
          + struct.pack(">i", 16) + b"/meter\0\0,\0\0\0" + b"\0" * 4)
check(raw_reply(bundle).startswith(b"/error"), "a bundle with one bad message is refused whole")

# A bundle counts every message toward the 200 a second: eight bundles of 28 queries get at most
# 200 answers, not 224.
counter = Client()
query = b"/channel/1/delay\0\0\0\0,\0\0\0"
bundle28 = b"#bundle\0" + b"\0" * 7 + b"\1" + (struct.pack(">i", len(query)) + query) * 28
counted = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
counted.settimeout(0.5)
for i in range(8):
    counted.sendto(bundle28, ("127.0.0.1", int(match.group(1))))
answers = 0
try:
    while True:
        counted.recv(2048)
        answers += 1
except socket.timeout:
    pass
check(28 * 7 <= answers < 28 * 8, "a 28-message bundle counts 28 toward the limit (%d answers to 224 queries)" % answers)


# One sender's flood never keeps another sender from an answer: six junk datagrams and 3000 copies
# of a valid set from one socket, then a query from a second socket, over several runs
# (TESSARO_REMOTE_RUNS sets how many; 3 here keeps CI short).
def crowding_run(target_port):
    flooder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    asker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    asker.settimeout(3.0)
    for junk in range(6):
        flooder.sendto(b"junk %d" % junk, ("127.0.0.1", target_port))
    valid = b"/channel/1/xover/gain\0\0\0,f\0\0" + struct.pack(">f", -1.0)
    for i in range(3000):
        flooder.sendto(valid, ("127.0.0.1", target_port))
    started = time.time()
    asker.sendto(b"/channel/2/delay\0\0\0\0,\0\0\0", ("127.0.0.1", target_port))
    try:
        while True:
            data = asker.recv(2048)
            if data.startswith(b"/channel/2/delay"):
                return time.time() - started
    except socket.timeout:
        return None
    finally:
        flooder.close()
        asker.close()


runs = int(os.environ.get("TESSARO_REMOTE_RUNS", "3"))
waits = []
for run in range(runs):
    waits.append(crowding_run(int(match.group(1))))
    time.sleep(1.1)  # the flooder's bucket refills between runs
answered = [w for w in waits if w is not None]
print("second sender answered in %d of %d runs; slowest %.0f ms" % (len(answered), runs, 1000 * max(answered or [0])))
check(len(answered) == runs, "a flood from one sender never keeps another from an answer")

# Still online well after the refused speaker load.
time.sleep(max(0.0, 10.5 - (time.time() - speaker_refused_at)))
reply = a.ask("/info")
check(reply and reply[0][0] == "/info", "the link is up 10 s after /speaker: %r" % reply)

# A second server on the same port fails instead of taking the traffic silently.
second = subprocess.run([tool, "serve", "--osc-port", match.group(1)], env=env, capture_output=True, text=True, timeout=20)
check(second.returncode == 2 and ("port %s: in use" % match.group(1)) in second.stderr,
      "a second serve on the port exits 2 (%s): %s" % (second.returncode, second.stderr.strip()))

# The browser remote's TCP port taken, or an address that cannot be bound: exit 2 as well, and a
# bind to another loopback address is no warning about other computers.
taken = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
taken.bind(("127.0.0.1", 0))
taken.listen(1)
for args, what in (([tool, "serve", "--http-port", str(taken.getsockname()[1])], "an --http-port in use"),
                   ([tool, "serve", "--http-port", "0", "--bind", "192.0.2.1"], "an address that cannot be bound")):
    refused = subprocess.run(args, env=env, capture_output=True, text=True, timeout=20)
    check(refused.returncode == 2 and "cannot listen" in refused.stderr,
          "serve with %s exits 2 (%s): %s" % (what, refused.returncode, refused.stderr.strip()))
taken.close()
other_loopback = subprocess.Popen([tool, "serve", "--osc-port", "0", "--bind", "127.0.0.2"], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
started_line = other_loopback.stdout.readline()
other_loopback.send_signal(signal.SIGTERM)
_, other_err = other_loopback.communicate(timeout=10)
check("udp 127.0.0.2:" in started_line and "reachable from other computers" not in other_err,
      "serve on 127.0.0.2 serves without the warning for other computers: %r %r" % (started_line, other_err.strip()))

# A flood: the bridge drops what is over the rate limit and keeps answering.
started = time.time()
for i in range(10000):
    a.server.send(bridge, "/channel/1/xover/gain", float(i % 24 - 12))
print("sent 10000 messages in %.2f s" % (time.time() - started))
time.sleep(0.5)
started = time.time()
reply = a.ask("/channel/1/xover/gain", wait=3.0, until=lambda g: g[0] == "/channel/1/xover/gain" and g[1] == "f")
check(any(g[0] == "/channel/1/xover/gain" for g in reply), "still answering after the flood (%.0f ms)" % (1000 * (time.time() - started)))

serve.send_signal(signal.SIGTERM)
out, err = serve.communicate(timeout=10)
check(serve.returncode == 0, "serve ends cleanly on SIGTERM (%s)" % serve.returncode)
check("over the rate limit" in out and not re.search(r" 0 over the rate limit", out), "the flood was rate-limited: " + out.strip())

check("connection was lost" not in err, "no link loss while serving: " + err.strip())

# A locked amplifier (its state file says lock=1234) takes no remote edit and no recall.
import tempfile
with tempfile.TemporaryDirectory() as folder:
    state = os.path.join(folder, "amp.txt")
    locked_env = dict(env, TESSARO_SIM_STATE=state)
    factory = os.path.join(folder, "factory.kdp")
    with open(factory, "w") as f:
        f.write(subprocess.run([tool, "factory"], capture_output=True, text=True).stdout)
    subprocess.run([tool, "push", factory], env=locked_env, capture_output=True, timeout=20)
    with open(state) as f:
        text = f.read()
    with open(state, "w") as f:
        f.write(re.sub(r"lock=\d+", "lock=1234", text))
    locked = subprocess.Popen([tool, "serve", "--osc-port", "0"], env=locked_env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    port = re.search(r"udp 127\.0\.0\.1:(\d+)", locked.stdout.readline())
    bridge = liblo.Address("127.0.0.1", int(port.group(1)))
    c = Client()
    before = c.ask("/channel/1/delay")
    reply = c.ask("/channel/1/delay", 7.5, 0, wait=3.0)
    check(reply and reply[0] == ("/error", "s", ["locked"]), "a locked amplifier refuses a remote edit: %r" % reply)
    reply = c.ask("/preset/load", 3, wait=3.0)
    check(reply and reply[0] == ("/error", "s", ["locked"]), "a locked amplifier refuses a recall: %r" % reply)
    check(before and c.ask("/channel/1/delay") == before, "its settings are unchanged: %r" % before)
    locked.send_signal(signal.SIGTERM)
    locked.communicate(timeout=10)
    with open(state) as f:
        check("/channel/1/delay fi   0.00 0" in f.read(), "the amplifier's state is unchanged")

# serve --unguarded-levels lifts the bound for a tool that ramps levels itself.
unguarded = subprocess.Popen([tool, "serve", "--osc-port", "0", "--unguarded-levels"], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
port = re.search(r"udp 127\.0\.0\.1:(\d+)", unguarded.stdout.readline())
bridge = liblo.Address("127.0.0.1", int(port.group(1)))
reply = Client().ask("/channel/1/xover/gain", 12.0, wait=3.0)
check(reply == [("/channel/1/xover/gain", "f", [12.0])], "with --unguarded-levels a jump is taken: %r" % reply)
unguarded.send_signal(signal.SIGTERM)
unguarded.communicate(timeout=10)

# Without an amplifier there is nothing to serve.
gone = subprocess.run([tool, "serve", "--osc-port", "0"], env=dict(env, TESSARO_SIM_FAULTS="vanish=0"),
                      capture_output=True, text=True, timeout=20)
check(gone.returncode == 4, "no amplifier: exit 4 (%s)" % gone.returncode)

sys.exit(1 if failures else 0)
